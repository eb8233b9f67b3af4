// What code signing does to a setup program, as far as the archive cares. Authenticode
// signing appends a certificate table to the finished file (after zero bytes that
// align it to 8), names it in the header's certificate-table entry, and rewrites the
// header's CheckSum field. It changes nothing else. So:
//   - the archive directory no longer ends the file: it ends before the table and its
//     padding (archive/input_archive.cpp looks for it there);
//   - the whole-file checksum (archive/checksum.h) counts those two header fields as
//     zero bytes, so that it covers the same bytes before and after signing.
// A file that is not a PE program, or whose header names no certificate table, is
// read exactly as before.
#pragma once
#include <cstdint>

// How much of a file's start holds the header as far as these rules look: a header
// that does not fit in it is treated as none.
constexpr uint32_t kProgramHeadSize = 4096;

// The most zero bytes that signing puts between the signed bytes and the table.
constexpr uint32_t kCertificateAlignment = 8;

// File positions of the two header fields that signing rewrites.
struct SigningFields {
  uint32_t checksum_at = 0;           // the optional header's CheckSum, 4 bytes
  uint32_t certificate_entry_at = 0;  // the certificate-table entry: file position, then size, 4 bytes each
};

// Finds the fields in the first `length` bytes of a file (at most kProgramHeadSize are
// looked at): an "MZ" header pointing to a "PE\0\0" signature, a PE32 or PE32+ optional
// header long enough to hold the certificate-table entry, and at least five directory
// entries. False, with out zeroed, for anything else.
bool FindSigningFields(const uint8_t* head, uint32_t length, SigningFields& out);

// Whether a program is signed, as its header tells it.
enum SignatureKind : uint8_t {
  kNotAProgram = 0,  // no header with a certificate-table entry (FindSigningFields)
  kUnsigned = 1,     // the entry names no table
  kSignedFile = 2,   // a table that ends the file exactly: the signature covers every byte before it
  kSignedOther = 3,  // a table elsewhere (not ending the file, or inside the header): it signed other bytes
};

struct ProgramSignature {
  SignatureKind kind = kNotAProgram;
  uint32_t table_start = 0;  // the table's file position and size as the entry names them,
  uint32_t table_size = 0;   // when signed
};

// The one answer to "is this file signed, and does its signature cover it whole?",
// for a file of fileSize bytes whose first `length` bytes are in head (at most
// kProgramHeadSize are looked at). The archive reader looks for the directory before
// the table of a kSignedFile only; quellpack refuses to build on a signed image and
// describes the signature of a finished one.
ProgramSignature ProgramSignatureOf(const uint8_t* head, uint32_t length, int64_t fileSize);

// Zeroes, in block, which holds blockLength bytes of the file from position
// blockStart on, whichever bytes of the two fields fall inside it.
void MaskSigningFields(const SigningFields& fields, uint8_t* block, uint32_t blockStart, uint32_t blockLength);
