// The archive container: the input archive (an enciphered directory at the end of a
// file, the program's own file by default), the transfer engine that moves an entry's
// bytes, extraction of entries to files and memory, and the output archive that the
// install worker fills to build the uninstaller.
//
// All of it works on one ArchiveState. The functions without a state argument are the
// program's entry points over the one process-wide instance; the same functions taking
// an ArchiveState& let tests and tools work on instances of their own. Nothing here
// allocates: the state holds both directory images and the one 16,384-byte transfer
// buffer. One thread at a time uses a state.
//
// Calls between the files of archive/ go one way, each file using only those before it
// (archive/CMakeLists.txt lists them in this order, and a test checks the objects):
//   cipher.cpp, program_signature.cpp   the record cipher, the program header's fields
//   archive_state.cpp                   the process-wide state
//   transfer.cpp                        sinks, raw copies and decoding of one entry
//   input_archive.cpp                   opening a directory, finding entries
//   extract.cpp                         entries to files and to memory
//   checksum.cpp                        the whole-file checksum
//   output_archive.cpp                  the output archive, CloseArchive for both kinds
//
// Moving data (transfers, extraction, copies) reports a DataResult that names the
// cause of a failure (stream/data_result.h); the other calls return 1 for success and
// 0 for failure. Each call reports only its own result.
#pragma once
#include <cstdint>

#include "archive/archive_entry.h"
#include "archive/panel_entries.h"
#include "platform/file.h"
#include "stream/data_result.h"
#include "stream/decoder.h"

// FindEntry's kinds.
constexpr int FIND_REGULAR = 1;  // stored and compressed entries
constexpr int FIND_INLINE = 2;   // entries whose data lives in the record

// TransferFlags.
constexpr uint32_t XFER_KEY_MASK = 0xFF;          // raw copies XOR every byte with this key (0: unchanged)
constexpr uint32_t XFER_COMPRESS = 0x100;         // the data is compressed: recorded as kind 1
constexpr uint32_t XFER_DECOMPRESS = 0x200;       // the source holds a compressed stream: decode it
constexpr uint32_t XFER_LZMA = 0x400;             // with either of the above: the second method (kind 2)
constexpr uint32_t XFER_TO_MEMORY = 0x1000000;    // the sink is a memory block, not a file

constexpr int32_t kTransferBufferSize = 16384;

// Directory images keep their slots in file order: slot 0 (the file's last record) is
// the last element, slot j sits at element 31 - j. The records of a directory of n
// slots are then the contiguous bytes of elements 32 - n .. 31, exactly as the file
// holds them, and one cipher message runs over them in place.
struct ArchiveState {
  // The decoder that compressed entries go through: the process-wide state's is the
  // process-wide decoder; a state made elsewhere names its own (never null when an
  // entry is decoded).
  StreamState* stream = nullptr;

  FileHandle input_handle = kInvalidFile;
  int32_t entry_count = 0;  // records of the input directory, 0..31
  // The file position just past the input directory: the file's size, or in a signed
  // program where the certificate table and the zero bytes before it begin.
  uint32_t directory_end = 0;
  ArchiveEntry input_records[kMaxDirectoryRecords] = {};

  FileHandle output_handle = kInvalidFile;
  int32_t output_count = 0;     // records added to the output archive, 0..31
  int32_t output_position = 0;  // where the next entry's data goes in the output file
  ArchiveEntry output_records[kMaxDirectoryRecords] = {};  // slot 0 = first record added

  uint8_t transfer_buffer[kTransferBufferSize] = {};
};

constexpr ArchiveEntry& DirectorySlot(ArchiveEntry (&records)[kMaxDirectoryRecords], int32_t slot) {
  return records[kMaxDirectoryRecords - 1 - static_cast<uint32_t>(slot)];
}
constexpr const ArchiveEntry& DirectorySlot(const ArchiveEntry (&records)[kMaxDirectoryRecords], int32_t slot) {
  return records[kMaxDirectoryRecords - 1 - static_cast<uint32_t>(slot)];
}

