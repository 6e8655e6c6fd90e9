#pragma once
// Job — the handle of the Studio's latest background job (an add or a make).
//
// What runs where: the work runs on one std::thread of its own, working only on copies of the
// Studio's state, and checks the job's stop token at its checkpoints; the finishing step runs on
// the main thread through a queued call. cancel() requests the stop; the job then ends silently
// (no error), leaves no movie behind and empties `busy`. Cancelling a job that has finished does
// nothing.
//
// Thread-safety: cancel(), cancelled() and finished() may be called from any thread.

#include <atomic>
#include <stop_token>

namespace lumo {

class Job {
  public:
    Job() = default;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // Asks the work to stop at its next check; nothing once the job has finished.
    void cancel();
    bool cancelled() const;
    bool finished() const;

    // The token the work checks.
    std::stop_token token() const { return stop_.get_token(); }

    // Called by the Studio's finishing step, on the main thread.
    void end() { finished_ = true; }

  private:
    std::stop_source stop_;
    std::atomic<bool> finished_{false};
};

}  // namespace lumo
