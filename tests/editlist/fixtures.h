#pragma once
// The sources and plans of the edit-list tests, made once per test program in a fresh folder
// (the ffmpeg command's lavfi sources; a drawn photo), every one under a Chinese name.

#include <map>
#include <string>
#include <vector>

#include "records/records.h"
#include "source/source.h"

namespace lumo::test {

struct EditFixtures {
    std::string folder;
    // In asset order ("0", "1", …):
    //  0 "中文 素材.mp4"   640 × 360 testsrc2 at 24 fps, 10 s, a 440 Hz tone
    //  1 "夜景 #1&2.mov"   1280 × 720 mandelbrot at 30 fps, 10 s, no sound
    //  2 "竖拍.mp4"        coded 480 × 270 at 30 fps, shown a quarter turn (270 × 480), 8 s, tone
    //  3 "宽银幕.mp4"      640 × 480: testsrc between 60 black rows at top and bottom, 8 s, tone
    //  4 "照片.jpg"        800 × 600 colour bars stored, EXIF orientation 6 (shown 600 × 800)
    std::vector<std::string> files;
    std::map<std::string, Source> sources;
};

const EditFixtures& editFixtures();

// A 450-frame plan over every fixture (one source used twice), captions on the photo's shot.
Plan portraitPlan();
// The same shots on the wide canvas.
Plan widePlan();

}  // namespace lumo::test
