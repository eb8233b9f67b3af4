// quellpack build end to end on the host: a product of every kind of entry built
// through the streaming writer with any number of jobs, read back through the setup
// program's own reader, held against the format's size limits, and stopped on its
// error paths (no thread and no partial file left).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "archive/archive_writer.h"
#include "stream/encoder.h"
#include "tests/unit/archive_test_support.h"
#include "tools/quellpack/build_plan.h"
#include "tools/quellpack/commands.h"
#include "tools/quellpack/embedded.h"
#include "tools/quellpack/entry_encoder.h"
#include "tools/quellpack/file_io.h"
#include "tools/quellpack/progress.h"

namespace archive_test {
namespace {

namespace fs = std::filesystem;

// A program image as quellpack needs one: "MZ" and one configuration block.
Bytes ProgramImageWithBlock() {
  Bytes image = Pattern(300, 7);
  image[0] = 'M';
  image[1] = 'Z';
  Bytes block(kConfigBlockSize, 0);
  PutU32(block.data(), kConfigMagic);
  PutU32(block.data() + 4, kConfigRecordSize);
  return Concat({image, block, Pattern(100, 8)});
}

struct ProductFile {
  const char* name;
  Bytes bytes;
  const char* options;  // manifest lines beyond name and source
};

// One file of every kind: text that compresses and spans several read blocks, noise
// that "auto" stores, a few bytes inline, "never", scrambled, "always", empty.
std::vector<ProductFile> ProductFiles() {
  return {
      {"text.txt", Words(700000, 1), ""},
      {"noise.bin", Pattern(70000, 2), ""},
      {"tiny.txt", Bytes{'h', 'e', 'l', 'l', 'o'}, ""},
      {"plain.txt", Words(3000, 3), "compress = \"never\"\n"},
      {"secret.bin", Pattern(5000, 4), "xor_key = 165\n"},
      {"always.bin", Pattern(3000, 5), "compress = \"always\"\n"},
      {"empty.txt", Bytes{}, ""},
  };
}

class QuellpackBuild : public ArchiveTest {
 protected:
  void SetUp() override {
    WriteFile(dir.File("stub.exe"), ProgramImageWithBlock());
    std::string manifest = "[product]\nname = \"Test Product\"\ngroup_folder = \"Quellmark\"\n";
    for (const ProductFile& file : ProductFiles()) {
      WriteFile(dir.File(file.name), file.bytes);
      manifest += std::string("[[file]]\nname = \"") + file.name + "\"\nsource = \"" + file.name + "\"\n" + file.options;
    }
    std::ofstream(dir.File("product.toml")) << manifest;
  }

  // The names in the test folder that begin with prefix.
  std::vector<std::string> NamesBeginningWith(const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.File(""))) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    return names;
  }

  // Builds quietly; returns the file's bytes.
  Bytes Build(const std::string& out, BuildOptions options = {}) {
    Output quiet;
    quiet.quiet = true;
    EXPECT_EQ(CommandBuild(dir.File("product.toml"), dir.File(out), dir.File("stub.exe"), quiet, {}, options), 0);
    return ReadFile(dir.File(out));
  }
};

