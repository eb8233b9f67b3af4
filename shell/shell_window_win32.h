// What both programs show: one full-desktop popup window of a registered class,
// dressed with the panels over the background bands, with a one-shot stage timer
// and a panel timer, run by the main thread's message loop. Main thread only.
//
// Each program keeps a ShellWindow in its run object (the setup run, the uninstall
// run), and hands the run to its window (CreateWindowEx's lpParam, kept in
// GWLP_USERDATA: WindowRun) and to its dialogs (DialogBoxParam's lParam, kept in
// DWLP_USER: DialogRun). Its window procedure passes every message to
// RouteShellMessage first and keeps only what differs between the programs.
#pragma once
#include <windows.h>

#include "shell/palette_mode.h"
#include "shell/panels_win32.h"
#include "shell/shell_timers.h"

struct ShellWindow {
  HINSTANCE instance = nullptr;  // icons and dialog templates come from here
  HWND window = nullptr;         // the full-desktop window, from WM_CREATE on
  int palette_mode = 0;          // kPaletteMode once DetectPaletteMode found a palette display
  int stage = 0;                 // the stage the stage timer carries (SetShellStage)
  int next_panel = 0;            // the panel the panel timer loads next
  PanelState panels;
};

// Registers the window class (unless `previous` says an instance did already) with
// the procedure, the icon resource and the background brush, and creates the
// visible popup window over the whole desktop, with `run` as its creation
// parameter. nullptr when the window cannot be made.
HWND OpenShellWindow(ShellWindow& shell, HINSTANCE previous, const char* className, WNDPROC procedure, int icon,
                     HBRUSH background, const char* title, DWORD style, void* run);

// The main thread's only message loop: runs until the quit message (WM_DESTROY of
// the shell's window posts it), or until GetMessage fails. The stages keep the
// run's exit code, so the loop's own exit value means nothing.
void RunMessageLoop();

// What RouteShellMessage made of a message; answer is what the window procedure
// returns for it unless the route is kShellPassed.
enum ShellRoute : int {
  kShellAnswered = 0,      // handled whole
  kShellCreated = 1,       // WM_CREATE: the window is known and the panel timer armed
  kShellPanelsLoaded = 2,  // the panel timer found no panel left: time for the first stage
  kShellStageDue = 3,      // the stage timer fired: shell.stage is to be carried out
  kShellPassed = 4,        // not the shell's (or also the system's): DefWindowProc, unless the program takes it
};

// The messages both windows treat alike: creation, paint, background, the palette
// messages, both timers, and WM_DESTROY (which ends the message loop).
ShellRoute RouteShellMessage(ShellWindow& shell, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                             LRESULT& answer);

// Keeps `stage` and arms the stage timer to fire kStageDelayMs from now.
void SetShellStage(ShellWindow& shell, int stage);

// Sets palette_mode from the display behind the shell's window.
void DetectPaletteMode(ShellWindow& shell);

// The run a window was created with: stored at WM_NCCREATE, read back for every
// later message; null for the few messages that come before it.
void* WindowRun(HWND window, UINT message, LPARAM lParam);

// Runs dialog `id` modally over the shell's window with `run` as its parameter.
INT_PTR RunShellDialog(const ShellWindow& shell, int id, DLGPROC procedure, void* run);

// The run a dialog was opened with: stored at WM_INITDIALOG, read back for every
// later message; null for the messages that come before it. At WM_INITDIALOG a
// mirrored dialog's controls also get the right-to-left reading order.
void* DialogRun(HWND dialog, UINT message, LPARAM lParam);
