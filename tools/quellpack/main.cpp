// quellpack: builds single-file setup programs and looks inside them.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>

#include "tools/quellpack/commands.h"

#ifndef QUELLPACK_VERSION
#define QUELLPACK_VERSION "0"
#endif
#ifndef QUELLPACK_DEFAULT_STUB
#define QUELLPACK_DEFAULT_STUB ""
#endif

int main(int argc, char** argv) {
  CLI::App app{"quellpack: build single-file setup programs for 32-bit Windows, and look inside them"};
  app.set_version_flag("--version", "quellpack " QUELLPACK_VERSION);
  app.require_subcommand(1);
  Output output;
  output.terminal = isatty(STDERR_FILENO) != 0;
  app.add_flag("-q,--quiet", output.quiet, "print nothing but errors");

  std::string manifest, outPath = "setup.exe", stubPath = QUELLPACK_DEFAULT_STUB;
  CLI::App* build = app.add_subcommand("build", "make a setup program from a manifest");
  build->add_option("MANIFEST", manifest, "the product's manifest (TOML)")->required();
  build->add_option("-o,--output", outPath, "the setup program to write")->capture_default_str();
  build->add_option("--stub", stubPath, "the setup program image to patch (setup.exe of the Windows build)")
      ->capture_default_str();
  build->add_flag("-q,--quiet", output.quiet, "print nothing but errors");
  SigningOptions signing;
  CLI::Option* sign =
      build->add_flag("--sign", signing.sign, "sign the setup program (Authenticode, with osslsigncode)");
  CLI::Option* key = build->add_option("--key", signing.key, "the private key for --sign (PEM or DER, not encrypted)");
  CLI::Option* cert = build->add_option("--cert", signing.cert, "the certificate (or chain) for --sign (PEM or DER)");
  sign->needs(key)->needs(cert);
  key->needs(sign);
  cert->needs(sign);

  std::string file, directory;
  std::vector<std::string> names;
  CLI::App* list = app.add_subcommand("list", "the archive directory, one entry a line");
  list->add_option("FILE", file, "a setup program or uninstaller")->required();

  CLI::App* extract = app.add_subcommand("extract", "write entries as files named by entry name");
  extract->add_option("FILE", file, "a setup program or uninstaller")->required();
  extract->add_option("-C,--directory", directory, "the folder to write into")->required();
  extract->add_option("NAME", names, "entries to extract (all when none are named)");

  CLI::App* verify = app.add_subcommand("verify", "decode every entry and report damage");
  verify->add_option("FILE", file, "a setup program or uninstaller")->required();
  verify->add_flag("-q,--quiet", output.quiet, "print nothing but errors");

  CLI::App* info = app.add_subcommand("info", "the configuration record of a setup program");
  info->add_option("FILE", file, "a setup program or uninstaller")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "quellpack: " << e.what() << "\n" << "Run with --help for more information.\n";
    return 2;
  }

  try {
    if (*build) return CommandBuild(manifest, outPath, stubPath, output, signing);
    if (*list) return CommandList(file);
    if (*extract) return CommandExtract(file, directory, names);
    if (*verify) return CommandVerify(file, output);
    if (*info) return CommandInfo(file);
  } catch (const std::exception& e) {
    std::cerr << "quellpack: " << e.what() << "\n";
    return 1;
  }
  return 2;
}
