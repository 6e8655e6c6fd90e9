// The beats of a generated 4-minute song at 124 BPM, as MP3 (decoding, onsets and tracking), and
// the mix of 45 s of clips under 45 s of it (reading the stretch, mixing, normalising). For the
// whole process on two cores: bench/music/run.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "media/ffmpeg.h"
#include "music/beats.h"
#include "music/songs.h"
#include "music/track.h"
#include "render/sound.h"

namespace {

const std::string& songPath() {
    static const std::string path = [] {
        const std::string dir = std::filesystem::temp_directory_path() / "lumo-bench-music";
        std::filesystem::create_directories(dir);
        const std::string mp3 = dir + "/song240.mp3";
        if (!std::filesystem::exists(mp3)) {
            lumo::testing::Song song;
            song.tempos = {{0, 124}};
            song.seconds = 240;
            song.intro = 1;
            const auto rendered = lumo::testing::synthesize(song);
            lumo::testing::writeWave(dir + "/song240.wav", rendered.mono, rendered.rate);
            const std::string command = "ffmpeg -nostdin -v error -y -i " + dir +
                                        "/song240.wav -c:a libmp3lame -b:a 192k " + mp3;
            if (std::system(command.c_str()) != 0) std::abort();
        }
        return mp3;
    }();
    return path;
}

void BM_BeatsOfFourMinutes(benchmark::State& state) {
    lumo::media::quietLibraryLogging();
    const lumo::music::Track track(songPath());
    for (auto _ : state) benchmark::DoNotOptimize(lumo::music::beatsOf(track));
}
BENCHMARK(BM_BeatsOfFourMinutes)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MixFortyFiveSeconds(benchmark::State& state) {
    lumo::media::quietLibraryLogging();
    auto clips = std::make_shared<lumo::Bytes>(1350 * 6400, 1);
    const lumo::MusicBed bed{songPath(), 30, lumo::Mix::balanced};
    for (auto _ : state) benchmark::DoNotOptimize(lumo::underMusic(clips, bed, 1350));
}
BENCHMARK(BM_MixFortyFiveSeconds)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
