// The languages: every built-in translation against the program's text list, the
// manifest's choice of languages and its own texts, and the block the program decodes
// and picks its user's language from.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "common/link_path.h"
#include "common/program_languages.h"
#include "common/program_texts.h"
#include "config/config_block.h"
#include "stream/stream_state.h"
#include "tests/unit/quellpack_test_support.h"
#include "tools/quellpack/languages.h"
#include "tools/quellpack/manifest.h"

namespace {

using quellpack_test::ScratchFolder;

const char kProduct[] = R"([product]
name = "Demo Paint"
version = "2.1"
group_folder = "Quellmark"
uninstaller = "uninst.exe"
)";
const char kFile[] = "[[file]]\nname = \"paint.exe\"\nsource = \"data.txt\"\n";

Manifest Load(const ScratchFolder& dir, const std::string& product, const std::string& rest = "") {
  dir.Write("data.txt", "hello");
  return LoadManifest(dir.Write("m.toml", std::string(kProduct) + product + kFile + rest));
}

// The text id of a list name, for reading a language's block.
ProgramTextId IdOf(const std::string& name) {
  static const char* const names[] = {
#define QUELL_TEST_TEXT_NAME(name, text) #name,
      QUELL_PROGRAM_TEXTS(QUELL_TEST_TEXT_NAME)
#undef QUELL_TEST_TEXT_NAME
  };
  for (uint32_t id = 0; id < kProgramTextCount; ++id) {
    if (name == names[id]) return static_cast<ProgramTextId>(id);
  }
  ADD_FAILURE() << "no text " << name;
  return kTextWelcome;
}

// The text the chosen language gives for name ("" when it has none).
std::string TextOf(const LanguageTexts& texts, const std::string& name) {
  return NthText(texts.begin, texts.end, IdOf(name));
}

// Adding a text to the list is only done when every language has it: a translation
// whose conversions differ from the English text would show the version where the
// product belongs, or be cut at the conversion the formatter refuses.
TEST(Languages, EveryLanguageHasEveryTextTakingTheEnglishArguments) {
  for (const BuiltInLanguage& language : BuiltInLanguages()) {
    const std::map<std::string, std::string>& texts = BuiltInTexts(language.code);
    for (const std::string& name : TextNames()) {
      if (name == "samples_label") continue;  // the product's own words, never built in
      const auto text = texts.find(name);
      ASSERT_NE(text, texts.end()) << language.code << " lacks " << name;
      EXPECT_FALSE(text->second.empty()) << language.code << "." << name;
      EXPECT_EQ(TextProblem(name, text->second), "") << language.code << "." << name << ": " << text->second;
    }
    for (const auto& [name, text] : texts) {
      EXPECT_NE(std::find(TextNames().begin(), TextNames().end(), name), TextNames().end())
          << language.code << " has a text no list names: " << name;
    }
    // The link names it gives, for a product name of the longest the record holds.
    char link[kLinkNameSize];
    const std::string longest(31, 'n');
    for (const char* format : {"uninstall_link", "HelpLink"}) {
      EXPECT_TRUE(FormatLinkName(longest.c_str(), texts.at(format).c_str(), link, sizeof link))
          << language.code << "." << format << ": " << texts.at(format);
    }
  }
}

TEST(Languages, SameConversionsReadsFormatsAsTheFormatterDoes) {
  struct Case { const char* a; const char* b; bool same; } cases[] = {
      {"%s V%s", "%s, version %s", true},
      {"%d files in %s", "%d fichiers dans %s", true},
      {"%s in %d", "%d in %s", false},            // swapped: the number would be read as a text
      {"%s and %s", "%s", false},                  // one argument left over
      {"100%% of %s", "%s at 100 %%", true},       // "%%" is no argument
      {"%s", "% s", false},                        // "% " is no conversion to the formatter
      {"", "", true},
      {"%s", "%s%", true},                         // a trailing "%" is copied as it stands
  };
  for (const Case& c : cases) EXPECT_EQ(SameConversions(c.a, c.b), c.same) << c.a << " / " << c.b;
}

