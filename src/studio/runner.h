#pragma once
// Runner — one long-lived worker thread that runs the tasks posted to it in turn.
//
// The Studio keeps its runners for its whole life instead of starting a thread per job: every
// job runs on the same thread, so the allocator keeps reusing that thread's arena instead of
// leaving a fresh one behind per job (a thread per job grew the app by hundreds of MB over a few
// dozen versions).
//
// Destroying a runner drops the tasks that have not started, waits for the running one (which the
// owner has asked to stop) and joins the thread.
//
// Thread-safety: post() from any thread; tasks run on the runner's thread, one at a time, in the
// order posted.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace lumo {

class Runner {
  public:
    Runner();
    ~Runner();
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    void post(std::function<void()> task);

  private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace lumo
