// The decoding half of a render alone: every shot of a plan read through one ShotReader, each of
// its frames taken once, nothing framed or encoded. Prints the wall time, the packets handed to
// the decoders and how the shots were reached; bench/render/run compares plan orders with it.
//
// usage: bench_render_reads PLAN.json CANVAS(9:16|16:9) A.mp4 [B.mp4 ...]   (assets "0", "1", …)

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "media/ffmpeg.h"
#include "records/json.h"
#include "render/cursor.h"
#include "render/render.h"
#include "source/source.h"

int main(int argc, char** argv) {
    lumo::media::quietLibraryLogging();
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PLAN.json CANVAS MEDIA...\n", argv[0]);
        return 2;
    }
    const lumo::Plan plan =
        lumo::planFromJson(lumo::parseJson(lumo::readTextFile(argv[1]), "plan"));
    std::map<std::string, lumo::Source> sources;
    for (int i = 3; i < argc; ++i) sources.emplace(std::to_string(i - 3), lumo::Source(argv[i]));
    const lumo::Size canvas = lumo::canvasOf(argv[2]);
    const auto begin = std::chrono::steady_clock::now();
    lumo::ShotReader reader(plan, sources, canvas);
    int64_t frames = 0;
    for (size_t i = 0; i < plan.shots.size(); ++i) {
        const lumo::Shot& shot = plan.shots[i];
        lumo::ShotReader::Prepared prepared = reader.prepare(i, sources.at(shot.asset));
        for (int64_t j = 0; j < shot.frames; ++j) {
            prepared.cursor.at(shot.start + j);
            ++frames;
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const lumo::ShotReader::Counts counts = reader.counts();
    std::printf("%.2f s, %lld frames, %lld packets decoded, %lld shots decoded on, %lld sought\n",
                seconds, static_cast<long long>(frames), static_cast<long long>(counts.packets),
                static_cast<long long>(counts.continued), static_cast<long long>(counts.sought));
    return 0;
}
