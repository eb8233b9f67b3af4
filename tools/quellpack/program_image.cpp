/*
 * Supplies the setup program image, either the one built in or a file given with --stub (refused
 * when it already carries an archive), and patches it in place so that no byte after a change
 * moves. RequestNoElevation swaps one fixed manifest text for another of the same length.
 * ResourceReader follows the PE headers to the resource directory, and Find goes down from type to
 * number to first language, ending at a file position and size. ReplaceIconImages checks each
 * picture of the group with ReadPicture and pairs it with an .ico picture of equal width, height,
 * depth and byte size. It copies only once every pair is found.
 */
#include "tools/quellpack/program_image.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

#include "archive/archive.h"
#include "tools/quellpack/embedded.h"
#include "tools/quellpack/file_io.h"

// The count alone is not enough: a first entry of size zero also means there is no image.
bool HasBuiltInProgramImage() { return kBuiltInProgramImageCount > 0 && kBuiltInProgramImages[0].size > 0; }

ProgramImage LoadProgramImage(const std::string& stubPath) {
  ProgramImage image;
  if (stubPath.empty()) {
    if (!HasBuiltInProgramImage()) {
      throw std::runtime_error(
          "this quellpack was built without a setup program image: name one with --stub FILE (setup.exe of the "
          "Windows build), or build quellpack with scripts/build.sh, which builds the image in");
    }
    const EmbeddedFile& builtIn = kBuiltInProgramImages[0];
    image.origin = "the built-in setup program image";
    image.bytes.assign(builtIn.data, builtIn.data + builtIn.size);
    return image;
  }
  // A missing path gets a plain message here, before the archive code tries to open it.
  if (!std::filesystem::is_regular_file(stubPath)) throw std::runtime_error(stubPath + ": no such file");
  // Its own archive state: the process-wide one may hold an archive a caller opened.
  auto state = std::make_unique<ArchiveState>();
  // Any handle other than kInvalidFile counts as an archive found in the file, so the handle is
  // closed before the refusal is thrown.
  const FileHandle archive = OpenInputArchive(*state, stubPath.c_str());
  if (archive != kInvalidFile) {
    CloseArchive(*state, archive);
    throw std::runtime_error(stubPath + ": already carries an archive (it is a built setup program or an "
                                        "uninstaller); --stub takes the bare program image, setup.exe of the "
                                        "Windows build, or leave --stub out to use the built-in one");
  }
  image.origin = stubPath;
  image.bytes = ReadWholeFile(stubPath);
  return image;
}

void RequestNoElevation(std::vector<uint8_t>& image, const std::string& origin) {
  static const char kElevated[] = "level=\"requireAdministrator\"";
  static const char kInvoker[] = "level=\"asInvoker\"";
  // The terminating NUL is left out. Here length is 28 and kInvoker is 17 long, so 11 spaces stay
  // after its closing quote.
  const size_t length = sizeof kElevated - 1;
  auto find = [&](std::vector<uint8_t>::iterator from) {
    return std::search(from, image.end(), kElevated, kElevated + length);
  };
  const auto at = find(image.begin());
  // Searching again from one past the first hit refuses both zero and two or more hits before any
  // byte is changed.
  if (at == image.end() || find(at + 1) != image.end()) {
    throw std::runtime_error(origin + ": its application manifest does not ask for elevation in the one expected "
                                      "place, so a per-user setup program cannot be made from it");
  }
  // The whole old text is blanked first, then the shorter text is written over its start, so the
  // remainder stays as spaces.
  std::memset(&*at, ' ', length);
  std::memcpy(&*at, kInvoker, sizeof kInvoker - 1);
}

