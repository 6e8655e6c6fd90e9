// How soon a make stops once it is cancelled: a whole make (index → cut → 9:16 render, the way
// the studio's job runs it) on its own thread, stopped through its std::stop_token at moments
// spread at random over the make, and the time from the stop request until the make has returned
// with Cancelled. Also checks that no movie and no working file is left behind.
//
// usage: bench_cancel WORK_DIR TRIALS MEDIA...
// prints one line per trial (moment, stage, latency) and the worst, 99th percentile and median.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "media/ffmpeg.h"
#include "records/errors.h"
#include "reel/reel.h"
#include "render/render.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// What a make was doing when it was stopped.
std::atomic<const char*> stage{"index"};

void make(const std::vector<std::string>& files, const std::string& destination,
          std::stop_token stop) {
    stage = "index";
    lumo::Reel reel;
    reel.index(files, {}, {}, stop);
    stage = "first pass";
    const lumo::Plan plan = reel.cut(15, "9:16", 1);
    lumo::RenderSettings settings;
    settings.diagnostics = {};
    lumo::render(
        plan, reel.sources, destination,
        [](int64_t done, int64_t total) {
            stage = done + 15 > total ? "finishing and check" : "pictures";
        },
        settings, stop);
    stage = "done";
}

bool leftovers(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        (void)entry;
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    lumo::media::quietLibraryLogging();
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s WORK_DIR TRIALS MEDIA...\n", argv[0]);
        return 2;
    }
    const fs::path work = argv[1];
    const int trials = std::stoi(argv[2]);
    const std::vector<std::string> files(argv + 3, argv + argc);
    const fs::path out = work / "cancel-out";
    fs::remove_all(out);
    fs::create_directories(out);

    // One whole make first: its length spreads the stop moments.
    const auto began = Clock::now();
    make(files, (out / "whole.mp4").string(), {});
    const double whole = std::chrono::duration<double>(Clock::now() - began).count();
    fs::remove(out / "whole.mp4");
    std::printf("whole make: %.2f s\n", whole);

    std::mt19937 random(20261219);
    std::uniform_real_distribution<double> moment(0.0, whole);
    std::vector<double> latencies;
    int clean = 0;
    for (int trial = 0; trial < trials; ++trial) {
        const double at = moment(random);
        std::stop_source source;
        std::atomic<bool> finished{false};
        Clock::time_point returned;
        bool cancelled = false;
        std::thread job([&] {
            try {
                make(files, (out / "movie.mp4").string(), source.get_token());
            } catch (const lumo::Cancelled&) {
                cancelled = true;
            } catch (const std::exception& error) {
                std::fprintf(stderr, "failed: %s\n", error.what());
            }
            returned = Clock::now();
            finished = true;
        });
        std::this_thread::sleep_for(std::chrono::duration<double>(at));
        const char* during = stage.load();
        const auto requested = Clock::now();
        source.request_stop();
        job.join();
        if (!cancelled) {
            std::printf("trial %2d at %6.2f s: finished before the stop\n", trial, at);
            fs::remove_all(out);
            fs::create_directories(out);
            continue;
        }
        const double latency = std::chrono::duration<double>(returned - requested).count();
        latencies.push_back(latency);
        const bool empty = !leftovers(out);
        clean += empty ? 1 : 0;
        std::printf("trial %2d at %6.2f s (%s): stopped after %6.1f ms%s\n", trial, at, during,
                    latency * 1000, empty ? "" : "  LEFT FILES BEHIND");
        std::fflush(stdout);
        fs::remove_all(out);
        fs::create_directories(out);
    }
    if (latencies.empty()) return 1;
    std::sort(latencies.begin(), latencies.end());
    auto quantile = [&](double q) {
        return latencies[std::min(latencies.size() - 1,
                                  static_cast<size_t>(q * static_cast<double>(latencies.size())))];
    };
    std::printf("cancel latency over %zu stops: worst %.1f ms, p99 %.1f ms, median %.1f ms; "
                "nothing left behind in %d of %zu\n",
                latencies.size(), latencies.back() * 1000, quantile(0.99) * 1000,
                quantile(0.5) * 1000, clean, latencies.size());
    fs::remove_all(out);
    return 0;
}
