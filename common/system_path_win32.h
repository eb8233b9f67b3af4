// Paths as the system resolves them. A path's text may name another place than it
// seems to: Windows drops trailing dots and blanks from each part, folds "." and "..",
// expands short names and follows links and junctions. Checks made on the text alone
// are checks of a different path; these calls give the path the system will use.
#pragma once
#include <cstdint>

// Resolves path as the system does before it uses it: "/", trailing dots and blanks,
// "." and ".." (GetFullPathNameW), then the deepest part that exists to its final
// path (links and junctions followed, long names, letters as stored), with the parts
// that do not exist yet appended as they are. With keepLast the last part is not
// followed when it is a link: it stays a link for the caller to refuse. out gets
// the result in the ANSI code page (size bytes); false when the path cannot be
// resolved, lies on no drive letter, or the result does not fit or has no exact
// counterpart in that code page.
bool ResolvePathAsSystem(const char* path, bool keepLast, char* out, uint32_t size);

// Whether the existing file or folder at path is a link or junction: it carries
// FILE_ATTRIBUTE_REPARSE_POINT, or its final path is not its folder's final path and
// its own name. (Wine 8 shows a Unix symbolic link to a folder with the attribute, one
// to a file without it; the final path names the target of both.) False when there
// is nothing at path, or when it cannot be opened to be named (no write reaches it
// then either).
bool IsLinkOrJunction(const char* path);

// Whether a byte starts a two-byte character in the ANSI code page (a LeadBytePredicate
// for FolderOfPath).
bool AnsiLeadByte(unsigned char byte);

// The system's side of ConvertConfigTexts: the UTF-8 text `in` in the ANSI code page,
// into out (size bytes), refusing any character that code page would only approximate.
bool ToAnsiCodePage(const char* in, char* out, uint32_t size);

// A UTF-8 text from the program's own data (a path of its lists, a link's name) as the
// ANSI calls take it: as it is where the program runs with the UTF-8 code page, else
// through ToAnsiCodePage. False when it does not convert exactly or does not fit.
bool TextForSystem(const char* in, char* out, uint32_t size);
