// The program's language over its English texts. The state is set once at start, so
// every thread reads it without locks.
#include "common/program_languages.h"
#include "common/program_texts.h"

namespace {

struct ProgramLanguageState {
  LanguageTexts texts;
  LanguageTexts names;  // the texts the names of links are made from
  uint16_t chosen_for;  // the user language the program's language was chosen for
};
ProgramLanguageState language;

// The language's own text, or fallback when it has none.
const char* OwnText(const LanguageTexts& texts, ProgramTextId id, const char* fallback) {
  const char* own = NthText(texts.begin, texts.end, id);
  return own[0] != '\0' ? own : fallback;
}

}  // namespace

void SetProgramLanguage(const LanguageTexts& texts) { language.texts = language.names = texts; }

void SetNamesLanguage(const LanguageTexts& texts) { language.names = texts; }

void SetLanguageChosenFor(uint16_t userLanguage) { language.chosen_for = userLanguage; }

uint16_t LanguageChosenFor() { return language.chosen_for; }

const char* NameSentence(ProgramTextId id, const char* recordText) { return OwnText(language.names, id, recordText); }


// quellpack gives a language only texts that take the English text's arguments
// (SameConversions); and the formatter refuses any other argument, never reading one
// that is not there.
const char* ProgramText(ProgramTextId id) { return ManifestSentence(id, EnglishText(id)); }

const char* ManifestSentence(ProgramTextId id, const char* recordText) {
  return OwnText(language.texts, id, recordText);
}