namespace {

constexpr uint32_t kIconType = 3;        // RT_ICON: one picture of an icon
constexpr uint32_t kIconGroupType = 14;  // RT_GROUP_ICON: the pictures that make one icon

// Builds a little-endian value from its highest byte down; for example, bytes 4D 5A read as
// 0x5A4D. It checks no bounds itself, so callers must.
uint32_t Little(const std::vector<uint8_t>& bytes, uint64_t at, int width) {
  uint32_t value = 0;
  for (int k = width - 1; k >= 0; --k) value = value << 8 | bytes[at + k];
  return value;
}

// The resources of a program image, read with every position checked against its end.
class ResourceReader {
 public:
  // An image that is no PE program, or holds no resources, is read as one without any.
  ResourceReader(const std::vector<uint8_t>& bytes, const std::string& origin) : bytes_(bytes), origin_(origin) {
    // "MZ", then the PE header's file position at 0x3C and its "PE\0\0" signature. An early return
    // leaves root_ at 0, which Find reads as no resources. Reads past these checks throw instead.
    if (bytes.size() < 0x40 || U16(0) != 0x5A4D) return;
    const uint32_t header = U32(0x3C);
    if (uint64_t{header} + 24 > bytes.size() || U32(header) != 0x4550) return;
    sections_ = U16(header + 6);
    const uint32_t optional = header + 24;
    sectionTable_ = optional + U16(header + 20);
    const uint32_t magic = U16(optional);
    // PE32 (0x10B) or PE32+ (0x20B); their data directories start at different offsets, and the
    // directory count lies in the 4 bytes just before them.
    if (magic != 0x10B && magic != 0x20B) return;
    const uint32_t directories = optional + (magic == 0x10B ? 96 : 112);
    if (U32(directories - 4) < 3) return;
    // The resource directory is data directory 2, and each directory is 8 bytes.
    const uint32_t rva = U32(directories + 2 * 8);
    if (rva != 0) root_ = FileAt(rva);
  }

  // The bytes of the resource of this type and number (its first language).
  std::optional<std::pair<uint64_t, uint32_t>> Find(uint32_t type, uint32_t id) const {
    if (root_ == 0) return std::nullopt;
    const std::optional<uint32_t> names = Child(root_, type);
    // Each of the two upper levels must point to a further directory (high bit set); a data entry
    // there is treated as absent.
    if (!names || !(*names & 0x80000000u)) return std::nullopt;
    const std::optional<uint32_t> languages = Child(root_ + (*names & 0x7FFFFFFFu), id);
    if (!languages || !(*languages & 0x80000000u)) return std::nullopt;
    const uint64_t directory = root_ + (*languages & 0x7FFFFFFFu);
    // An id with no language entries has no data; otherwise the first language entry is taken.
    if (U16(directory + 12) + U16(directory + 14) == 0) return std::nullopt;
    const uint32_t leaf = U32(directory + 16 + 4);
    if (leaf & 0x80000000u) Fail("has a resource directory where its data should be");
    // Directory offsets are relative to the resource directory's start. The data entry holds an
    // RVA at 0 and a size at 4, and Need confirms those bytes lie inside the image.
    const uint64_t entry = root_ + leaf;
    const uint32_t size = U32(entry + 4);
    const uint64_t at = FileAt(U32(entry));
    Need(at, size);
    return std::make_pair(at, size);
  }

  uint32_t U16(uint64_t at) const {
    Need(at, 2);
    return Little(bytes_, at, 2);
  }
  uint32_t U32(uint64_t at) const {
    Need(at, 4);
    return Little(bytes_, at, 4);
  }
  [[noreturn]] void Fail(const std::string& what) const { throw std::runtime_error(origin_ + ": " + what); }

 private:
  void Need(uint64_t at, uint64_t length) const {
    if (at + length > bytes_.size()) Fail("its resources cannot be read: its headers point past its end");
  }

  // A directory's entry for a number: its offset word (high bit: a further directory).
  std::optional<uint32_t> Child(uint64_t directory, uint32_t id) const {
    // Named entries and numbered entries are both counted. The whole name word is compared with
    // id.
    const uint32_t count = U16(directory + 12) + U16(directory + 14);
    for (uint32_t k = 0; k < count; ++k) {
      if (U32(directory + 16 + 8 * k) == id) return U32(directory + 16 + 8 * k + 4);
    }
    return std::nullopt;
  }

