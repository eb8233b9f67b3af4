#include "tools/quellpack/entry_encoder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "stream/encoder.h"
#include "stream/lzma_writer.h"

namespace {

// One build's encoding. The plan and the options are read by every thread; each
// entry's result and counters are written only by the thread that encodes it, and
// read by the others only after join (results) or through atomics (counters).
class EncodingRun {
 public:
  EncodingRun(const BuildPlan& plan, const EncodeOptions& options)
      : plan_(plan), options_(options), results_(plan.entries.size()), least_(plan.entries.size()),
        coded_(plan.entries.size()), active_(plan.entries.size()), records_(DirectoryRecords(plan)) {
    uint64_t leastTotal = 0;
    for (size_t i = 0; i < plan.entries.size(); ++i) {
      const PlannedEntry& entry = plan.entries[i];
      least_[i].store(LeastStoredSize(entry));
      leastTotal += LeastStoredSize(entry);
      coded_[i].store(0);
      active_[i].store(false);
      if (entry.method == EntryMethod::Compressed || entry.method == EntryMethod::Smaller) {
        jobs_.push_back(i);
        // Made here, not on the worker: what outlives an entry's encoding then sits
        // together, and the worker's memory holds only what it frees again, which a
        // product of many files would otherwise scatter into a heap that keeps growing.
        results_[i].stream = std::make_unique<Spill>(options.spillFolder);
        total_ += entry.size;
      } else {
        results_[i].storedSize = LeastStoredSize(entry);
      }
    }
    leastTotal_.store(leastTotal);
    // The largest first: the last to finish is then a small one.
    std::stable_sort(jobs_.begin(), jobs_.end(),
                     [&](size_t a, size_t b) { return plan.entries[a].size > plan.entries[b].size; });
  }

  std::vector<EncodedEntry> Run(const std::function<void(const EncodeStatus&)>& status) {
    CheckLimit();  // entries stored or inline alone may pass it
    const unsigned threads = std::max(1u, std::min<unsigned>(options_.jobs, static_cast<unsigned>(jobs_.size())));
    // Whatever ends this function (a thread that cannot be started, a status
    // callback that throws), the workers are stopped and joined first: a thread
    // still joinable when its std::thread is destroyed ends the process.
    struct Workers {
      EncodingRun& run;
      std::vector<std::thread> threads;
      ~Workers() {
        if (threads.empty()) return;
        run.Stop();
        for (std::thread& thread : threads) thread.join();
      }
    } workers{*this, {}};
    if (!failed_.load() && !jobs_.empty()) {
      for (unsigned t = 0; t < threads; ++t) workers.threads.emplace_back([this] { Work(); });
    }
    {
      std::unique_lock<std::mutex> lock(mutex_);
      while (finished_ < workers.threads.size()) {
        if (status) {
          lock.unlock();
          status(Status());
          lock.lock();
        }
        wake_.wait_for(lock, std::chrono::milliseconds(100));
      }
    }
    if (failed_.load()) throw std::runtime_error(failure_);
    return std::move(results_);
  }

