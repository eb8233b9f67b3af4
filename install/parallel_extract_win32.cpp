#include "install/parallel_extract_win32.h"

#include "stream/stream_state.h"

namespace {

// The process's own pseudo handle, as GetCurrentProcess gives it: a fixed value.
const HANDLE kThisProcess = reinterpret_cast<HANDLE>(-1);

// A writing thread's stack: its archive state and decoder (the second method's model
// makes that about 80 KB; the LZMA dictionary comes from the system), with ample room
// for the calls below them.
constexpr SIZE_T kWritingStackSize = 256 * 1024;
static_assert(sizeof(ArchiveState) + sizeof(StreamState) + 64 * 1024 <= kWritingStackSize,
              "a writing thread's stack holds its states and its calls");

// A writing thread's decoder reports here instead of to the job: the bytes are added
// up for the dispatching thread, and an aborted installation stops it.
int CountDecodedBytes(StreamState& state, uint32_t bytesWritten) {
  ParallelExtract& extract = *static_cast<ParallelExtract*>(state.hook_context);
  extract.decoded += bytesWritten;
  if (extract.job->InstallAborted != 0) AbortStream(state);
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

DWORD WINAPI WritingThread(LPVOID parameter) {
  ExtractThread& self = *static_cast<ExtractThread*>(parameter);
  ParallelExtract& extract = *self.extract;
  ArchiveState archive;
  StreamState decoder;
  archive.stream = &decoder;
  archive.input_handle = self.input;
  decoder.ProgressHook = CountDecodedBytes;
  decoder.PumpHook = nullptr;
  decoder.hook_context = &extract;
  for (;;) {
    WaitForSingleObject(extract.waiting, INFINITE);
    // One count per task, then one per thread once every task is finished.
    if (extract.ending != 0) return 0;
    QueuedTask& queued = extract.queue[extract.taken++ % kExtractQueueSize];
    ExtractTask& task = queued.task;
    SetLastError(ERROR_SUCCESS);
    // Once the installation is aborted, no file is made any more. (After a failure the
    // files handed over are still made: they are the rollback's like any other.)
    task.outcome = extract.job->InstallAborted != 0 ? DataResult::kAborted : ExtractTaskHere(archive, task);
    task.error = GetLastError();
    queued.done = 1;
    (void)ReleaseSemaphore(extract.written, 1, nullptr);
  }
}

// Finishes the oldest task handed over, waiting for it (and calling the job's hooks meanwhile).
// A task marked here is written by finish.
void FinishOldest(ParallelExtract& extract) {
  QueuedTask& queued = extract.queue[extract.finished++ % kExtractQueueSize];
  const InstallProgress& progress = extract.job->progress;
  // Each file is shown as the installation comes to it: the one it waits for stays.
  if (progress.ShowPath != nullptr) progress.ShowPath(progress.context, queued.task.path);
  while (queued.done == 0 && !queued.task.here) {
    (void)WaitForSingleObject(extract.written, 25);  // a file finished, or time to report
    ReportProgress(extract);
  }
  ExtractTask& task = queued.task;
  if (!extract.stopped && !extract.finish(extract.context, task)) extract.stopped = true;
}

}  // namespace

DataResult ExtractTaskHere(ArchiveState& archive, const ExtractTask& task) {
  int32_t count = task.stored_size;
  const DataResult result = ExtractDataToFile(archive, task.data_offset, count, task.flags, task.path);
  // Data that comes to another size than the list gives is not the file.
  return result == DataResult::kDone && task.listed_size && count != task.extracted_size ? DataResult::kDamaged
                                                                                          : result;
}

// Out of line, as the install worker's other once-called steps: inlined, its locals
// would sit far out in that large frame, each use a longer instruction.
__attribute__((noinline)) void StartExtracting(ParallelExtract& extract, InstallJob& job, void* context,
                     bool (*finish)(void* context, ExtractTask& task)) {
  extract.job = &job;
  extract.context = context;
  extract.finish = finish;
  DWORD_PTR processors = 0, system = 0;
  uint32_t wanted =
      GetProcessAffinityMask(kThisProcess, &processors, &system) ? ExtractThreadCount(static_cast<uint32_t>(processors)) : 0;
  // The program's own file, which the install worker reads from: it was opened by
  // this path (setup_ui), so the path fits.
  char program[kPathSize];
  (void)ModulePath(program, sizeof program);
  // At most a full queue waits, and at the end one count per thread.
  extract.waiting = CreateSemaphoreA(nullptr, 0, kExtractQueueSize + kMaxExtractThreads, nullptr);
  // Counts finished files; the dispatching thread only waits on it and then looks.
  extract.written = CreateSemaphoreA(nullptr, 0, kExtractQueueSize, nullptr);
  if (extract.waiting == nullptr || extract.written == nullptr) wanted = 0;
  for (; extract.thread_count < wanted; ++extract.thread_count) {
    ExtractThread& thread = extract.threads[extract.thread_count];
    thread.extract = &extract;
    thread.input = FileOpenRead(program);
    thread.thread = thread.input == kInvalidFile ? nullptr
                    : CreateThread(nullptr, kWritingStackSize, WritingThread, &thread,
                                   STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread.thread == nullptr) {
      FileClose(thread.input);
      break;
    }
  }
}

void ExtractFile(ParallelExtract& extract, const ExtractTask& task) {
  // A file written right here comes after every file handed over before it.
  const bool here = extract.thread_count == 0 || task.here;
  const uint32_t waiting = here ? 0 : kExtractQueueSize - 1;  // files that may still wait before this one
  while (extract.handed - extract.finished > waiting) FinishOldest(extract);
  QueuedTask& queued = extract.queue[extract.handed++ % kExtractQueueSize];
  queued.task = task;
  queued.task.here = here;
  queued.done = 0;
  if (here) {
    ++extract.taken;  // every thread has taken all it was given: none takes this one
    FinishOldest(extract);
  } else {
    (void)ReleaseSemaphore(extract.waiting, 1, nullptr);
  }
}

// Out of line, as the install worker's other once-called steps: inlined, its locals
// would sit far out in that large frame, each use a longer instruction.
__attribute__((noinline)) void EndExtracting(ParallelExtract& extract) {
  while (extract.finished != extract.handed) FinishOldest(extract);
  if (extract.thread_count != 0) ReportProgress(extract);
  extract.ending = 1;
  (void)ReleaseSemaphore(extract.waiting, static_cast<LONG>(extract.thread_count), nullptr);
  for (uint32_t i = 0; i < extract.thread_count; ++i) {
    const ExtractThread& thread = extract.threads[i];
    (void)WaitForSingleObject(thread.thread, INFINITE);
    CloseHandle(thread.thread);
    FileClose(thread.input);
  }
  CloseHandle(extract.waiting);  // a null handle (none was made) is refused, harmlessly
  CloseHandle(extract.written);
}
