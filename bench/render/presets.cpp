// Renders the benchmark plan once per x264 preset (and once losslessly, as the quality
// reference), printing the wall time of each: the speed half of the preset choice. The run script
// measures the quality half (SSIM against the lossless render).
//
// usage: bench_render_presets WORK_DIR PRESET...   (WORK_DIR holds plan.json, a.mp4, b.mp4; or
//        plan.json and media.txt, one media path a line, assets "0", "1", … in that order)

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "media/ffmpeg.h"
#include "records/json.h"
#include "render/render.h"
#include "source/source.h"

int main(int argc, char** argv) {
    lumo::media::quietLibraryLogging();
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s WORK_DIR PRESET...\n", argv[0]);
        return 2;
    }
    const std::string work = argv[1];
    const lumo::Plan plan =
        lumo::planFromJson(lumo::parseJson(lumo::readTextFile(work + "/plan.json"), "plan"));
    std::map<std::string, lumo::Source> sources;
    if (std::filesystem::exists(work + "/media.txt")) {
        std::istringstream lines(lumo::readTextFile(work + "/media.txt"));
        std::string line;
        while (std::getline(lines, line)) {
            if (!line.empty()) sources.emplace(std::to_string(sources.size()), lumo::Source(line));
        }
    } else {
        sources = {{"0", lumo::Source(work + "/a.mp4")}, {"1", lumo::Source(work + "/b.mp4")}};
    }
    lumo::RenderSettings settings;
    settings.diagnostics = {};
    for (int i = 2; i < argc; ++i) {
        const std::string preset = argv[i];
        const bool lossless = preset == "lossless";
        settings.preset = lossless ? "ultrafast" : preset;
        settings.lossless = lossless;
        const std::string out = work + "/preset-" + preset + ".mp4";
        std::filesystem::remove(out);
        const auto begin = std::chrono::steady_clock::now();
        lumo::render(plan, sources, out, {}, settings);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        std::printf("%-10s %6.2f s  %6.1f fps\n", preset.c_str(), seconds,
                    static_cast<double>(lumo::totalFrames(plan)) / seconds);
        std::fflush(stdout);
    }
    return 0;
}
