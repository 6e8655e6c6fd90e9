// Side-by-side timings on 60 s 1080p H.264 clips with sound (made on first use: one long-GOP
// clip with B-frames, one with a 1 s GOP and no B-frames like a phone's), with
// this program and the ffmpeg command each pinned to cores 0 and 1 (taskset):
//
//   sample   60 moments as 448 × 252 JPEG (Sampler)      vs  ffmpeg -vf fps=1,scale=448:252 mjpeg
//   walk     the same through a SampleWalk (two walks)    vs  the same ffmpeg command
//   pcm      45 s of sound as 48 kHz stereo s16le         vs  ffmpeg -ss 5 -t 45 -f s16le
//   cursor   1350 frames (45 s at 30 fps) of one shot     vs  ffmpeg -ss 5 -t 45 -f null
//
// Also prints the peak resident memory after 30 and after 60 samples (it must not grow).
// Usage: source_bench [WORKDIR]   (default: /tmp/lumo-bench; the clip is kept there)

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "media/ffmpeg.h"
#include "render/cursor.h"
#include "source/source.h"

namespace {

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Runs argv, output to /dev/null; returns the wall time in seconds.
double timed(const std::vector<std::string>& argv) {
    std::fflush(stdout);
    std::fflush(stderr);
    double begin = now();
    pid_t pid = fork();
    if (pid == 0) {
        FILE* null = std::freopen("/dev/null", "w", stdout);
        (void)null;
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "command failed: %s\n", argv[0].c_str());
        std::exit(1);
    }
    return now() - begin;
}

long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int runSample(const std::string& clip) {
    lumo::Source source(clip);
    lumo::Sampler sampler(source);
    size_t bytes = 0;
    long after30 = 0;
    for (int i = 0; i < 60; ++i) {
        bytes += sampler.sample(i + 0.5, 448, 252).jpeg.size();
        if (i == 29) after30 = peakKilobytes();
    }
    if (std::getenv("LUMO_BENCH_MEMORY")) {
        std::fprintf(stderr,
                     "  peak memory after 30 samples: %ld MB, after 60: %ld MB (%zu JPEG bytes)\n",
                     after30 / 1024, peakKilobytes() / 1024, bytes);
    }
    return 0;
}

// The same 60 moments through a SampleWalk, as analysis takes them (two walks where a key frame
// splits the list).
int runWalk(const std::string& clip) {
    lumo::Source source(clip);
    std::vector<double> times;
    for (int i = 0; i < 60; ++i) times.push_back(i + 0.5);
    lumo::SampleWalk walk(source, times, 448, 252);
    size_t bytes = 0;
    for (size_t i = 0; i < times.size(); ++i) bytes += walk.next().jpeg.size();
    if (std::getenv("LUMO_BENCH_MEMORY")) {
        std::fprintf(stderr, "  peak memory of the walk (two decoders): %ld MB\n",
                     peakKilobytes() / 1024);
    }
    return bytes > 0 ? 0 : 1;
}

int runPcm(const std::string& clip) {
    lumo::Source source(clip);
    return source.pcm(5, 45).size() == 45u * 48000 * 4 ? 0 : 1;
}