// The process-wide state behind the entry points without a state argument.
ArchiveState& ProcessArchiveState();

// A second state, for reading another program's archive (its directory and raw data,
// no decoder) while the process-wide one is in use; every call hands it back with no
// input open (what it had open before must be closed first).
ArchiveState& SpareArchiveState();

// ---- Transfer engine -----------------------------------------------------------------

// Where a transfer writes: a file at its current position, or (with XFER_TO_MEMORY)
// a block of capacity bytes, past which nothing is ever written.
struct TransferSink {
  FileHandle file = kInvalidFile;
  uint8_t* block = nullptr;
  int32_t capacity = 0;
};
constexpr TransferSink FileSink(FileHandle file) { return TransferSink{file, nullptr, 0}; }
constexpr TransferSink MemorySink(uint8_t* block, int32_t capacity) {
  return TransferSink{kInvalidFile, block, capacity};
}

// Creates path for writing, replacing an existing file; no sharing while it is open.
// kInvalidFile when it cannot be created, or when path is null.
FileHandle CreateOutputFile(const char* path);

// Moves one entry's bytes from source (positioned at them) into sink. With
// XFER_DECOMPRESS the source holds a compressed stream, which the state's stream
// decoder decodes (DecodeLzmaStream with XFER_LZMA, else DecodeStream) until the stream ends (count on entry is not used; a memory sink
// bounds it, and a stream that does not fit fails with kNoRoom); otherwise CopyBlocks
// copies count bytes. The result is the decoder's (stream/decoder.h) or CopyBlocks'.
// On return count is the number of bytes written to the sink, also after a failure;
// nothing written is undone.
DataResult TransferEntryData(FileHandle source, const TransferSink& sink, int32_t& count, uint32_t flags);
DataResult TransferEntryData(ArchiveState& state, FileHandle source, const TransferSink& sink, int32_t& count,
                             uint32_t flags);

// The raw copy: count bytes in blocks of 16,384 through the transfer buffer, one read
// and one write per block, XORed with the key byte of flags on the way. A short read
// stops it with kCutShort, a short write with kWriteFailed; count then holds the bytes
// written. A negative count can only come from a damaged directory (kDamaged), and one
// larger than a memory sink's capacity would not fit (kNoRoom): both are refused
// before anything is read (count 0).
DataResult CopyBlocks(FileHandle source, const TransferSink& sink, int32_t& count, uint32_t flags);
DataResult CopyBlocks(ArchiveState& state, FileHandle source, const TransferSink& sink, int32_t& count,
                      uint32_t flags);

// XORs the first length bytes of buffer with the low byte of key; its own inverse.
void XorScramble(uint8_t* buffer, uint32_t length, uint32_t key);

// ---- Input archive -------------------------------------------------------------------

// Makes the file at path (nullptr: the program's own file) the input archive, closing
// one that is open. The directory is the last n records of the file, 1 <= n <= 32,
// enciphered as one message; the search tries n = 1, 2, ... until slot 0 deciphers to
// the magic, and puts every wrong guess back as it was. Returns the input handle, or
// kInvalidFile when the file cannot be opened or holds no directory (then no input
// archive is open and no entries are visible). A directory whose count claims more
// records than were deciphered is damaged and refused.
// A signed program (archive/program_signature.h) whose certificate table ends the
// file has its directory just before the table, after at most 7 zero bytes of
// alignment; the search there tries each possible alignment, and the deciphered magic
// tells the right one. Every other file is searched from its end.
FileHandle OpenInputArchive(const char* path);
FileHandle OpenInputArchive(ArchiveState& state, const char* path);

// Closes the input archive, when one is open; its directory image stays readable.
void CloseInputArchive(ArchiveState& state);

// The first record, in the order of adding, whose name matches (ASCII case ignored),
// when its kind is among kinds; nullptr otherwise, also when a later record of the
// same name would fit. Looks at the last directory read, open or not.
const ArchiveEntry* FindEntry(const char* name, int kinds);
const ArchiveEntry* FindEntry(const ArchiveState& state, const char* name, int kinds);

