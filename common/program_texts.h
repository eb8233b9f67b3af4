// The program's sentences: what its dialogs and message boxes say at length. One
// list, read two ways. The resource script lays the texts out, in list order, as one
// resource of NUL-terminated texts (resources/program_texts.rc), so the setup program
// carries them beside the dialogs they complete instead of among its code's
// constants, and a translated list replaces them without touching the code. The host
// build keeps them as constants, so its tests read the very texts the program shows.
//
// This header is read by the resource compiler too: macros only outside the
// RC_INVOKED part.
#pragma once

#define QUELL_PROGRAM_TEXTS_RESOURCE 1

// X(name, text) for each text; ProgramText(kText<name>) is the text. New texts go at
// the end, and into every language of resources/languages (a host test checks them).
#define QUELL_PROGRAM_TEXTS(X)                                                                                      \
  X(Welcome,                                                                                                        \
    "Welcome to the %s setup program.\n\nThis setup will install %s V%s on your computer.\n\n"                       \
    "When you are ready to start installing the program, click Finish.")                                            \
  X(Finish,                                                                                                         \
    "Setup is complete and %s V%s is now installed on your computer!\n\n"                                            \
    "%s is accessible through the Start Menu, under %s.\n\n%sClick Finish.")                                        \
  X(SamplesPlace, "Some %s can be found in %s\\Samples\n\n")                                                        \
  X(AbortQuestion, "The setup is not finished! Do you really want to abort?")                                        \
  X(InstallFailure, "Setup could not write\n\n%s\n\n%s\nThe files installed so far will be removed.")               \
  X(LinksAndEntry, "the Start Menu links and the Uninstall entry")                                                  \
  X(ChosenDirRefusal,                                                                                               \
    "The install folder given with /D= cannot be used:\n\n%s\n\nGive a full path on a local "                        \
    "drive, outside the Windows folder.  Nothing has been installed.")                                              \
  X(Truncated,                                                                                                      \
    "This setup program is truncated.  It's most likely that the download wasn't fully completed.  "                \
    "Please get a new copy.")                                                                                       \
  X(ConfigDamaged, "This program's configuration is damaged.  Please get a new copy.")                              \
  X(CharacterSet,                                                                                                   \
    "This program's names cannot be written in this system's character set, so nothing has "                        \
    "been changed.  Windows 10 (1903) or later takes them as they are.")                                            \
  X(Needs64Bit, "This product needs 64-bit Windows.")                                                               \
  X(ConfirmUninstall,                                                                                               \
    "Welcome to the %s uninstall program.\n\nThis program will remove all of the files, "                            \
    "components and shortcuts that were installed on your computer by the %s setup program."                        \
    "\n\nIf you do not want to remove the software, then click on Cancel.")                                         \
  X(UninstallDone,                                                                                                  \
    "The uninstall program has successfully removed the %s %s software from your computer."                          \
    "\n\nIf you would like to use this software again, you will need to run the setup "                              \
    "program and re-install it.\n\n%sPress the OK button.")                                                          \
  X(KeptFile, "%d file of your own was kept in %s.\n\n")                                                            \
  X(KeptFiles, "%d files of your own were kept in %s.\n\n")                                                           \
  X(UninstallIncomplete,                                                                                            \
    "%s %s was not removed completely. These files are still there:\n\n%s%s\nClose the "                             \
    "program that uses them, then run the uninstall program again.")                                            \
  X(StillRunning, "%s is still running.\n\nClose it, then click Retry.  Cancel changes nothing.")                    \
  X(FileHeld, "Another program is using\n\n%s\n\nClose that program, then click Retry.")                           \
  X(AlreadyRunning,                                                                                                 \
    "Another setup or uninstall program of %s is running.\n\nWait until it has finished, then try again.")       \
  X(WelcomeUpdate,                                                                                                  \
    "Welcome to the %s setup program.\n\nThis setup will update %s V%s to V%s on your computer.\n\n"                 \
    "When you are ready to start installing the program, click Finish.")                                            \
  X(DowngradeRefused,                                                                                               \
    "%s V%s is installed, which is newer than V%s in this setup program.  Nothing has been changed."                \
    "\n\nTo install the older version all the same, start this setup program with /DOWNGRADE.")                       \
  X(InstallCaption, "Install")                                                                                      \
  X(FinishedCaption, "Finished")                                                                                    \
  X(InstallingCaption, "Installing")                                                                                \
  X(ConfirmCaption, "Confirm")                                                                                      \
  X(UninstallCaption, "Uninstall")                                                                                  \
  X(FinishButton, "Finish")                                                                                         \
  X(CancelButton, "Cancel")                                                                                         \
  X(UninstallButton, "Uninstall")                                                                                   \
  X(OkButton, "OK")                                                                                                 \
  X(RunProduct, "Run %s")                                                                                           \
  X(RemovingFiles, "Removing installed files:")                                                                     \
  X(LinkRefused, "It is a link or junction, and Setup writes nothing through one.\r\n")                            \
  X(MoreLeftovers, "and %d more\n")                                                                                  \
  X(HelpLink, "%s Help")                                                                                            \
  /* The manifest's own sentences in the chosen language; empty: the record's. */                                  \
  X(ProgressFormat, "")                                                                                             \
  X(SamplesLabel, "")                                                                                               \
  X(UninstallLinkFormat, "")                                                                                       \
  /* The pages' texts; kTextPageNext to kTextBrowseTitle in the order of the pages' items. */                     \
  X(WelcomeToPages,                                                                                                 \
    "Welcome to the %s setup program.\n\nThis setup will install %s V%s on your computer.\n\n"                       \
    "When you are ready to go on, click Next.")                                                                      \
  X(PageNext, "&Next >")                                                                                            \
  X(PageInstall, "&Install")                                                                                        \
  X(PageCancel, "Cancel")                                                                                           \
  X(LicenseTitle, "Licence Agreement")                                                                              \
  X(LicenseIntro, "Please read the &licence agreement. To install the program you must accept it.")                  \
  X(LicenseAccept, "I &accept the licence agreement")                                                               \
  X(FolderTitle, "Install Folder")                                                                                  \
  X(FolderIntro, "Setup will install the program into this &folder. To install it elsewhere, type a folder or "      \
                 "click Browse.")                                                                                   \
  X(FolderBrowse, "B&rowse...")                                                                                     \
  X(DesktopLinkBox, "Create a &desktop shortcut")                                                                   \
  X(StartupLinkBox, "Start the program when &Windows starts")                                                       \
  X(FolderSpace, "Space needed: %d MB\nSpace free on the drive: %d MB")                                           \
  X(FolderRefused, "This folder cannot be used.  Give a full path on a local drive, outside the Windows folder.")  \
  X(BrowseTitle, "Choose the folder to install into:")                                                             \
  X(WelcomeUpdateToPages,                                                                                           \
    "Welcome to the %s setup program.\n\nThis setup will update %s V%s to V%s on your computer.\n\n"                 \
    "When you are ready to go on, click Next.")                                                                      \
  X(FolderNotYours, "This program is installed for you alone: choose a folder within your own user folder.")

