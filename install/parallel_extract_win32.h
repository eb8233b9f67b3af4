// Writing an installation's files on several processors at once.
//
// The install worker stays the one dispatching thread: it walks its list in order,
// records and shows each file, and hands the file over (ExtractFile). Up to
// kMaxExtractThreads threads, one per processor, take the files in that order and
// write them, each with its own input handle on the program's file, its own decoder
// state and its own write buffer. The dispatching thread then finishes each file in
// list order (ExtractTask::finish: the log line, the sizes, a held file's Retry, a
// failure's report), so that everything the user and the log see happens on it, in
// the order of the list, as when it wrote every file itself.
//
// Threads and state: the dispatching thread owns the queue's order and calls every
// hook of the job (progress, pump, the abort question, Retry) while it waits; the
// writing threads only add the bytes they decoded to a shared count and stop their
// decoder when the installation is aborted or stopped. With one processor there are
// no writing threads: ExtractFile writes the file right away on the dispatching
// thread and finishes it before it returns.
//
// Calling order: StartExtracting once the running product is closed; ExtractFile for
// each file, while ExtractingStopped is false; EndExtracting before anything reads
// what was written (the registration, a rollback). One extraction at a time.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "archive/archive.h"
#include "install/install_job.h"
#include "install/parallel_extract.h"

// One file to write.
struct ExtractTask {
  // Where the file's data lies in the program's archive and how it is moved:
  // XFER_DECOMPRESS for a compressed stream, else a stored file's XOR key.
  int32_t data_offset = 0, stored_size = 0;
  uint32_t flags = 0;
  // What the data comes to, as the list says; when size_checked, data that comes to
  // another size is damaged (a classic entry's data says itself how long it is).
  int32_t extracted_size = 0;
  bool size_checked = true;
  uint32_t position = 0;  // the caller's: which list position or item this is
  // The dispatching thread writes the file itself with make_here instead (the
  // uninstaller, an entry whose data lives in its record).
  bool here = false;
  char path[kPathSize];
  // Called on the dispatching thread once the file is written (outcome and the
  // system's error code for a failure), in the order the files were handed over; it
  // may write the file again (a held file's Retry). False stops the extraction: no
  // file is handed over any more, and the files already handed over are stopped
  // and not finished.
  bool (*finish)(void* context, ExtractTask& task) = nullptr;
  DataResult outcome = DataResult::kDone;
  DWORD error = ERROR_SUCCESS;
};

// Writes task's file with archive (its input handle, transfer buffer and decoder):
// the data decoded or copied into a new file at task.path, through block (of
// kExtractBlockSize bytes, may be null) and one write when it fits there. The result
// is ExtractItemToFile's for the same data.
DataResult ExtractTaskHere(ArchiveState& archive, const ExtractTask& task, uint8_t* block);

struct ParallelExtract;

// Starts the writing threads for job (one per processor of the process, none with
// one): each opens the program's file for itself. context is what every task's
// finish and make_here get. make_here writes a task marked `here` on the dispatching
// thread. Returns the extraction's state (static: one extraction at a time).
ParallelExtract& StartExtracting(InstallJob& job, void* context,
                                 DataResult (*make_here)(void* context, const ExtractTask& task));

// Hands over one file (copied; the caller may reuse task), after finishing the oldest
// ones while the queue is full. Without writing threads, and for a task marked
// `here`, the file is written right here. Files stop being written once the job is
// aborted (outcome kAborted, and no file made).
void ExtractFile(ParallelExtract& extract, const ExtractTask& task);

// True once a finish has stopped the extraction.
bool ExtractingStopped(const ParallelExtract& extract);

// Waits for every file handed over, finishing each in order (unless stopped), then
// ends the writing threads. Returns !ExtractingStopped.
bool EndExtracting(ParallelExtract& extract);
