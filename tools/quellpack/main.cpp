// quellpack: builds single-file setup programs and looks inside them.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <iostream>

#include "tools/quellpack/commands.h"
#include "tools/quellpack/hints.h"
#include "tools/quellpack/init.h"
#include "tools/quellpack/program_image.h"

#ifndef QUELLPACK_VERSION
// The version --version prints when the build defines none.
#define QUELLPACK_VERSION "0"
#endif

namespace {

// Where a page of the documentation is: installed beside the program
// (bin/../share/doc/quellpack), or in the sources it was built from.
std::string DocumentationPage(const std::string& page) {
  std::error_code error;
  // Linux's link to the running program; the error_code overload makes a failure fall back to the
  // sources' path instead of throwing.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    // From bin/quellpack up two folders, e.g. /usr/local/bin/quellpack gives
    // /usr/local/share/doc/quellpack/quellpack.md.
    const std::filesystem::path installed = program.parent_path().parent_path() / "share/doc/quellpack" / page;
    // lexically_normal removes the "..", "." and doubled separators; any failure to look at the
    // file falls through to the sources' path.
    if (std::filesystem::is_regular_file(installed, error)) return installed.lexically_normal().string();
  }
  // Not a path but a text for the help footer, naming where the page is in the sources.
  return "docs/" + page + " of the quellsetup sources";
}

}  // namespace