#ifndef RC_INVOKED
#include <cstdint>

enum ProgramTextId : uint8_t {
#define QUELL_PROGRAM_TEXT_ID(name, text) kText##name,
  QUELL_PROGRAM_TEXTS(QUELL_PROGRAM_TEXT_ID)
#undef QUELL_PROGRAM_TEXT_ID
  kProgramTextCount
};

struct LanguageTexts;

// The text in the program's language: the chosen language's (SetProgramLanguage) when
// it has one, else the English.
const char* ProgramText(ProgramTextId id);

// The built-in English text; "" when the program's resources lack it (resources edited
// by hand, or cut short), never a read past them.
const char* EnglishText(ProgramTextId id);

// Makes texts the program's language for every later call (the start-up does this
// once, before any thread or window). The texts must stay in place for the run.
void SetProgramLanguage(const LanguageTexts& texts);

// One of the manifest's own sentences (kTextProgressFormat, kTextSamplesLabel,
// kTextUninstallLinkFormat): the chosen language's when it has one, else the
// record's text.
const char* ManifestSentence(ProgramTextId id, const char* recordText);

// The user interface language (a Windows language id) the program chose its language
// for, recorded with the installation: its uninstaller chooses the same, and so names
// the links it removes as they were made (0 until the start-up sets it).
void SetLanguageChosenFor(uint16_t userLanguage);
uint16_t LanguageChosenFor();
#endif
