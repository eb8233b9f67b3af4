// The archive entries that hold the eight bitmap panels, in table order. Both shells
// load them by these names, the uninstaller's archive is built from them (after
// "MAIN"), and quellpack stores them; this is the one place the names live.
#pragma once

constexpr int kPanelEntryCount = 8;
constexpr const char* kPanelEntryNames[kPanelEntryCount] = {
    "BLUE", "DEZOVUVUR", "LOGO", "QUELLMARK", "TOPSHADOW", "ORANGE", "BLUEWHITE", "WHITEBLUE"};
