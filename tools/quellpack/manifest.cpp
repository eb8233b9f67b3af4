/*
 * Reads a TOML product manifest into a Manifest, checks each key it knows, and fills the setup
 * program's configuration record as it goes. Every problem is thrown as a ManifestError whose
 * message starts with "path:line: ", taken from the node's source position through Reader.
 * LoadManifest parses the file, refuses unknown top-level tables, then runs the readers in a fixed
 * order: product, languages, files or tree, installed-name checks, pages, icon, panels. The order
 * is needed because later readers use what earlier ones stored: ReadPages needs m.files, m.tree,
 * m.shortcuts and m.startupArgs, and CheckInstalledNames needs the record's folders, file names
 * and carried languages. Problems that do not stop the build are collected in m.warnings instead.
 */
#include "tools/quellpack/manifest.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>

#include "archive/panel_entries.h"
#include "common/install_paths.h"
#include "common/link_path.h"
#include "common/program_texts.h"
#include "install/registration.h"
#include "tools/quellpack/file_io.h"
#include "tools/quellpack/hints.h"
#include "tools/quellpack/languages.h"
#include "tools/quellpack/manifest_tree.h"
#include "tools/quellpack/windows_names.h"

namespace fs = std::filesystem;

namespace {

// Holds the manifest's path so that each reader can throw a message naming the file and the line
// of the node at fault.
class Reader {
 public:
  explicit Reader(std::string path) : path_(std::move(path)) {}

  [[noreturn]] void Fail(int line, const std::string& what) const { throw ManifestError(Where(line) + what); }

  // "file:line: ", the start of every message about the manifest.
  std::string Where(int line) const { return path_ + ":" + (line > 0 ? std::to_string(line) + ":" : "") + " "; }

  // A null node gives 0, so a message about a missing table carries no line number.
  static int LineOf(const toml::node* node) {
    return node ? static_cast<int>(node->source().begin.line) : 0;
  }