// extracted_size of the regular entry of that name; -1 when there is none or its
// size is damaged (negative).
int32_t GetEntrySize(const char* name);
int32_t GetEntrySize(const ArchiveState& state, const char* name);

// The file position where the last directory read begins: its records are the
// entry_count * 40 bytes up to directory_end. Entry data lies before it.
int64_t InputDirectoryStart(const ArchiveState& state);

// The records of the last directory read, in the order of adding (slot 0 first), for
// listing an archive. InputEntryAt gives nullptr outside 0 .. InputEntryCount() - 1.
int InputEntryCount();
int InputEntryCount(const ArchiveState& state);
const ArchiveEntry* InputEntryAt(int slot);
const ArchiveEntry* InputEntryAt(const ArchiveState& state, int slot);

// ---- Extraction ----------------------------------------------------------------------

// Writes the input archive's entry of that name, of any kind, into a new file at path.
// kMissing when no archive is open or it has no such entry, kWriteFailed when there is
// no path or the file cannot be created (no file is made then); a record that places
// the data nowhere is kDamaged; otherwise the transfer's result, with the file left
// holding what was written. An existing file is replaced.
DataResult ExtractEntryToFile(const char* name, const char* path);
DataResult ExtractEntryToFile(ArchiveState& state, const char* name, const char* path);

// Writes a file that a tree list names (archive/tree_table.h) into a new file at path,
// as ExtractEntryToFile does for an entry: kMissing when no archive is open or the
// item has no data here (a folder, a file of an uninstaller's record); a stored file
// is copied (descrambled with its key), a compressed one decoded; data that does not
// come to the item's extracted size is kDamaged. Whether the item's data lies inside
// the archive is the caller's to check.
struct TreeItem;
DataResult ExtractItemToFile(ArchiveState& state, const TreeItem& item, const char* path);

// The transfer flags that take a regular entry's data, or a tree item's, out as plain
// bytes: XFER_DECOMPRESS (with XFER_LZMA for the second method), or a stored file's key.
uint32_t ExtractionFlags(const ArchiveEntry& entry);
uint32_t TreeItemFlags(const TreeItem& item);

// The data at offset of the input archive, moved by flags (XFER_DECOMPRESS for a
// compressed stream, else a stored file's key), into a new file at path: what both
// calls above write once they know where the data lies. count holds the stored bytes
// on entry and the bytes written on return. kWriteFailed when the file cannot be
// created, kDamaged for a negative offset, else the transfer's result; a failed file
// keeps what was written.
DataResult ExtractDataToFile(ArchiveState& state, int32_t offset, int32_t& count, uint32_t flags, const char* path);

// Copies the data of the inline entry of that name (at most 16 bytes) into buffer16
// and its length into *length (when given). 1 when the entry exists, also with 0 bytes
// of data; 0 with *length 0 otherwise. A length byte above 16 or with the top bit set
// counts as no data.
int ReadInlineEntry(const char* name, uint8_t* buffer16, int32_t* length);
int ReadInlineEntry(const ArchiveState& state, const char* name, uint8_t* buffer16, int32_t* length);

// Writes the regular entry of that name into block, never more than capacity bytes:
// a stored entry larger than the block yields its first capacity bytes (kDone), a
// compressed entry whose decoded bytes do not fit fails (kNoRoom). Size the block
// with GetEntrySize. Inline entries are not extracted to memory (kMissing), and
// neither is anything into no block or a negative capacity (kNoRoom).
DataResult ExtractEntryToMemory(const char* name, uint8_t* block, int32_t capacity);
DataResult ExtractEntryToMemory(ArchiveState& state, const char* name, uint8_t* block, int32_t capacity);

// ---- Whole-file checksum (archive/checksum.h) ----------------------------------------