TEST_F(QuellpackBuild, GivesTheSameBytesWithAnyNumberOfJobs) {
  BuildOptions one;
  one.jobs = 1;
  const Bytes reference = Build("one.exe", one);
  for (unsigned jobs : {2u, 3u, 8u}) {
    BuildOptions options;
    options.jobs = jobs;
    EXPECT_TRUE(Build("many.exe", options) == reference) << jobs << " jobs";
  }

  // The bytes the whole-in-memory writer makes from the same entries with the same
  // choices: what quellpack wrote before it streamed.
  ASSERT_TRUE(Open(dir.File("one.exe")));
  const ArchiveEntry& main = *InputEntryAt(state, 0);
  const Bytes image(reference.begin(), reference.begin() + main.StoredSize());
  InstallArchiveWriter expected(image, main.PatchPosition());
  uint32_t compressedTotal = 0;
  int position = 1;
  for (const ProductFile& file : ProductFiles()) {
    const std::string name = "File" + std::to_string(position++);
    const std::string options = file.options;
    const Bytes stream = EncodeStream(file.bytes.data(), file.bytes.size());
    if (options.empty() && file.bytes.size() <= kInlineCapacity) {
      ASSERT_EQ(expected.AddInline(name, file.bytes), "");
    } else if (options.find("never") != std::string::npos) {
      ASSERT_EQ(expected.AddStored(name, file.bytes), "");
    } else if (options.find("xor_key") != std::string::npos) {
      ASSERT_EQ(expected.AddStored(name, file.bytes, 165), "");
    } else if (options.find("always") != std::string::npos || stream.size() < file.bytes.size()) {
      ASSERT_EQ(expected.AddCompressedStream(name, stream, file.bytes.size()), "");
      compressedTotal += static_cast<uint32_t>(file.bytes.size());
    } else {
      ASSERT_EQ(expected.AddStored(name, file.bytes), "");
    }
  }
  for (const char* panel : kPanelEntryNames) {
    Bytes bytes(GetEntrySize(state, panel));
    ASSERT_EQ(ExtractEntryToMemory(state, panel, bytes.data(), static_cast<int32_t>(bytes.size())), DataResult::kDone)
        << panel;
    const Bytes stream = EncodeStream(bytes.data(), bytes.size());
    ASSERT_EQ(stream.size() < bytes.size() ? expected.AddCompressedStream(panel, stream, bytes.size())
                                           : expected.AddStored(panel, bytes),
              "");
  }
  ASSERT_EQ(expected.AddChecksum(), "");
  EXPECT_TRUE(expected.Finish() == reference);

  // And the setup program reads it back whole.
  EXPECT_EQ(VerifyArchiveChecksum(state), 1);
  position = 1;
  for (const ProductFile& file : ProductFiles()) {
    const std::string name = "File" + std::to_string(position++);
    EXPECT_EQ(ExtractEntryToFile(state, name.c_str(), dir.File("x").c_str()), DataResult::kDone) << file.name;
    EXPECT_TRUE(ReadFile(dir.File("x")) == file.bytes) << file.name;
  }
  Bytes block(kConfigBlockSize);
  std::copy(image.begin() + main.PatchPosition(), image.begin() + main.PatchPosition() + kConfigBlockSize,
            block.begin());
  ASSERT_EQ(DecipherConfigBlock(block.data(), kConfigBlockSize), 1);
  EXPECT_EQ(GetU32(block.data() + kConfigHeaderSize + offsetof(ConfigRecord, TotalBytes)), compressedTotal);
}

// compression = "lzma": every stream an LZMA entry (kind 2), the same bytes with any
// number of jobs, each file read back whole by the setup program's reader, and the
// method in the record.
TEST_F(QuellpackBuild, BuildsTheSecondMethodWithAnyNumberOfJobs) {
  const Bytes original = ReadFile(dir.File("product.toml"));
  std::string manifest(original.begin(), original.end());
  manifest.insert(manifest.find('\n') + 1, "compression = \"lzma\"\n");
  std::ofstream(dir.File("product.toml")) << manifest;
  BuildOptions one;
  one.jobs = 1;
  const Bytes reference = Build("one.exe", one);
  BuildOptions three;
  three.jobs = 3;
  EXPECT_TRUE(Build("three.exe", three) == reference);

  ASSERT_TRUE(Open(dir.File("one.exe")));
  EXPECT_EQ(VerifyArchiveChecksum(state), 1);
  int position = 1, lzmaEntries = 0;
  for (const ProductFile& file : ProductFiles()) {
    const std::string name = "File" + std::to_string(position++);
    const ArchiveEntry* entry = FindEntry(state, name.c_str(), FIND_REGULAR | FIND_INLINE);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->Kind() == ENTRY_LZMA || entry->Kind() == ENTRY_STORED || entry->IsInline()) << file.name;
    lzmaEntries += entry->Kind() == ENTRY_LZMA;
    EXPECT_EQ(ExtractEntryToFile(state, name.c_str(), dir.File("x").c_str()), DataResult::kDone) << file.name;
    EXPECT_TRUE(ReadFile(dir.File("x")) == file.bytes) << file.name;
  }
  EXPECT_EQ(lzmaEntries, 2);  // text.txt and always.bin
  for (const char* panel : kPanelEntryNames) EXPECT_EQ(FindEntry(state, panel, FIND_REGULAR)->Kind(), ENTRY_LZMA);
}

