#pragma once
// Pictures drawn by the tests: text pages, slides and natural-looking scenes (fractal noise with
// shapes), all 8-bit RGB, top row first.

#include <algorithm>
#include <cmath>
#include <string>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace lumo::testing {

// Dark lines of words on a white page.
inline cv::Mat textPage(int width, int height, double fontScale, int lines) {
    cv::Mat page(height, width, CV_8UC3, cv::Scalar(250, 250, 248));
    static const char* const kWords[] = {"the", "quarterly", "report", "shows", "revenue",
                                         "of", "total", "invoice", "amount", "due", "page",
                                         "summary", "and", "more"};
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

}  // namespace lumo::testing