// Exit codes: 2 for a misspelt or missing command and a failed parse, 1 when a command throws,
// otherwise what the command returns.
int main(int argc, char** argv) {
  CLI::App app{"quellpack: build single-file setup programs for Windows, and look inside them"};
  app.set_version_flag("--version", "quellpack " QUELLPACK_VERSION);
  // Exactly one command per run; none or two is a parse error.
  app.require_subcommand(1);
  app.footer("Commands and their --json keys: " + DocumentationPage("quellpack.md") +
             "\nEvery key of the manifest: " + DocumentationPage("manifest.md") +
             "\nWhat a setup program does on Windows: " + DocumentationPage("setup-program.md") + "\n");
  Output output;
  // Whether stderr is a terminal is stored for the commands; columnHeader is set only when stdout
  // is a terminal, so piped output has no header row.
  output.terminal = isatty(STDERR_FILENO) != 0;
  output.columnHeader = isatty(STDOUT_FILENO) != 0;
  // The top-level -q and each command's own -q write the same flag, so "-q build" and "build -q"
  // do the same.
  app.add_flag("-q,--quiet", output.quiet, "print nothing but errors");

  std::string manifest, outPath = "setup.exe", stubPath;
  CLI::App* build = app.add_subcommand("build", "make a setup program from a manifest");
  build->add_option("MANIFEST", manifest, "the product's manifest (TOML)")->required();
  build->add_option("-o,--output", outPath, "the setup program to write")->capture_default_str();
  // The help text depends on whether this quellpack carries a program image.
  build->add_option("--stub", stubPath,
                    HasBuiltInProgramImage()
                        ? "the setup program image to patch instead of the built-in one (setup.exe of the Windows build)"
                        : "the setup program image to patch (setup.exe of the Windows build); required, since this "
                          "quellpack carries none");
  build->add_flag("-q,--quiet", output.quiet, "print nothing but errors");
  BuildOptions buildOptions;
  // Values outside 1 to 1024 are refused by CLI11 before the build starts; when the option is
  // absent, BuildOptions' own default stands.
  build->add_option("-j,--jobs", buildOptions.jobs, "entries compressed at once (default: one per processor)")
      ->check(CLI::Range(1u, 1024u));
  build->footer("The manifest's keys, their limits and what the setup program does with them: " +
                DocumentationPage("manifest.md") + "\n");
  SigningOptions signing;
  CLI::Option* sign =
      build->add_flag("--sign", signing.sign, "sign the setup program (Authenticode, with osslsigncode)");
  CLI::Option* key = build->add_option("--key", signing.key, "the private key for --sign (PEM or DER, not encrypted)");
  CLI::Option* cert = build->add_option("--cert", signing.cert, "the certificate (or chain) for --sign (PEM or DER)");
  // --sign needs both --key and --cert, and each of these needs --sign, so a key or certificate
  // given without --sign is a parse error.
  sign->needs(key)->needs(cert);
  key->needs(sign);
  cert->needs(sign);

  // file and directory are shared by the commands that take them; only one command runs at a time,
  // so they never hold two commands' values.
  std::string file, directory;
  std::vector<std::string> names;
  bool byEntryName = false;
  const char* jsonHelp = "print one JSON document instead (keys: docs/quellpack.md)";
  CLI::App* list = app.add_subcommand("list", "the archive directory, one entry a line; a tree product's folders and files after it");
  list->add_option("FILE", file, "a setup program or uninstaller")->required();
  list->add_flag("--json", output.json, jsonHelp);

  CLI::App* extract = app.add_subcommand(
      "extract", "write a setup program's files as it would install them, or entries by entry name");
  extract->add_option("FILE", file, "a setup program or uninstaller")->required();
  extract->add_option("-C,--directory", directory, "the folder to write into")->required();
  // Kept so that --entries can exclude the names: entries by name and every entry under its entry
  // name cannot be asked for at once.
  CLI::Option* nameOption = extract->add_option("NAME", names,
                      "entry names (File2, MAIN, LOGO), installed file names (readme.txt) or a tree product's "
                      "installed paths (bin/app.exe) to extract; "
                      "none: the installed layout of a setup program, every entry of any other archive");
  extract->add_flag("--entries", byEntryName, "write every entry under its entry name instead")->excludes(nameOption);

  CLI::App* verify = app.add_subcommand("verify", "decode every entry (and a tree product's every file) and report damage");
  verify->add_option("FILE", file, "a setup program or uninstaller")->required();
  verify->add_flag("-q,--quiet", output.quiet, "print nothing but errors");
  verify->add_flag("--json", output.json, jsonHelp);

  CLI::App* info = app.add_subcommand("info", "the configuration record of a setup program");
  info->add_option("FILE", file, "a setup program or uninstaller")->required();
  info->add_flag("--json", output.json, jsonHelp);

  WingetRequest winget;
  // Without -o the three files go into the current folder.
  std::string wingetDirectory = ".";
  CLI::App* wingetCommand = app.add_subcommand(
      "winget", "write the Windows Package Manager's manifests (version, installer, locale) for a setup program");
  wingetCommand->add_option("SETUP", file, "a setup program made by quellpack build")->required();
  wingetCommand->add_option("--id", winget.id, "the package identifier, as Publisher.Product")->required();
  wingetCommand->add_option("--url", winget.url, "the https:// address the setup program is downloaded from")
      ->required();
  wingetCommand->add_option("-o,--output", wingetDirectory, "the folder to write the three files into")
      ->capture_default_str();
  wingetCommand->add_option("--license", winget.license, "the licence's name (default: a line to fill in)");
  wingetCommand->add_option("--description", winget.description,
                            "what the product is, in one sentence (default: a line to fill in)");
  wingetCommand->add_flag("-q,--quiet", output.quiet, "print nothing but errors");

  std::string initFolder, initManifest = "quellpack.toml";
  bool initForce = false;
  CLI::App* init = app.add_subcommand("init", "write a commented starting manifest for a product folder");
  init->add_option("FOLDER", initFolder, "the folder that holds the product as it is to be installed")->required();
  init->add_option("-o,--output", initManifest, "the manifest to write")->capture_default_str();
  init->add_flag("--force", initForce, "replace an existing manifest");
  init->add_flag("-q,--quiet", output.quiet, "print nothing but errors");

  // A misspelt command: CLI11 would only say that a command is required.
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.empty() || word[0] == '-') continue;
    std::vector<std::string> commands;
    // An empty filter gives every command registered above.
    for (const CLI::App* command : app.get_subcommands({})) commands.push_back(command->get_name());
    if (std::find(commands.begin(), commands.end(), word) == commands.end()) {
      std::cerr << "quellpack: unknown command \"" << word << "\"" << DidYouMean(word, commands) << "\n"
                << "Run with --help for more information.\n";
      return 2;
    }
    // Only the first word is checked; later words belong to the command.
    break;
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    // Help and version requests go through app.exit, which prints them and returns their exit
    // code.
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Every other parse error gets the program's prefix and exits with 2.
    std::cerr << "quellpack: " << e.what() << "\n" << "Run with --help for more information.\n";
    return 2;
  }

  try {
    // A command is true when it appeared on the command line; exactly one of these matches.
    if (*build) return CommandBuild(manifest, outPath, stubPath, output, signing, buildOptions);
    if (*list) return CommandList(file, output);
    if (*extract) return CommandExtract(file, directory, names, byEntryName);
    if (*verify) return CommandVerify(file, output);
    if (*info) return CommandInfo(file, output);
    if (*init) return CommandInit(initFolder, initManifest, initForce, output.quiet);
    if (*wingetCommand) return CommandWinget(file, winget, wingetDirectory, output);
  } catch (const std::exception& e) {
    // Any command's failure prints its message and exits with 1.
    std::cerr << "quellpack: " << e.what() << "\n";
    return 1;
  }
  // Reached only when none of the commands ran.
  return 2;
}
