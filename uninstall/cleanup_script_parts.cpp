// The host build's clean-up script parts: constants.
#include "uninstall/cleanup_script_parts.h"

const char* CleanupScriptText(CleanupScriptPart part) {
#define QUELL_CLEANUP_SCRIPT_PART(text) text,
  static const char* const kParts[] = {QUELL_CLEANUP_SCRIPT_PARTS(QUELL_CLEANUP_SCRIPT_PART)};
#undef QUELL_CLEANUP_SCRIPT_PART
  return kParts[part];
}
