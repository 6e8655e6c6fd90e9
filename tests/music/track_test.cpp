// Music files: every format we read decodes to the same music at the same times (the beats of a
// generated song are found in each), and files that are no music, too long or too large are
// refused with sentences.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "common/failure.h"
#include "music/beats.h"
#include "music/songs.h"
#include "music/track.h"
#include "support/fixtures.h"

namespace lumo::music {
namespace {

using lumo::testing::failureOf;
using lumo::testing::TempDir;

// The generated song as a 48 kHz WAV, with its true beats.
std::vector<double> writeSong(const std::string& path, double seconds = 12) {
    lumo::testing::Song song;
    song.tempos = {{0, 120}};
    song.seconds = seconds;
    song.intro = 0.5;
    const auto rendered = lumo::testing::synthesize(song);
    lumo::testing::writeWave(path, rendered.mono, rendered.rate);
    return rendered.beats;
}

void encode(const std::string& from, const std::string& to, std::vector<std::string> options) {
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-i", from};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(to);
    lumo::testing::runOrThrow(argv);
}

// Root mean square of the difference of two s16 stretches, relative to the first one's.
double relativeDifference(const uint8_t* a, const uint8_t* b, size_t bytes) {
    double signal = 0, difference = 0;
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        const double x = static_cast<int16_t>(a[i] | (a[i + 1] << 8));
        const double y = static_cast<int16_t>(b[i] | (b[i + 1] << 8));
        signal += x * x;
        difference += (x - y) * (x - y);
    }
    return signal > 0 ? std::sqrt(difference / signal) : 1;
}

TEST(Track, EveryFormatGivesTheSameMusic) {
    TempDir dir;
    const std::string wav = dir.file("song.wav");
    const std::vector<double> truth = writeSong(wav);
    struct Case {
        const char* name;
        std::vector<std::string> options;
    } cases[] = {
        {"song.wav", {}},
        {"song.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}},
        {"song44.mp3", {"-ar", "44100", "-c:a", "libmp3lame", "-b:a", "160k"}},
        {"song.m4a", {"-c:a", "aac", "-b:a", "192k"}},
        {"song.aac", {"-c:a", "aac", "-b:a", "192k"}},
        {"song.flac", {"-c:a", "flac"}},
        {"song.ogg", {"-c:a", "libvorbis", "-q:a", "5"}},
        {"song.opus", {"-c:a", "libopus", "-b:a", "128k"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        if (path != wav) encode(wav, path, c.options);
        const Track track(path);
        // Raw ADTS states no length; the others do.
        if (std::string(c.name) != "song.aac") {
            EXPECT_NEAR(track.seconds(), 12.5, 0.1);
        }
        const std::vector<float> mono = track.mono();
        EXPECT_NEAR(static_cast<double>(mono.size()) / kAnalysisRate, 12.5, 0.1);
        const Beats beats = findBeats(mono, kAnalysisRate);
        EXPECT_GE(lumo::testing::fMeasure(beats.times, truth), 0.9);
        EXPECT_NEAR(beats.start, 0.5, 0.05);

        // A stretch of the system's PCM: exact length, the sound the ffmpeg command decodes at
        // the same place.
        const Bytes pcm = track.pcm(2.0, 1.5);
        ASSERT_EQ(pcm.size(), 72000u * 4);
        const lumo::testing::Bytes whole = lumo::testing::ffmpegPcm(path);
        ASSERT_GE(whole.size(), 96000u * 4 + pcm.size());
        EXPECT_LT(relativeDifference(whole.data() + 96000 * 4, pcm.data(), pcm.size()), 0.05);
        // Past the end: silence, still the length asked for.
        const Bytes tail = track.pcm(12.0, 2.0);
        ASSERT_EQ(tail.size(), 96000u * 4);
        for (size_t i = 48000 * 4; i < tail.size(); ++i) ASSERT_EQ(tail[i], 0) << i;
    }
}

TEST(Track, RefusesWhatIsNotMusic) {
    TempDir dir;
    const std::string target = dir.file("target.wav");
    writeSong(target, 2);
    lumo::testing::writeFile(dir.file("list.mp3"),
                             "#EXTM3U\n#EXTINF:2,\n" + target + "\n#EXT-X-ENDLIST\n");
    lumo::testing::writeFile(dir.file("concat.m4a"), "ffconcat version 1.0\nfile '" + target + "'\n");
    lumo::testing::writeFile(dir.file("text.flac"), "just some words\n");
    lumo::testing::Bytes noise(100000);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>((i * 7919) ^ (i >> 3));
    lumo::testing::writeFile(dir.file("noise.ogg"), noise);
    lumo::testing::makePhoto(dir.path(), "cover.png");
    std::filesystem::rename(dir.file("cover.png"), dir.file("cover.mp3"));
    lumo::testing::makeVideo(dir.path(), "silent.mp4", {.width = 32, .height = 32, .seconds = 1});
    ASSERT_EQ(::mkfifo(dir.file("pipe.mp3").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("folder.wav"));

    for (const std::string name : {"list.mp3", "concat.m4a", "text.flac", "noise.ogg", "cover.mp3",
                                   "silent.mp4", "pipe.mp3", "folder.wav", "missing.mp3"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(failureOf([&] { Track track(dir.file(name)); }), kCannotReadMusic);
    }
    EXPECT_EQ(failureOf([] { Track track("/dev/zero"); }), kCannotReadMusic);
}

// Damaged music: cut short, or with its middle overwritten. Each either decodes what it can (a
// shorter track, never longer than the original) or is refused with the music sentence; nothing
// else is thrown and nothing crashes.
TEST(Track, DamagedFilesDecodeWhatTheyCanOrAreRefused) {
    TempDir dir;
    const std::string wav = dir.file("song.wav");
    writeSong(wav, 6);
    // An MP3 with a cover picture (a video stream of one attached picture) is still music.
    lumo::testing::makePhoto(dir.path(), "cover.png");
    lumo::testing::runOrThrow({"ffmpeg", "-nostdin", "-v", "error", "-i", wav, "-i", dir.file("cover.png"),
                     "-map", "0:a", "-map", "1:v", "-c:a", "libmp3lame", "-c:v", "png",
                     "-disposition:v", "attached_pic", dir.file("covered.mp3")});
    EXPECT_NEAR(Track(dir.file("covered.mp3")).seconds(), 6.5, 0.1);
    for (const char* name : {"song.mp3", "song.flac", "song.ogg", "song.m4a"}) {
        const std::string path = dir.file(name);
        const std::string ext = std::filesystem::path(name).extension().string();
        encode(wav, path, ext == ".mp3" ? std::vector<std::string>{"-c:a", "libmp3lame"}
                          : ext == ".ogg" ? std::vector<std::string>{"-c:a", "libvorbis"}
                                          : std::vector<std::string>{});
        const lumo::testing::Bytes bytes = lumo::testing::readFile(path);
        const lumo::testing::Bytes half(bytes.begin(), bytes.begin() + bytes.size() / 2);
        lumo::testing::Bytes holed = bytes;
        for (size_t i = bytes.size() / 3; i < bytes.size() / 3 + 4000 && i < bytes.size(); ++i) {
            holed[i] = static_cast<uint8_t>(i * 31);
        }
        for (const auto& [kind, damaged] :
             std::vector<std::pair<const char*, lumo::testing::Bytes>>{{"half", half},
                                                                      {"holed", holed}}) {
            SCOPED_TRACE(std::string(name) + " " + kind);
            const std::string broken = dir.file(std::string(kind) + "-" + name);
            lumo::testing::writeFile(broken, damaged);
            try {
                const Track track(broken);
                const std::vector<float> mono = track.mono();
                EXPECT_LE(static_cast<double>(mono.size()) / kAnalysisRate, 6.6);
                EXPECT_EQ(track.pcm(1, 1).size(), 48000u * 4);
            } catch (const Failure& failure) {
                EXPECT_EQ(std::string(failure.what()).rfind(kCannotReadMusic, 0), 0u);
            } catch (const LibraryError& error) {
                EXPECT_EQ(error.action(), kCannotReadMusic) << error.what();
            }
        }
    }
}

TEST(Track, RefusesTooLongAndTooLarge) {
    TempDir dir;
    // Eleven minutes of quiet 8 kHz 8-bit mono: small on disk, too long as music.
    lumo::testing::runOrThrow({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                               "anullsrc=r=8000:cl=mono", "-t", "660", "-c:a", "pcm_u8",
                               dir.file("long.wav")});
    EXPECT_EQ(failureOf([&] { Track track(dir.file("long.wav")); }), kMusicTooLong);
    // Nine minutes is fine.
    lumo::testing::runOrThrow({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                               "anullsrc=r=8000:cl=mono", "-t", "540", "-c:a", "pcm_u8",
                               dir.file("nine.wav")});
    EXPECT_NEAR(Track(dir.file("nine.wav")).seconds(), 540, 0.1);

    // A WAV padded (sparsely) past the size limit.
    const std::string large = dir.file("large.wav");
    writeSong(large, 2);
    ASSERT_EQ(::truncate(large.c_str(), kMostMusicBytes + 1), 0);
    EXPECT_EQ(failureOf([&] { Track track(large); }), kMusicTooLarge);
}

}  // namespace
}  // namespace lumo::music
