#include "fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace lumo::test {
namespace {

namespace fs = std::filesystem;

struct PipeClose {
    void operator()(FILE* pipe) const { pclose(pipe); }
};

std::string readAll(const std::string& command, int& status) {
    FILE* raw = popen(command.c_str(), "r");
    if (!raw) throw std::runtime_error("cannot run: " + command);
    std::unique_ptr<FILE, PipeClose> pipe(raw);
    std::string out;
    char buffer[1 << 16];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, raw)) > 0) out.append(buffer, got);
    status = pclose(pipe.release());
    return out;
}

// Removes the fixture folder when the program ends.
struct Cleanup {
    std::string folder;
    ~Cleanup() {
        std::error_code ignored;
        if (!folder.empty()) fs::remove_all(folder, ignored);
    }
};

Cleanup cleanup;

Fixtures make() {
    std::string pattern = std::string(LUMO_BINARY_DIR) + "/render-fixtures-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make the fixture folder");
    cleanup.folder = pattern;
    Fixtures f;
    f.folder = pattern;
    const std::string ff = "ffmpeg -nostdin -v error -y ";
    const std::string x264 = " -c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv420p ";
    auto counter = [&](const std::string& name, int rate, int seconds) {
        const std::string path = f.folder + "/" + name;
        run(ff + "-f lavfi -i \"color=c=black:s=640x360:r=" + std::to_string(rate) +
            ":d=" + std::to_string(seconds) +
            ",format=gray,geq=lum='if(mod(floor(N/pow(2\\,floor(X/64)))\\,2)\\,235\\,16)'\" "
            "-f lavfi -i \"sine=f=440:r=48000:d=" +
            std::to_string(seconds) + "\" -ac 2" + x264 + "-c:a aac -b:a 192k -shortest " +
            quote(path));
        return path;
    };
    f.counter30 = counter("counter30.mp4", 30, 12);
    f.counter24 = counter("counter24.mp4", 24, 4);
    f.counter60 = counter("counter60.mp4", 60, 4);

    f.photo = f.folder + "/photo.png";
    run(ff +
        "-f lavfi -i \"color=c=0x3366aa:s=800x600,drawbox=x=0:y=0:w=200:h=150:c=white:t=fill\" "
        "-frames:v 1 " +
        quote(f.photo));

    f.tall = f.folder + "/tall.mp4";
    run(ff +
        "-f lavfi -i \"color=c=gray:s=640x480:r=30:d=4,"
        "drawbox=x=0:y=0:w=640:h=40:c=white:t=fill\"" +
        x264 + quote(f.tall));

    f.letterbox = f.folder + "/letterbox.mp4";
    run(ff +
        "-f lavfi -i \"color=c=white:s=640x360:r=30:d=4,"
        "drawbox=x=0:y=0:w=640:h=36:c=black:t=fill,"
        "drawbox=x=0:y=324:w=640:h=36:c=black:t=fill\"" +
        x264 + quote(f.letterbox));

    // Rotation is stream metadata added after encoding (setting it while encoding is ignored).
    const std::string plain = f.folder + "/rotated-plain.mp4";
    run(ff +
        "-f lavfi -i \"color=c=black:s=320x180:r=30:d=4,"
        "drawbox=x=0:y=0:w=80:h=180:c=white:t=fill\"" +
        x264 + quote(plain));
    f.rotated = f.folder + "/rotated.mp4";
    run(ff + "-i " + quote(plain) + " -c copy -metadata:s:v:0 rotate=90 " + quote(f.rotated));
    return f;
}

}  // namespace

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

std::string capture(const std::string& command) {
    int status = 0;
    std::string out = readAll(command, status);
    if (status != 0) throw std::runtime_error("failed: " + command);
    return out;
}

std::string quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

const Fixtures& fixtures() {
    static std::once_flag once;
    static Fixtures made;
    std::call_once(once, [] { made = make(); });
    return made;
}

std::string freshFolder(const std::string& name) {
    const std::string folder = fixtures().folder + "/" + name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

std::vector<std::string> listFolder(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

std::vector<std::vector<uint8_t>> greyFrames(const std::string& movie, int width, int height) {
    const std::string raw = capture(
        "ffmpeg -nostdin -v error -i " + quote(movie) + " -vf scale=" + std::to_string(width) +
        ":" + std::to_string(height) + ":flags=area -f rawvideo -pix_fmt gray -");
    const size_t size = static_cast<size_t>(width) * height;
    std::vector<std::vector<uint8_t>> frames;
    for (size_t at = 0; at + size <= raw.size(); at += size) {
        frames.emplace_back(raw.begin() + static_cast<ptrdiff_t>(at),
                            raw.begin() + static_cast<ptrdiff_t>(at + size));
    }
    return frames;
}

std::vector<int16_t> soundOf(const std::string& movie) {
    const std::string raw =
        capture("ffmpeg -nostdin -v error -i " + quote(movie) + " -vn -f s16le -ac 2 -ar 48000 -");
    std::vector<int16_t> values(raw.size() / 2);
    std::memcpy(values.data(), raw.data(), values.size() * 2);
    return values;
}

double rms(const std::vector<int16_t>& sound, double from, double to) {
    const size_t begin = static_cast<size_t>(from * 48000) * 2;
    const size_t end = std::min(sound.size(), static_cast<size_t>(to * 48000) * 2);
    double sum = 0;
    for (size_t i = begin; i < end; ++i) sum += static_cast<double>(sound[i]) * sound[i];
    return end > begin ? std::sqrt(sum / static_cast<double>(end - begin)) : 0;
}

int64_t counterIndex(const std::vector<uint8_t>& grey, int width, int height, double x0,
                     double span, int bits) {
    int64_t index = 0;
    for (int k = 0; k < bits; ++k) {
        const int x = static_cast<int>(x0 + span * (k + 0.5) / 10.0);
        if (x < 0 || x >= width) continue;
        int sum = 0;
        for (int y = height / 4; y < 3 * height / 4; ++y)
            sum += grey[static_cast<size_t>(y) * width + x];
        if (sum / (height / 2) > 128) index |= int64_t{1} << k;
    }
    return index;
}

}  // namespace lumo::test