  // The file position of a relative virtual address, through the section that holds it.
  uint64_t FileAt(uint32_t rva) const {
    for (uint32_t k = 0; k < sections_; ++k) {
      // Section headers are 40 bytes: virtual address at 12, raw size at 16, raw file position at
      // 20. Comparing against the raw size refuses addresses that have no bytes in the file.
      const uint64_t section = sectionTable_ + 40ull * k;
      const uint32_t start = U32(section + 12), raw = U32(section + 16);
      if (rva >= start && rva - start < raw) return U32(section + 20) + uint64_t{rva - start};
    }
    Fail("its resources lie outside its sections");
  }

  // References: the reader must not outlive the image and origin it was given.
  const std::vector<uint8_t>& bytes_;
  const std::string& origin_;
  uint32_t sections_ = 0;
  uint64_t sectionTable_ = 0, root_ = 0;  // root_: the resource directory's file position; 0: none
};

// One picture of an icon as a BITMAPINFOHEADER describes it.
struct IconPicture {
  // height is half the header's, since the colour rows and the mask rows are stacked in one
  // bitmap.
  int32_t width = 0, height = 0;
  uint32_t bits = 0;
  uint64_t at = 0;
  uint32_t size = 0;
};

// The picture at `at` (size bytes) when it is an uncompressed BITMAPINFOHEADER picture
// with a full colour table whose bytes are exactly its size; nothing otherwise.
std::optional<IconPicture> ReadPicture(const std::vector<uint8_t>& bytes, uint64_t at, uint32_t size) {
  // A header size of 40 marks a BITMAPINFOHEADER; 12 holds planes, 16 compression (0: none), 32
  // colours used.
  if (size < 40 || at + size > bytes.size() || Little(bytes, at, 4) != 40) return std::nullopt;
  IconPicture picture;
  picture.width = static_cast<int32_t>(Little(bytes, at + 4, 4));
  const auto doubled = static_cast<int32_t>(Little(bytes, at + 8, 4));
  picture.bits = Little(bytes, at + 14, 2);
  picture.at = at;
  picture.size = size;
  if (picture.width <= 0 || picture.width > 256 || doubled <= 0 || doubled % 2 || doubled > 512 ||
      Little(bytes, at + 12, 2) != 1 || Little(bytes, at + 16, 4) != 0) {
    return std::nullopt;
  }
  picture.height = doubled / 2;
  const uint32_t bits = picture.bits;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return std::nullopt;
  // Depths up to 8 bits carry a table of 2^bits entries of 4 bytes each; deeper pictures carry
  // none.
  const uint32_t table = bits <= 8 ? 1u << bits : 0;
  const uint32_t used = Little(bytes, at + 32, 4);
  if (used != 0 && used != table) return std::nullopt;
  // A row of colour indices and a row of the mask, each padded to 4 bytes.
  const auto width = static_cast<uint64_t>(picture.width);
  // For 32x32 at 4 bits: colour row (128+31)/32*4 = 16, mask row 4, so rows is 20 and size must be
  // 40+64+20*32 = 744.
  const uint64_t rows = (width * bits + 31) / 32 * 4 + (width + 31) / 32 * 4;
  if (40 + 4ull * table + rows * static_cast<uint64_t>(picture.height) != size) return std::nullopt;
  return picture;
}

std::string Describe(const IconPicture& picture) {
  // For example "32x32 in 16 colours (744 bytes)".
  const std::string colours = picture.bits <= 8 ? std::to_string(1u << picture.bits) + " colours"
                                                : std::to_string(picture.bits) + "-bit colour";
  return std::to_string(picture.width) + "x" + std::to_string(picture.height) + " in " + colours + " (" +
         std::to_string(picture.size) + " bytes)";
}

}  // namespace