int runCursor(const std::string& clip) {
    lumo::Source source(clip);
    lumo::Cursor cursor(source, lumo::Shot{"0", 150, 1350, 0.5, 0.5, 1.0, ""});
    long sum = 0;
    for (int64_t n = 150; n < 1500; ++n) sum += cursor.at(n).data(0)[0];
    return sum >= 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    lumo::media::quietLibraryLogging();
    if (argc == 3 && std::string(argv[1]).rfind("--", 0) == 0) {
        std::string mode = argv[1];
        if (mode == "--sample") return runSample(argv[2]);
        if (mode == "--walk") return runWalk(argv[2]);
        if (mode == "--pcm") return runPcm(argv[2]);
        if (mode == "--cursor") return runCursor(argv[2]);
        return 2;
    }
    std::string dir = argc > 1 ? argv[1] : "/tmp/lumo-bench";
    std::filesystem::create_directories(dir);
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    auto pinned = [](std::vector<std::string> argv) {
        argv.insert(argv.begin(), {"taskset", "-c", "0,1"});
        return argv;
    };
    // Each pair runs alternately three times; the best of each counts (the machine may be shared).
    auto row = [&](const char* what, const std::vector<std::string>& ours,
                   const std::vector<std::string>& theirs) {
        double best = 1e9, bestTheirs = 1e9;
        for (int i = 0; i < 3; ++i) {
            bestTheirs = std::min(bestTheirs, timed(pinned(theirs)));
            best = std::min(best, timed(pinned(ours)));
        }
        std::printf("%-8s lumo %6.2f s   ffmpeg %6.2f s   ratio %.2f\n", what, best, bestTheirs,
                    best / bestTheirs);
        std::fflush(stdout);
        return best;
    };
    struct Clip {
        const char* name;
        const char* what;
        std::vector<std::string> gop;
    } clips[] = {
        {"clip1080.mp4", "encoder's default GOP (250) with B-frames", {}},
        {"clip1080-gop30.mp4", "1 s GOP without B-frames, like a phone", {"-g", "30", "-bf", "0"}},
    };
    for (const Clip& c : clips) {
        std::string clip = dir + "/" + c.name;
        if (!std::filesystem::exists(clip)) {
            std::fprintf(stderr, "making %s ...\n", clip.c_str());
            std::vector<std::string> make{"ffmpeg",
                                          "-nostdin",
                                          "-v",
                                          "error",
                                          "-y",
                                          "-f",
                                          "lavfi",
                                          "-i",
                                          "testsrc2=size=1920x1080:rate=30:duration=60",
                                          "-f",
                                          "lavfi",
                                          "-i",
                                          "sine=f=440:sample_rate=44100:duration=60",
                                          "-c:v",
                                          "libx264",
                                          "-preset",
                                          "veryfast",
                                          "-b:v",
                                          "10M",
                                          "-pix_fmt",
                                          "yuv420p"};
            make.insert(make.end(), c.gop.begin(), c.gop.end());
            make.insert(make.end(), {"-c:a", "aac", "-f", "mp4", clip + ".part"});
            timed(make);
            std::filesystem::rename(clip + ".part", clip);
        }
        std::printf("%s: 60 s 1080p30 H.264, %s (2 cores each, best of 3)\n", c.name, c.what);
        ::setenv("LUMO_BENCH_MEMORY", "1", 1);
        timed(pinned({self, "--sample", clip}));
        timed(pinned({self, "--walk", clip}));
        ::unsetenv("LUMO_BENCH_MEMORY");
        row("sample", {self, "--sample", clip},
            {"ffmpeg", "-nostdin", "-v", "error", "-i", clip, "-vf", "fps=1,scale=448:252", "-f",
             "image2pipe", "-c:v", "mjpeg", "-"});
        row("walk", {self, "--walk", clip},
            {"ffmpeg", "-nostdin", "-v", "error", "-i", clip, "-vf", "fps=1,scale=448:252", "-f",
             "image2pipe", "-c:v", "mjpeg", "-"});
        row("pcm", {self, "--pcm", clip},
            {"ffmpeg", "-nostdin", "-v", "error", "-ss", "5", "-t", "45", "-i", clip, "-vn", "-f",
             "s16le", "-ar", "48000", "-ac", "2", "-"});
        double ourCursor = row("cursor", {self, "--cursor", clip},
                               {"ffmpeg", "-nostdin", "-v", "error", "-ss", "5", "-t", "45", "-i",
                                clip, "-an", "-f", "null", "-"});
        std::printf("cursor: %.0f frames/s\n\n", 1350 / ourCursor);
    }
    return 0;
}
