#include "archive/cipher.h"

namespace {
CipherState ProcessCipher;
}

void CipherSetKey(const char* text) { CipherSetKey(ProcessCipher, text); }

void CipherProcess(uint8_t* buffer, uint32_t length, int direction) {
  CipherProcess(ProcessCipher, buffer, length, direction);
}
