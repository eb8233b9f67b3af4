// The whole-file checksum of an install archive. Frame checksums guard only the
// compressed entries; a byte damaged in the program image, in a stored entry, in a
// panel or in the directory would otherwise go unnoticed until it is installed or run.
//
// quellpack ends every install archive with the checksum trailer: 8 bytes after the
// last entry's data, just before the directory and outside every entry. They hold the
// CRC-32 (the common reflected polynomial 0xEDB88320, as zlib computes it) of every
// byte before the trailer followed by the directory's records in file order as they
// read deciphered (deciphering is one to one: a changed stored byte changes them),
// then the number of bytes before the trailer, both little-endian; slot 0's count
// byte carries kChecksumTrailerFlag (archive/archive_entry.h). The trailer needs no
// directory record, so it fits a full directory (31 records) and any larger format
// that keeps a directory at the end. The directory is covered because the cipher
// alone does not catch every changed byte there: its key feedback can fall back into
// step, and a changed size or key would then install damaged bytes. A reader that
// keeps only the count's five bits sees the trailer as bytes no entry reads.
//
// Setup programs built before the trailer carry the inline entry "CHECKSUM" instead
// (the same 8 bytes, over the bytes before the directory only), or none where their
// directory was full; both are still read. When the covered bytes begin with a
// program header, its CheckSum field and certificate-table entry count as zero bytes:
// signing the finished program rewrites exactly these two
// (archive/program_signature.h), so a signed setup program checks as it did unsigned;
// the certificate table follows the directory and is not covered.
//
// The uninstaller's archive, copied entry by entry by the install worker, carries no
// checksum, and neither do archives written before it existed: they open as always.
#pragma once
#include <cstdint>

#include "stream/crc32.h"

inline constexpr char kChecksumEntryName[] = "CHECKSUM";
constexpr uint32_t kChecksumDataSize = 8;  // CRC-32, then the byte count it covers
constexpr uint32_t kChecksumTrailerSize = kChecksumDataSize;  // the same 8 bytes, before the directory

// The CRC of the first `size` bytes of a file given whole, with the signing fields
// counted as zeros.
uint32_t ChecksumOfCoveredBytes(const uint8_t* data, uint32_t size);
