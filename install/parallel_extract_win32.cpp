#include "install/parallel_extract_win32.h"

#include <new>

#include "stream/stream_state.h"

namespace {

// A task as it waits in the queue. done is written by the thread that wrote the file
// (with outcome and error before it), read by the dispatching thread.
struct QueuedTask {
  ExtractTask task;
  std::atomic<int> done{0};
};

// One writing thread and everything it writes with: its own input archive (a handle of
// its own on the program's file, whose position no other thread moves), its decoder
// and its buffer. Owned by that thread while the extraction runs.
struct ExtractThread {
  ParallelExtract* extract = nullptr;
  HANDLE thread = nullptr;
  ArchiveState archive;
  StreamState decoder;
  alignas(64) uint8_t block[kExtractBlockSize];
};

}  // namespace

struct ParallelExtract {
  InstallJob* job = nullptr;
  void* context = nullptr;
  DataResult (*make_here)(void* context, const ExtractTask& task) = nullptr;
  uint32_t thread_count = 0;  // 0: every file is written by the dispatching thread
  // Tasks handed over, taken by a writing thread, finished: handed - finished <=
  // kExtractQueueSize, and task n waits in queue[n % kExtractQueueSize]. handed and
  // finished are the dispatching thread's; taken is counted up by the writing threads.
  uint32_t handed = 0, finished = 0;
  std::atomic<uint32_t> taken{0};
  // Set by the dispatching thread: a finish stopped the extraction, or every task is
  // handed over and the threads are to end once the queue is empty.
  std::atomic<int> stopped{0}, ending{0};
  std::atomic<uint32_t> decoded{0};  // bytes the threads decoded, not yet reported to the job
  HANDLE waiting = nullptr;          // semaphore: one count per task handed over (and per thread at the end)
  HANDLE written = nullptr;          // auto-reset event: a thread finished a file
  QueuedTask queue[kExtractQueueSize];
  QueuedTask here;  // the task the dispatching thread writes itself
  ExtractThread threads[kMaxExtractThreads];
};

namespace {

// The one extraction, built on each start in zero-filled storage (an object with
// non-zero initial values would be stored whole in the program's file).
alignas(ParallelExtract) uint8_t ExtractStorage[sizeof(ParallelExtract)];

// A writing thread's decoder reports here instead of to the job: the bytes are added
// up for the dispatching thread, and an aborted or stopped installation stops it.
int CountDecodedBytes(StreamState& state, uint32_t bytesWritten) {
  ParallelExtract& extract = *static_cast<ParallelExtract*>(state.hook_context);
  extract.decoded += bytesWritten;
  if (extract.job->InstallAborted != 0 || extract.stopped != 0) AbortStream(state);
  return 0;
}

// The job's own hooks, called on the dispatching thread while it waits, with the bytes
// the threads decoded since the last call; the job's decoder stands for the threads'.
void ReportProgress(ParallelExtract& extract) {
  const InstallProgress& progress = extract.job->progress;
  StreamState& decoder = *extract.job->archive->stream;
  const uint32_t bytes = extract.decoded.exchange(0);
  if (progress.ProgressHook != nullptr) (void)progress.ProgressHook(decoder, bytes);
  if (progress.PumpHook != nullptr) progress.PumpHook(decoder);
}

void WriteQueued(ParallelExtract& extract, ExtractThread* thread, QueuedTask& queued) {
  ExtractTask& task = queued.task;
  if (extract.job->InstallAborted != 0 || extract.stopped != 0) {
    task.outcome = DataResult::kAborted;  // not begun: no file is made
  } else if (task.here) {
    SetLastError(ERROR_SUCCESS);
    task.outcome = extract.make_here(extract.context, task);
    task.error = GetLastError();
  } else {
    SetLastError(ERROR_SUCCESS);
    task.outcome = ExtractTaskHere(thread != nullptr ? thread->archive : *extract.job->archive, task,
                                   thread != nullptr ? thread->block : nullptr);
    task.error = GetLastError();
  }
  queued.done = 1;
}

DWORD WINAPI WritingThread(LPVOID parameter) {
  ExtractThread& self = *static_cast<ExtractThread*>(parameter);
  ParallelExtract& extract = *self.extract;
  for (;;) {
    WaitForSingleObject(extract.waiting, INFINITE);
    const uint32_t n = extract.taken++;
    // One count per task, and one per thread at the end: a count past the last task ends the thread.
    if (extract.ending != 0 && n >= extract.handed) break;
    WriteQueued(extract, &self, extract.queue[n % kExtractQueueSize]);
    SetEvent(extract.written);
  }
  return 0;
}

// Finishes the oldest task, waiting for it (and calling the job's hooks meanwhile).
void FinishOldest(ParallelExtract& extract) {
  QueuedTask& queued = extract.queue[extract.finished % kExtractQueueSize];
  while (queued.done == 0) {
    (void)WaitForSingleObject(extract.written, 25);  // a file finished, or time to report
    ReportProgress(extract);
  }
  ++extract.finished;
  ExtractTask& task = queued.task;
  if (extract.stopped == 0 && task.finish != nullptr && !task.finish(extract.context, task)) extract.stopped = 1;
}

bool SameFile(FileHandle a, FileHandle b) { return FileSize(a) == FileSize(b) && FileSize(a) > 0; }

}  // namespace

