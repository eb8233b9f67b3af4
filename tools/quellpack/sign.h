// quellpack build --sign: Authenticode signing of the finished setup program with
// osslsigncode. Signing appends a certificate table and rewrites two header fields;
// the setup program finds its archive before the table and its whole-file checksum
// ignores the two fields (archive/program_signature.h), so it installs the same
// signed or not. The signature carries a signing time: signed output is not
// byte-for-byte reproducible.
#pragma once
#include <string>

struct SigningOptions {
  bool sign = false;
  std::string key;   // private key, PEM or DER, not encrypted
  std::string cert;  // certificate (or chain), PEM or DER
};

// Signs the setup program at unsignedPath into outPath, with description (the
// product name) as the program name that signature dialogs show. The signed file is
// read back as the setup program will read it (directory and checksum) before it
// takes outPath's place. Throws std::runtime_error with one clear line when
// osslsigncode is missing or fails, or the result does not read back; outPath is
// then left as it was.
void SignSetupProgram(const std::string& unsignedPath, const std::string& outPath, const SigningOptions& options,
                      const std::string& description);
