// Starting the clean-up script (uninstall/cleanup_script.h) as the uninstaller's
// last act.
#pragma once

// Writes "\DelUS.bat" into the root of the current drive and starts it hidden, at
// idle priority, suspended until this process has raised its own priority, so that
// this process ends before the script gets the processor. Nothing is started when
// the script cannot be written whole; a script that cannot be started stays in the
// root folder. Does not wait for the script.
void RunCleanupScript();