// The program's side: the decoded block picked for a user's language id.
TEST(Languages, EachUserGetsTheLanguageOfTheirIdOrNone) {
  ScratchFolder dir;
  const Manifest all = Load(dir, "");
  const std::vector<uint8_t> block = EncodeLanguages(all);
  struct Case { uint16_t user; const char* finishButton; bool rightToLeft; } cases[] = {
      {0x0407, "Fertig stellen", false},  // German (Germany)
      {0x0C07, "Fertig stellen", false},  // German (Austria): the same language
      {0x0411, "完了", false},
      {0x040D, "סיום", true},             // Hebrew: mirrored
      {0x0814, "Fullfør", false},         // Nynorsk readers get Bokmål
      {0x0804, "完成", false},            // Chinese (PRC): Simplified
      {0x1004, "完成", false},            // Singapore: Simplified
      {0x0404, "完成", false},            // Taiwan: Traditional, told apart below
      {0x0C04, "完成", false},            // Hong Kong: Traditional
      {0x0416, "Concluir", false},        // Portuguese (Brazil), and Portugal below
      {0x0816, "Concluir", false},
  };
  for (const Case& c : cases) {
    LanguageTexts chosen;
    ASSERT_TRUE(ChooseLanguage(block.data(), static_cast<uint32_t>(block.size()), c.user, chosen)) << std::hex << c.user;
    EXPECT_EQ(TextOf(chosen, "FinishButton"), c.finishButton) << std::hex << c.user;
    EXPECT_EQ(chosen.right_to_left, c.rightToLeft) << std::hex << c.user;
  }
  LanguageTexts chosen;
  ASSERT_TRUE(ChooseLanguage(block.data(), static_cast<uint32_t>(block.size()), 0x0404, chosen));
  EXPECT_EQ(TextOf(chosen, "UninstallButton"), "解除安裝");
  ASSERT_TRUE(ChooseLanguage(block.data(), static_cast<uint32_t>(block.size()), 0x0804, chosen));
  EXPECT_EQ(TextOf(chosen, "UninstallButton"), "卸载");

  // English users and languages not carried get none: the built-in English.
  for (uint16_t user : {0x0409, 0x0809, 0x0418 /* Romanian */, 0x0000}) {
    EXPECT_FALSE(ChooseLanguage(block.data(), static_cast<uint32_t>(block.size()), user, chosen)) << std::hex << user;
  }
  // A block cut anywhere, or made for another list of texts, gives no language
  // rather than texts from outside it.
  for (size_t size = 0; size < block.size(); size += 97) {
    LanguageTexts cut;
    if (ChooseLanguage(block.data(), static_cast<uint32_t>(size), 0x0411, cut)) {
      EXPECT_LE(cut.end, reinterpret_cast<const char*>(block.data()) + size) << size;
    }
  }
  std::vector<uint8_t> other = block;
  other[1] = static_cast<uint8_t>(kProgramTextCount + 1);
  EXPECT_FALSE(ChooseLanguage(other.data(), static_cast<uint32_t>(other.size()), 0x0407, chosen));
}

// A Norwegian publisher words its texts; the program's other texts stay built in.
TEST(Languages, ThePublishersTextsReplaceTheBuiltInOnes) {
  ScratchFolder dir;
  const Manifest fixed = Load(dir, "language = \"nb\"\nprogress_text = \"Setting up %s\"\nsamples_label = \"maps\"\n",
                              "[texts.nb]\nsamples_label = \"eksempelkart\"\nFinishButton = \"Ferdig\"\n"
                              "progress_text = \"Nå installeres %s\"\n[texts.de]\nFinishButton = \"Los\"\n");
  EXPECT_TRUE(fixed.languageFixed);
  ASSERT_EQ(fixed.languages, std::vector<std::string>{"nb"});
  const std::vector<uint8_t> block = EncodeLanguages(fixed);
  LanguageTexts chosen;
  // Fixed: every user gets Norwegian, the English user too.
  ASSERT_TRUE(ChooseLanguage(block.data(), static_cast<uint32_t>(block.size()), 0x0409, chosen));
  EXPECT_EQ(TextOf(chosen, "FinishButton"), "Ferdig");
  EXPECT_EQ(TextOf(chosen, "CancelButton"), "Avbryt");
  EXPECT_EQ(TextOf(chosen, "SamplesLabel"), "eksempelkart");
  EXPECT_EQ(TextOf(chosen, "ProgressFormat"), "Nå installeres %s");
  EXPECT_EQ(TextOf(chosen, "UninstallLinkFormat"), "Avinstaller %s");  // the manifest kept the default

  // The program reads them so: the language's text, else the English one or the record's.
  SetProgramLanguage(chosen);
  EXPECT_STREQ(ProgramText(kTextFinishButton), "Ferdig");
  EXPECT_STREQ(ManifestSentence(kTextSamplesLabel, "maps"), "eksempelkart");
  SetProgramLanguage(LanguageTexts{});
  EXPECT_STREQ(ProgramText(kTextFinishButton), "Finish");
  EXPECT_STREQ(ManifestSentence(kTextSamplesLabel, "maps"), "maps");

  // A sentence the manifest words itself stays the record's where the language does
  // not word it too; the others follow the language.
  const Manifest own = Load(dir, "languages = [\"de\", \"ja\"]\nprogress_text = \"Setting up %s\"\n");
  EXPECT_EQ(own.languages, (std::vector<std::string>{"de", "ja"}));
  const std::vector<uint8_t> two = EncodeLanguages(own);
  ASSERT_TRUE(ChooseLanguage(two.data(), static_cast<uint32_t>(two.size()), 0x0407, chosen));
  EXPECT_EQ(TextOf(chosen, "ProgressFormat"), "");
  EXPECT_EQ(TextOf(chosen, "UninstallLinkFormat"), "%s deinstallieren");
  EXPECT_FALSE(ChooseLanguage(two.data(), static_cast<uint32_t>(two.size()), 0x040C, chosen));  // French: not carried

  EXPECT_TRUE(EncodeLanguages(Load(dir, "languages = []\n")).empty());
  EXPECT_TRUE(EncodeLanguages(Load(dir, "languages = [\"en\"]\n")).empty());
}

