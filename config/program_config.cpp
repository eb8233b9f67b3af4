#include "config/program_config.h"

namespace {

constexpr void PutU32At(ConfigBlockImage& block, size_t field, uint32_t value) {
  PutU32(block.bytes + kConfigHeaderSize + field, value);
}
constexpr void PutTextAt(ConfigBlockImage& block, size_t field, size_t width, const char* text) {
  PutConfigText(block.bytes + kConfigHeaderSize, static_cast<uint32_t>(field), static_cast<uint32_t>(width), text);
}
#define DEFAULT_TEXT(block, field, text) \
  PutTextAt(block, offsetof(ConfigRecord, field), sizeof(ConfigRecord::field), text)

// What an unpatched program installs: only its own uninstaller.
constexpr ConfigBlockImage MakeDefaultConfigBlock() {
  ConfigBlockImage block{};
  DEFAULT_TEXT(block, FileNames, "uninst.exe");
  DEFAULT_TEXT(block, ProductName, "quellsetup");
  DEFAULT_TEXT(block, ProductVersion, "0.1");
  DEFAULT_TEXT(block, GroupFolder, "quellsetup");
  DEFAULT_TEXT(block, ProductWindowClass, "QuellsetupProduct");
  DEFAULT_TEXT(block, StartupArgs, "|");
  DEFAULT_TEXT(block, UninstallLinkFormat, "Uninstall %s");
  DEFAULT_TEXT(block, ProgressFormat, "Installing %s");
  PutU32At(block, offsetof(ConfigRecord, FileCount), 1);
  PutU32At(block, offsetof(ConfigRecord, BackColor), 0x00AA8056);
  PutU32At(block, offsetof(ConfigRecord, SecondColor), 0x00FFFFFF);
  SealConfigBlock(block.bytes, kConfigRecordSize);
  return block;
}
#undef DEFAULT_TEXT

}  // namespace

// Among the program's constants, where quellpack finds it by its magic and patches it.
// The constants need no section of writable data of their own in the image, as the
// block in place of the copy would.
const ConfigBlockImage ProgramConfigImage = MakeDefaultConfigBlock();
ConfigBlockImage ProgramConfigBlock;