  // A string value; missing -> fallback (or an error when required).
  std::string Text(const toml::table& table, const char* key, const char* where, int tableLine,
                   const char* fallback = nullptr, int* line = nullptr) const {
    // A missing key returns the fallback without touching *line, so the caller's preset (usually
    // the table's line) stays the line of any later message.
    const toml::node* node = table.get(key);
    if (!node) {
      if (fallback) return fallback;
      Fail(tableLine, std::string(where) + " needs \"" + key + "\"");
    }
    if (line) *line = LineOf(node);
    auto value = node->value<std::string>();
    // Both a failed conversion and a non-string node fail at the value's own line, e.g. name = 3
    // is reported where it stands.
    if (!value || !node->is_string()) Fail(LineOf(node), std::string(where) + "." + key + " must be a string");
    return *value;
  }

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The setup program's own rule for names (common/link_path.h), so that nothing passes
// here that it would refuse at run time.
bool IsBareFileName(const std::string& name) {
  // An embedded NUL would end the C string early, so the check would only see the part before it;
  // such names are refused here first.
  return name.find('\0') == std::string::npos && ::IsBareFileName(name.c_str());
}


// A path the manifest names; one the system cannot even look at (a name too long, a
// loop of links) is as unreadable as a missing one, and reported with its line.
bool IsReadableFile(const std::string& path) {
  std::error_code error;
  // The error_code overload reports any failure as false instead of throwing, so the caller can
  // fail with the manifest's line.
  return fs::is_regular_file(path, error);
}

// Only the text side is lowered, so the suffix must be given in lower case: "README.HLP" matches
// ".hlp", but ".HLP" would match nothing.
bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
  if (text.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[text.size() - suffix.size() + i])) != suffix[i]) return false;
  }
  return true;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The product table: texts into their fields of the configuration record (the
// record's widths are the limits), the colour, and the uninstaller's name.
struct ProductLines {
  // Lines of product keys that later checks report against; 0 means the line is unknown, and keys
  // left out keep the table's line.
  int table = 0, name = 0, uninstaller = 0, uninstallLink = 0, startupArgs = 0;
};

// Refuses unknown product keys before reading any value, then writes each text into its record
// field, where SetText enforces the field's width and returns a problem text, empty when the text
// fits.
ProductLines ReadProduct(const Reader& reader, const toml::table& root, Manifest& m) {
  const toml::table* product = root["product"].as_table();
  if (!product) reader.Fail(0, "the manifest needs a [product] table");
  ProductLines lines;
  lines.table = Reader::LineOf(product);
  for (auto&& [key, node] : *product) {
    static const std::vector<std::string> known = {"name", "version", "group_folder", "sub_folder", "window_class",
                                                   "samples_label", "startup_args", "uninstall_link",
                                                   "progress_text", "back_color", "uninstaller", "publisher", "url",
                                                   "scope", "architecture", "id", "compression", "folder_page",
                                                   "license_file", "desktop_link", "startup_link", "languages",
                                                   "language", "icon"};
    if (std::find(known.begin(), known.end(), key.str()) == known.end()) {
      reader.Fail(Reader::LineOf(&node),
                  "unknown key product." + std::string(key.str()) + DidYouMean(std::string(key.str()), known));
    }
  }

  // Returns the text with its line; for a key left out, the text is the fallback and the line is
  // the [product] table's.
  auto field = [&](const char* key, uint32_t offset, uint32_t width, const char* fallback) {
    int line = lines.table;
    std::string text = reader.Text(*product, key, "product", lines.table, fallback, &line);
    std::string problem = m.config.SetText(offset, width, text);
    if (!problem.empty()) reader.Fail(line, std::string("product.") + key + " " + problem);
    return std::pair<std::string, int>(text, line);
  };
  const auto name = field("name", CONFIG_FIELD(ProductName), nullptr);
  m.productName = name.first;
  lines.name = name.second;
  if (m.productName.empty()) reader.Fail(name.second, "product.name must not be empty");
  // The identity names the Uninstall key: one key name, never a path.
  const bool hasId = product->get("id") != nullptr;
  const auto id = hasId ? field("id", CONFIG_FIELD(ProductId), nullptr) : std::pair<std::string, int>();
  // A backslash would make the key name a registry path of several keys, hence the refusal
  // together with empty ids and control characters.
  if (hasId && (id.first.empty() || std::any_of(id.first.begin(), id.first.end(),
                                       [](unsigned char c) { return c == '\\' || c < 0x20; }))) {
    reader.Fail(id.second, "product.id must not be empty, nor hold a backslash or a control character");
  }
  // The version may be empty; SetVersion alone decides which texts it accepts.
  int versionLine = lines.table;
  m.productVersion = reader.Text(*product, "version", "product", lines.table, "", &versionLine);
  const std::string versionProblem = m.config.SetVersion(m.productVersion);
  if (!versionProblem.empty()) reader.Fail(versionLine, "product.version " + versionProblem);
  auto group = field("group_folder", CONFIG_FIELD(GroupFolder), "");
  m.groupFolder = group.first;
  auto sub = field("sub_folder", CONFIG_FIELD(SubFolder), "");
  m.subFolder = sub.first;
  // Each folder is checked for a Windows naming problem first, then for being a single name, so
  // "a\b" and names Windows would alter both fail with their own line.
  for (const auto& folder : {group, sub}) {
    // A folder Windows would make under another name than the one recorded.
    const std::string problem = folder.first.empty() ? std::string() : WindowsNameProblem(folder.first);
    if (!problem.empty()) reader.Fail(folder.second, "folder name \"" + folder.first + "\" " + problem);
    if (!folder.first.empty() && !IsBareFileName(folder.first)) {
      reader.Fail(folder.second, "folder name \"" + folder.first + "\" must be a single folder name");
    }
  }
  if (m.groupFolder.empty() && !m.subFolder.empty()) {
    reader.Fail(sub.second, "product.sub_folder needs a group_folder");
  }
  m.windowClass = field("window_class", CONFIG_FIELD(ProductWindowClass), "").first;
  // The line is kept for the warning ReadFiles gives when no file is a sample.
  std::tie(m.samplesLabel, m.samplesLabelLine) = field("samples_label", CONFIG_FIELD(SamplesLabel), "");
  // The Uninstall entry's Publisher and URLInfoAbout: kept in the record's title and
  // subtitle fields, which the setup program shows nowhere else.
  m.publisher = field("publisher", CONFIG_FIELD(TitleText), "").first;
  m.url = field("url", CONFIG_FIELD(SubtitleText), "").first;
  // The fallback "|" is what ReadPages and ReadTreeProduct compare with to tell that startup_args
  // was not given.
  const auto startupArgs = field("startup_args", CONFIG_FIELD(StartupArgs), "|");
  m.startupArgs = startupArgs.first;
  lines.startupArgs = startupArgs.second;
  auto uninstallLink = field("uninstall_link", CONFIG_FIELD(UninstallLinkFormat), kDefaultUninstallLink);
  // Whether the keys were given is recorded separately, since field always returns a text, the
  // default when the key is absent.
  m.uninstallLinkGiven = product->contains("uninstall_link");
  m.progressTextGiven = product->contains("progress_text");
  m.uninstallLink = uninstallLink.first;
  lines.uninstallLink = uninstallLink.second;
  auto progress = field("progress_text", CONFIG_FIELD(ProgressFormat), kDefaultProgressText);
  m.progressText = progress.first;
  // Both formats are later filled with one string argument, so each must hold exactly one %s and
  // no other % sequence.
  for (const auto& format : {uninstallLink, progress}) {
    if (!HasExactlyOneStringSlot(format.first)) {
      reader.Fail(format.second, "format \"" + format.first + "\" must hold exactly one %s and no other %");
    }
  }

  int colorLine = lines.table;
  std::string color = reader.Text(*product, "back_color", "product", lines.table, "#5680AA", &colorLine);
  // Exactly "#" and six hex digits; "#FFF" or "5680AA" fail.
  if (color.size() != 7 || color[0] != '#' ||
      !std::all_of(color.begin() + 1, color.end(), [](unsigned char c) { return std::isxdigit(c); })) {
    reader.Fail(colorLine, "product.back_color must be \"#RRGGBB\", not \"" + color + "\"");
  }
  uint32_t rgb = static_cast<uint32_t>(std::stoul(color.substr(1), nullptr, 16));
  // Swaps red and blue into Windows' 0x00BBGGRR order: "#5680AA" gives rgb 0x5680AA and the record
  // gets 0xAA8056.
  m.backColor = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
  m.config.SetNumber(offsetof(ConfigRecord, BackColor), m.backColor);
  // The second colour is always white, whatever the manifest says.
  m.config.SetNumber(offsetof(ConfigRecord, SecondColor), 0x00FFFFFF);

  lines.uninstaller = lines.table;
  // Defaults to "uninst.exe", which passes the checks below.
  m.uninstaller = reader.Text(*product, "uninstaller", "product", lines.table, "uninst.exe", &lines.uninstaller);
  const std::string uninstallerProblem = WindowsNameProblem(m.uninstaller);
  if (!uninstallerProblem.empty()) {
    reader.Fail(lines.uninstaller, "product.uninstaller \"" + m.uninstaller + "\" " + uninstallerProblem);
  }
  if (!IsBareFileName(m.uninstaller)) {
    reader.Fail(lines.uninstaller, "product.uninstaller \"" + m.uninstaller + "\" must be a bare file name");
  }
  // The copy written into the install folder runs as the uninstaller only when its
  // name says so.
  if (Lower(m.uninstaller).find("uninst") == std::string::npos) {
    reader.Fail(lines.uninstaller, "product.uninstaller \"" + m.uninstaller + "\" must contain \"uninst\"");
  }

  // Who the installation is for, and which Windows the product needs.
  auto choice = [&](const char* key, const char* usual, const char* other) {
    int line = lines.table;
    const std::string value = reader.Text(*product, key, "product", lines.table, usual, &line);
    if (value != usual && value != other) {
      reader.Fail(line, std::string("product.") + key + " must be \"" + usual + "\" or \"" + other + "\", not \"" +
                            value + "\"");
    }
    return value == other;
  };
  m.perUser = choice("scope", "machine", "user");
  m.x64 = choice("architecture", "x86", "x64");
  m.lzma = choice("compression", "classic", "lzma");
  // These flags are the record's whole flags byte for now; ReadTreeProduct later ORs the tree flag
  // into it.
  m.config.SetFlags(static_cast<uint8_t>((m.perUser ? kConfigFlagPerUser : 0) | (m.x64 ? kConfigFlagX64 : 0) |
                                         (m.lzma ? kConfigFlagLzma : 0)));
  return lines;
}

// The publisher's own setup icon: an .ico file, which the build checks against the
// program image's icon.
void ReadIcon(const Reader& reader, const toml::table& product, const fs::path& base, Manifest& m,
              const ProductLines& lines) {
  int line = lines.table;
  const std::string icon = reader.Text(product, "icon", "product", lines.table, "", &line);
  // An empty or absent icon means the program image's own icon is kept.
  if (icon.empty()) return;
  // Relative paths are taken from the manifest's folder, as every source path here is.
  m.icon = (base / icon).lexically_normal().string();
  m.iconLine = line;
  std::error_code error;
  if (!fs::is_regular_file(m.icon, error)) reader.Fail(line, "product.icon \"" + icon + "\" is not a file");
}

// The attended install's pages: folder_page, license_file, desktop_link, startup_link.
void ReadPages(const Reader& reader, const toml::table& product, const fs::path& base, Manifest& m,
               const ProductLines& lines) {
  // The pages byte gathers the folder page bit and the two link modes, each shifted into its own
  // bits.
  uint8_t pages = 0;
  if (const toml::node* folder = product.get("folder_page")) {
    if (!folder->is_boolean()) reader.Fail(Reader::LineOf(folder), "product.folder_page must be true or false");
    // Only true sets the bit; false leaves it clear.
    if (folder->value<bool>().value_or(false)) pages |= kPageFolder;
  }
  int line = lines.table;
  const std::string license = reader.Text(product, "license_file", "product", lines.table, "", &line);
  if (!license.empty()) {
    m.licenseFile = (base / license).lexically_normal().string();
    std::error_code error;
    if (!fs::is_regular_file(m.licenseFile, error)) {
      reader.Fail(line, "product.license_file \"" + license + "\" is not a file");
    }
    // The whole licence is read here only to check that it is UTF-8.
    const std::vector<uint8_t> text = ReadWholeFile(m.licenseFile);
    if (!IsUtf8(std::string(text.begin(), text.end()))) {
      reader.Fail(line, "product.license_file \"" + license + "\" is not UTF-8 text");
    }
  }
  // An empty value and "never" both leave kLinkAsBefore; any other text than the four names fails.
  auto mode = [&](const char* key, uint8_t shift) {
    int at = lines.table;
    const std::string value = reader.Text(product, key, "product", lines.table, "", &at);
    LinkMode chosen = kLinkAsBefore;
    if (value == "always") chosen = kLinkAlways;
    else if (value == "ask") chosen = kLinkAskChecked;
    else if (value == "ask-unchecked") chosen = kLinkAskUnchecked;
    else if (!value.empty() && value != "never") {
      reader.Fail(at, std::string("product.") + key + " must be \"always\", \"never\", \"ask\" or \"ask-unchecked\", not \"" +
                          value + "\"");
    }
    pages = static_cast<uint8_t>(pages | (chosen << shift));
    return std::pair<std::string, int>(value, at);
  };
  (void)mode("desktop_link", kDesktopModeShift);
  const auto startup = mode("startup_link", kStartupModeShift);
  // The startup rules below apply only when startup_link is given; otherwise the mode stays as set
  // above.
  if (!startup.first.empty()) {
    // The Startup link a product has: a classic product's own (startup_args), a tree
    // product's [[shortcut]] tables with startup = true.
    const bool treeLink = std::any_of(m.shortcuts.begin(), m.shortcuts.end(),
                                      [](const ManifestShortcut& link) { return link.startup; });
    // A tree product's Startup link can only come from a [[shortcut]] with startup = true, so
    // asking for one without such a shortcut fails.
    if (m.tree && startup.first != "never" && !treeLink) {
      reader.Fail(startup.second, "product.startup_link \"" + startup.first +
                                      "\" needs a [[shortcut]] with startup = true");
    }
    if (m.tree && startup.first == "never" && treeLink) {
      reader.Fail(startup.second, "product.startup_link \"never\" contradicts the [[shortcut]] with startup = true");
    }
    // For a classic product, startup_args other than "|" means a Startup link is made, which
    // "never" contradicts.
    if (!m.tree && startup.first == "never" && m.startupArgs != "|") {
      reader.Fail(startup.second, "product.startup_link \"never\" contradicts product.startup_args");
    }
    // A classic product without startup_args gets its Startup link without arguments.
    if (!m.tree && startup.first != "never" && m.startupArgs == "|") {
      // Both the manifest and the record field are cleared, so the link is made with empty
      // arguments rather than with "|".
      m.startupArgs.clear();
      (void)m.config.SetText(CONFIG_FIELD(StartupArgs), "");
    }
    if (startup.first == "always" || startup.first == "never") {
      // The two-bit startup mode is cleared for "always" and "never", so only "ask" and
      // "ask-unchecked" leave their mode in the byte.
      pages = static_cast<uint8_t>(pages & ~(3 << kStartupModeShift));
    }
  }
  // The entries the pages add go among the directory's records.
  const size_t records = (m.tree ? 0 : m.files.size() + 1) + (license.empty() ? 0 : 1) + ((pages & kPageFolder) ? 1 : 0);
  if (!m.tree && records > kMaxFileCount) {
    reader.Fail(lines.table, "too many files with the licence and the folder page: at most " +
                                 std::to_string(kMaxFileCount) + " records fit, with the uninstaller");
  }
  m.pages = pages;
  // Written to the record only after every check above has passed.
  m.config.SetPages(pages);
}

// Gives "de, fr, ..." for the list of valid codes in messages.
std::string JoinCodes(const std::vector<std::string>& codes) {
  std::string joined;
  for (const std::string& code : codes) joined += (joined.empty() ? "" : ", ") + code;
  return joined;
}

// The languages carried (product.languages, default all; product.language, the one
// every user gets) and the publisher's texts per language ([texts.<code>]).
void ReadLanguages(const Reader& reader, const toml::table& root, Manifest& m) {
  // Safe to dereference: ReadProduct has already failed when [product] is missing or not a table.
  const toml::table& product = *root["product"].as_table();
  const std::vector<std::string> codes = LanguageCodes();
  // Fails for a non-string or unknown code; a suggestion is added only when the value is a string
  // to compare.
  auto code = [&](const toml::node& node, const std::string& where) {
    const auto text = node.value<std::string>();
    if (!node.is_string() || !FindLanguage(*text)) {
      reader.Fail(Reader::LineOf(&node), where + " must be a language code (" + JoinCodes(codes) + ")" +
                                             (node.is_string() ? DidYouMean(*text, codes) : std::string()));
    }
    return *text;
  };
  std::vector<std::string> chosen;
  if (const toml::node* list = product.get("languages")) {
    if (!list->is_array()) reader.Fail(Reader::LineOf(list), "product.languages must be a list of language codes");
    for (const toml::node& node : *list->as_array()) chosen.push_back(code(node, "each of product.languages"));
  } else {
    // Without product.languages every built-in language is chosen.
    chosen = codes;
  }
  const toml::node* texts = root.get("texts");
  if (texts && !texts->is_table()) reader.Fail(Reader::LineOf(texts), "texts must be tables [texts.<code>]");
  if (texts) {
    const std::vector<std::string>& names = TextNames();
    // Each [texts.<code>] must name a known language and be a table; each text in it must be a
    // known name, a string, and take the same arguments as the English text.
    for (auto&& [key, node] : *texts->as_table()) {
      const std::string language(key.str());
      if (!FindLanguage(language)) {
        reader.Fail(Reader::LineOf(&node), "[texts." + language + "]: no such language (" + JoinCodes(codes) + ")" +
                                               DidYouMean(language, codes));
      }
      if (!node.is_table()) reader.Fail(Reader::LineOf(&node), "texts." + language + " must be a table");
      for (auto&& [nameKey, value] : *node.as_table()) {
        const std::string name(nameKey.str());
        const std::string where = "texts." + language + "." + name;
        if (std::find(names.begin(), names.end(), name) == names.end()) {
          reader.Fail(Reader::LineOf(&value), "unknown text " + where + DidYouMean(name, names));
        }
        const auto text = value.value<std::string>();
        if (!value.is_string()) reader.Fail(Reader::LineOf(&value), where + " must be a string");
        const std::string problem = TextProblem(name, *text);
        if (!problem.empty()) reader.Fail(Reader::LineOf(&value), where + " " + problem);
        // Texts are kept for any known language, whether or not it ends up carried.
        m.texts[language][name] = *text;
      }
    }
  }
  if (const toml::node* one = product.get("language")) {
    // product.language replaces product.languages, if both are given, and is read after the texts.
    chosen = {code(*one, "product.language")};
    m.languageFixed = true;
  }
  // English is built in: it is carried only to hold the publisher's English texts, or
  // as the one language every user gets.
  for (const std::string& language : codes) {
    if (std::find(chosen.begin(), chosen.end(), language) == chosen.end()) continue;
    if (language == "en" && !m.texts.count("en") && !m.languageFixed) continue;
    m.languages.push_back(language);
  }
}

// compress and xor_key of a [[file]] or [[tree]] table.
void ReadCompression(const Reader& reader, const toml::table& table, const char* where, int line,
                     CompressMode& mode, uint8_t& xorKey) {
  // compress defaults to "auto"; any other value than the three names fails at the table's line.
  const std::string compress = reader.Text(table, "compress", where, line, "auto");
  if (compress == "auto") mode = CompressMode::Auto;
  else if (compress == "always") mode = CompressMode::Always;
  else if (compress == "never") mode = CompressMode::Never;
  else reader.Fail(line, std::string(where) + ".compress must be \"auto\", \"always\" or \"never\", not \"" +
                           compress + "\"");
  if (const toml::node* key = table.get("xor_key")) {
    auto value = key->value<int64_t>();
    // Only an integer from 0 to 255 is accepted; 1.5 or 300 fail at the key's own line.
    if (!key->is_integer() || !value || *value < 0 || *value > 255) {
      reader.Fail(Reader::LineOf(key), std::string(where) + ".xor_key must be an integer from 0 to 255");
    }
    xorKey = static_cast<uint8_t>(*value);
    // Only stored entries are scrambled.
    if (xorKey != 0 && mode == CompressMode::Always) {
      reader.Fail(Reader::LineOf(key),
                  std::string(where) + ".xor_key applies to stored files; it cannot go with compress = \"always\"");
    }
    // A nonzero key forces the entry to be stored, so "auto" becomes "never"; a key of 0 leaves
    // the mode as given.
    if (xorKey != 0) mode = CompressMode::Never;
  }
}

ManifestFile ReadFileTable(const Reader& reader, const toml::node& node, const fs::path& base) {
  const toml::table* table = node.as_table();
  int line = Reader::LineOf(&node);
  if (!table) reader.Fail(line, "each file must be a [[file]] table");
  // Unknown keys are refused before any value is read, so a misspelt key is reported even when
  // other keys are also wrong.
  for (auto&& [key, value] : *table) {
    std::string k(key.str());
    static const std::vector<std::string> known = {"name", "source", "compress", "xor_key", "dest"};
    if (std::find(known.begin(), known.end(), k) == known.end()) {
      reader.Fail(Reader::LineOf(&value), "unknown key file." + k + DidYouMean(k, known));
    }
  }
  ManifestFile file;
  file.line = line;
  file.name = reader.Text(*table, "name", "file", line);
  std::string problem = WindowsNameProblem(file.name);
  // The setup-specific check runs only when Windows has no objection, so the first problem found
  // is the one shown.
  if (problem.empty()) problem = SetupOwnNameProblem(file.name);
  if (!problem.empty()) reader.Fail(line, "file name \"" + file.name + "\" " + problem);
  if (!IsBareFileName(file.name)) reader.Fail(line, "file name \"" + file.name + "\" must be a bare file name");
  int sourceLine = line;
  std::string source = reader.Text(*table, "source", "file", line, nullptr, &sourceLine);
  // The source is resolved against the manifest's folder and must be a regular file that can be
  // looked at.
  file.source = (base / source).lexically_normal().string();
  if (!IsReadableFile(file.source)) reader.Fail(sourceLine, "source \"" + source + "\" is not a readable file");
  ReadCompression(reader, *table, "file", line, file.compress, file.xorKey);
  int destLine = line;
  file.dest = reader.Text(*table, "dest", "file", line, "", &destLine);
  // An empty dest is the default and passes to DestProblem like any other.
  const std::string destProblem = DestProblem(file.dest);
  if (!destProblem.empty()) reader.Fail(destLine, "file.dest \"" + file.dest + "\" " + destProblem);
  return file;
}

// A [[tree]] table: a source folder, where it goes, and what of it is left out.
ManifestTreeSource ReadTreeTable(const Reader& reader, const toml::node& node, const fs::path& base) {
  const toml::table* table = node.as_table();
  const int line = Reader::LineOf(&node);
  if (!table) reader.Fail(line, "each tree must be a [[tree]] table");
  for (auto&& [key, value] : *table) {
    const std::string k(key.str());
    static const std::vector<std::string> known = {"source", "dest", "exclude", "compress", "xor_key"};
    if (std::find(known.begin(), known.end(), k) == known.end()) {
      reader.Fail(Reader::LineOf(&value), "unknown key tree." + k + DidYouMean(k, known));
    }
  }
  ManifestTreeSource tree;
  tree.line = line;
  // shown keeps the source as written; source is the resolved path. Whether the folder exists is
  // not checked here.
  tree.shown = reader.Text(*table, "source", "tree", line);
  tree.source = (base / tree.shown).lexically_normal().string();
  int destLine = line;
  tree.dest = reader.Text(*table, "dest", "tree", line, "", &destLine);
  const std::string destProblem = DestProblem(tree.dest);
  if (!destProblem.empty()) reader.Fail(destLine, "tree.dest \"" + tree.dest + "\" " + destProblem);
  if (const toml::node* exclude = table->get("exclude")) {
    const toml::array* patterns = exclude->as_array();
    if (!patterns) reader.Fail(Reader::LineOf(exclude), "tree.exclude must be a list of patterns");
    for (const toml::node& pattern : *patterns) {
      const auto text = pattern.value<std::string>();
      // Each pattern must be a non-empty string; the list itself may be empty.
      if (!pattern.is_string() || !text || text->empty()) {
        reader.Fail(Reader::LineOf(&pattern), "tree.exclude must hold patterns: texts that are not empty");
      }
      tree.exclude.push_back(*text);
    }
  }
  ReadCompression(reader, *table, "tree", line, tree.compress, tree.xorKey);
  return tree;
}

ManifestShortcut ReadShortcutTable(const Reader& reader, const toml::node& node) {
  const toml::table* table = node.as_table();
  const int line = Reader::LineOf(&node);
  if (!table) reader.Fail(line, "each shortcut must be a [[shortcut]] table");
  for (auto&& [key, value] : *table) {
    const std::string k(key.str());
    static const std::vector<std::string> known = {"target", "name", "args", "startup"};
    if (std::find(known.begin(), known.end(), k) == known.end()) {
      reader.Fail(Reader::LineOf(&value), "unknown key shortcut." + k + DidYouMean(k, known));
    }
  }
  ManifestShortcut link;
  link.line = line;
  // target and name are required; args defaults to "" and startup to false.
  link.target = reader.Text(*table, "target", "shortcut", line);
  link.name = reader.Text(*table, "name", "shortcut", line);
  link.args = reader.Text(*table, "args", "shortcut", line, "");
  if (const toml::node* startup = table->get("startup")) {
    if (!startup->is_boolean()) reader.Fail(Reader::LineOf(startup), "shortcut.startup must be true or false");
    link.startup = startup->value<bool>().value_or(false);
  }
  return link;
}

// A tree product: [[file]] tables placed by their dest, [[tree]] folders, shortcuts.
// Its record lists the uninstaller and the program the finish dialog offers to run.
void ReadTreeProduct(const Reader& reader, const toml::table& root, const fs::path& base, Manifest& m,
                     const ProductLines& lines) {
  // startup_args is refused outright for a tree product, whose Startup link is given by a
  // [[shortcut]] instead.
  if (m.startupArgs != "|") {
    reader.Fail(lines.startupArgs, "product.startup_args applies to products without [[tree]], [[shortcut]] or "
                                   "dest; give the Startup link as a [[shortcut]] with startup = true");
  }
  std::vector<ManifestFile> files;
  std::vector<ManifestTreeSource> trees;
  if (const toml::array* array = root["file"].as_array()) {
    for (const toml::node& node : *array) files.push_back(ReadFileTable(reader, node, base));
  } else if (root.contains("file")) {
    reader.Fail(Reader::LineOf(root.get("file")), "each file must be a [[file]] table");
  }
  for (const char* kind : {"tree", "shortcut"}) {
    const toml::node* node = root.get(kind);
    if (node && !node->is_array_of_tables()) {
      reader.Fail(Reader::LineOf(node), std::string("each ") + kind + " must be a [[" + kind + "]] table");
    }
  }
  if (const toml::array* array = root["tree"].as_array()) {
    for (const toml::node& node : *array) trees.push_back(ReadTreeTable(reader, node, base));
  }
  if (const toml::array* array = root["shortcut"].as_array()) {
    for (const toml::node& node : *array) m.shortcuts.push_back(ReadShortcutTable(reader, node));
  }
  // LayOutTree places the files and trees in the Manifest; only after it are the list names and
  // program known.
  LayOutTree(m, files, trees);
  m.tree = true;
  // ORs the tree flag into the flags byte ReadProduct wrote, keeping scope, architecture and
  // compression.
  m.config.SetFlags(static_cast<uint8_t>(m.config.Record()[kConfigFlagsOffset] | kConfigFlagTree));
  const std::string problem = m.config.SetFileNames(ListNames(m), true);
  if (!problem.empty()) reader.Fail(lines.table, problem);
}

// Whether a manifest lays its product out as a tree.
bool IsTreeManifest(const toml::table& root) {
  // Any [[tree]] or [[shortcut]] makes a tree product, and so does any [[file]] with a dest key,
  // even an empty one.
  if (root.contains("tree") || root.contains("shortcut")) return true;
  const toml::array* files = root["file"].as_array();
  return files && std::any_of(files->begin(), files->end(), [](const toml::node& node) {
           return node.is_table() && node.as_table()->contains("dest");
         });
}

// The [[file]] tables, list positions 1, 2, ..., and the name list they make with
// the uninstaller.
void ReadFiles(const Reader& reader, const toml::table& root, const fs::path& base, Manifest& m) {
  const toml::array* files = root["file"].as_array();
  // A classic product needs at least one file; an empty array fails like a missing one.
  if (!files || files->empty()) reader.Fail(0, "the manifest needs at least one [[file]] (the product's program)");
  // Windows ignores case (beyond ASCII too) and trailing dots and blanks: names that
  // differ only so would be written one over the other. Compared before each name's
  // own check, so that both names of such a pair are shown.
  std::map<std::string, std::string> seen = {{WindowsNameKey(m.uninstaller), m.uninstaller}};
  for (const toml::node& node : *files) {
    const toml::table* table = node.as_table();
    const toml::node* nameNode = table ? table->get("name") : nullptr;
    // Names that are not strings are skipped here; ReadFileTable reports them below.
    if (nameNode && nameNode->is_string()) {
      const std::string name = nameNode->value<std::string>().value_or("");
      const auto [at, added] = seen.emplace(WindowsNameKey(name), name);
      // The same spelling twice and two spellings Windows treats as one get different messages.
      if (!added && at->second == name) {
        reader.Fail(Reader::LineOf(&node), "file name \"" + name + "\" appears twice");
      } else if (!added) {
        reader.Fail(Reader::LineOf(&node), "file names \"" + at->second + "\" and \"" + name +
                                               "\" name the same file on Windows, which ignores case and "
                                               "trailing dots and blanks");
      }
    }
    m.files.push_back(ReadFileTable(reader, node, base));
  }
  // The uninstaller takes list position 0, so it counts as one more file.
  const size_t fileCount = m.files.size() + 1;
  if (fileCount > kMaxFileCount) {
    // Points at the first file over the limit: files[kMaxFileCount - 1] is the one that, with the
    // uninstaller, makes kMaxFileCount + 1.
    reader.Fail(Reader::LineOf(&(*files)[kMaxFileCount - 1]), "too many files: " + std::to_string(fileCount) +
                                                                    " with the uninstaller; at most " +
                                                                    std::to_string(kMaxFileCount) + " fit");
  }
  const std::vector<std::string> names = ListNames(m);
  // A file "Samples" in the install folder would stand where the samples' folder goes.
  for (size_t i = 1; names.size() > kSamplesPosition && i < kSamplesPosition; ++i) {
    if (WindowsNameKey(names[i]) == "SAMPLES") {
      reader.Fail(m.files[i - 1].line, "file name \"" + names[i] + "\" is the name of the folder that list "
                                       "positions " + std::to_string(kSamplesPosition) + " and on go into");
    }
  }
  std::string problem = m.config.SetFileNames(names);
  if (!problem.empty()) reader.Fail(Reader::LineOf(files), problem);
  // The finish text would point at a Samples folder that no file goes into.
  if (!m.samplesLabel.empty() && names.size() <= kSamplesPosition) {
    m.warnings.push_back(reader.Where(m.samplesLabelLine) + "product.samples_label \"" + m.samplesLabel +
                         "\" is set, but no [[file]] is a sample (list position " + std::to_string(kSamplesPosition) +
                         " and on): the finish text would name an empty Samples folder; remove the key or add samples");
  }
}

// Paths and names the setup program builds from the record must fit its buffers with
// the longest Program Files it meets as usual ("C:\Program Files (x86)"): the checks run the setup
// program's own path and name rules, so that they cannot drift apart from it. It
// refuses longer ones at run time rather than cut them.
void CheckInstalledNames(const Reader& reader, const Manifest& m, const ProductLines& lines) {
  // Reads the record's bytes as the ConfigRecord struct so that the setup program's own formatting
  // functions run on it.
  const ConfigRecord& record = *reinterpret_cast<const ConfigRecord*>(m.config.Record());
  char installDir[kPathSize];
  // The result must also start with the Program Files text given, so a folder formatted without it
  // counts as failing.
  if (!FormatInstallDir(record, kLongestProgramFiles, installDir, sizeof installDir) ||
      std::strncmp(installDir, kLongestProgramFiles, std::strlen(kLongestProgramFiles)) != 0) {
    reader.Fail(lines.table, "the install folder \"" + std::string(kLongestProgramFiles) + "\\" + m.groupFolder +
                                 "\" would not fit " + std::to_string(kPathSize - 1) + " characters");
  }
  const std::vector<std::string> names = ListNames(m);
  // A tree product's paths are checked as its items are laid out.
  for (uint32_t i = 0; i < (m.tree ? 1u : names.size()); ++i) {
    char path[kPathSize];
    if (InstalledFilePath(record, installDir, i, path, sizeof path)) continue;
    char folder[kPathSize];
    // The length shown is the folder plus one separator plus the name; the folder counts 0 when
    // even it does not fit.
    const size_t length = (FormatInstallFolder(installDir, i, folder, sizeof folder) ? std::strlen(folder) : 0) +
                          1 + names[i].size();
    // Position 0 is the uninstaller, reported at its key; the others at their [[file]] tables.
    reader.Fail(i == 0 ? lines.uninstaller : m.files[i - 1].line,
                "the installed path of \"" + names[i] + "\" would be " + std::to_string(length) +
                    " characters; at most " + std::to_string(kPathSize - 1) + " fit");
  }
  char uninstallString[kUninstallTextSize];
  if (!FormatUninstallString(record, installDir, uninstallString, sizeof uninstallString)) {
    reader.Fail(lines.uninstaller, "the uninstaller's path, quoted, would not fit the " +
                                       std::to_string(kUninstallTextSize - 1) + " characters of UninstallString");
  }

  // The product name names the links and the Uninstall key; the setup program makes
  // neither under a name that is not a plain file name.
  if (!IsBareFileName(m.productName)) {
    std::string problem = WindowsNameProblem(m.productName);
    if (problem.empty()) problem = "is no plain file name";
    reader.Fail(lines.name, "product.name \"" + m.productName + "\" cannot name a shortcut: it " + problem);
  }
  // Link names: a name format applied to the product name, within kLinkNameSize.
  constexpr size_t kLongestLinkName = kRecordLinkNameLimit;
  // The two bytes of "%s" that the product name replaces.
  const size_t slot = std::strlen("%s");
  // The link's name, as the key and the name that made it: the limit is met by
  // shortening either.
  auto linkTooLong = [&](int line, const std::string& keys, const std::string& link) {
    reader.Fail(line, keys + " give the link name \"" + link + "\", " + std::to_string(link.size()) +
                          " bytes; at most " + std::to_string(kLongestLinkName) + " fit");
  };
  // The filled-in length is the format's length minus 2 plus the name's: "Uninstall %s" with "App"
  // gives 13 bytes.
  if (m.uninstallLink.size() - slot + m.productName.size() > kLongestLinkName) {
    const size_t at = m.uninstallLink.find("%s");
    linkTooLong(lines.uninstallLink,
                "product.uninstall_link \"" + m.uninstallLink + "\" and product.name \"" + m.productName + "\"",
                m.uninstallLink.substr(0, at) + m.productName + m.uninstallLink.substr(at + slot));
  }
  // A help file is any list name ending in ".hlp" in any case, and only then is the help link's
  // name checked.
  const bool hasHelpFile = std::any_of(names.begin(), names.end(),
                                       [](const std::string& name) { return EndsWithNoCase(name, ".hlp"); });
  char linkName[kRecordLinkNameLimit + 1];
  if (hasHelpFile && !FormatLinkName(m.productName.c_str(), EnglishText(kTextHelpLink), linkName, sizeof linkName)) {
    linkTooLong(lines.name, "product.name \"" + m.productName + "\" and the help file", m.productName + " Help");
  }
  // The length was checked above, so a failure here is reported as a name that is not a plain file
  // name.
  if (!FormatLinkName(m.productName.c_str(), m.uninstallLink.c_str(), linkName, sizeof linkName)) {
    reader.Fail(lines.uninstallLink, "the uninstaller's link name made from \"" + m.uninstallLink +
                                         "\" is not a plain file name");
  }
  // The links' names in each carried language, the publisher's own and the built-in.
  for (const auto& [language, format] : CarriedLinkFormats(m, hasHelpFile)) {
    char translated[kLinkNameSize];
    if (!FormatLinkName(m.productName.c_str(), format.c_str(), translated, sizeof translated)) {
      reader.Fail(lines.name, "the link name \"" + format + "\" of language " + language + " with product.name \"" +
                                  m.productName + "\" is no plain file name of at most " +
                                  std::to_string(kLinkNameSize - 1) + " bytes");
    }
  }
}

// Panels replacing the built-in artwork.
void ReadPanels(const Reader& reader, const toml::table& root, const fs::path& base, Manifest& m) {
  const toml::table* panels = root["panels"].as_table();
  // Without a [panels] table the built-in artwork stays.
  if (!panels) return;
  for (auto&& [key, node] : *panels) {
    std::string name(key.str());
    int line = Reader::LineOf(&node);
    bool known = false;
    // Only names in kPanelEntryNames are accepted; each value must be a path to a regular file,
    // resolved against the manifest's folder.
    for (const char* panel : kPanelEntryNames) known |= name == panel;
    if (!known) {
      reader.Fail(line, "unknown panel \"" + name + "\"" +
                            DidYouMean(name, std::vector<std::string>(std::begin(kPanelEntryNames), std::end(kPanelEntryNames))));
    }
    auto value = node.value<std::string>();
    if (!value || !node.is_string()) reader.Fail(line, "panels." + name + " must be a path");
    std::string source = (base / *value).lexically_normal().string();
    if (!IsReadableFile(source)) reader.Fail(line, "panel file \"" + *value + "\" is not a readable file");
    m.panels[name] = ManifestPanel{source, line};
  }
}

toml::table ParseManifestFile(const Reader& reader) {
  try {
    return toml::parse_file(reader.path());
  } catch (const toml::parse_error& error) {
    // toml++ also reports a file it cannot open as a parse error, so an unreadable manifest gets
    // its own message instead of a position.
    if (!IsReadableFile(reader.path())) throw ManifestError(reader.path() + ": cannot read the manifest");
    const toml::source_position at = error.source().begin;
    // Parse errors carry a line and a column, e.g. "app.toml:3:7: ...".
    throw ManifestError(reader.path() + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) + ": " +
                        PlainTomlError(std::string(error.description())));
  }
}

}  // namespace