// A limit one byte below the setup program's size refuses it, and leaves nothing
// behind; the limit itself is met.
// A named publisher gets the plain panels where the built-in ones show the tool's
// emblem or name; the rest, and every panel without a publisher, are the built-in ones.
TEST_F(QuellpackBuild, APublisherGetsThePanelsWithoutTheToolsMark) {
  auto embedded = [](const std::string& name) {
    for (int k = 0; k < kEmbeddedFileCount; ++k) {
      if (kEmbeddedFiles[k].name == name) return Bytes(kEmbeddedFiles[k].data, kEmbeddedFiles[k].data + kEmbeddedFiles[k].size);
    }
    return Bytes{};
  };
  const std::string product = "[product]\nname = \"Test Product\"\ngroup_folder = \"Quellmark\"\n";
  const std::string files = "[[file]]\nname = \"tiny.txt\"\nsource = \"tiny.txt\"\n";
  for (const bool named : {false, true}) {
    std::ofstream(dir.File("product.toml")) << product << (named ? "publisher = \"Cartograph Ltd\"\n" : "") << files;
    (void)Build("look.exe");
    ASSERT_TRUE(Open(dir.File("look.exe")));
    for (const char* panel : kPanelEntryNames) {
      const std::string name = panel;
      const bool plain = named && (name == "DEZOVUVUR" || name == "LOGO" || name == "QUELLMARK");
      const Bytes expected = embedded(plain ? name + "-plain" : name);
      ASSERT_FALSE(expected.empty()) << name;
      Bytes bytes(GetEntrySize(state, panel));
      ASSERT_EQ(ExtractEntryToMemory(state, panel, bytes.data(), static_cast<int32_t>(bytes.size())), DataResult::kDone);
      EXPECT_EQ(bytes, expected) << name << (named ? " with a publisher" : "");
    }
    CloseArchive(state, state.input_handle);
  }
}

TEST_F(QuellpackBuild, CarriesTheLicenceAsTheBoxShowsItAndTheSpaceTheFolderPageNeeds) {
  // UTF-8 with a byte order mark, lines ended by LF and one already by CR LF.
  const std::string licence = "\xEF\xBB\xBFTerms \xC3\xA9t\xC3\xA9\n\nline\r\nend\n";
  WriteFile(dir.File("LICENSE.txt"), Bytes(licence.begin(), licence.end()));
  std::string manifest = "[product]\nname = \"Test Product\"\ngroup_folder = \"Quellmark\"\n"
                         "license_file = \"LICENSE.txt\"\nfolder_page = true\n"
                         "[[file]]\nname = \"big.bin\"\nsource = \"big.bin\"\n";
  WriteFile(dir.File("big.bin"), Pattern(300000, 7));
  std::ofstream(dir.File("product.toml")) << manifest;
  const Bytes setup = Build("pages.exe");
  ASSERT_TRUE(Open(dir.File("pages.exe")));
  const std::string shown = "Terms \xC3\xA9t\xC3\xA9\r\n\r\nline\r\nend\r\n";
  ASSERT_EQ(GetEntrySize(state, kLicenseEntryName), static_cast<int32_t>(shown.size()));
  Bytes text(shown.size());
  ASSERT_EQ(ExtractEntryToMemory(state, kLicenseEntryName, text.data(), static_cast<int32_t>(text.size())),
            DataResult::kDone);
  EXPECT_EQ(std::string(text.begin(), text.end()), shown);
  // The space: the file and the uninstaller (the program image and what it carries), in KB.
  uint8_t needed[16] = {};
  int32_t length = 0;
  ASSERT_NE(ReadInlineEntry(state, kNeededSpaceEntryName, needed, &length), 0);
  ASSERT_EQ(length, 4);
  EXPECT_GE(GetU32(needed), (300000u + InputEntryAt(state, 0)->ExtractedSize()) / 1024);
  EXPECT_LE(GetU32(needed), (300000u + setup.size()) / 1024 + 64);
}

