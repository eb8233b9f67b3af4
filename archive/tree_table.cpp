#include "archive/tree_table.h"

#include "platform/byte_order.h"

namespace {
constexpr uint32_t kDataFieldsSize = 13;  // xor_key and the three sizes

bool KnownType(uint8_t type) { return TreeItemHasData(type) || type == kTreeFolder || type == kTreeMadeFile; }

// Tops up the buffer from the region so that at least `wanted` bytes are waiting,
// or as many as the region still holds. False when the file gives fewer than asked.
bool Refill(TreeReader& reader, uint32_t wanted) {
  if (reader.tail - reader.head >= wanted || reader.unread == 0) return true;
  uint32_t waiting = reader.tail - reader.head;
  for (uint32_t i = 0; i < waiting; ++i) reader.buffer[i] = reader.buffer[reader.head + i];
  reader.head = 0;
  reader.tail = waiting;
  uint32_t count = sizeof reader.buffer - waiting;
  if (count > reader.unread) count = reader.unread;
  if (!FileSeek(reader.file, reader.next_read) || FileRead(reader.file, reader.buffer + waiting, count) != count) {
    return false;
  }
  reader.next_read += count;
  reader.unread -= count;
  reader.tail += count;
  return true;
}
}  // namespace

uint32_t EncodeTreeItem(const TreeItem& item, const TreeItem* previous, uint8_t* out) {
  if (item.path_length == 0 || item.path_length > kTreePathLimit) return 0;
  uint32_t kept = 0;
  if (previous != nullptr) {
    while (kept < previous->path_length && kept < item.path_length && previous->path[kept] == item.path[kept]) ++kept;
  }
  uint8_t* p = out;
  *p++ = item.type;
  if (TreeItemHasData(item.type)) {
    *p++ = item.xor_key;
    PutU32(p, static_cast<uint32_t>(item.data_offset));
    PutU32(p + 4, static_cast<uint32_t>(item.stored_size));
    PutU32(p + 8, static_cast<uint32_t>(item.extracted_size));
    p += 12;
  }
  *p++ = static_cast<uint8_t>(kept);
  *p++ = static_cast<uint8_t>(item.path_length - kept);
  for (uint32_t i = kept; i < item.path_length; ++i) *p++ = static_cast<uint8_t>(item.path[i]);
  return static_cast<uint32_t>(p - out);
}

// Out of line: the record's two walkers, which start it, have large frames of their own.
__attribute__((noinline)) void StartTreeReader(TreeReader& reader, FileHandle file, uint32_t offset, uint32_t size) {
  reader.file = file;
  reader.next_read = offset;
  reader.unread = size;
  reader.head = reader.tail = 0;
}

TreeRead NextTreeItem(TreeReader& reader, TreeItem& out) {
  if (!Refill(reader, kTreeItemLimit)) return TreeRead::kCutShort;
  const uint32_t waiting = reader.tail - reader.head;
  if (waiting == 0) return TreeRead::kEnd;
  const uint8_t* p = reader.buffer + reader.head;
  const uint8_t type = p[0];
  if (!KnownType(type)) return TreeRead::kDamaged;
  const uint32_t fields = TreeItemHasData(type) ? kDataFieldsSize : 0;
  // The region ends inside the item: the list was cut (the region's size is the
  // entry's, so a whole list never ends that way).
  if (waiting < 3 + fields) return TreeRead::kCutShort;
  const uint32_t kept = p[1 + fields], added = p[2 + fields];
  if (waiting < 3 + fields + added) return TreeRead::kCutShort;
  if (kept > out.path_length || kept + added == 0 || kept + added > kTreePathLimit) return TreeRead::kDamaged;
  out.type = type;
  out.xor_key = 0;
  out.data_offset = out.stored_size = out.extracted_size = 0;
  if (fields != 0) {
    out.xor_key = p[1];
    out.data_offset = GetI32(p + 2);
    out.stored_size = GetI32(p + 6);
    out.extracted_size = GetI32(p + 10);
  }
  const uint8_t* added_bytes = p + 3 + fields;
  for (uint32_t i = 0; i < added; ++i) {
    if (added_bytes[i] == 0) return TreeRead::kDamaged;  // a path is one text
    out.path[kept + i] = static_cast<char>(added_bytes[i]);
  }
  out.path_length = kept + added;
  out.path[out.path_length] = '\0';
  reader.head += 3 + fields + added;
  return TreeRead::kItem;
}

LinkRead NextTreeLink(const char* data, uint32_t size, uint32_t& at, TreeLink& out) {
  if (at >= size) return at == size ? LinkRead::kEnd : LinkRead::kDamaged;
  out.flags = static_cast<uint8_t>(data[at++]);
  const char** texts[] = {&out.target, &out.name, &out.args};
  for (const char** text : texts) {
    *text = data + at;
    while (at < size && data[at] != '\0') ++at;
    if (at++ >= size) return LinkRead::kDamaged;
  }
  return out.target[0] != '\0' && out.name[0] != '\0' ? LinkRead::kLink : LinkRead::kDamaged;
}
