// What quellpack tells and writes for a publisher: hints for misspelt words, TOML
// errors in plain words, the longer version, and the package manager's manifests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config_builder.h"
#include "tools/quellpack/config_text.h"
#include "tools/quellpack/hints.h"
#include "tools/quellpack/sha256.h"
#include "tools/quellpack/winget.h"

namespace {

// Each row gives two words and the distance EditDistance must return. The swap row shows that
// exchanging two neighbouring letters costs one edit, where a count of only inserts, deletes and
// substitutions would charge two. The "Publisher" row shows letters compare without regard to
// case. "kitten" to "sitting" costs 3: two substitutions and one insertion.
TEST(Hints, EditDistanceCountsEachSlipOnce) {
  const struct {
    const char* a;
    const char* b;
    size_t distance;
  } cases[] = {
      {"build", "build", 0},
      {"buld", "build", 1},
      {"biuld", "build", 1},  // a swap is one slip
      {"groupfolder", "group_folder", 1},
      {"Publisher", "publisher", 0},  // case is no slip
      {"", "list", 4},
      {"verify", "info", 5},
      {"kitten", "sitting", 3},
  };
  // The streamed words name the failing pair, since the loop alone would not tell which row broke.
  for (const auto& c : cases) EXPECT_EQ(EditDistance(c.a, c.b), c.distance) << c.a << " / " << c.b;
}

// A hint comes back as a ready-made tail beginning with "; ", so a caller can append it straight
// to an error text. When no command is close enough it comes back empty, which appends nothing.
TEST(Hints, DidYouMeanOffersOnlyANearWord) {
  const std::vector<std::string> commands = {"build", "list", "extract", "verify", "info", "winget"};
  EXPECT_EQ(DidYouMean("buld", commands), "; did you mean \"build\"?");
  EXPECT_EQ(DidYouMean("winegt", commands), "; did you mean \"winget\"?");
  EXPECT_EQ(DidYouMean("extarct", commands), "; did you mean \"extract\"?");
  EXPECT_EQ(DidYouMean("install", commands), "");  // nothing near: no guess
  EXPECT_EQ(DidYouMean("x", commands), "");
  // The distance is taken between whole words. "colour" is one edit from "color" but six from
  // "back_color" (five inserted letters and one dropped "u"), so no hint appears.
  EXPECT_EQ(DidYouMean("colour", {"back_color", "name"}), "");
}

// Messages the translation does not know come back word for word, so a new parser message still
// reaches the user. A known one, here the complaint about a newline where a value should be, is
// rewritten.
TEST(Hints, UnknownParserSentencesPassThrough) {
  EXPECT_EQ(PlainTomlError("something new went wrong"), "something new went wrong");
  EXPECT_EQ(PlainTomlError("Error while parsing key-value pair: expected value, saw '\\n'"),
            "a value is missing after =");
}

// The short form is at most 7 bytes, cut before any UTF-8 character that would not fit whole, then
// stripped of trailing separators. "2024.1.3" cuts to "2024.1." and loses the dot, and
// "1.0.10-rc1" cuts to "1.0.10-" and loses the dash. "2.0 æøå" keeps 6 bytes, since "ø" would make
// 8.
TEST(Versions, ShortVersionCutsOnACharacterAndDropsTrailingSeparators) {
  const struct {
    const char* version;
    const char* shortened;
  } cases[] = {
      {"2024.1.3", "2024.1"},    {"1.2.3.4", "1.2.3.4"},  {"10.0.19045", "10.0.19"},
      {"1.0.10-rc1", "1.0.10"},  {"12345678", "1234567"}, {"2.0 \u00E6\u00F8\u00E5", "2.0 \u00E6"},
      {"1.2.3.\u00E6", "1.2.3"},  // "1.2.3." and half an "æ" would be the first 7 bytes
  };
  for (const auto& c : cases) EXPECT_EQ(ShortVersion(c.version), c.shortened) << c.version;
}

// Views the builder's record bytes as a ConfigRecord; the tests call it again after each change
// rather than keeping one reference across calls.
const ConfigRecord& RecordOf(const ConfigBuilder& builder) {
  return *reinterpret_cast<const ConfigRecord*>(builder.Record());
}

// SetVersion returns an empty string on success and an error text otherwise. A version longer than
// its short form puts the short form in ProductVersion and the whole text in FooterText, and
// VersionText reads the whole one back.
TEST(Versions, ALongVersionIsKeptWholeBesideItsShortForm) {
  ConfigBuilder builder;
  ASSERT_EQ(builder.SetVersion("2024.1.3"), "");
  EXPECT_STREQ(RecordOf(builder).ProductVersion, "2024.1");
  EXPECT_STREQ(RecordOf(builder).FooterText, "2024.1.3");
  EXPECT_EQ(VersionText(RecordOf(builder)), "2024.1.3");

  // A short one leaves FooterText empty, also after a long one.
  ASSERT_EQ(builder.SetVersion("2.1"), "");
  // Setting "2.1" clears FooterText, so the "2024.1.3" left by the earlier call does not come back
  // through VersionText.
  EXPECT_STREQ(RecordOf(builder).ProductVersion, "2.1");
  EXPECT_STREQ(RecordOf(builder).FooterText, "");
  EXPECT_EQ(VersionText(RecordOf(builder)), "2.1");

  // The limit counts bytes: 63 nines are accepted, while 64 are refused with the byte count in the
  // message.
  EXPECT_EQ(builder.SetVersion(std::string(63, '9')), "");
  EXPECT_EQ(builder.SetVersion(std::string(64, '9')), "is 64 bytes long in UTF-8; at most 63 bytes fit");
}

// FinishHex yields the digest as 64 upper-case hex digits. The empty input is a block of padding
// alone, and the million-byte input runs 15,625 full blocks before its padding. At 56 bytes,
// padding needs at least one 0x80 byte and eight length bytes, 56 + 9 = 65, one more than a
// 64-byte block.
TEST(Sha256, KnownDigests) {
  const struct {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
      {"abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
      // Two blocks: the padding does not fit after 56 bytes.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1"},
      {std::string(1000000, 'a'), "CDC76E5C9914FB9281A1C7E284D73E67F1809A48A497200E046D39CCC7112CD0"},
  };
  for (const auto& c : cases) {
    Sha256 whole;
    whole.Update(c.input.data(), c.input.size());
    EXPECT_EQ(whole.FinishHex(), c.digest) << c.input.size() << " bytes";
    // Fed in uneven pieces, the same.
    Sha256 pieces;
    // Piece sizes run 1, 14, 27, 40 … growing by 13 until the remainder by 97 folds them back (92
    // gives 105, then 21). This makes pieces straddle the 64-byte block edges at shifting offsets;
    // std::min trims the last piece to what is left.
    for (size_t at = 0, step = 1; at < c.input.size(); at += step, step = step % 97 + 13) {
      pieces.Update(c.input.data() + at, std::min(step, c.input.size() - at));
    }
    EXPECT_EQ(pieces.FinishHex(), c.digest) << c.input.size() << " bytes in pieces";
  }
}

// The fixture fills a record as a publisher would. TitleText becomes the manifests' publisher and
// SubtitleText their package address, as the first test reads them back. Each test may change
// builder_ or request_ before calling Make.
class Winget : public ::testing::Test {
 protected:
  Winget() {
    (void)builder_.SetText(CONFIG_FIELD(ProductName), "Demo Paint");
    (void)builder_.SetVersion("2024.1.3");
    (void)builder_.SetText(CONFIG_FIELD(TitleText), "Quellmark");
    (void)builder_.SetText(CONFIG_FIELD(SubtitleText), "https://quellmark.example/paint");
    request_ = {"Quellmark.DemoPaint", "https://quellmark.example/setup.exe", "Proprietary", "A small paint program"};
  }
  // The 64 'A' characters are passed as the installer digest and come back verbatim as
  // InstallerSha256.
  WingetManifests Make() { return MakeWingetManifests(RecordOf(builder_), std::string(64, 'A'), request_); }
  ConfigBuilder builder_;
  WingetRequest request_;
};

// File names are built from the identifier with fixed suffixes. The installer manifest carries the
// full "2024.1.3" as PackageVersion and DisplayVersion, not the short form. The product name
// serves as ProductCode, as the record sets no id. With every request field given, toFillIn stays
// empty.
TEST_F(Winget, TheInstallerManifestSaysWhatTheSetupProgramDoes) {
  const WingetManifests m = Make();
  EXPECT_EQ(m.versionFile, "Quellmark.DemoPaint.yaml");
  EXPECT_EQ(m.installerFile, "Quellmark.DemoPaint.installer.yaml");
  EXPECT_EQ(m.localeFile, "Quellmark.DemoPaint.locale.en-US.yaml");
  for (const std::string& line : std::vector<std::string>{
           "PackageVersion: \"2024.1.3\"\n", "InstallerType: exe\n", "Scope: machine\n", "  Silent: \"/S\"\n",
           "  SilentWithProgress: \"/S\"\n", "  InstallLocation: \"/D=<INSTALLPATH>\"\n",
           "  Log: \"/LOG=\\\"<LOGPATH>\\\"\"\n", "- InstallerReturnCode: 1\n  ReturnResponse: cancelledByUser\n",
           "- InstallerReturnCode: 2\n  ReturnResponse: custom\n", "UpgradeBehavior: install\n",
           "ElevationRequirement: elevatesSelf\n", "ProductCode: \"Demo Paint\"\n",
           "- DisplayName: \"Demo Paint\"\n  Publisher: \"Quellmark\"\n  DisplayVersion: \"2024.1.3\"\n"
           "  ProductCode: \"Demo Paint\"\n",
           "- Architecture: x86\n  InstallerUrl: \"https://quellmark.example/setup.exe\"\n"
           "  InstallerSha256: \"" +
               std::string(64, 'A') + "\"\n",
           "ManifestType: installer\nManifestVersion: 1.10.0\n"}) {
    // Each line is searched as a substring, so the test fixes each line's text but not the order
    // of the lines.
    EXPECT_NE(m.installerText.find(line), std::string::npos) << line << "\n--- in ---\n" << m.installerText;
  }
  for (const char* line : {"PackageLocale: \"en-US\"\n", "Publisher: \"Quellmark\"\n", "PackageName: \"Demo Paint\"\n",
                           "PackageUrl: \"https://quellmark.example/paint\"\n", "License: \"Proprietary\"\n",
                           "ShortDescription: \"A small paint program\"\n"}) {
    EXPECT_NE(m.localeText.find(line), std::string::npos) << line << "\n--- in ---\n" << m.localeText;
  }
  EXPECT_NE(m.versionText.find("DefaultLocale: \"en-US\"\nManifestType: version\n"), std::string::npos);
  EXPECT_TRUE(m.toFillIn.empty());
}

// Clearing TitleText makes the installer manifest fall back to a fixed publisher name, and
// clearing SubtitleText drops PackageUrl altogether. The missing licence and description are
// listed in toFillIn in that order and written with a "FILL IN:" marker, so the files still come
// out.
TEST_F(Winget, PerUserSixtyFourBitProductWithoutPublisherOrLicence) {
  builder_.SetFlags(kConfigFlagPerUser | kConfigFlagX64);
  (void)builder_.SetText(CONFIG_FIELD(TitleText), "");
  (void)builder_.SetText(CONFIG_FIELD(SubtitleText), "");
  request_.license.clear();
  request_.description.clear();
  const WingetManifests m = Make();
  EXPECT_NE(m.installerText.find("Scope: user\n"), std::string::npos);
  EXPECT_NE(m.installerText.find("- Architecture: x64\n"), std::string::npos);
  EXPECT_EQ(m.installerText.find("ElevationRequirement"), std::string::npos);  // it runs as its user
  // The Uninstall entry's own default publisher, as the setup program writes it.
  EXPECT_NE(m.installerText.find("  Publisher: \"Quellmark Digital Media\"\n"), std::string::npos);
  EXPECT_EQ(m.localeText.find("PackageUrl"), std::string::npos);
  EXPECT_EQ(m.toFillIn, (std::vector<std::string>{"License", "ShortDescription"}));
  EXPECT_NE(m.localeText.find("License: \"FILL IN:"), std::string::npos);
}

// Each case must throw std::runtime_error whose message contains the given phrase; a case that
// returns counts as a failure. The identifier needs two to eight dot-separated parts, none empty,
// none over 32 characters, with no blank or colon. The rows also require an https address with
// something after the scheme, a version that is present and holds no "/", and a licence of 3 to
// 256 characters.
TEST_F(Winget, RefusesWhatThePackageManagerWouldRefuse) {
  const struct {
    const char* label;
    WingetRequest request;
    const char* version;
    const char* says;
  } cases[] = {
      {"one part", {"DemoPaint", "https://a/s.exe"}, "2.1", "--id \"DemoPaint\" needs at least two parts"},
      {"empty part", {"Quellmark..Paint", "https://a/s.exe"}, "2.1", "has an empty part"},
      {"blank", {"Quellmark.Demo Paint", "https://a/s.exe"}, "2.1", "holds a blank"},
      {"colon", {"Quellmark.Demo:Paint", "https://a/s.exe"}, "2.1", "holds \":\""},
      {"long part", {"Quellmark." + std::string(33, 'p'), "https://a/s.exe"}, "2.1", "longer than 32 characters"},
      {"nine parts", {"a.b.c.d.e.f.g.h.i", "https://a/s.exe"}, "2.1", "more than 8 parts"},
      {"not a web address", {"Quellmark.Paint", "ftp://a/s.exe"}, "2.1", "--url \"ftp://a/s.exe\" must be"},
      {"no address at all", {"Quellmark.Paint", "https://"}, "2.1", "--url"},
      {"no version", {"Quellmark.Paint", "https://a/s.exe"}, "", "has no version"},
      {"version with a slash", {"Quellmark.Paint", "https://a/s.exe"}, "2.1/3", "its version \"2.1/3\" holds \"/\""},
      {"short licence", {"Quellmark.Paint", "https://a/s.exe", "GP"}, "2.1", "--license \"GP\" must be 3 to 256"},
  };
  // The version is set on the shared builder before each call, so every row runs with its own
  // version, including the empty one.
  for (const auto& c : cases) {
    (void)builder_.SetVersion(c.version);
    try {
      (void)MakeWingetManifests(RecordOf(builder_), std::string(64, '0'), c.request);
      ADD_FAILURE() << c.label << ": accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.label << ": " << e.what();
    }
  }
  // Eight parts of 32 characters each are the most an identifier may have... within 128 characters.
  (void)builder_.SetVersion("2.1");
  EXPECT_NO_THROW(
      MakeWingetManifests(RecordOf(builder_), std::string(64, '0'), {"a.b.c.d.e.f.g.h", "HTTPS://a/s.exe"}));
}

}  // namespace
