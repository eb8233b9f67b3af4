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
