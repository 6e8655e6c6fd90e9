// Indexing: every file opened (serially: a photo's header, a video's container), then the
// sources analysed several at once.
//
// Each analysis is one walk through its source that keeps about two cores busy at best (the
// decoder's frame threads wait on each other after every seek, the models run between two
// pictures), so a collection of many sources is analysed on as many workers as there are cores,
// each decoder given its share of them. How many run at once is bounded by the memory their
// pictures need (a 4K decoder holds a dozen frames, a HEIC photo is decoded whole). The
// observations of a source do not depend on what runs beside it, so the reel is the one a
// single worker makes; the progress texts come in the files' order from the calling thread,
// each before its source's analysis starts, and a failure is the one the files' order meets
// first.

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "analysis/analyze.h"
#include "reel/reel.h"
#include "reel/sentences.h"

namespace lumo {

namespace {

// The processors this process may run on (taskset and cgroups' cpusets narrow it).
size_t usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return static_cast<size_t>(std::max(1, CPU_COUNT(&set)));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

// What the analyses running at once may hold in pictures: half a gigabyte for each core they
// may use (a gigabyte at least: two cores analyse two 4K clips at once), and never more than a
// quarter of the machine's memory. A machine with more cores then analyses as many 4K clips at
// once as it has cores (each holds about a third of a gigabyte), where a fixed budget kept
// three at a time whatever the cores.
int64_t memoryBudget(size_t cores) {
    const int64_t most =
        std::max(int64_t{1} << 30, static_cast<int64_t>(cores) * (int64_t{1} << 29));
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page <= 0) return int64_t{1} << 30;
    return std::min(most, int64_t{pages} * page / 4);
}

// The memory an analysis of the source holds at most, roughly, as measured: a photo decoded
// whole (a 48 MP HEIC peaks near 400 MB: the decoder's planes, its RGBA picture, the scaling),
// or a video decoder's frames in flight and referred to with the conversion of one of them (a
// 4K 10-bit HEVC decoder on two threads near 330 MB).
int64_t memoryOf(const Info& info, int decoderThreads) {
    const int64_t pixels = info.width * info.height;
    if (info.still) return pixels * 8;
    return pixels * 4 * (std::max(decoderThreads, 2) + 8);
}

}  // namespace

void Reel::index(const std::vector<std::string>& files,
                 const std::function<void(const std::string&)>& report,
                 const analysis::ClassifierSettings& classifier, std::stop_token stop,
                 size_t workers) {
    // Every file is opened and the collection's length checked before anything is analysed, so a
    // collection over the limit or with an unreadable file fails at once.
    constexpr double kTotalLimitSeconds = limits::kLongestTotalSeconds;
    Reel fresh;
    double total = 0;
    fresh.sources = Sources::open(files, stop, [&](const Source& source) {
        total += source.info().seconds;
        check(total <= kTotalLimitSeconds, sentences::kTotalTooLong);
    });
    for (size_t i = 0; i < files.size(); ++i) {
        std::string key = Sources::keyOf(i);
        fresh.infos[key] = fresh.sources.at(key).info();
        fresh.order.push_back(std::move(key));
    }

    const size_t n = fresh.order.size();
    const size_t cores = usableCores();
    const size_t most = std::max<size_t>(1, std::min(workers > 0 ? workers : cores, n));
    // Each decoder gets its share of the cores (and one thread more, to keep its core busy while
    // another waits); alone it takes the decoder's own default.
    const int decoderThreads =
        most == 1 ? 0 : static_cast<int>(std::max<size_t>(1, cores / most)) + 1;
    const int64_t budget = memoryBudget(cores);

    struct Job {
        std::vector<Observation> points;
        std::exception_ptr error;
        std::stop_source stop;
        bool done = false;
    };
    std::vector<Job> jobs(n);
    std::mutex mutex;
    std::condition_variable_any changed;
    size_t running = 0;
    int64_t held = 0;
    std::vector<std::thread> threads;
    // The first failure in the files' order among those known; the sources after it are not
    // needed any more.
    auto firstFailure = [&]() -> std::optional<size_t> {
        for (size_t k = 0; k < n; ++k) {
            if (jobs[k].error) return k;
        }
        return std::nullopt;
    };
    auto stopAfter = [&](size_t k) {
        for (size_t j = k + 1; j < n; ++j) jobs[j].stop.request_stop();
    };
    std::stop_callback forward(stop, [&] {
        for (Job& job : jobs) job.stop.request_stop();
    });
    auto finish = [&] {
        for (std::thread& thread : threads) thread.join();
        threads.clear();
    };

    try {
        for (size_t k = 0; k < n; ++k) {
            const std::string& key = fresh.order[k];
            const Source& source = fresh.sources.at(key);
            const int64_t need = std::min(budget, memoryOf(source.info(), decoderThreads));
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, stop, [&] {
                    return firstFailure().has_value() ||
                           (running < most && (running == 0 || held + need <= budget));
                });
                if (firstFailure()) break;
                checkStop(stop);
            }
            if (report) {
                report(sentences::analysingSource(k + 1, n));
            }
            checkStop(stop);
            std::lock_guard lock(mutex);
            ++running;
            held += need;
            Job& job = jobs[k];
            threads.emplace_back([&, k, need, &job = job, &source = source] {
                std::exception_ptr error;
                try {
                    job.points = about(source.path(), [&] {
                        return analyze(source, classifier, job.stop.get_token(), decoderThreads);
                    });
                } catch (...) {
                    error = std::current_exception();
                }
                std::lock_guard inner(mutex);
                job.error = error;
                job.done = true;
                if (job.error) stopAfter(k);
                --running;
                held -= need;
                changed.notify_all();
            });
        }
    } catch (...) {
        for (Job& job : jobs) job.stop.request_stop();
        finish();
        throw;
    }
    finish();
    checkStop(stop);
    for (size_t k = 0; k < n; ++k) {
        if (jobs[k].error) std::rethrow_exception(jobs[k].error);
        fresh.points[fresh.order[k]] = std::move(jobs[k].points);
    }
    *this = std::move(fresh);
}

}  // namespace lumo
