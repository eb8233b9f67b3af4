// Writing an install archive from scratch (host only, used by quellpack): a leading
// program image, then the data of every entry added, then the enciphered directory,
// in exactly the format the setup program reads.
//
// The image goes to position 0 and is recorded first, as the entry "MAIN" stored
// plain, so that it lands in the directory's slot 0 (which carries the count and the
// magic) and the uninstaller can copy it unchanged. Entries follow in the order of
// the Add calls; each regular entry's data follows the previous one's.
//
// Every Add checks the entry before taking it and returns an empty text on success or
// a one-line reason; a refused entry changes nothing. Output depends only on the
// inputs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/archive_entry.h"

class InstallArchiveWriter {
 public:
  // patchPosition: where the configuration block lies in the image; kept only when it
  // is inside the image and not 0, else recorded as -1. Throws std::runtime_error for
  // an image that does not fit the archive's 32-bit signed positions.
  InstallArchiveWriter(std::vector<uint8_t> image, int32_t patchPosition);

  // Stored as they are, or scrambled with xorKey (every byte XORed with it).
  std::string AddStored(const std::string& name, const std::vector<uint8_t>& plain, uint8_t xorKey = 0);
  // Compressed into a stream the setup program decodes; progress as for EncodeStream.
  std::string AddCompressed(const std::string& name, const std::vector<uint8_t>& plain,
                            const std::function<void(size_t done)>& progress = {});
  // An already encoded stream, which decodes to extractedSize bytes.
  std::string AddCompressedStream(const std::string& name, const std::vector<uint8_t>& stream,
                                  size_t extractedSize);
  // At most 16 bytes kept inside the record itself.
  std::string AddInline(const std::string& name, const std::vector<uint8_t>& data);
  // The inline entry "CHECKSUM" (archive/checksum.h) over everything added so far. It
  // must come last: every later Add is refused, since it would change what is covered.
  std::string AddChecksum();

  // The records so far, in the order of adding ("MAIN" first, carrying the count),
  // exactly as Finish writes them before enciphering.
  const std::vector<ArchiveEntry>& Entries() const { return entries_; }

  // The whole file: image, entry data, enciphered directory.
  std::vector<uint8_t> Finish() const;
  // Finish written to path; an empty text on success or the reason it failed.
  std::string WriteTo(const std::string& path) const;

 private:
  void CountRecords();  // slot 0's byte 0 follows every addition
  std::string CheckNewEntry(const std::string& name, size_t storedSize) const;
  std::string AddRegular(const std::string& name, const std::vector<uint8_t>& stored, bool compressed,
                         uint8_t xorKey, size_t extractedSize);

  std::vector<uint8_t> data_;  // image and entry data, from position 0
  std::vector<ArchiveEntry> entries_;
  bool sealed_ = false;  // the checksum is in: nothing more may be added
};
