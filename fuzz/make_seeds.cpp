// Writes the seed inputs of the fuzz targets into fuzz/corpus/<target>/, from files of
// the project (the demo product's texts, the built-in panels) and from the writers
// quellpack uses, so that every seed is a real stream, archive, bitmap, block or
// manifest. Run by hand after a format change: make_fuzz_seeds <source dir>. The
// output depends only on the project's files.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/archive_writer.h"
#include "archive/cipher.h"
#include "config/config_builder.h"
#include "stream/encoder.h"
#include "stream/lzma_writer.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

fs::path Source;

Bytes Read(const std::string& relative) {
  std::ifstream in(Source / relative, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + relative);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const std::string& target, const std::string& name, const Bytes& bytes) {
  const fs::path folder = Source / "fuzz" / "corpus" / target;
  fs::create_directories(folder);
  std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                       static_cast<std::streamsize>(bytes.size()));
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Cut(Bytes bytes, size_t size) {
  bytes.resize(std::min(bytes.size(), size));
  return bytes;
}

Bytes Encode(const Bytes& plain) { return EncodeStream(plain.data(), plain.size()); }

// Bytes that do not compress: their stream needs two data frames.
Bytes Noise(size_t size) {
  Bytes out(size);
  uint32_t x = 12345;
  for (uint8_t& b : out) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return out;
}

void StreamSeeds() {
  Write("stream_decoder_fuzz", "empty", Encode({}));
  Write("stream_decoder_fuzz", "short-word", Encode(Text("hello")));
  Write("stream_decoder_fuzz", "readme", Encode(Read("examples/demo/files/readme.txt")));
  Write("stream_decoder_fuzz", "colors", Encode(Read("examples/demo/files/colors.txt")));
  Write("stream_decoder_fuzz", "two-frames", Encode(Noise(12000)));
  Bytes followed = Encode(Read("examples/demo/files/Guide.hlp"));
  const Bytes after = Text("bytes of the next entry");
  followed.insert(followed.end(), after.begin(), after.end());
  Write("stream_decoder_fuzz", "followed-by-more", followed);
}

Bytes EncodeLzma(const Bytes& plain, uint32_t dictionary = 4096) {
  return EncodeLzmaStream(plain.data(), plain.size(), dictionary);
}

void LzmaSeeds() {
  Write("lzma_decoder_fuzz", "empty", EncodeLzma({}));
  Write("lzma_decoder_fuzz", "short-word", EncodeLzma(Text("hello")));
  Write("lzma_decoder_fuzz", "readme", EncodeLzma(Read("examples/demo/files/readme.txt")));
  Write("lzma_decoder_fuzz", "noise", EncodeLzma(Noise(12000)));
  // A program: the branch filter; cut so that the seed stays small.
  Write("lzma_decoder_fuzz", "program", Cut(EncodeLzma(Read("examples/demo/bin/DemoPaint.exe")), 16000));
  // More than the dictionary holds: matches across its wrap.
  Bytes repeated;
  for (int i = 0; i < 400; ++i) {
    const Bytes line = Text("line " + std::to_string(i % 37) + " of the text\r\n");
    repeated.insert(repeated.end(), line.begin(), line.end());
  }
  Write("lzma_decoder_fuzz", "past-the-dictionary", EncodeLzma(repeated));
}

// The mode byte of the archive target, then the file: 1 leaves the directory in plain
// text for the target to encipher.
Bytes ArchiveInput(bool plainDirectory, const InstallArchiveWriter& writer) {
  Bytes file = writer.Finish();
  if (plainDirectory) {
    const size_t size = writer.Entries().size() * kRecordSize;
    CipherState cipher;
    CipherSetKey(cipher, kDirectoryKeyText);
    CipherProcess(cipher, file.data() + file.size() - size, static_cast<uint32_t>(size), kDecipher);
  }
  file.insert(file.begin(), plainDirectory ? 1 : 0);
  return file;
}

void ArchiveSeeds() {
  Bytes image = Text("MZ a program image that holds no code at all");
  image.resize(512, 0x90);
  InstallArchiveWriter setup(image, 8);
  (void)setup.AddStored("File1", Read("examples/demo/files/readme.txt"));
  (void)setup.AddStored("File2", Cut(Read("examples/demo/files/Guide.hlp"), 200), 0x5A);
  (void)setup.AddCompressed("File3", Cut(Read("examples/demo/files/colors.txt"), 4000));
  (void)setup.AddInline("File4", Text("inline"));
  (void)setup.AddStored("BLUEWHITE", Read("resources/art/panel_BLUEWHITE.bmp"));
  (void)setup.AddCompressed("TOPSHADOW", Read("resources/art/panel_TOPSHADOW.bmp"));
  (void)setup.AddChecksum();
  Write("archive_fuzz", "setup", ArchiveInput(false, setup));
  Write("archive_fuzz", "setup-plain-directory", ArchiveInput(true, setup));

  InstallArchiveWriter uninstaller(image, 8);
  (void)uninstaller.AddStored("BLUE", Cut(Read("resources/art/panel_WHITEBLUE.bmp"), 600));
  (void)uninstaller.AddCompressed("LOGO", Read("resources/art/panel_BLUEWHITE.bmp"));
  Write("archive_fuzz", "uninstaller-plain-directory", ArchiveInput(true, uninstaller));
}