bool HoldsIconGroup(const std::vector<uint8_t>& image, const std::string& origin, uint16_t group) {
  // Each call builds its own reader, which walks the headers again.
  return ResourceReader(image, origin).Find(kIconGroupType, group).has_value();
}

std::string ReplaceIconImages(std::vector<uint8_t>& image, const std::string& origin, uint16_t group,
                              const std::vector<uint8_t>& ico) {
  const ResourceReader reader(image, origin);
  const auto groupData = reader.Find(kIconGroupType, group);
  if (!groupData) reader.Fail("holds no icon " + std::to_string(group) + " to replace");
  const auto [groupAt, groupSize] = *groupData;
  const uint32_t count = reader.U16(groupAt + 4);
  // The group holds 6 header bytes, then 14 bytes per picture, with the picture's resource number
  // at offset 12.
  if (count == 0 || 6 + 14ull * count > groupSize) reader.Fail("its icon " + std::to_string(group) + " is damaged");
  std::vector<IconPicture> held;
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t id = reader.U16(groupAt + 6 + 14 * k + 12);
    const auto data = reader.Find(kIconType, id);
    // A missing picture resource and a picture of an unsupported form fail alike.
    const std::optional<IconPicture> picture = data ? ReadPicture(image, data->first, data->second) : std::nullopt;
    if (!picture) reader.Fail("its icon " + std::to_string(group) + " holds a picture quellpack cannot replace");
    held.push_back(*picture);
  }

  std::string needs;
  for (size_t k = 0; k < held.size(); ++k) {
    // Joins the descriptions as "A, B and C".
    needs += (k == 0 ? "" : k + 1 == held.size() ? " and " : ", ") + Describe(held[k]);
  }
  const std::string needed = "the setup program's icon needs " + needs +
                             ", each uncompressed (not PNG) with a full colour table, so that it takes the "
                             "place of the built-in one byte for byte";
  // The file's pictures: an ICONDIR, then 16 bytes per picture giving its size and place.
  std::vector<IconPicture> offered;
  // An ICONDIR: reserved 0, type 1 (icon), a count, then 16-byte entries whose size is at 8 and
  // file position at 12. The entries themselves are checked to fit.
  const bool isIcon = ico.size() >= 6 && Little(ico, 0, 2) == 0 && Little(ico, 2, 2) == 1 &&
                      6 + 16ull * Little(ico, 4, 2) <= ico.size();
  if (!isIcon) return "is not an icon file (.ico): " + needed;
  for (uint32_t k = 0; k < Little(ico, 4, 2); ++k) {
    const uint64_t entry = 6 + 16ull * k;
    // Pictures ReadPicture refuses are skipped silently; they only count when a held picture needs
    // them.
    if (auto picture = ReadPicture(ico, Little(ico, entry + 12, 4), Little(ico, entry + 8, 4))) {
      offered.push_back(*picture);
    }
  }
  std::vector<const IconPicture*> chosen;
  // The first offered picture that matches is taken, and one picture may serve several held ones.
  // An equal size makes each copy fill its slot exactly.
  for (const IconPicture& want : held) {
    const auto match = std::find_if(offered.begin(), offered.end(), [&](const IconPicture& have) {
      return have.width == want.width && have.height == want.height && have.bits == want.bits &&
             have.size == want.size;
    });
    // This returns before any copying, so the image stays unchanged.
    if (match == offered.end()) return "holds no picture " + Describe(want) + ": " + needed;
    chosen.push_back(&*match);
  }
  for (size_t k = 0; k < held.size(); ++k) {
    // ReadPicture has already checked that each chosen picture lies inside ico.
    std::copy_n(ico.begin() + static_cast<std::ptrdiff_t>(chosen[k]->at), held[k].size,
                image.begin() + static_cast<std::ptrdiff_t>(held[k].at));
  }
  return "";
}