// Checks the open input archive against its whole-file checksum: when slot 0 carries
// kChecksumTrailerFlag, the trailer just before the directory (the CRC-32 of every
// byte before the trailer and of the directory's records, and the count of the bytes before the
// trailer, which must be exactly where it begins); else the "CHECKSUM" entry of setup
// programs built before the trailer (the CRC-32 of every byte before the directory,
// and their count). 1 when they match, and also when the archive has neither (the
// uninstaller's, or one written before either existed). 0 when they differ, when the
// entry is not 8 bytes, when the bytes cannot be read, or when no input archive is
// open. Reads the file once through the transfer buffer; the file position is left
// anywhere, as after any extraction.
int VerifyArchiveChecksum();
int VerifyArchiveChecksum(ArchiveState& state);

// ---- Output archive ------------------------------------------------------------------

// Starts a new output archive at path (replacing an existing file), after finishing an
// open one, directory included. Returns the output handle or kInvalidFile.
FileHandle CreateOutputArchive(const char* path);
FileHandle CreateOutputArchive(ArchiveState& state, const char* path);

// The next free output slot, or nullptr once 31 records are in: a 32nd would make the
// directory read back as empty.
ArchiveEntry* NextOutputSlot();
ArchiveEntry* NextOutputSlot(ArchiveState& state);

// Adds a regular record to the output directory (nothing when no slot is free): kind 1
// when flags has XFER_COMPRESS (2 with XFER_LZMA as well), xor_key the key byte of flags, the name cut at 16
// bytes, patch_position kept only when it is not 0 and below extracted_size (else -1).
// Slot 0's byte 0 then holds the new count.
void AddArchiveRecord(const char* name, uint32_t flags, int32_t storedSize, int32_t extractedSize,
                      int32_t dataOffset, int32_t patchPosition);
void AddArchiveRecord(ArchiveState& state, const char* name, uint32_t flags, int32_t storedSize,
                      int32_t extractedSize, int32_t dataOffset, int32_t patchPosition);

// Copies the input archive's regular entry of that name into the output archive as it
// is stored (scrambled bytes stay scrambled, compressed ones compressed) and records
// it, keeping its kind, key, extracted size and patch position. flags must be 0.
// kMissing when either archive is not open, the entry is missing or inline, or flags
// ask for a copy that changes the bytes (there is no such copy); kNoRoom when the
// output directory is full; kDamaged when the record places the data nowhere; else
// the copy's result. A failed copy adds no record, but its bytes stay in the file and
// the next entry's data follows them.
DataResult CopyEntryRaw(const char* name, uint32_t flags);
DataResult CopyEntryRaw(ArchiveState& state, const char* name, uint32_t flags);

// Writes the output directory after the data and closes the output file, as
// CloseArchive does for the output handle. kDone when a directory was written whole;
// kMissing when there was none to write (no output archive, no records), kWriteFailed
// when the write failed.
DataResult CloseOutputArchive(ArchiveState& state);

// The uninstaller's archive: a new file at path holding "MAIN" from position 0 (the
// program image, so the file runs), then the eight panel entries in table order, then
// their directory. Every copy is attempted; kDone when the file was created, all nine
// entries copied and the directory written, else the first failure's result
// (kWriteFailed when the file cannot be created). The copy of a signed program's image
// has its header's certificate-table entry cleared: it carries no table, and is unsigned.
DataResult BuildUninstallerArchive(const char* path);
DataResult BuildUninstallerArchive(ArchiveState& state, const char* path);

// The uninstaller of a tree product: as BuildUninstallerArchive, then a raw copy of
// "LINKS" when the input archive has one, and the output archive left open, for the
// caller to append its record (AppendOutputData, AddArchiveRecord) and close it
// (CloseOutputArchive). An output archive that could be created is open on return,
// whatever the result.
DataResult OpenUninstallerArchive(ArchiveState& state, const char* path, bool tree);

// Appends count bytes to the open output archive's data (output_position moves on by
// what was written); kWriteFailed when fewer were written or no output is open.
DataResult AppendOutputData(ArchiveState& state, const void* data, uint32_t count);

// The input handle: closes the input archive (its directory image stays readable).
// The output handle: writes the output directory and closes the file. Any other
// handle, the invalid one included, is left alone.
void CloseArchive(FileHandle handle);
void CloseArchive(ArchiveState& state, FileHandle handle);
