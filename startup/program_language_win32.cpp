// The program's language, chosen once at start from the languages its image carries
// (common/program_languages.h) for the user's interface language; without them, or
// when none is the user's, the program speaks its built-in English.
#include "startup/program_language_win32.h"

#include <windows.h>

#include "archive/archive.h"
#include "common/program_languages.h"
#include "common/program_texts.h"
#include "common/system_path_win32.h"

namespace {

// Every carried language, decoded once (static: it starts as zeros and costs the
// program file nothing). Only the start-up writes it; the texts are read from here
// for the rest of the run.
struct CarriedLanguages {
  uint8_t bytes[kLanguagesCapacity];
};
CarriedLanguages carried;

// Decodes the stream that ends the program image into carried.bytes; the decoded
// length, 0 when the image carries no languages or they do not decode whole.
int32_t DecodeCarriedLanguages(ArchiveState& archive, FileHandle file) {
  const ArchiveEntry* image = FindEntry(archive, "MAIN", FIND_REGULAR);
  if (image == nullptr) return 0;
  const uint32_t end = static_cast<uint32_t>(image->DataOffset()) + static_cast<uint32_t>(image->ExtractedSize());
  uint8_t trailer[kLanguagesTrailerSize];
  if (end < kLanguagesTrailerSize || !FileSeek(file, end - kLanguagesTrailerSize) ||
      FileRead(file, trailer, sizeof trailer) != sizeof trailer || GetU32(trailer + 4) != kLanguagesMagic ||
      GetU32(trailer) > end - kLanguagesTrailerSize || !FileSeek(file, end - kLanguagesTrailerSize - GetU32(trailer))) {
    return 0;
  }
  int32_t count = 0;
  const DataResult result = TransferEntryData(archive, file, MemorySink(carried.bytes, sizeof carried.bytes), count,
                                              XFER_DECOMPRESS | XFER_TO_MEMORY);
  return result == DataResult::kDone ? count : 0;
}

// A system whose ANSI code page is not UTF-8 (Windows before 10 version 1903, where
// the record's names were converted too) takes every text in its own code page. The
// texts move down in place as they shrink; false when one has no exact counterpart
// there, and the language then stays unused.
bool ConvertForSystem(LanguageTexts& texts) {
  if (GetACP() == CP_UTF8) return true;
  char* write = const_cast<char*>(texts.begin);
  const char* text = texts.begin;
  for (const char* p = texts.begin; p < texts.end; ++p) {
    if (*p != '\0') continue;
    if (!ToAnsiCodePage(text, write, static_cast<uint32_t>(p - text + 1))) return false;
    write += lstrlenA(write) + 1;
    text = p + 1;
  }
  texts.end = write;
  return true;
}

}  // namespace

void ChooseProgramLanguage() {
  ArchiveState& archive = ProcessArchiveState();
  const FileHandle file = OpenInputArchive(archive, nullptr);
  const int32_t decoded = file != kInvalidFile ? DecodeCarriedLanguages(archive, file) : 0;
  CloseArchive(archive, file);  // one that did not open is left alone
  LanguageTexts chosen;
  if (!ChooseLanguage(carried.bytes, static_cast<uint32_t>(decoded), GetUserDefaultUILanguage(), chosen) ||
      !ConvertForSystem(chosen)) {
    return;
  }
  // Every window the program makes from now on, its dialogs and message boxes
  // included, is laid out from right to left.
  if (chosen.right_to_left) SetProcessDefaultLayout(LAYOUT_RTL);
  SetProgramLanguage(chosen);
}