TEST(Languages, ManifestMistakesNameTheLine) {
  struct Case { const char* label; std::string product, rest; int line; const char* words; } cases[] = {
      {"unknown code", "languages = [\"de\", \"nn\"]\n", "", 6, "must be a language code"},
      {"one not a list", "languages = \"de\"\n", "", 6, "must be a list"},
      {"fixed unknown", "language = \"german\"\n", "", 6, "must be a language code"},
      {"texts of no language", "", "[texts.xx]\nFinishButton = \"x\"\n", 9, "no such language"},
      {"unknown text", "", "[texts.de]\nFinishButon = \"x\"\n", 10, "did you mean \"FinishButton\""},
      {"conversions swapped", "", "[texts.de]\nKeptFile = \"In %s: %d\"\n", 10, "same conversions"},
      {"a conversion missing", "", "[texts.fr]\nRunProduct = \"Lancer\"\n", 10, "same conversions"},
      {"link without %s", "", "[texts.de]\nuninstall_link = \"Entfernen\"\n", 10, "exactly one %s"},
      {"link not a name", "", "[texts.de]\nuninstall_link = \"Bin\\\\%s\"\n", 2, "no plain file name"},
  };
  ScratchFolder dir;
  for (const Case& c : cases) {
    try {
      Load(dir, c.product, c.rest);
      ADD_FAILURE() << c.label << ": accepted";
    } catch (const ManifestError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("m.toml:" + std::to_string(c.line) + ":"), std::string::npos) << c.label << ": " << message;
      EXPECT_NE(message.find(c.words), std::string::npos) << c.label << ": " << message;
    }
  }
}

// The languages as quellpack appends them to the image, read back where the record
// says, as the program reads them: through the archive's decoder into a block, with
// the product's method.
TEST(Languages, TheImageCarriesTheLanguagesWhereTheRecordSays) {
  const struct {
    const char* product;
    uint32_t flags;
  } methods[] = {{"", 0}, {"compression = \"lzma\"\n", XFER_LZMA}};
  for (const auto& method : methods) {
    ScratchFolder dir;
    const Manifest manifest = Load(dir, method.product);
    std::vector<uint8_t> image(1001, 0x90);
    const uint32_t place = AppendLanguages(manifest, image);
    EXPECT_EQ(place, 1008u);  // the next multiple of kLanguagesPlaceUnit
    ConfigBuilder config;
    config.SetLanguagesPlace(place);
    EXPECT_EQ(ConfigLanguagesPlace(*reinterpret_cast<const ConfigRecord*>(config.Record())), place);
    dir.Write("image.bin", std::string(image.begin(), image.end()));

    auto stream = std::make_unique<StreamState>();
    auto archive = std::make_unique<ArchiveState>();
    archive->stream = stream.get();
    const FileHandle file = FileOpenRead((dir.path() / "image.bin").c_str());
    ASSERT_NE(file, kInvalidFile);
    ASSERT_TRUE(FileSeek(file, place));
    std::vector<uint8_t> block(kLanguagesCapacity);
    int32_t decoded = 0;
    EXPECT_EQ(TransferEntryData(*archive, file, MemorySink(block.data(), static_cast<int32_t>(block.size())), decoded,
                                XFER_DECOMPRESS | XFER_TO_MEMORY | method.flags),
              DataResult::kDone)
        << method.product;
    FileClose(file);
    block.resize(static_cast<size_t>(decoded));
    EXPECT_EQ(block, EncodeLanguages(manifest)) << method.product;
  }
}

}  // namespace
