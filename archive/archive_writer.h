// Writing an install archive from scratch (host only, used by quellpack): a leading
// program image, then the data of every entry added, then the checksum trailer
// (AddChecksum), then the enciphered directory, in exactly the format the setup
// program reads.
//
// The image goes to position 0 and is recorded first, as the entry "MAIN" stored
// plain, so that it lands in the directory's slot 0 (which carries the count and the
// magic) and the uninstaller can copy it unchanged. Entries follow in the order of
// the Add calls; each regular entry's data follows the previous one's.
//
// Every Add checks the entry before taking it and returns an empty text on success or
// a one-line reason; a refused entry changes nothing. Output depends only on the
// inputs.
//
// Two writers share these rules: ArchiveStreamWriter sends the file front to back to
// a sink as it is made, holding nothing but the records; InstallArchiveWriter keeps
// the whole file in memory, for tests and small archives.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/archive_entry.h"
#include "archive/checksum.h"
#include "archive/program_signature.h"

// Data offsets and sizes are signed 32-bit: no archive written here grows past this,
// its directory included.
constexpr uint64_t kArchiveSizeLimit = 0x7FFFFFFF;

// The bytes an archive takes: its data (the image and every regular entry's stored
// bytes) and one directory record per entry ("MAIN" and the inline ones included).
constexpr uint64_t ArchiveFileSize(uint64_t dataSize, uint64_t recordCount) {
  return dataSize + recordCount * kRecordSize;
}

class ArchiveStreamWriter {
 public:
  using Sink = std::function<void(const uint8_t* data, size_t size)>;

  // Sends the image to sink at once. patchPosition: where the configuration block
  // lies in the image; kept only when it is inside the image and not 0, else recorded
  // as -1. sizeLimit: the most bytes the whole file may take (tests give less).
  // Throws std::runtime_error for an image that does not fit.
  ArchiveStreamWriter(const std::vector<uint8_t>& image, int32_t patchPosition, Sink sink,
                      uint64_t sizeLimit = kArchiveSizeLimit);

  // Whether an entry of this name and stored size could be added now: an empty text,
  // or the reason Begin/AddInline would give.
  std::string CheckEntry(const std::string& name, uint64_t storedSize) const;

  // A regular entry of that kind (archive_entry.h) whose storedSize bytes follow
  // through Data: a compressed stream that decodes to extractedSize bytes, or plain
  // bytes stored as they are (xorKey 0) or scrambled with xorKey (Data takes them plain
  // and scrambles them).
  std::string BeginEntry(const std::string& name, uint8_t kind, uint8_t xorKey, uint64_t storedSize,
                         uint64_t extractedSize);
  // Data that no record names (a tree product's files, which its "TREE" entry lists):
  // storedSize bytes through Data, scrambled with xorKey (0 for a stream), ended by
  // EndEntry. They begin at DataSize().
  std::string BeginUnlisted(uint8_t xorKey, uint64_t storedSize);
  // The next bytes of the entry begun. Throws std::logic_error past its size.
  void Data(const uint8_t* data, size_t size);
  // Ends the entry begun; an empty text, or the reason when fewer bytes came than
  // it announced (the archive is then unusable).
  std::string EndEntry();

  // At most 16 bytes kept inside the record itself.
  std::string AddInline(const std::string& name, const std::vector<uint8_t>& data);
  // The whole-file checksum (archive/checksum.h): the checksum trailer over everything
  // sent so far and the directory, sent at once, with the flag in slot 0. It must come
  // last: every later Add is refused, since it would change what is covered.
  std::string AddChecksum();

  // The records so far, in the order of adding ("MAIN" first, carrying the count).
  const std::vector<ArchiveEntry>& Entries() const { return entries_; }
  // Bytes sent so far: the image and the entries' data.
  uint64_t DataSize() const { return data_size_; }
  // The enciphered directory of the records so far, as it ends the file.
  std::vector<uint8_t> Directory() const;
  // Sends the directory: the file is complete.
  void Finish();

 private:
  void Send(const uint8_t* data, size_t size);  // to the sink, through the checksum
  std::vector<uint8_t> PlainDirectory() const;   // the directory's records in file order, not enciphered

  Sink sink_;
  uint64_t size_limit_;
  uint64_t data_size_ = 0;
  uint32_t crc_ = 0;  // of the data sent, the signing fields counted as zeros
  SigningFields signing_fields_;
  std::vector<ArchiveEntry> entries_;
  bool in_entry_ = false;
  uint64_t entry_left_ = 0;  // bytes the entry begun still expects
  uint8_t entry_key_ = 0;    // and the key they are scrambled with
  bool entry_listed_ = false;  // a record names it
  bool sealed_ = false;      // the checksum is in: nothing more may be added
};

class InstallArchiveWriter {
 public:
  // As ArchiveStreamWriter's.
  InstallArchiveWriter(std::vector<uint8_t> image, int32_t patchPosition, uint64_t sizeLimit = kArchiveSizeLimit);
  InstallArchiveWriter(const InstallArchiveWriter&) = delete;  // the stream writer's sink points here
  InstallArchiveWriter& operator=(const InstallArchiveWriter&) = delete;

  // Stored as they are, or scrambled with xorKey (every byte XORed with it).
  std::string AddStored(const std::string& name, const std::vector<uint8_t>& plain, uint8_t xorKey = 0);
  // Compressed into a stream the setup program decodes; progress as for EncodeStream.
  std::string AddCompressed(const std::string& name, const std::vector<uint8_t>& plain,
                            const std::function<void(size_t done)>& progress = {});
  // An already encoded stream, which decodes to extractedSize bytes.
  std::string AddCompressedStream(const std::string& name, const std::vector<uint8_t>& stream,
                                  size_t extractedSize);
  std::string AddInline(const std::string& name, const std::vector<uint8_t>& data) {
    return writer_.AddInline(name, data);
  }
  std::string AddChecksum() { return writer_.AddChecksum(); }

  // The records so far, in the order of adding ("MAIN" first, carrying the count),
  // exactly as Finish writes them before enciphering.
  const std::vector<ArchiveEntry>& Entries() const { return writer_.Entries(); }

  // The whole file: image, entry data, enciphered directory.
  std::vector<uint8_t> Finish() const;
  // Finish written to path; an empty text on success or the reason it failed.
  std::string WriteTo(const std::string& path) const;

 private:
  std::string AddRegular(const std::string& name, const std::vector<uint8_t>& bytes, bool compressed,
                         uint8_t xorKey, size_t extractedSize);

  std::vector<uint8_t> data_;  // image and entry data, from position 0
  ArchiveStreamWriter writer_;
};
