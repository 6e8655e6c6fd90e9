// The thumbnails of a rendered movie, as a make takes them: one still at the middle of each shot
// of its plan, 360 pixels on the longer side. Prints the wall time; bench/source/stills drives it.
//
// usage: bench_source_stills PLAN.json MOVIE.mp4

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "media/ffmpeg.h"
#include "records/json.h"
#include "source/source.h"

int main(int argc, char** argv) {
    lumo::media::quietLibraryLogging();
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PLAN.json MOVIE.mp4\n", argv[0]);
        return 2;
    }
    const lumo::Plan plan =
        lumo::planFromJson(lumo::parseJson(lumo::readTextFile(argv[1]), "plan"));
    std::vector<double> times;
    int64_t e = 0;
    for (const lumo::Shot& shot : plan.shots) {
        times.push_back(static_cast<double>(e + shot.frames / 2) / 30.0);
        e += shot.frames;
    }
    const auto begin = std::chrono::steady_clock::now();
    const std::vector<lumo::media::Image> pictures = lumo::stills(argv[2], times, 360);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::printf("%zu stills in %.2f s\n", pictures.size(), seconds);
    return 0;
}
