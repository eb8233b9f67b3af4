#include "archive/program_signature.h"

#include "platform/byte_order.h"

namespace {

constexpr uint32_t kNewHeaderPointerAt = 0x3C;  // in the "MZ" header: where "PE\0\0" lies
constexpr uint32_t kFileHeaderSize = 24;        // "PE\0\0" and the 20-byte file header
constexpr uint32_t kOptionalSizeAt = 20;        // from "PE\0\0": SizeOfOptionalHeader
constexpr uint16_t kMagicPe32 = 0x10B, kMagicPe32Plus = 0x20B;
constexpr uint32_t kChecksumAt = 64;            // in the optional header, both kinds
constexpr uint32_t kCertificateIndex = 4;       // the fifth data-directory entry
constexpr uint32_t kEntrySize = 8;

}  // namespace

bool FindSigningFields(const uint8_t* head, uint32_t length, SigningFields& out) {
  out = SigningFields{};
  if (length > kProgramHeadSize) length = kProgramHeadSize;
  if (length < kNewHeaderPointerAt + 4 || head[0] != 'M' || head[1] != 'Z') return false;
  const uint64_t pe = GetU32(head + kNewHeaderPointerAt);
  if (pe + kFileHeaderSize + 2 > length) return false;
  if (head[pe] != 'P' || head[pe + 1] != 'E' || head[pe + 2] != 0 || head[pe + 3] != 0) return false;
  const uint64_t optional = pe + kFileHeaderSize;
  const uint16_t magic = GetU16(head + optional);
  if (magic != kMagicPe32 && magic != kMagicPe32Plus) return false;
  // The two kinds differ only in where the directory entries begin.
  const uint32_t countAt = magic == kMagicPe32 ? 92 : 108;
  const uint32_t directoriesAt = countAt + 4;
  const uint32_t entryEnd = directoriesAt + (kCertificateIndex + 1) * kEntrySize;
  if (optional + entryEnd > length || GetU16(head + pe + kOptionalSizeAt) < entryEnd) return false;
  if (GetU32(head + optional + countAt) <= kCertificateIndex) return false;
  out.checksum_at = static_cast<uint32_t>(optional + kChecksumAt);
  out.certificate_entry_at = static_cast<uint32_t>(optional + directoriesAt + kCertificateIndex * kEntrySize);
  return true;
}

ProgramSignature ProgramSignatureOf(const uint8_t* head, uint32_t length, int64_t fileSize) {
  ProgramSignature signature;
  SigningFields fields;
  if (!FindSigningFields(head, length, fields)) return signature;
  signature.table_start = GetU32(head + fields.certificate_entry_at);
  signature.table_size = GetU32(head + fields.certificate_entry_at + 4);
  if (signature.table_size == 0) {
    signature.kind = kUnsigned;
  } else if (signature.table_start >= fields.certificate_entry_at + kEntrySize &&  // not inside the header naming it
             static_cast<int64_t>(signature.table_start) + signature.table_size == fileSize) {
    signature.kind = kSignedFile;
  } else {
    signature.kind = kSignedOther;
  }
  return signature;
}

void MaskSigningFields(const SigningFields& fields, uint8_t* block, uint32_t blockStart, uint32_t blockLength) {
  if (fields.certificate_entry_at == 0) return;  // no program header: nothing to mask
  const uint64_t blockEnd = static_cast<uint64_t>(blockStart) + blockLength;
  const struct {
    uint32_t at, size;
  } ranges[] = {{fields.checksum_at, 4}, {fields.certificate_entry_at, kEntrySize}};
  for (const auto& range : ranges) {
    for (uint64_t at = range.at; at < static_cast<uint64_t>(range.at) + range.size; ++at) {
      if (at >= blockStart && at < blockEnd) block[at - blockStart] = 0;
    }
  }
}
