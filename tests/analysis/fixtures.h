#pragma once
// Media fixtures made with the ffmpeg command in a fresh temporary folder per test, removed when
// the folder object goes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace lumo::testing {

class TempFolder {
  public:
    TempFolder() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("lumo-analysis-") + std::to_string(::getpid()) + "-" +
                           (test ? std::string(test->test_suite_name()) + "-" + test->name() : "x");
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        path_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string file(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

// Runs the ffmpeg command with `arguments` (quoted by the caller), writing `output`; fails the
// test when it does not succeed.
inline std::string ffmpeg(const std::string& arguments, const std::string& output) {
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -y " + arguments + " '" + output + "'";
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << command;
    return output;
}

// A small H.264 clip of `seconds` s: a moving test pattern of `size` at `fps` frames per second,
// with one of: no sound, a silent AAC track, or (in a .mov with 16-bit PCM, exact levels) a
// 440 Hz sine of amplitude `amplitude` of full scale.
enum class Sound { None, Silent, Tone };

inline std::string clip(const TempFolder& folder, const std::string& name, double seconds,
                        Sound sound = Sound::None, const std::string& size = "64x36", int fps = 10,
                        double amplitude = 0.5) {
    const std::string duration = std::to_string(seconds);
    std::string arguments = "-f lavfi -i testsrc2=size=" + size + ":rate=" + std::to_string(fps) +
                            ":duration=" + duration;
    if (sound == Sound::Silent) {
        arguments += " -f lavfi -i anullsrc=r=48000:cl=stereo -t " + duration + " -c:a aac";
    } else if (sound == Sound::Tone) {
        arguments += " -f lavfi -i \"aevalsrc=" + std::to_string(amplitude) +
                     "*sin(2*PI*440*t):s=48000:c=stereo:d=" + duration + "\" -c:a pcm_s16le";
    }
    arguments += " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 1000";
    return ffmpeg(arguments, folder.file(name));
}

// A one-frame photo of a lavfi source (e.g. "color=c=gray:s=64x48").
inline std::string photo(const TempFolder& folder, const std::string& name,
                         const std::string& source = "testsrc2=size=96x64") {
    return ffmpeg("-f lavfi -i " + source + " -frames:v 1", folder.file(name));
}

}  // namespace lumo::testing