TEST_F(QuellpackBuild, RefusesAProductOneBytePastTheLimitAndLeavesNoFile) {
  const uint64_t size = Build("setup.exe").size();
  fs::remove(dir.File("setup.exe"));
  BuildOptions options;
  options.sizeLimit = size;
  EXPECT_EQ(Build("setup.exe", options).size(), size);
  fs::remove(dir.File("setup.exe"));

  struct Case {
    uint64_t limit;
    std::string says;
  } cases[] = {
      // Known once the last stream is all but made: the exact size.
      {size - 1, std::to_string(size) + " bytes; its archive holds at most " + std::to_string(size - 1)},
      // Known from the stored entries alone, before anything is encoded.
      {50000, "would take at least "},
  };
  for (const Case& c : cases) {
    options.sizeLimit = c.limit;
    Output quiet;
    quiet.quiet = true;
    try {
      CommandBuild(dir.File("product.toml"), dir.File("setup.exe"), dir.File("stub.exe"), quiet, {}, options);
      ADD_FAILURE() << "accepted under a limit of " << c.limit;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.limit << ": " << e.what();
    }
    EXPECT_EQ(NamesBeginningWith("setup.exe"), std::vector<std::string>{});
  }
}

// A stream that grows past the limit stops the build while it is encoded: "at least",
// since the stream is not complete (once it is, the size is exact).
TEST(EncodeEntries, StopsAStreamThatPassesTheLimitWhileItGrows) {
  TempDir dir;
  WriteFile(dir.File("noise.bin"), Pattern(3000000, 9));
  BuildPlan plan;
  plan.imageSize = 1000;
  PlannedEntry entry;
  entry.name = "File1";
  entry.source = dir.File("noise.bin");
  entry.size = 3000000;
  entry.method = EntryMethod::Compressed;
  plan.entries.push_back(entry);
  EncodeOptions options;
  options.spillFolder = dir.File("");
  options.sizeLimit = 500000;
  try {
    EncodeEntries(plan, options);
    ADD_FAILURE() << "accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("would take at least"), std::string::npos) << e.what();
  }
}

// The threads of this process.
size_t ThreadCount() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// However encoding ends, every worker has stopped and been joined when EncodeEntries
// returns or throws, and no encoded stream waits on disk: a file that cannot be read
// while two others are being encoded, and a caller whose progress display fails.
TEST(EncodeEntries, StopsAndJoinsEveryWorkerWhateverEndsTheWork) {
  struct Case {
    const char* label;
    bool statusThrows;
    std::string says;
  } cases[] = {
      {"unreadable file", false, "gone.txt: cannot read"},
      {"status throws", true, "the display failed"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    fs::create_directory(dir.File("spill"));
    BuildPlan plan;
    plan.imageSize = 1000;
    for (const char* name : {"big1.txt", "big2.txt", "gone.txt"}) {
      PlannedEntry entry;
      entry.name = entry.label = name;
      entry.source = dir.File(name);
      entry.size = std::string(name) == "gone.txt" ? 100000 : 3000000;
      entry.method = EntryMethod::Compressed;
      if (entry.size == 3000000) WriteFile(entry.source, Words(entry.size, 4));
      plan.entries.push_back(entry);
    }
    EncodeOptions options;
    options.jobs = 2;
    options.spillFolder = dir.File("spill");
    const size_t threads = ThreadCount();
    int calls = 0;
    try {
      EncodeEntries(plan, options, [&](const EncodeStatus&) {
        if (c.statusThrows && ++calls == 1) throw std::runtime_error("the display failed");
      });
      ADD_FAILURE() << c.label << ": accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.label << ": " << e.what();
    }
    EXPECT_EQ(ThreadCount(), threads) << c.label;
    EXPECT_TRUE(fs::is_empty(dir.File("spill"))) << c.label;
  }
}

// The processes whose parent is `parent`.
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const size_t end = line.rfind(')');  // the command name may hold anything
    if (end == std::string::npos) continue;
    std::istringstream fields(line.substr(end + 2));
    char state;
    pid_t ppid = 0;
    fields >> state >> ppid;
    if (ppid == parent) children.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return children;
}

