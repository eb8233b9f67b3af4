// The setup program image that quellpack build patches and puts first in every setup
// program: the one built into quellpack, or a file named with --stub.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ProgramImage {
  std::string origin;  // "the built-in setup program image", or the file's path: messages name it
  std::vector<uint8_t> bytes;
};

// True when this quellpack carries a setup program image of its own.
bool HasBuiltInProgramImage();

// stubPath empty: the built-in image. Otherwise the file at stubPath, which must be a
// bare program image: a file that already carries an archive (a setup program made
// by quellpack build, or the uninstaller one wrote) is refused, since the archive
// would end up inside the new program image. Throws std::runtime_error with one clear
// line when there is no image to take.
ProgramImage LoadProgramImage(const std::string& stubPath);

// Makes the image's application manifest ask for no elevation, for a setup program
// that installs for the current user only: level="requireAdministrator" becomes
// level="asInvoker" followed by spaces (outside the quotes), so that the resource
// keeps its size and nothing after it moves. Throws std::runtime_error naming origin
// when the image does not hold that text exactly once.
void RequestNoElevation(std::vector<uint8_t>& image, const std::string& origin);

// The setup program's icon group: the file's first icon, which Explorer, the taskbar and
// the links to the setup program and to its uninstaller (a copy of the image) show.
constexpr uint16_t kSetupIconGroup = 104;
// The embedded icon file (tools/quellpack/embedded.h) that replaces it for a named
// publisher: the same carton without the emblem's drop.
inline constexpr char kPlainSetupIconName[] = "setup-plain.ico";

// Puts the images of the icon file `ico` (.ico bytes) in place of those of the image's
// icon group `group`, each into the bytes its own resource holds, so that nothing else in
// the image moves. Every image of the group needs one of the file's images with its width,
// height and colour depth and exactly its size: a BITMAPINFOHEADER picture, uncompressed,
// with a full colour table. Returns "" when done; otherwise one line saying what the file
// needs, and the image is left as it was. Throws std::runtime_error naming origin when the
// image holds no such icon group or its resources are damaged.
std::string ReplaceIconImages(std::vector<uint8_t>& image, const std::string& origin, uint16_t group,
                              const std::vector<uint8_t>& ico);

// Whether the image is a program holding the icon group `group`. Throws as above when
// its resources are damaged.
bool HoldsIconGroup(const std::vector<uint8_t>& image, const std::string& origin, uint16_t group);