// Every % must begin a %s: "Uninstall %s" passes, "%s%s" counts two and fails, "100% %s" fails on
// the first %.
bool HasExactlyOneStringSlot(const std::string& format) {
  int slots = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (i + 1 < format.size() && format[i + 1] == 's') {
      ++slots;
      ++i;
    } else {
      return false;
    }
  }
  return slots == 1;
}

// Position 0 is the uninstaller and positions 1 and on the [[file]] names in manifest order; a
// tree product with a program also lists that program's stored path last.
std::vector<std::string> ListNames(const Manifest& manifest) {
  std::vector<std::string> names = {manifest.uninstaller};
  for (const ManifestFile& file : manifest.files) names.push_back(file.name);
  if (manifest.tree && !manifest.program.empty()) names.push_back(StoredPath(manifest.program));
  return names;
}

Manifest LoadManifest(const std::string& path) {
  Reader reader(path);
  const toml::table root = ParseManifestFile(reader);
  // Unknown tables first: "[products]" is a slip, not a manifest without [product].
  for (auto&& [key, node] : root) {
    std::string k(key.str());
    static const std::vector<std::string> tables = {"product", "file", "panels", "tree", "shortcut", "texts"};
    if (std::find(tables.begin(), tables.end(), k) == tables.end()) {
      reader.Fail(Reader::LineOf(&node), "unknown table " + k + DidYouMean(k, tables));
    }
  }
  Manifest m;
  m.path = path;
  // Every relative path in the manifest is taken from the folder the manifest is in, made absolute
  // once here.
  const fs::path base = fs::absolute(path).parent_path();
  const ProductLines lines = ReadProduct(reader, root, m);
  // Languages come before the file checks because CheckInstalledNames fills in each carried
  // language's link names.
  ReadLanguages(reader, root, m);
  if (IsTreeManifest(root)) {
    ReadTreeProduct(reader, root, base, m, lines);
  } else {
    ReadFiles(reader, root, base, m);
  }
  CheckInstalledNames(reader, m, lines);
  // Pages come after the files, since they count m.files and look at m.tree, m.shortcuts and
  // m.startupArgs.
  ReadPages(reader, *root["product"].as_table(), base, m, lines);
  ReadIcon(reader, *root["product"].as_table(), base, m, lines);
  ReadPanels(reader, root, base, m);
  return m;
}
