// Writing an installation's files on several processors at once.
//
// The install worker stays the one dispatching thread: it walks its list in order,
// records each file and hands it over (ExtractFile). Up to kMaxExtractThreads
// threads, one per processor, take the files in that order and write them, each with
// its own input handle on the program's file and its own decoder state. The
// dispatching thread then finishes each file in list order (the caller's finish: the
// log line, the sizes, a held file's Retry, a failure's report), so that everything
// the user and the log see happens on it, in the order of the list, as when it wrote
// every file itself.
//
// Threads and state: the dispatching thread owns the queue's order and calls every
// hook of the job (progress, pump, the abort question, Retry) while it waits; the
// writing threads only add the bytes they decoded to a shared count and stop their
// decoder when the installation is aborted. With one processor there are no writing
// threads: ExtractFile has the file written and finished right away, on the
// dispatching thread, before it returns.
//
// Both compression methods decode on the writing threads: the task's flags choose the
// method (XFER_LZMA), and each thread's decoder state holds both methods' models.
//
// Calling order: StartExtracting once the running product is closed; ExtractFile for
// each file, until a finish has failed; EndExtracting before anything reads
// what was written (the registration, a rollback).
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "archive/archive.h"
#include "install/install_job.h"
#include "install/parallel_extract.h"

// One file to write: a plain record, filled by the caller (ExtractFile copies it).
struct ExtractTask {
  // Where the file's data lies in the program's archive and how it is moved:
  // XFER_DECOMPRESS (with XFER_LZMA for the second method) for a compressed stream,
  // else a stored file's XOR key.
  int32_t data_offset, stored_size;
  uint32_t flags;
  // What the data comes to, as the list says. For a tree item (listed_size) data that
  // comes to another size is damaged; a classic entry's data says itself how long it is.
  int32_t extracted_size;
  bool listed_size;
  // Written by the dispatching thread (by finish), after every file handed over
  // before it (the uninstaller, an entry whose data lives in its record); every task
  // is when there are no writing threads.
  bool here;
  uint32_t position;  // the caller's: which list position this is
  // Once written by a writing thread: the result, and the system's error code for a
  // failure.
  DataResult outcome;
  DWORD error;
  char path[kPathSize];
};

// Writes task's file with archive (its input handle, transfer buffer and decoder):
// ExtractItemToFile's result for a tree item, ExtractEntryToFile's for a classic entry.
DataResult ExtractTaskHere(ArchiveState& archive, const ExtractTask& task);

// A task as it waits in the queue. done is written by the thread that wrote the file
// (with the task's outcome and error before it), read by the dispatching thread.
struct QueuedTask {
  std::atomic<int> done;
  ExtractTask task;
};

// A writing thread as the dispatching thread knows it: the thread and its own handle
// on the program's file, whose position no other thread moves.
struct ParallelExtract;
struct ExtractThread {
  ParallelExtract* extract;
  HANDLE thread;
  FileHandle input;
};

// One extraction: the caller makes it zero-filled (`ParallelExtract extract = {};`,
// about 5 KB: the install worker's stack) and keeps it from StartExtracting to
// EndExtracting; its fields are this module's.
struct ParallelExtract {
  InstallJob* job;
  void* context;
  bool (*finish)(void* context, ExtractTask& task);
  uint32_t thread_count;  // 0: every file is written by the dispatching thread
  // Tasks handed over, taken by a writing thread, finished: handed - finished <=
  // kExtractQueueSize, and task n waits in queue[n % kExtractQueueSize]. handed and
  // finished are the dispatching thread's; taken is counted up by the writing threads.
  uint32_t handed, finished;
  std::atomic<uint32_t> taken;
  bool stopped;              // a finish stopped the extraction (the dispatching thread's)
  std::atomic<int> ending;   // every task is finished: the threads are to end
  std::atomic<uint32_t> decoded;  // bytes the threads decoded, not yet reported to the job
  HANDLE waiting;                 // semaphore: one count per task handed over (and per thread at the end)
  HANDLE written;                 // semaphore, one count per file a thread finished
  ExtractThread threads[kMaxExtractThreads];
  QueuedTask queue[kExtractQueueSize];
};

// Starts the writing threads for job (one per processor of the process, none with
// one): each opens the program's file for itself and keeps its archive state and
// decoder on its own stack. finish(context, task) is called on the dispatching thread
// for each file in the order the files were handed over: once a writing thread has
// written it, or, for a task marked here, to write it itself. It may write the file
// again (a held file's Retry). False stops the extraction: no file is handed over any
// more, and the files already handed over are written but not finished.
void StartExtracting(ParallelExtract& extract, InstallJob& job, void* context,
                     bool (*finish)(void* context, ExtractTask& task));

// Hands over one file (copied; the caller may reuse task), after finishing the oldest
// ones while the queue is full. Without writing threads, and for a task marked
// `here`, the file is written right here. The job's ShowPath names a file when it is
// written here, and when the dispatching thread waits for it: the oldest unfinished.
// Files stop being written once the job is aborted (outcome kAborted, no file made).
void ExtractFile(ParallelExtract& extract, const ExtractTask& task);

// Waits for every file handed over, finishing each in order (unless stopped), then
// ends the writing threads.
void EndExtracting(ParallelExtract& extract);
