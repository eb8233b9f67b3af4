// The program's language, chosen once at start from the languages its image carries
// (common/program_languages.h) for the user's interface language; without them, or
// when none is the user's, the program speaks its built-in English.
#include "startup/program_language_win32.h"

#include "archive/archive.h"
#include "common/program_languages.h"
#include "common/program_texts.h"
#include "common/program_texts_win32.h"
#include "common/system_path_win32.h"
#include "install/registration.h"
#include "install/registration_win32.h"

namespace {

// Every carried language, decoded once (static: it starts as zeros and costs the
// program file nothing). Only the start-up writes it; the texts are read from here
// for the rest of the run.
struct CarriedLanguages {
  uint8_t bytes[kLanguagesCapacity];
};
CarriedLanguages carried;

// A system whose ANSI code page is not UTF-8 (Windows before 10 version 1903, where
// the record's names are converted too) takes every text in its own code page. The
// texts move down in place as they shrink; false when one has no exact counterpart
// there, and the language then stays unused.
bool ConvertForSystem(LanguageTexts& texts) {
  if (GetACP() == CP_UTF8) return true;
  char* write = const_cast<char*>(texts.begin);
  const char* text = texts.begin;
  for (const char* p = texts.begin; p < texts.end; ++p) {
    if (*p != '\0') continue;
    if (!ToAnsiCodePage(text, write, static_cast<uint32_t>(p - text + 1))) return false;
    while (*write++ != '\0') {
    }
    text = p + 1;
  }
  texts.end = write;
  return true;
}

}  // namespace

void ChooseProgramLanguage(const ConfigRecord& record, uint16_t userLanguage) {
  ArchiveState& archive = ProcessArchiveState();
  const FileHandle file = OpenInputArchive(archive, nullptr);
  int32_t decoded = 0;
  // A record without languages places them at 0, where no stream begins.
  if (file == kInvalidFile || !FileSeek(file, ConfigLanguagesPlace(record)) ||
      TransferEntryData(archive, file, MemorySink(carried.bytes, sizeof carried.bytes), decoded,
                        XFER_DECOMPRESS | XFER_TO_MEMORY | (ConfigHasFlag(record, kConfigFlagLzma) ? XFER_LZMA : 0)) !=
          DataResult::kDone) {
    decoded = 0;
  }
  CloseArchive(archive, file);  // one that did not open is left alone
  SetLanguageChosenFor(userLanguage);
  LanguageTexts chosen;
  if (!ChooseLanguage(carried.bytes, static_cast<uint32_t>(decoded), userLanguage, chosen) ||
      !ConvertForSystem(chosen)) {
    chosen = LanguageTexts{};  // English (a second choice undoes the first)
  }
  // In a right-to-left language every window the program makes from now on, its
  // message boxes included, is laid out from right to left (LAYOUT_RTL is 1).
  SetProcessDefaultLayout(chosen.right_to_left);
  ReadingOrder = chosen.right_to_left ? MB_RTLREADING : 0;
  SetProgramLanguage(chosen);
}

void ChooseInstalledLanguage(const ConfigRecord& record) {
  char keyPath[kUninstallTextSize];
  HKEY key = OpenUninstallKey(record, false, keyPath);
  DWORD installed = 0;
  DWORD size = sizeof installed;
  // An entry written before the language was recorded keeps the user's.
  if (key != nullptr && RegQueryValueExA(key, kUninstallValueNames[kLanguageValue], nullptr, nullptr,
                                         reinterpret_cast<BYTE*>(&installed), &size) == ERROR_SUCCESS) {
    ChooseProgramLanguage(record, static_cast<uint16_t>(installed));
  }
  RegCloseKey(key);  // none: nothing to close
}