DataResult ExtractTaskHere(ArchiveState& archive, const ExtractTask& task, uint8_t* block) {
  const FileHandle output = CreateOutputFile(task.path);
  if (output == kInvalidFile) return DataResult::kWriteFailed;
  DataResult result = DataResult::kCutShort;
  int32_t count = 0;
  // The data decoded (or copied) into the buffer and written with one call when it
  // fits there; otherwise, or when the data does not come to its stated size there,
  // block by block into the file.
  const bool fits = block != nullptr && task.extracted_size >= 0 &&
                    task.extracted_size <= static_cast<int32_t>(kExtractBlockSize) &&
                    task.stored_size <= static_cast<int32_t>(kExtractBlockSize);
  if (task.data_offset < 0) {
    result = DataResult::kDamaged;
  } else if (fits && FileSeek(archive.input_handle, static_cast<uint32_t>(task.data_offset))) {
    count = task.stored_size;
    result = TransferEntryData(archive, archive.input_handle, MemorySink(block, kExtractBlockSize), count,
                               task.flags | XFER_TO_MEMORY);
    if (result == DataResult::kDone) {
      const uint32_t length = static_cast<uint32_t>(count);
      if (FileWrite(output, block, length) != length) result = DataResult::kWriteFailed;
    }
  }
  if (task.data_offset >= 0 && (!fits || result == DataResult::kNoRoom)) {
    count = task.stored_size;
    result = FileSeek(archive.input_handle, static_cast<uint32_t>(task.data_offset)) ? DataResult::kDone
                                                                                     : DataResult::kCutShort;
    if (result == DataResult::kDone) {
      result = TransferEntryData(archive, archive.input_handle, FileSink(output), count, task.flags);
    }
  }
  FileClose(output);
  // Data that comes to another size than the list gives is not the file.
  return result == DataResult::kDone && task.size_checked && count != task.extracted_size
             ? DataResult::kDamaged
             : result;
}

ParallelExtract& StartExtracting(InstallJob& job, void* context,
                                 DataResult (*make_here)(void* context, const ExtractTask& task)) {
  ParallelExtract& extract = *new (ExtractStorage) ParallelExtract;
  extract.job = &job;
  extract.context = context;
  extract.make_here = make_here;
  DWORD_PTR process = 0, system = 0;
  const uint32_t wanted = GetProcessAffinityMask(GetCurrentProcess(), &process, &system) ? ExtractThreadCount(process) : 0;
  char program[kPathSize];
  if (wanted == 0 || ModulePath(program, sizeof program) == 0) return extract;
  extract.waiting = CreateSemaphoreA(nullptr, 0, 0x7FFFFFFF, nullptr);
  extract.written = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (extract.waiting == nullptr || extract.written == nullptr) return extract;
  const int priority = GetThreadPriority(GetCurrentThread());
  for (uint32_t i = 0; i < wanted; ++i) {
    ExtractThread& thread = extract.threads[extract.thread_count];
    thread.extract = &extract;
    thread.archive.stream = &thread.decoder;
    thread.decoder.ProgressHook = CountDecodedBytes;
    thread.decoder.PumpHook = nullptr;
    thread.decoder.hook_context = &extract;
    // Its own handle: the position of the dispatching thread's is its own.
    thread.archive.input_handle = FileOpenRead(program);
    if (!SameFile(thread.archive.input_handle, job.archive->input_handle)) {
      FileClose(thread.archive.input_handle);
      break;
    }
    thread.thread = CreateThread(nullptr, 65536, WritingThread, &thread, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread.thread == nullptr) {
      FileClose(thread.archive.input_handle);
      break;
    }
    (void)SetThreadPriority(thread.thread, priority);  // as the dispatching thread: the interface stays first
    ++extract.thread_count;
  }
  return extract;
}

void ExtractFile(ParallelExtract& extract, const ExtractTask& task) {
  if (extract.stopped != 0) return;
  if (extract.thread_count == 0 || task.here) {
    // Written and finished right here, after every file handed over before it.
    while (extract.finished != extract.handed) FinishOldest(extract);
    if (extract.stopped != 0) return;
    ExtractTask& here = extract.here.task;
    here = task;
    WriteQueued(extract, nullptr, extract.here);
    if (here.finish != nullptr && !here.finish(extract.context, here)) extract.stopped = 1;
    return;
  }
  if (extract.handed - extract.finished == kExtractQueueSize) FinishOldest(extract);
  QueuedTask& queued = extract.queue[extract.handed % kExtractQueueSize];
  queued.task = task;
  queued.done = 0;
  ++extract.handed;
  (void)ReleaseSemaphore(extract.waiting, 1, nullptr);
}

bool ExtractingStopped(const ParallelExtract& extract) { return extract.stopped != 0; }

bool EndExtracting(ParallelExtract& extract) {
  while (extract.finished != extract.handed) FinishOldest(extract);
  if (extract.thread_count != 0) {
    ReportProgress(extract);
    extract.ending = 1;
    (void)ReleaseSemaphore(extract.waiting, static_cast<LONG>(extract.thread_count), nullptr);
  }
  for (uint32_t i = 0; i < extract.thread_count; ++i) {
    ExtractThread& thread = extract.threads[i];
    (void)WaitForSingleObject(thread.thread, INFINITE);
    CloseHandle(thread.thread);
    FileClose(thread.archive.input_handle);
  }
  if (extract.waiting != nullptr) CloseHandle(extract.waiting);
  if (extract.written != nullptr) CloseHandle(extract.written);
  const bool whole = extract.stopped == 0;
  extract.~ParallelExtract();
  return whole;
}