// Opens the write end of a FIFO once a reader has it open; -1 past the deadline.
int OpenForAReader(const std::string& fifo, const std::function<bool()>& ready = [] { return true; }) {
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
    if (!ready()) continue;
    const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) return fd;
  }
  return -1;
}

// Ctrl-C while osslsigncode signs: quellpack ends it, removes the unsigned program
// and the signed one being made, and dies of the signal. osslsigncode is held in the
// middle of its work by a signing key that is a FIFO nobody writes to.
TEST_F(QuellpackBuild, CtrlCWhileSigningLeavesNoProcessAndNoFile) {
  if (std::system("command -v osslsigncode >/dev/null 2>&1") != 0) GTEST_SKIP() << "osslsigncode is not installed";
  const std::string key = dir.File("key.pem"), out = dir.File("setup.exe");
  ASSERT_EQ(mkfifo(key.c_str(), 0600), 0);
  WriteFile(dir.File("cert.pem"), Words(100, 1));

  const pid_t build = fork();
  ASSERT_GE(build, 0);
  if (build == 0) {
    Output quiet;
    quiet.quiet = true;
    SigningOptions signing;
    signing.sign = true;
    signing.key = key;
    signing.cert = dir.File("cert.pem");
    try {
      CommandBuild(dir.File("product.toml"), out, dir.File("stub.exe"), quiet, signing, {});
    } catch (...) {
    }
    _exit(3);  // signing cannot have ended
  }
  // First quellpack checks that the key can be opened; then osslsigncode opens it.
  int held = OpenForAReader(key);
  ASSERT_GE(held, 0) << "quellpack never opened the key";
  close(held);
  held = OpenForAReader(key, [&] { return !ChildrenOf(build).empty(); });
  ASSERT_GE(held, 0) << "osslsigncode never opened the key";
  EXPECT_EQ(NamesBeginningWith("setup.exe.part-").size(), 1u) << "the unsigned program waits under a temporary name";
  EXPECT_EQ(NamesBeginningWith("setup.exe.signing-").size(), 1u) << "in the folder osslsigncode writes into";

  ASSERT_EQ(kill(build, SIGINT), 0);
  int status = 0;
  ASSERT_EQ(waitpid(build, &status, 0), build);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  // No reader is left on the key: osslsigncode ended with quellpack.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(write(held, "k", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  std::signal(SIGPIPE, previous);
  close(held);
  EXPECT_EQ(NamesBeginningWith("setup.exe"), std::vector<std::string>{});
}

