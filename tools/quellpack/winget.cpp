#include "tools/quellpack/winget.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string_view>

#include "install/registration.h"
#include "tools/quellpack/config_text.h"
#include "tools/quellpack/json_text.h"

namespace {

constexpr char kManifestVersion[] = "1.10.0";
constexpr size_t kLongestIdPart = 32, kMostIdParts = 8, kLongestId = 128, kLongestVersion = 128;

// Characters, not bytes: the package manager's limits count them.
size_t CharacterCount(const std::string& text) {
  size_t count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

bool ForbiddenInName(unsigned char c) {
  return c < 0x20 || std::string_view("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string VersionProblem(const std::string& version) {
  if (version.empty()) return "the setup program has no version; the package manager needs one (product.version)";
  for (unsigned char c : version) {
    if (ForbiddenInName(c)) {
      return "its version \"" + version + "\" holds " +
             (c < 0x20 ? std::string("a control character") : "\"" + std::string(1, static_cast<char>(c)) + "\"") +
             ", which a package version may not";
    }
  }
  if (CharacterCount(version) > kLongestVersion) return "its version is longer than 128 characters";
  return {};
}

bool IsWebAddress(const std::string& url) {
  auto startsNoCase = [&](const char* prefix) {
    size_t i = 0;
    for (; prefix[i] != '\0'; ++i) {
      if (i >= url.size() || std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
    }
    return url.size() > i;
  };
  return (startsNoCase("http://") || startsNoCase("https://")) && url.size() <= 2048;
}

// YAML lines. Every text goes in double quotes with JSON's escapes, which YAML reads
// the same way, so that a version such as 2.10 stays a text and never becomes a number.
std::string Line(const std::string& key, const std::string& value, const std::string& indent = "") {
  return indent + key + ": " + JsonString(value) + "\n";
}

std::string Header(const char* kind, const std::string& schema) {
  return std::string("# ") + kind +
         ", written by quellpack from the setup program's configuration\n"
         "# yaml-language-server: $schema=https://aka.ms/winget-manifest." +
         schema + "." + kManifestVersion + ".schema.json\n\n";
}

std::string Footer(const char* type) {
  return std::string("ManifestType: ") + type + "\nManifestVersion: " + kManifestVersion + "\n";
}

}  // namespace

std::string WingetIdProblem(const std::string& id) {
  if (CharacterCount(id) > kLongestId) return "is longer than 128 characters";
  size_t parts = 0, start = 0;
  while (true) {
    const size_t end = std::min(id.find('.', start), id.size());
    const std::string part = id.substr(start, end - start);
    ++parts;
    if (part.empty()) return "has an empty part: write it as Publisher.Product, parts joined by single dots";
    if (CharacterCount(part) > kLongestIdPart) return "has the part \"" + part + "\", longer than 32 characters";
    for (unsigned char c : part) {
      if (ForbiddenInName(c) || c == ' ') {
        return "holds " +
               std::string(c < 0x20   ? "a control character"
                           : c == ' ' ? "a blank"
                                      : "\"" + std::string(1, static_cast<char>(c)) + "\"") +
               ", which an identifier may not";
      }
    }
    if (end == id.size()) break;
    start = end + 1;
  }
  if (parts < 2) return "needs at least two parts, as Publisher.Product";
  if (parts > kMostIdParts) return "has more than 8 parts";
  return {};
}

WingetManifests MakeWingetManifests(const ConfigRecord& record, const std::string& sha256,
                                    const WingetRequest& request) {
  const std::string idProblem = WingetIdProblem(request.id);
  if (!idProblem.empty()) throw std::runtime_error("--id \"" + request.id + "\" " + idProblem);
  if (!IsWebAddress(request.url)) {
    throw std::runtime_error("--url \"" + request.url +
                             "\" must be an http:// or https:// address of the setup program");
  }
  for (const auto& [option, text] : {std::pair<const char*, const std::string&>{"--license", request.license},
                                     {"--description", request.description}}) {
    if (!text.empty() && (CharacterCount(text) < 3 || CharacterCount(text) > 256)) {
      throw std::runtime_error(std::string(option) + " \"" + text + "\" must be 3 to 256 characters long");
    }
  }
  const std::string version = VersionText(record);
  const std::string versionProblem = VersionProblem(version);
  if (!versionProblem.empty()) throw std::runtime_error(versionProblem);
  const std::string name = RECORD_TEXT(record, ProductName);
  // The Uninstall entry's Publisher: the manifest's, or the setup program's own default.
  std::string publisher = RECORD_TEXT(record, TitleText);
  if (publisher.empty()) publisher = kPublisherText;
  for (const auto& [key, text] :
       {std::pair<const char*, const std::string&>{"product name", name}, {"publisher", publisher}}) {
    if (CharacterCount(text) < 2) {
      throw std::runtime_error(std::string("the ") + key + " \"" + text +
                               "\" is shorter than the 2 characters the package manager needs");
    }
  }
  const std::string productUrl = RECORD_TEXT(record, SubtitleText);
  const bool machine = !ConfigHasFlag(record, kConfigFlagPerUser);

  WingetManifests out;
  out.versionFile = request.id + ".yaml";
  out.installerFile = request.id + ".installer.yaml";
  out.localeFile = request.id + ".locale." + kWingetLocale + ".yaml";
  const std::string identity = Line("PackageIdentifier", request.id) + Line("PackageVersion", version);

  out.versionText =
      Header("Version manifest", "version") + identity + Line("DefaultLocale", kWingetLocale) + Footer("version");

  // The product code is the name of the Uninstall entry's key, which is the product's
  // name: the package manager finds the installed product by it.
  std::string installer = Header("Installer manifest", "installer") + identity;
  installer += "InstallerType: exe\n";
  installer += std::string("Scope: ") + (machine ? "machine" : "user") + "\n";
  installer += "InstallModes:\n- interactive\n- silent\n- silentWithProgress\n";
  installer += "# /S shows no window at all; /D= must be the last argument (blanks need no quotes)\n";
  installer += "InstallerSwitches:\n" + Line("Silent", "/S", "  ") + Line("SilentWithProgress", "/S", "  ") +
               Line("InstallLocation", "/D=<INSTALLPATH>", "  ") + Line("Log", "/LOG=\"<LOGPATH>\"", "  ");
  installer +=
      "# 0: installed. 1: cancelled by the user; nothing stays installed. 2: not completed (a damaged\n"
      "# download, an install folder that cannot be used, a 64-bit product on 32-bit Windows, a file,\n"
      "# link or registry value that could not be written); everything it wrote is taken back.\n"
      "ExpectedReturnCodes:\n"
      "- InstallerReturnCode: 1\n  ReturnResponse: cancelledByUser\n"
      "- InstallerReturnCode: 2\n  ReturnResponse: custom\n";
  installer +=
      "# Installing over an earlier version replaces its files, links and Uninstall entry.\n"
      "UpgradeBehavior: install\n";
  // A machine-wide setup program asks for elevation itself (its manifest requires
  // administrator rights); a per-user one runs as the user who starts it.
  if (machine) installer += "ElevationRequirement: elevatesSelf\n";
  // The Uninstall entry's key is named by the product's identity.
  const std::string productCode = IdentityText(record);
  installer += Line("ProductCode", productCode);
  installer += "AppsAndFeaturesEntries:\n" + Line("- DisplayName", name) + Line("Publisher", publisher, "  ") +
               Line("DisplayVersion", version, "  ") + Line("ProductCode", productCode, "  ");
  installer += "Installers:\n" + std::string("- Architecture: ") + ArchitectureText(record) + "\n" +
               Line("InstallerUrl", request.url, "  ") + Line("InstallerSha256", sha256, "  ");
  out.installerText = installer + Footer("installer");

  std::string locale = Header("Default locale manifest", "defaultLocale") + identity;
  locale += Line("PackageLocale", kWingetLocale) + Line("Publisher", publisher) + Line("PackageName", name);
  if (IsWebAddress(productUrl)) locale += Line("PackageUrl", productUrl);
  if (request.license.empty()) out.toFillIn.push_back("License");
  if (request.description.empty()) out.toFillIn.push_back("ShortDescription");
  locale += Line("License",
                 request.license.empty() ? "FILL IN: the licence's name, such as Proprietary or MIT" : request.license);
  locale += Line("ShortDescription",
                 request.description.empty() ? "FILL IN: what " + name + " is, in one sentence" : request.description);
  out.localeText = locale + Footer("defaultLocale");
  return out;
}