 private:
  void Work() {
    for (size_t job; !failed_.load() && (job = next_.fetch_add(1)) < jobs_.size();) {
      // Nothing may leave a worker: an exception there ends the process.
      try {
        Encode(jobs_[job]);
      } catch (const std::exception& e) {
        Fail(e.what());
      } catch (...) {
        Fail("an unexpected error while encoding " + plan_.entries[jobs_[job]].label);
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    ++finished_;
    wake_.notify_all();
  }

  // Asks the workers to stop at their next block, when the caller gives up on them.
  void Stop() { failed_.store(true); }

  void Encode(size_t index) {
    const PlannedEntry& entry = plan_.entries[index];
    EncodedEntry& result = results_[index];
    active_[index].store(true);
    struct Inactive {
      std::atomic<bool>& flag;
      ~Inactive() { flag.store(false); }
    } inactive{active_[index]};
    std::unique_ptr<Spill>& stream = result.stream;
    // One of the two methods, as the plan says.
    const StreamSink sink = [&](const uint8_t* data, size_t size) { stream->Write(data, size); };
    std::unique_ptr<StreamEncoder> classic;
    std::unique_ptr<LzmaStreamEncoder> lzma;
    if (plan_.lzma) lzma = std::make_unique<LzmaStreamEncoder>(static_cast<uint32_t>(entry.size), plan_.lzmaDictionary, sink);
    else classic = std::make_unique<StreamEncoder>(static_cast<uint32_t>(entry.size), sink);
    struct {
      StreamEncoder* classic;
      LzmaStreamEncoder* lzma;
      void Write(const uint8_t* data, size_t size) { lzma ? lzma->Write(data, size) : classic->Write(data, size); }
      void Finish() { lzma ? lzma->Finish() : classic->Finish(); }
      uint64_t Coded() const { return lzma ? lzma->Coded() : classic->Coded(); }
      uint64_t MinimumStreamSize() const { return lzma ? lzma->MinimumStreamSize() : classic->MinimumStreamSize(); }
    } encoder{classic.get(), lzma.get()};
    // A stream that cannot end up smaller than the plain bytes loses to them; it is
    // known as soon as its least size reaches theirs.
    bool storedWins = false;
    auto block = [&](const uint8_t* data, size_t size) {
      if (failed_.load()) return false;
      encoder.Write(data, size);
      coded_[index].store(encoder.Coded());
      const uint64_t least = encoder.MinimumStreamSize();
      if (entry.method == EntryMethod::Smaller && least >= entry.size) {
        storedWins = true;
        return false;
      }
      Settle(index, least, false);
      return !failed_.load();
    };
    if (entry.source.empty()) {
      for (size_t at = 0; at < entry.bytes.size() && block(entry.bytes.data() + at,
                                                           std::min(kReadBlockSize, entry.bytes.size() - at));
           at += kReadBlockSize) {
      }
    } else {
      ReadFileInBlocks(entry.source, entry.size, block);
    }
    if (failed_.load()) return;
    if (!storedWins) {
      encoder.Finish();
      storedWins = entry.method == EntryMethod::Smaller && stream->Size() >= entry.size;
    }
    result.compressed = !storedWins;
    result.storedSize = storedWins ? entry.size : stream->Size();
    if (storedWins) stream.reset();
    // Streams wait for the output in one shared file, so that neither memory nor
    // descriptors grow with the number of entries.
    if (stream) stream->Park(pool_);
    coded_[index].store(entry.size);
    Settle(index, result.storedSize, true);
  }

  // The least (or, once done, the exact) size of entry index, and what it makes of
  // the whole setup program.
  void Settle(size_t index, uint64_t size, bool final) {
    // Wraps for a size that shrank, and the sum is right again.
    leastTotal_.fetch_add(size - least_[index].exchange(size));
    if (final) ++settled_;
    CheckLimit();
  }

  void CheckLimit() {
    // The count first: an entry stores its final size before it counts itself, so
    // every size read after a full count is final. (Read the other way round, a size
    // from before the last entry settled could pass for the exact total.)
    const bool exact = settled_.load() == jobs_.size();
    std::string problem =
        SizeLimitProblem(SetupProgramSize(plan_, leastTotal_.load(), records_), exact, options_.sizeLimit);
    if (!problem.empty()) Fail(problem);
  }

  void Fail(const std::string& why) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!failed_.load()) failure_ = why;
    failed_.store(true);
  }

  EncodeStatus Status() const {
    EncodeStatus status;
    status.total = total_;
    for (size_t i : jobs_) {
      status.done += coded_[i].load();
      if (active_[i].load()) status.current.push_back(plan_.entries[i].label);
    }
    return status;
  }

  const BuildPlan& plan_;
  const EncodeOptions& options_;
  std::vector<EncodedEntry> results_;
  std::vector<std::atomic<uint64_t>> least_;  // per entry: its least stored size so far, exact once settled
  std::vector<std::atomic<uint64_t>> coded_;  // per entry: plain bytes coded
  std::vector<std::atomic<bool>> active_;     // per entry: being encoded
  const uint64_t records_;                    // the directory's
  std::atomic<uint64_t> leastTotal_{0};       // the sum of least_
  std::vector<size_t> jobs_;                  // the entries to encode, largest first
  std::shared_ptr<SpillPool> pool_ = std::make_shared<SpillPool>(options_.spillFolder);
  uint64_t total_ = 0;
  std::atomic<size_t> next_{0};
  std::atomic<size_t> settled_{0};
  std::atomic<bool> failed_{false};
  std::mutex mutex_;  // guards failure_ and finished_
  std::condition_variable wake_;
  std::string failure_;
  size_t finished_ = 0;
};

}  // namespace

std::vector<EncodedEntry> EncodeEntries(const BuildPlan& plan, const EncodeOptions& options,
                                        const std::function<void(const EncodeStatus&)>& status) {
  EncodingRun run(plan, options);
  return run.Run(status);
}