// -o naming anything the build reads is refused before a byte is written: by the
// file's identity, so a hard link or a symbolic link to an input is refused as the
// input itself is, and the input keeps its bytes.
TEST_F(QuellpackBuild, RefusesAnOutputThatIsOneOfItsInputs) {
  const Bytes manifest = ReadFile(dir.File("product.toml"));
  std::ofstream(dir.File("panel.toml")) << std::string(manifest.begin(), manifest.end())
                                        << "[panels]\nLOGO = \"logo.bmp\"\n";
  WriteFile(dir.File("logo.bmp"), Words(200, 9));
  WriteFile(dir.File("key.pem"), Words(50, 10));
  WriteFile(dir.File("cert.pem"), Words(50, 11));
  ASSERT_EQ(link(dir.File("noise.bin").c_str(), dir.File("hard-link.bin").c_str()), 0);
  ASSERT_EQ(symlink(dir.File("stub.exe").c_str(), dir.File("stub-link.exe").c_str()), 0);
  struct Case {
    const char* manifest;
    const char* out;
    const char* input;  // the file the output would have replaced
    const char* says;
  } cases[] = {
      {"product.toml", "product.toml", "product.toml", "the manifest"},
      {"product.toml", "text.txt", "text.txt", "the source of \"text.txt\""},
      {"product.toml", "hard-link.bin", "noise.bin", "the source of \"noise.bin\""},
      {"product.toml", "stub-link.exe", "stub.exe", "the --stub program image"},
      {"panel.toml", "logo.bmp", "logo.bmp", "the LOGO panel"},
      {"product.toml", "key.pem", "key.pem", "the signing key"},
      {"product.toml", "cert.pem", "cert.pem", "the certificate"},
  };
  for (const Case& c : cases) {
    const Bytes before = ReadFile(dir.File(c.input));
    const auto namesBefore = NamesBeginningWith("");
    Output quiet;
    quiet.quiet = true;
    SigningOptions signing;
    signing.sign = true;
    signing.key = dir.File("key.pem");
    signing.cert = dir.File("cert.pem");
    try {
      CommandBuild(dir.File(c.manifest), dir.File(c.out), dir.File("stub.exe"), quiet, signing, {});
      ADD_FAILURE() << "-o " << c.out << " was accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("the output is ") + c.says), std::string::npos)
          << c.out << ": " << e.what();
    }
    EXPECT_TRUE(ReadFile(dir.File(c.input)) == before) << c.out;
    EXPECT_EQ(NamesBeginningWith(""), namesBefore) << c.out;
  }
}

// The temporary output is a file of quellpack's own: a link planted under a name it
// could take is neither followed nor replaced.
TEST_F(QuellpackBuild, NeverWritesThroughALinkBesideTheOutput) {
  WriteFile(dir.File("victim.txt"), Words(100, 12));
  const Bytes victim = ReadFile(dir.File("victim.txt"));
  for (const char* planted : {"setup.exe.part", "setup.exe.unsigned.part"}) {
    ASSERT_EQ(symlink(dir.File("victim.txt").c_str(), dir.File(planted).c_str()), 0);
  }
  const Bytes built = Build("setup.exe");
  EXPECT_TRUE(ReadFile(dir.File("victim.txt")) == victim);
  EXPECT_FALSE(fs::is_symlink(dir.File("setup.exe")));
  ASSERT_GE(built.size(), 2u);
  EXPECT_EQ(built[0], 'M');
}

// What a build that is ended leaves: while the setup program is written it has no
// name, so not even SIGKILL leaves anything; once complete it has a temporary name
// until the rename, which only SIGKILL can leave behind, never under the final name.
// SIGINT, SIGTERM and SIGHUP remove it; a SIGHUP the user chose to ignore (nohup)
// stays ignored and the build goes on.
TEST(PartialOutput, LeavesNoFileUnderTheFinalNameWhateverEndsTheBuild) {
  struct Case {
    int signal;
    bool complete;  // killed after Close: the file has its temporary name
    bool ignored;   // the signal was ignored before quellpack started
    size_t left;    // temporary files left
  } cases[] = {
      {SIGKILL, false, false, 0}, {SIGKILL, true, false, 1}, {SIGINT, true, false, 0},
      {SIGTERM, true, false, 0},  {SIGHUP, false, false, 0},  {SIGHUP, true, false, 0},
      {SIGHUP, true, true, 0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string out = dir.File("setup.exe");
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (c.ignored) std::signal(c.signal, SIG_IGN);
      PartialOutput file(out);
      const Bytes bytes = Pattern(100000);
      file.Write(bytes.data(), bytes.size());
      if (c.complete) file.Close();
      char byte = 'r';
      if (write(ready[1], &byte, 1) != 1) _exit(4);
      if (read(go[0], &byte, 1) != 1) _exit(5);
      file.Commit();
      _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    ASSERT_EQ(kill(child, c.signal), 0);
    if (c.ignored) ASSERT_EQ(write(go[1], "g", 1), 1);  // an ignored signal is dropped when sent
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
    size_t temporary = 0;
    for (const auto& entry : fs::directory_iterator(dir.File(""))) {
      temporary += entry.path().filename().string().rfind("setup.exe.part-", 0) == 0;
    }
    const std::string label = std::string(strsignal(c.signal)) + (c.complete ? ", complete" : ", writing") +
                              (c.ignored ? ", ignored" : "");
    if (c.ignored) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << label;
      EXPECT_TRUE(Exists(out)) << label;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << label << ": " << status;
      EXPECT_FALSE(Exists(out)) << label;
    }
    EXPECT_EQ(temporary, c.left) << label;
  }
}

