#include "setup_ui/shell_state_win32.h"

namespace {
ShellState ProcessShell;
}

ShellState& Shell() { return ProcessShell; }
