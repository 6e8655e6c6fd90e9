#include "editlist/fixtures.h"

#include <memory>

#include "support/fixtures.h"

namespace lumo::test {
namespace {

using lumo::testing::runOrThrow;

EditFixtures make() {
    static lumo::testing::TempDir dir;  // lives as long as the program
    EditFixtures f;
    f.folder = dir.path();
    auto ffmpeg = [](std::vector<std::string> args) {
        std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y"};
        argv.insert(argv.end(), args.begin(), args.end());
        runOrThrow(argv);
    };
    const std::string a = dir.file("中文 素材.mp4");
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=640x360:r=24:d=10", "-f", "lavfi", "-i",
            "sine=f=440:d=10", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
            "-g", "24", "-ac", "2", "-c:a", "aac", "-shortest", a});
    const std::string b = dir.file("夜景 #1&2.mov");
    ffmpeg({"-f", "lavfi", "-i", "mandelbrot=s=1280x720:r=30,trim=duration=10", "-c:v", "libx264",
            "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "30", b});
    const std::string coded = dir.file("coded.mp4");
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=480x270:r=30:d=8,hue=h=120", "-f", "lavfi", "-i",
            "sine=f=550:d=8", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
            "-g", "30", "-ac", "2", "-c:a", "aac", "-shortest", coded});
    const std::string c = dir.file("竖拍.mp4");
    ffmpeg({"-i", coded, "-c", "copy", "-metadata:s:v:0", "rotate=270", c});
    const std::string d = dir.file("宽银幕.mp4");
    ffmpeg({"-f", "lavfi", "-i", "testsrc=s=640x360:r=30:d=8,pad=640:480:0:60:black", "-f",
            "lavfi", "-i", "sine=f=330:d=8", "-c:v", "libx264", "-preset", "ultrafast",
            "-pix_fmt", "yuv420p", "-g", "30", "-ac", "2", "-c:a", "aac", "-shortest", d});
    // A colourful photo stored on its side: EXIF orientation 6 turns it upright for display.
    const std::string bars = dir.file("bars.jpg");
    ffmpeg({"-f", "lavfi", "-i", "smptehdbars=s=800x600,drawbox=x=0:y=0:w=200:h=150:c=white:t=fill",
            "-frames:v", "1", "-q:v", "3", bars});
    lumo::testing::Bytes jpeg = lumo::testing::readFile(bars);
    const lumo::testing::Bytes exif = lumo::testing::exifWithOrientation(6);
    const size_t length = exif.size() + 2;
    lumo::testing::Bytes segment = {0xFF, 0xE1, static_cast<uint8_t>(length >> 8),
                                    static_cast<uint8_t>(length & 0xFF)};
    segment.insert(segment.end(), exif.begin(), exif.end());
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    const std::string e = dir.file("照片.jpg");
    lumo::testing::writeFile(e, jpeg);
    f.files = {a, b, c, d, e};
    for (size_t i = 0; i < f.files.size(); ++i) {
        f.sources.emplace(std::to_string(i), Source(f.files[i]));
    }
    return f;
}

std::vector<Shot> shots() {
    return {
        Shot{"0", 45, 100, 0.3, 0.5, 0.5, ""},
        Shot{"1", 30, 80, 0.8, 0.2, 1.0, ""},
        Shot{"4", 0, 60, 0.5, 0.5, 1.0, "你好，世界"},
        Shot{"2", 15, 80, 0.5, 0.4, 0.8, ""},
        Shot{"3", 0, 70, 0.5, 0.5, 1.0, ""},
        Shot{"0", 200, 60, 0.6, 0.5, 1.0, ""},
    };
}

}  // namespace

const EditFixtures& editFixtures() {
    static const EditFixtures fixtures = make();
    return fixtures;
}

Plan portraitPlan() {
    return Plan{"9:16", shots()};
}

Plan widePlan() {
    return Plan{"16:9", shots()};
}

}  // namespace lumo::test