TEST(BuildPlanArithmetic, SetupProgramSizeCountsEveryRecord) {
  BuildPlan plan;
  plan.imageSize = 1000;
  plan.entries.resize(4);
  plan.entries[0].name = "File1";
  plan.entries[2].name = "BLUE";
  plan.entries[3].name = "TREE";
  // "MAIN" and three named entries: four records, and the checksum trailer before
  // them; a tree product's file (no name) adds its bytes but no record.
  EXPECT_EQ(SetupProgramSize(plan, {10, 5, 0, 20}), 1035u + 8 + 4 * kRecordSize);
  EXPECT_EQ(SizeLimitProblem(kArchiveSizeLimit, true), "");
  EXPECT_NE(SizeLimitProblem(kArchiveSizeLimit + 1, true).find("would take 2147483648 bytes; its archive holds "
                                                                 "at most 2147483647"),
            std::string::npos);
}

// TotalBytes adds the product files that end up compressed, exactly, up to the
// 32-bit field's last value.
TEST(BuildPlanArithmetic, ProgressRangeIsExactUpToItsLimit) {
  BuildPlan plan;
  auto add = [&](uint64_t size, bool file) {
    PlannedEntry entry;
    entry.size = size;
    entry.movesProgressBar = file;
    plan.entries.push_back(entry);
  };
  add(kArchiveSizeLimit, true);
  add(kArchiveSizeLimit, true);
  add(1, true);
  add(1000, true);   // stored: no decoding moves the bar
  add(5000, false);  // a panel
  EXPECT_EQ(ProgressRange(plan, {true, true, true, false, true}), 0xFFFFFFFFu);
  plan.entries[2].size = 2;
  EXPECT_THROW(ProgressRange(plan, {true, true, true, false, true}), std::runtime_error);
  EXPECT_EQ(ProgressRange(plan, {true, false, true, true, true}), kArchiveSizeLimit + 2 + 1000);
}

TEST(ReadFileInBlocks, RefusesAFileThatChangedSize) {
  TempDir dir;
  WriteFile(dir.File("f"), Pattern(600000));
  uint64_t seen = 0;
  ReadFileInBlocks(dir.File("f"), 600000, [&](const uint8_t*, size_t size) {
    seen += size;
    return true;
  });
  EXPECT_EQ(seen, 600000u);
  for (uint64_t expected : {599999u, 600001u}) {
    try {
      ReadFileInBlocks(dir.File("f"), expected, [](const uint8_t*, size_t) { return true; });
      ADD_FAILURE() << expected;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("changed"), std::string::npos) << e.what();
    }
  }
}

TEST(ProgressLine, ShowsBytesRateAndEntriesWithinTheWidth) {
  EXPECT_EQ(ProgressLine("compressing", 12500000, 40000000, 1.25, {"headers.tar", "library.dll"}, 100),
            "compressing  12.5 of 40.0 MB  31%  10.0 MB/s  headers.tar, library.dll");
  // No rate in the first half second; cut to the terminal's width.
  EXPECT_EQ(ProgressLine("writing", 0, 0, 0.1, {}, 100), "writing  0.0 of 0.0 MB  100%");
  EXPECT_EQ(ProgressLine("compressing", 1, 2, 9, {"a"}, 20).size(), 20u);
}

}  // namespace
}  // namespace archive_test