Bytes Bitmap(int32_t width, int32_t height, uint16_t bits, uint32_t headerSize, uint32_t colours) {
  const uint32_t table = bits == 24 ? 0 : (colours ? colours : 1u << bits);
  const uint32_t stride = ((width * bits + 31) & ~31u) / 8;
  const uint32_t offset = 14 + headerSize + 4 * table;
  Bytes b(offset + stride * height, 0);
  auto put16 = [&](size_t at, uint32_t v) { b[at] = v & 0xFF, b[at + 1] = (v >> 8) & 0xFF; };
  auto put32 = [&](size_t at, uint32_t v) { put16(at, v & 0xFFFF), put16(at + 2, v >> 16); };
  b[0] = 'B', b[1] = 'M';
  put32(2, static_cast<uint32_t>(b.size()));
  put32(10, offset);
  put32(14, headerSize);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  put16(26, 1);
  put16(28, bits);
  put32(46, colours);
  for (uint32_t k = 0; k < table; ++k) put32(14 + headerSize + 4 * k, k * 0x010101u);
  for (size_t i = offset; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7);
  return b;
}

void BitmapSeeds() {
  for (const char* panel : {"BLUEWHITE", "TOPSHADOW", "QUELLMARK"}) {
    Write("panel_dib_fuzz", std::string("panel-") + panel, Read(std::string("resources/art/panel_") + panel + ".bmp"));
  }
  Write("panel_dib_fuzz", "1-bit", Bitmap(8, 8, 1, 40, 0));
  Write("panel_dib_fuzz", "4-bit-5-colours", Bitmap(5, 3, 4, 40, 5));
  Write("panel_dib_fuzz", "24-bit", Bitmap(3, 2, 24, 40, 0));
  Write("panel_dib_fuzz", "8-bit-v5-header", Bitmap(2, 2, 8, 124, 2));
}

ConfigBuilder DemoRecord() {
  ConfigBuilder b;
  (void)b.SetText(CONFIG_FIELD(ProductName), "Demo Paint");
  (void)b.SetText(CONFIG_FIELD(ProductVersion), "2.1");
  (void)b.SetText(CONFIG_FIELD(GroupFolder), "Quellmark");
  (void)b.SetText(CONFIG_FIELD(SubFolder), "Demo Paint");
  (void)b.SetText(CONFIG_FIELD(ProductWindowClass), "DemoPaintMain");
  (void)b.SetText(CONFIG_FIELD(SamplesLabel), "sample pictures");
  (void)b.SetText(CONFIG_FIELD(StartupArgs), "/tray");
  (void)b.SetText(CONFIG_FIELD(UninstallLinkFormat), "Uninstall %s");
  (void)b.SetText(CONFIG_FIELD(ProgressFormat), "Installing %s");
  (void)b.SetFileNames({"uninst.exe", "DemoPaint.exe", "readme.txt", "Guide.hlp", "sunset.bmp", "forest.bmp"});
  b.SetNumber(offsetof(ConfigRecord, BackColor), 0x00AA8056);
  b.SetNumber(offsetof(ConfigRecord, TotalBytes), 123456);
  return b;
}

void ConfigSeeds() {
  const ConfigBuilder demo = DemoRecord();
  Bytes plain(demo.Record(), demo.Record() + kConfigRecordSize);
  plain.insert(plain.begin(), 0);
  Write("config_block_fuzz", "demo-record", plain);
  auto sealed = demo.Seal();
  Bytes block(sealed.begin(), sealed.end());
  block.insert(block.begin(), 1);
  Write("config_block_fuzz", "demo-block", block);
  ConfigBuilder minimal;
  (void)minimal.SetText(CONFIG_FIELD(ProductName), "x");
  (void)minimal.SetFileNames({"uninst.exe"});
  Bytes small(minimal.Record(), minimal.Record() + kConfigRecordSize);
  small.insert(small.begin(), 0);
  Write("config_block_fuzz", "minimal-record", small);
}

void ManifestSeeds() {
  Write("manifest_fuzz", "full",
        Text("[product]\nname = \"Demo Paint\"\nversion = \"2.1\"\ngroup_folder = \"Quellmark\"\n"
             "sub_folder = \"Demo Paint\"\nwindow_class = \"DemoPaintMain\"\nsamples_label = \"sample pictures\"\n"
             "startup_args = \"/tray\"\nuninstall_link = \"Uninstall %s\"\nprogress_text = \"Installing %s\"\n"
             "back_color = \"#5680AA\"\nuninstaller = \"uninst.exe\"\n\n"
             "[[file]]\nname = \"DemoPaint.exe\"\nsource = \"bin/app.exe\"\n\n"
             "[[file]]\nname = \"readme.txt\"\nsource = \"readme.txt\"\ncompress = \"never\"\nxor_key = 90\n\n"
             "[[file]]\nname = \"Guide.hlp\"\nsource = \"readme.txt\"\ncompress = \"always\"\n\n"
             "[[file]]\nname = \"sunset.bmp\"\nsource = \"art.bmp\"\n\n"
             "[panels]\nLOGO = \"art.bmp\"\n"));
  Write("manifest_fuzz", "long-source",
        Text("[product]\nname = \"X\"\n[[file]]\nname = \"x.exe\"\nsource = \"" + std::string(300, 'a') + "\"\n"));
  Write("manifest_fuzz", "minimal",
        Text("[product]\nname = \"X\"\n[[file]]\nname = \"x.exe\"\nsource = \"bin/app.exe\"\n"));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_fuzz_seeds SOURCE_DIR\n";
    return 2;
  }
  Source = argv[1];
  StreamSeeds();
  LzmaSeeds();
  ArchiveSeeds();
  BitmapSeeds();
  ConfigSeeds();
  ManifestSeeds();
  return 0;
}
