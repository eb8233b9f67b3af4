// Keeping an installed copy's files aside while a new version replaces them, and
// putting them back or letting them go (install/upgrade.h describes the folder). The
// setup program keeps each file aside just before it writes over it; its rollback,
// and every later run of a setup program or the uninstaller that finds the folder
// still there (after a kill or a power loss), put them back.
#pragma once

// Renames the file at path (below installDir) into the keep-aside folder, making the
// folders it needs there; with mark, a path where there is no file gets an empty
// folder of its name there instead, so that what is written there later goes again
// when the files are put back. True when it is done, or when there is no file at path
// and no mark is wanted; false, with the system's error, when it cannot be (the file
// held by another program, a folder at path, ...).
bool KeepAside(const char* installDir, const char* path, bool mark = false);

// Settles the keep-aside folders of installDir: puts every file of an unfinished
// installation's folder back in its place (over whatever is there), and deletes the
// folder a finished one left. True when neither folder is left.
bool SettleKeptFiles(const char* installDir);

// The new version is complete: the kept files are let go (the folder is renamed, so
// that from now on nothing is put back, then deleted).
void LetKeptFilesGo(const char* installDir);
