// The program's language over its English texts. The state is set once at start, so
// every thread reads it without locks.
#include "common/program_languages.h"
#include "common/program_texts.h"

namespace {

struct ProgramLanguageState {
  LanguageTexts texts;
  uint16_t chosen_for = 0;  // the user language the program's language was chosen for
};
ProgramLanguageState language;

}  // namespace

void SetProgramLanguage(const LanguageTexts& texts) { language.texts = texts; }

void SetLanguageChosenFor(uint16_t userLanguage) { language.chosen_for = userLanguage; }

uint16_t LanguageChosenFor() { return language.chosen_for; }

// quellpack gives a language only texts that take the English text's arguments
// (SameConversions); and the formatter refuses any other argument, never reading one
// that is not there.
const char* ProgramText(ProgramTextId id) { return ManifestSentence(id, EnglishText(id)); }

const char* ManifestSentence(ProgramTextId id, const char* recordText) {
  const char* own = NthText(language.texts.begin, language.texts.end, id);
  return own[0] != '\0' ? own : recordText;
}
