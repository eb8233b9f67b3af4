// The record cipher: a byte-stream cipher keyed by a short text, with key feedback
// from every plaintext byte. It protects the configuration block and every archive
// directory. A message is processed from its first byte, in order, after a fresh
// CipherSetKey; the state carries over between CipherProcess calls, so a message
// processed in several calls gives the same bytes as one call over the whole.
//
// Deciphering a span and enciphering it again after a new key set-up with the same
// text restores it exactly: the directory search relies on that.
//
// Everything here is constexpr so that the program's default configuration block is
// enciphered at compile time.
#pragma once
#include <cstdint>

inline constexpr char kDefaultKeyText[] = "Borax";  // taken when no text is given
inline constexpr char kDirectoryKeyText[] = "KELP";

struct CipherState {
  uint8_t key_bytes[14] = {};  // bytes 0..9 form the five key words; 10..13 are never used
  uint16_t mix_word = 0;
  uint16_t chain_word = 0;
  uint16_t stream_word = 0;
};

enum CipherDirection : int { kDecipher = 0, kEncipher = 1 };

// Loads the key from text (the default key when text is null) and resets the
// carried words.
constexpr void CipherSetKey(CipherState& state, const char* text) {
  state.mix_word = 0;
  state.chain_word = 0;
  if (text == nullptr) text = kDefaultKeyText;
  uint32_t length = 0;
  while (text[length] != '\0') ++length;
  for (uint8_t& b : state.key_bytes) b = 0;
  // A text longer than 13 characters fills all 14 bytes without a terminator;
  // a shorter one is copied with its NUL into zero fill.
  uint32_t copy = length > 13 ? 14 : length;
  for (uint32_t i = 0; i < copy; ++i) state.key_bytes[i] = static_cast<uint8_t>(text[i]);
}

// One keystream byte; advances mix_word and chain_word.
constexpr uint8_t CipherKeystreamByte(CipherState& state) {
  uint16_t stream = 0;
  uint16_t x = 0;
  uint16_t c = state.chain_word;
  for (uint16_t i = 0; i < 5; ++i) {
    uint16_t word = static_cast<uint16_t>((state.key_bytes[2 * i] << 8) | state.key_bytes[2 * i + 1]);
    x = static_cast<uint16_t>(x ^ word);
    c = static_cast<uint16_t>(c + i);
    c = static_cast<uint16_t>(state.mix_word + c * 0x4E35u + x * 0x015Au);
    state.mix_word = static_cast<uint16_t>(x * 0x015Au);
    x = static_cast<uint16_t>(x * 0x4E35u + 1u);
    stream = static_cast<uint16_t>(stream ^ x ^ c);
  }
  state.chain_word = c;
  state.stream_word = stream;
  return static_cast<uint8_t>((stream & 0xFF) ^ (stream >> 8));
}

// Processes length bytes of buffer in place: direction kEncipher or kDecipher.
constexpr void CipherProcess(CipherState& state, uint8_t* buffer, uint32_t length, int direction) {
  for (uint32_t n = 0; n < length; ++n) {
    uint8_t keystream = CipherKeystreamByte(state);
    uint8_t plain = direction != kDecipher ? buffer[n] : static_cast<uint8_t>(buffer[n] ^ keystream);
    for (int k = 0; k < 10; ++k) state.key_bytes[k] = static_cast<uint8_t>(state.key_bytes[k] ^ plain);
    buffer[n] = direction != kDecipher ? static_cast<uint8_t>(plain ^ keystream) : plain;
  }
}

// The process-wide cipher used by the configuration block and the archive module.
// One message at a time: set-up and processing of one message must not interleave
// with another's.
void CipherSetKey(const char* text);
void CipherProcess(uint8_t* buffer, uint32_t length, int direction);
