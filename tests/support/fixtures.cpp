#include "support/fixtures.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <regex>
#include <stdexcept>

#include "media/jpeg.h"

extern char** environ;

namespace lumo::testing {

unsigned modeOf(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return 07777;
    return status.st_mode & 07777;
}

bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

namespace fs = std::filesystem;

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/lumo-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buffer.data();
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string& name) const {
    return path_ + "/" + name;
}

RunResult run(const std::vector<std::string>& argv) {
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int code = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    RunResult result;
    if (code != 0) {
        ::close(out[0]);
        ::close(err[0]);
        result.status = 127;
        result.err = std::string("cannot run ") + argv[0] + ": " + std::strerror(code);
        return result;
    }
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string runOrThrow(const std::vector<std::string>& argv) {
    RunResult result = run(argv);
    if (result.status != 0) {
        std::string command;
        for (const std::string& a : argv) command += a + " ";
        throw std::runtime_error(command + "failed: " + result.err);
    }
    return result.out;
}

void writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

void writeFile(const std::string& path, const std::string& text) {
    writeFile(path, Bytes(text.begin(), text.end()));
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

std::string number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

std::string lowerExtension(const std::string& name) {
    std::string ext = fs::path(name).extension().string();
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Frame index from the two luma levels (limited range).
int indexFromLevels(double left, double right) {
    auto step = [](double level) {
        double k = (level - 40) / 8;
        long r = std::lround(k);
        if (r < 0 || r > 23 || std::fabs(k - static_cast<double>(r)) > 0.45) return -1L;
        return r;
    };
    long fine = step(left), coarse = step(right);
    if (fine < 0 || coarse < 0) return -1;
    return static_cast<int>(coarse * 24 + fine);
}

template <typename Level>
double meanAround(int cx, int cy, int width, int height, Level level) {
    double sum = 0;
    int count = 0;
    for (int y = cy - 1; y <= cy + 1; ++y) {
        for (int x = cx - 1; x <= cx + 1; ++x) {
            if (x < 0 || y < 0 || x >= width || y >= height) continue;
            sum += level(x, y);
            ++count;
        }
    }
    return count ? sum / count : 0;
}

}  // namespace

std::string makeVideo(const std::string& dir, const std::string& name, const VideoOptions& o) {
    const std::string out = dir + "/" + name;
    const int bar = o.letterboxRows;
    const std::string w = std::to_string(o.width), h = std::to_string(o.height);
    const std::string b = std::to_string(bar);
    const std::string bottom =
        std::to_string(o.letterboxBottomRows >= 0 ? o.letterboxBottomRows : bar);
    // Bars, then the orientation block, then the two halves carrying the frame number.
    std::string lum = "if(lt(Y," + b + ")+gte(Y,H-" + bottom + "),16,if(lt(X,W/4)*lt(Y," + b +
                      "+H/4),235,if(lt(X,W/2),40+8*mod(N,24),40+8*mod(floor(N/24),24))))";
    std::string video = "color=c=black:s=" + w + "x" + h + ":r=" + number(o.fps) +
                        ":d=" + number(o.seconds) + ",format=yuv420p,geq=lum='" + lum +
                        "':cb=128:cr=128";
    std::vector<std::string> args{"ffmpeg", "-nostdin", "-v", "error", "-y",
                                  "-f",     "lavfi",    "-i", video};
    double soundSeconds = o.soundSeconds > 0 ? o.soundSeconds : o.seconds;
    if (o.sound == Sound::Stereo48k) {
        args.insert(
            args.end(),
            {"-f", "lavfi", "-i",
             "aevalsrc=exprs='0.4*sin(2*PI*(300+150*t)*t)|0.3*sin(2*PI*(520+90*t)*t)':s=48000:d=" +
                 number(soundSeconds)});
    } else if (o.sound == Sound::Mono44k) {
        args.insert(args.end(), {"-f", "lavfi", "-i",
                                 "aevalsrc=exprs='0.4*sin(2*PI*(300+150*t)*t)':s=44100:d=" +
                                     number(soundSeconds)});
    }
    args.insert(args.end(), {"-map", "0:v"});
    if (o.sound != Sound::None)
        args.insert(args.end(), {"-map", "1:a", "-c:a", "aac", "-b:a", "128k"});
    args.insert(args.end(), {"-c:v", o.codec, "-pix_fmt", "yuv420p"});
    if (o.codec == "libx264") args.insert(args.end(), {"-preset", "veryfast"});
    if (o.keyframeInterval > 0) args.insert(args.end(), {"-g", std::to_string(o.keyframeInterval)});
    if (o.bFrames >= 0) args.insert(args.end(), {"-bf", std::to_string(o.bFrames)});
    const std::string format = lowerExtension(name) == ".mov" ? "mov" : "mp4";
    if (o.rotation == 0) {
        args.insert(args.end(), {"-f", format, out});
        runOrThrow(args);
        return out;
    }
    const std::string plain = out + ".plain.mp4";
    args.insert(args.end(), {"-f", "mp4", plain});
    runOrThrow(args);
    // Set while encoding, the rotation would be dropped; set on a copy it is kept.
    runOrThrow({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", plain, "-map", "0", "-c", "copy",
                "-metadata:s:v:0", "rotate=" + std::to_string(o.rotation), "-f", format, out});
    fs::remove(plain);
    return out;
}

int frameIndex(const uint8_t* rgba, int width, int height, int stride) {
    auto level = [&](int x, int y) {
        const uint8_t* p = rgba + static_cast<ptrdiff_t>(y) * stride + 4 * x;
        double grey = (p[0] + p[1] + p[2]) / 3.0;
        return grey * 219.0 / 255.0 + 16.0;  // back to the limited-range luma it came from
    };
    int cy = height * 5 / 8;
    return indexFromLevels(meanAround(width / 4, cy, width, height, level),
                           meanAround(width * 3 / 4, cy, width, height, level));
}

int frameIndexFromLuma(const uint8_t* luma, int width, int height, int stride) {
    auto level = [&](int x, int y) { return double(luma[static_cast<ptrdiff_t>(y) * stride + x]); };
    int cy = height * 5 / 8;
    return indexFromLevels(meanAround(width / 4, cy, width, height, level),
                           meanAround(width * 3 / 4, cy, width, height, level));
}

int frameIndexOfJpeg(const Bytes& jpeg) {
    media::Image image = media::decodeJpeg(jpeg);
    return frameIndex(image.data(), image.width(), image.height(), image.stride());
}

Bytes exifWithOrientation(int orientation) {
    Bytes exif = {'E',  'x',
                  'i',  'f',
                  0,    0,
                  'M',  'M',
                  0,    42,
                  0,    0,
                  0,    8,  // big-endian TIFF, IFD at 8
                  0,    1,  // one entry
                  0x01, 0x12,
                  0,    3,
                  0,    0,
                  0,    1,  // Orientation, SHORT, 1
                  0,    static_cast<uint8_t>(orientation),
                  0,    0,  // value in place
                  0,    0,
                  0,    0};  // no next IFD
    return exif;
}

std::string makePhoto(const std::string& dir, const std::string& name, const PhotoOptions& o) {
    const std::string out = dir + "/" + name;
    const std::string ext = lowerExtension(name);
    const std::string w = std::to_string(o.width), h = std::to_string(o.height);
    const std::string picture =
        "color=c=0x808080:s=" + w + "x" + h + ",drawbox=x=0:y=0:w=iw/4:h=ih/4:color=white:t=fill";
    if (ext == ".png") {
        runOrThrow({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", picture,
                    "-frames:v", "1", "-f", "image2", "-c:v", "png", out});
    } else if (ext == ".jpg" || ext == ".jpeg") {
        runOrThrow({"ffmpeg", "-nostdin", "-v",        "error", "-y", "-f",     "lavfi",
                    "-i",     picture,    "-frames:v", "1",     "-f", "image2", "-c:v",
                    "mjpeg",  "-pix_fmt", "yuvj420p",  "-q:v",  "2",  out});
        if (o.exifOrientation > 0) {
            Bytes jpeg = readFile(out);
            Bytes exif = exifWithOrientation(o.exifOrientation);
            size_t length = exif.size() + 2;
            Bytes segment = {0xFF, 0xE1, static_cast<uint8_t>(length >> 8),
                             static_cast<uint8_t>(length)};
            segment.insert(segment.end(), exif.begin(), exif.end());
            jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
            writeFile(out, jpeg);
        }
    } else if (ext == ".heic") {
        const std::string png = out + ".source.png";
        runOrThrow({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", picture,
                    "-frames:v", "1", "-f", "image2", "-c:v", "png", png});
        runOrThrow({"heif-enc", "-q", "90", "-o", out, png});
        fs::remove(png);
    } else {
        throw std::runtime_error("makePhoto: unknown photo kind " + name);
    }
    return out;
}

Bytes ffmpegPcm(const std::string& path) {
    std::string pcm =
        runOrThrow({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-vn", "-f", "s16le",
                    "-acodec", "pcm_s16le", "-ar", "48000", "-ac", "2", "-"});
    return Bytes(pcm.begin(), pcm.end());
}

double toneIn(const std::string& path, double frequency, double from, double to) {
    constexpr double kPi = 3.14159265358979323846;
    const Bytes pcm = ffmpegPcm(path);
    const auto* values = reinterpret_cast<const int16_t*>(pcm.data());
    const auto first = static_cast<size_t>(from * 48000);
    const auto last = std::min(static_cast<size_t>(to * 48000), pcm.size() / 4);
    if (last <= first)
        return 0;
    double re = 0, im = 0;
    for (size_t i = first; i < last; ++i) {
        const double phase = 2 * kPi * frequency * static_cast<double>(i) / 48000;
        re += values[2 * i] * std::cos(phase);
        im += values[2 * i] * std::sin(phase);
    }
    return 2 * std::hypot(re, im) / static_cast<double>(last - first) / 32768;
}

Loudness ebur128(const std::string& path) {
    const RunResult result = run({"ffmpeg", "-nostdin", "-nostats", "-i", path, "-filter_complex",
                                  "ebur128=peak=true", "-f", "null", "-"});
    const size_t summary = result.err.rfind("Summary:");
    std::smatch match;
    const std::string tail = summary == std::string::npos ? "" : result.err.substr(summary);
    if (!std::regex_search(tail, match, std::regex(R"(I:\s+(-?[0-9.]+) LUFS)")))
        throw std::runtime_error("no loudness measured for " + path + ": " + result.err);
    Loudness measured;
    measured.integrated = std::stod(match[1]);
    measured.truePeak = std::regex_search(tail, match, std::regex(R"(Peak:\s+(-?[0-9.]+) dBFS)"))
                            ? std::stod(match[1])
                            : -std::numeric_limits<double>::infinity();
    return measured;
}

}  // namespace lumo::testing
