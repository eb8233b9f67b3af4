// A deliberately plain decoder (see plain_decoder.h): file-scope tables, small
// functions, no look-ahead, no tables beyond the position code's. Written from the
// coding model alone; it shares no code with the stream decoder.
#include "bench/plain_decoder.h"

namespace {

const int N = 4096;               // ring size
const int F = 60;                 // longest match
const int THRESHOLD = 2;          // a match codes at least THRESHOLD + 1 bytes
const int N_CHAR = 256 - THRESHOLD + F;  // 314 symbols
const int T = N_CHAR * 2 - 1;     // 627 tree nodes
const int R = T - 1;              // the root
const unsigned MAX_FREQ = 0x8000;

unsigned freq[T + 1];
int prnt[T + N_CHAR];
int son[T];
unsigned char text_buf[N];
unsigned char d_code[256];
unsigned char d_len[256];

std::FILE* infile;
long frame_left;  // data bytes left in the current frame
unsigned getbuf;
int getlen;

// The position code's decoding tables: for every byte, the upper 6 bits of the
// position whose code is a prefix of it, and that code's length.
void MakePositionTables() {
  int code = 0;
  for (int u = 0; u < 64; u++) {
    int len = u < 1 ? 3 : u < 4 ? 4 : u < 12 ? 5 : u < 24 ? 6 : u < 48 ? 7 : 8;
    for (int k = 0; k < (1 << (8 - len)); k++) {
      d_code[code] = (unsigned char)u;
      d_len[code] = (unsigned char)len;
      code++;
    }
  }
}

// The next byte of the bit stream: frame headers are skipped, the end of the file
// reads as zeros.
__attribute__((noinline)) int GetStreamByte() {
  if (frame_left == 0) {
    for (int i = 0; i < 6; i++) std::getc(infile);
    frame_left = 10240 - 6;
  }
  frame_left--;
  int c = std::getc(infile);
  return c < 0 ? 0 : c;
}

__attribute__((noinline)) int GetBit() {
  while (getlen <= 8) {
    getbuf |= (unsigned)GetStreamByte() << (8 - getlen);
    getlen += 8;
  }
  int bit = (getbuf >> 15) & 1;
  getbuf = (getbuf << 1) & 0xFFFF;
  getlen--;
  return bit;
}

__attribute__((noinline)) int GetByte() {
  while (getlen <= 8) {
    getbuf |= (unsigned)GetStreamByte() << (8 - getlen);
    getlen += 8;
  }
  int byte = (getbuf >> 8) & 0xFF;
  getbuf = (getbuf << 8) & 0xFFFF;
  getlen -= 8;
  return byte;
}

void StartHuff() {
  int i, j;
  for (i = 0; i < N_CHAR; i++) {
    freq[i] = 1;
    son[i] = i + T;
    prnt[i + T] = i;
  }
  i = 0;
  j = N_CHAR;
  while (j <= R) {
    freq[j] = freq[i] + freq[i + 1];
    son[j] = i;
    prnt[i] = prnt[i + 1] = j;
    i += 2;
    j++;
  }
  freq[T] = 0xFFFF;
  prnt[R] = 0;
}

void Reconst() {
  int i, j, k;
  unsigned f;
  // The leaves to the front, their counts halved.
  j = 0;
  for (i = 0; i < T; i++) {
    if (son[i] >= T) {
      freq[j] = (freq[i] + 1) / 2;
      son[j] = son[i];
      j++;
    }
  }
  // Pairs of nodes, each new one inserted after all of equal count.
  for (i = 0, j = N_CHAR; j < T; i += 2, j++) {
    f = freq[j] = freq[i] + freq[i + 1];
    for (k = j - 1; f < freq[k]; k--) {
    }
    k++;
    for (int m = j; m > k; m--) {
      freq[m] = freq[m - 1];
      son[m] = son[m - 1];
    }
    freq[k] = f;
    son[k] = i;
  }
  for (i = 0; i < T; i++) {
    if ((k = son[i]) >= T) {
      prnt[k] = i;
    } else {
      prnt[k] = prnt[k + 1] = i;
    }
  }
}

void Update(int c) {
  int i, j, l;
  unsigned k;
  if (freq[R] == MAX_FREQ) Reconst();
  c = prnt[c + T];
  do {
    k = ++freq[c];
    // Out of order: swap with the last node still lighter, found one step at a time.
    if (k > freq[l = c + 1]) {
      while (k > freq[++l]) {
      }
      l--;
      freq[c] = freq[l];
      freq[l] = k;
      i = son[c];
      prnt[i] = l;
      if (i < T) prnt[i + 1] = l;
      j = son[l];
      son[l] = i;
      prnt[j] = c;
      if (j < T) prnt[j + 1] = c;
      son[c] = j;
      c = l;
    }
  } while ((c = prnt[c]) != 0);
}

int DecodeChar() {
  int c = son[R];
  while (c < T) {
    c += GetBit();
    c = son[c];
  }
  c -= T;
  Update(c);
  return c;
}

int DecodePosition() {
  int i = GetByte();
  int c = d_code[i] << 6;
  int j = d_len[i] - 2;
  while (j--) i = (i << 1) + GetBit();
  return c | (i & 0x3F);
}

}  // namespace

int64_t PlainDecodeStream(std::FILE* input, uint8_t* output, uint64_t capacity) {
  unsigned char header[10];
  if (std::fread(header, 1, 10, input) != 10 || header[0] != 0x52 || header[1] != 0x43) return -1;
  uint64_t textsize = header[6] | (header[7] << 8) | (header[8] << 16) | ((uint64_t)header[9] << 24);
  if (textsize > capacity) return -1;
  if (textsize == 0) return 0;
  infile = input;
  frame_left = 0;
  getbuf = 0;
  getlen = 0;
  MakePositionTables();
  StartHuff();
  for (int i = 0; i < N - F; i++) text_buf[i] = ' ';
  int r = N - F;
  uint64_t count = 0;
  while (count < textsize) {
    int c = DecodeChar();
    if (c < 256) {
      output[count++] = (uint8_t)c;
      text_buf[r++] = (unsigned char)c;
      r &= N - 1;
    } else {
      int i = (r - DecodePosition() - 1) & (N - 1);
      int j = c - 255 + THRESHOLD;
      for (int k = 0; k < j && count < capacity; k++) {
        c = text_buf[(i + k) & (N - 1)];
        output[count++] = (uint8_t)c;
        text_buf[r++] = (unsigned char)c;
        r &= N - 1;
      }
    }
  }
  return (int64_t)textsize;
}
