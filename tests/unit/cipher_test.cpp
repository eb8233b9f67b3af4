#include "archive/cipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Process(const char* key, std::vector<uint8_t> bytes, int direction) {
  CipherState state;
  CipherSetKey(state, key);
  CipherProcess(state, bytes.data(), static_cast<uint32_t>(bytes.size()), direction);
  return bytes;
}

std::vector<uint8_t> Hex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

const std::vector<uint8_t> kMessage = {0x00, 0x01, 0x7F, 0x80, 0xFF, 'K', 'E', 'L', 'P', 0x20, 0x45, 0x55, 0x4C, 0x47};

// Vectors worked out from the algorithm independently of this code.
TEST(Cipher, KnownVectors) {
  struct Case { const char* key; const char* plain; const char* cipher; } cases[] = {
      {nullptr, "48656c6c6f", "e8da60794c"},            // default key "Borax"
      {"Borax", "ff0080", "5f069f"},                     // the default key spelled out
      {"KELP", "0000000000000000", "7c9402c6bd09be77"},  // the directory key
      {"", "00000000", "17bb052b"},                      // empty key: still not a constant keystream
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Process(c.key, Hex(c.plain), kEncipher), Hex(c.cipher)) << (c.key ? c.key : "(default)");
    EXPECT_EQ(Process(c.key, Hex(c.cipher), kDecipher), Hex(c.plain)) << (c.key ? c.key : "(default)");
  }
}

TEST(Cipher, DirectionsAreExactInverses) {
  for (const char* key : {"KELP", "Borax", "", "a much longer key text"}) {
    EXPECT_EQ(Process(key, Process(key, kMessage, kEncipher), kDecipher), kMessage) << key;
    // The directory search deciphers a wrong guess and enciphers it back.
    EXPECT_EQ(Process(key, Process(key, kMessage, kDecipher), kEncipher), kMessage) << key;
  }
}

TEST(Cipher, MessageSplitOverCallsEqualsOneCall) {
  std::vector<uint8_t> whole = Process("KELP", kMessage, kEncipher);
  for (uint32_t cut = 0; cut <= kMessage.size(); ++cut) {
    std::vector<uint8_t> parts = kMessage;
    CipherState state;
    CipherSetKey(state, "KELP");
    CipherProcess(state, parts.data(), cut, kEncipher);
    CipherProcess(state, parts.data() + cut, static_cast<uint32_t>(parts.size()) - cut, kEncipher);
    EXPECT_EQ(parts, whole) << "cut at " << cut;
  }
}

TEST(Cipher, OnlyTheFirstTenKeyCharactersCount) {
  EXPECT_EQ(Process("0123456789", kMessage, kEncipher), Process("0123456789abcdef", kMessage, kEncipher));
  EXPECT_EQ(Process("0123456789x", kMessage, kEncipher), Process("0123456789y", kMessage, kEncipher));
  // Appended characters replace the zero fill of a shorter key.
  EXPECT_NE(Process("KELP", kMessage, kEncipher), Process("KELPS", kMessage, kEncipher));
  CipherState a, b;
  CipherSetKey(a, nullptr);
  CipherSetKey(b, kDefaultKeyText);
  EXPECT_EQ(0, memcmp(a.key_bytes, b.key_bytes, 10));
}

TEST(Cipher, EmptyKeyGivesZeroKeyBytesButAVaryingKeystream) {
  CipherState state;
  CipherSetKey(state, "");
  for (int i = 0; i < 10; ++i) EXPECT_EQ(state.key_bytes[i], 0);
  std::vector<uint8_t> zeros(64, 0);
  std::vector<uint8_t> out = Process("", zeros, kEncipher);
  bool varies = false;
  for (uint8_t b : out) varies |= b != out[0];
  EXPECT_TRUE(varies);
}

TEST(Cipher, LengthZeroChangesNothingAndTheStateCarriesOn) {
  CipherState state;
  CipherSetKey(state, "KELP");
  CipherState before = state;
  uint8_t byte = 0x5A;
  CipherProcess(state, &byte, 0, kEncipher);
  EXPECT_EQ(byte, 0x5A);
  EXPECT_EQ(0, memcmp(&before, &state, sizeof state));

  // Without a new key set-up the second encipherment continues the first message.
  std::vector<uint8_t> first = kMessage, second = kMessage;
  CipherProcess(state, first.data(), static_cast<uint32_t>(first.size()), kEncipher);
  CipherProcess(state, second.data(), static_cast<uint32_t>(second.size()), kEncipher);
  EXPECT_NE(first, second);
}

TEST(Cipher, ProcessWideInstanceMatchesAnOwnedOne) {
  std::vector<uint8_t> bytes = kMessage;
  CipherSetKey("KELP");
  CipherProcess(bytes.data(), static_cast<uint32_t>(bytes.size()), kEncipher);
  EXPECT_EQ(bytes, Process("KELP", kMessage, kEncipher));
}

}  // namespace
