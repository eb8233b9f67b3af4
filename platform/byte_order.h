// Multi-byte values at any address of a byte buffer: the one way the programs load and
// store them. Every field of a frame, directory record or configuration block goes
// through these, never through a cast or a memcpy of a struct; so do the decoder's bit
// reader and match copies, the tree update's reads of counts and the encoder's match
// finder.
//
// The formats are little-endian, as is every target the programs run on, so a value
// is one machine access. It is made through a type that may sit at any address and
// alias anything, not through memcpy: a program built for size would copy with a
// string instruction. Evaluated at compile time (constexpr), the bytes are put
// together one by one instead.
#pragma once
#include <cstddef>
#include <cstdint>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "a value in the buffer is the value in the machine");

template <typename T>
struct UnalignedValue;  // Type: T at any address, aliasing anything
template <>
struct UnalignedValue<uint16_t> {
  typedef uint16_t __attribute__((may_alias, aligned(1))) Type;
};
template <>
struct UnalignedValue<uint32_t> {
  typedef uint32_t __attribute__((may_alias, aligned(1))) Type;
};
template <>
struct UnalignedValue<uint64_t> {
  typedef uint64_t __attribute__((may_alias, aligned(1))) Type;
};

// The sizeof(T) bytes at p as a little-endian value.
template <typename T>
constexpr T LoadLittleEndian(const uint8_t* p) {
  if (__builtin_is_constant_evaluated()) {
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) value = static_cast<T>(value | static_cast<T>(T{p[i]} << (8 * i)));
    return value;
  }
  return *reinterpret_cast<const typename UnalignedValue<T>::Type*>(p);
}

// Writes value as sizeof(T) little-endian bytes at p.
template <typename T>
constexpr void StoreLittleEndian(uint8_t* p, T value) {
  if (__builtin_is_constant_evaluated()) {
    for (size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
    return;
  }
  *reinterpret_cast<typename UnalignedValue<T>::Type*>(p) = value;
}

constexpr uint16_t GetU16(const uint8_t* p) { return LoadLittleEndian<uint16_t>(p); }
constexpr uint32_t GetU32(const uint8_t* p) { return LoadLittleEndian<uint32_t>(p); }
constexpr int32_t GetI32(const uint8_t* p) { return static_cast<int32_t>(GetU32(p)); }
constexpr uint64_t GetU64(const uint8_t* p) { return LoadLittleEndian<uint64_t>(p); }

constexpr void PutU16(uint8_t* p, uint16_t v) { StoreLittleEndian(p, v); }
constexpr void PutU32(uint8_t* p, uint32_t v) { StoreLittleEndian(p, v); }
constexpr void PutU64(uint8_t* p, uint64_t v) { StoreLittleEndian(p, v); }

// 4 bytes at p, the first most significant: the order a bit stream is read in.
inline uint32_t GetU32BigEndian(const uint8_t* p) { return __builtin_bswap32(GetU32(p)); }
