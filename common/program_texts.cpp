// The host build's English texts: the list's constants.
#include "common/program_texts.h"

const char* EnglishText(ProgramTextId id) {
  static const char* const kTexts[] = {
#define QUELL_PROGRAM_TEXT_VALUE(name, text) text,
      QUELL_PROGRAM_TEXTS(QUELL_PROGRAM_TEXT_VALUE)
#undef QUELL_PROGRAM_TEXT_VALUE
  };
  return kTexts[id];
}
