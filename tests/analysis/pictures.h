#pragma once
// Pictures drawn by the tests: text pages, slides and natural-looking scenes (fractal noise with
// shapes), all 8-bit RGB, top row first.

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

namespace lumo::testing {

// Dark lines of words on a white page.
inline cv::Mat textPage(int width, int height, double fontScale, int lines) {
    cv::Mat page(height, width, CV_8UC3, cv::Scalar(250, 250, 248));
    static const char* const kWords[] = {"the",  "quarterly", "report",  "shows",  "revenue",
                                         "of",   "total",     "invoice", "amount", "due",
                                         "page", "summary",   "and",     "more"};
    const int step = static_cast<int>(std::lround(44 * fontScale));
    int y = step;
    for (int line = 0; line < lines && y < height - 4; ++line, y += step) {
        std::string text;
        for (int word = line; static_cast<int>(text.size()) * 20 * fontScale < width; ++word) {
            text += kWords[(word * 7 + line) % 14];
            text += ' ';
        }
        cv::putText(page, text, cv::Point(10, y), cv::FONT_HERSHEY_SIMPLEX, fontScale,
                    cv::Scalar(25, 25, 30), 1, cv::LINE_AA);
    }
    return page;
}

// Fractal colour noise (octaves from coarse to fine) with a disc and a box on it.
inline cv::Mat naturalScene(int width, int height, unsigned seed) {
    cv::Mat sum(height, width, CV_32FC3, cv::Scalar::all(0));
    cv::RNG rng(seed);
    for (int octave = 2; octave <= 256; octave *= 2) {
        cv::Mat coarse(octave * height / width + 2, octave + 2, CV_32FC3);
        rng.fill(coarse, cv::RNG::UNIFORM, cv::Scalar::all(-1), cv::Scalar::all(1));
        cv::Mat fine;
        cv::resize(coarse, fine, sum.size(), 0, 0, cv::INTER_CUBIC);
        sum += fine * (60.0 / std::sqrt(octave));
    }
    sum += cv::Scalar(110, 130, 120);
    cv::Mat scene;
    sum.convertTo(scene, CV_8UC3);
    cv::circle(scene, cv::Point(width * 2 / 3, height / 2), height / 6, cv::Scalar(240, 200, 30),
               cv::FILLED);
    cv::rectangle(scene, cv::Rect(width / 10, height * 3 / 5, width / 4, height / 4),
                  cv::Scalar(40, 40, 200), cv::FILLED);
    return scene;
}

// A plain drawn face (skin oval, eyes, brows, nose, mouth), about 90 × 116 pixels at `scale` 1,
// softened like a photograph; OpenCV's frontal-face cascades find it.
inline void drawFace(cv::Mat& picture, cv::Point c, double scale = 1.0) {
    const auto at = [&](int x, int y) {
        return c + cv::Point(static_cast<int>(std::lround(x * scale)),
                             static_cast<int>(std::lround(y * scale)));
    };
    const auto size = [&](int w, int h) {
        return cv::Size(static_cast<int>(std::lround(w * scale)),
                        static_cast<int>(std::lround(h * scale)));
    };
    cv::Mat layer = picture.clone();
    cv::ellipse(layer, c, size(45, 58), 0, 0, 360, cv::Scalar(205, 170, 150), cv::FILLED,
                cv::LINE_AA);
    cv::GaussianBlur(layer, layer, cv::Size(0, 0), 2 * scale);
    for (int side : {-1, 1}) {
        cv::ellipse(layer, at(side * 18, -14), size(9, 5), 0, 0, 360, cv::Scalar(40, 30, 30),
                    cv::FILLED, cv::LINE_AA);
        cv::line(layer, at(side < 0 ? -28 : 8, -26), at(side * 28, -28), cv::Scalar(70, 50, 40),
                 std::max(1, static_cast<int>(3 * scale)), cv::LINE_AA);
    }
    cv::line(layer, at(0, -8), at(-3, 12), cv::Scalar(150, 110, 100),
             std::max(1, static_cast<int>(3 * scale)), cv::LINE_AA);
    cv::ellipse(layer, at(0, 28), size(16, 5), 0, 0, 360, cv::Scalar(140, 60, 60), cv::FILLED,
                cv::LINE_AA);
    cv::GaussianBlur(layer, picture, cv::Size(0, 0), 1.2 * scale);
}

}  // namespace lumo::testing
