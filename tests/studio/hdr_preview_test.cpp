// An HLG source in the preview: the player is handed a copy made through the render's own colour
// conversion, which shows what the movie shows; the stored picture (what a player shows of the
// file itself) is far from it. SDR sources are played as they are.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"
#include "studio/transport.h"
#include "support/fixtures.h"

namespace lumo::studio_test {
namespace {

constexpr int kW = 64;
constexpr int kH = 36;

// A 16 s 320 × 180 HLG clip (BT.2020, 10-bit HEVC) of a moving test picture, with sound.
QString hlgClip() {
    const std::string path = folder() + "/hlg.mp4";
    if (!QFileInfo::exists(QString::fromStdString(path))) {
        testing::runOrThrow(
            {"ffmpeg",
             "-nostdin",
             "-v",
             "error",
             "-f",
             "lavfi",
             "-i",
             "testsrc2=size=320x180:rate=30:duration=16",
             "-f",
             "lavfi",
             "-i",
             "sine=frequency=440:sample_rate=48000:duration=16",
             "-vf",
             "zscale=tin=bt709:min=bt709:pin=bt709:rin=tv:t=arib-std-b67:p=2020:m=2020_ncl,"
             "format=yuv420p10le",
             "-c:v",
             "libx265",
             "-preset",
             "ultrafast",
             "-x265-params",
             "log-level=error:keyint=30:colorprim=bt2020:transfer=arib-std-b67:"
             "colormatrix=bt2020nc",
             "-c:a",
             "aac",
             "-ac",
             "2",
             "-shortest",
             path});
    }
    return QString::fromStdString(path);
}

// Frame `frame` (30 fps) of a movie as the ffmpeg command shows it: RGB, 64 × 36, converted by
// the matrix the file is tagged with and nothing else (no transfer or primaries conversion, as
// a player that does not tone map shows it).
std::vector<uint8_t> shown(const QString& path, int64_t frame) {
    const std::string out = folder() + "/frame.rgb";
    std::remove(out.c_str());
    testing::runOrThrow({"ffmpeg", "-nostdin", "-v", "error", "-i", path.toStdString(), "-vf",
                         "select=eq(n\\," + std::to_string(frame) + "),scale=" +
                             std::to_string(kW) + ":" + std::to_string(kH) + ",format=rgb24",
                         "-frames:v", "1", "-f", "rawvideo", out});
    const testing::Bytes bytes = testing::readFile(out);
    EXPECT_EQ(bytes.size(), static_cast<size_t>(kW * kH * 3));
    return {bytes.begin(), bytes.end()};
}

// Mean absolute difference of two pictures, in levels of 255.
double difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 255;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int{a[i]} - int{b[i]});
    return sum / static_cast<double>(a.size());
}

// The mean of each colour.
std::vector<double> means(const std::vector<uint8_t>& rgb) {
    std::vector<double> sum(3, 0.0);
    for (size_t i = 0; i < rgb.size(); ++i) sum[i % 3] += rgb[i];
    for (double& s : sum) s /= static_cast<double>(rgb.size() / 3);
    return sum;
}

TEST(HdrPreview, AnHlgSourcePlaysAsItsMovieShowsItAndSdrAsItIs) {
    Bench bench(fastSettings());
    const QString hlg = hlgClip();
    const QString sdr = video("plain.mp4", 3);
    std::vector<double> progress;
    QObject::connect(bench.studio->transport(), &Transport::convertingChanged,
                     [&] { progress.push_back(bench.studio->transport()->converting()); });
    bench.addAndWait({hlg, sdr});

    // The stored picture is on show at once, then the copy from the same playhead.
    ASSERT_EQ(bench.studio->selected(), 0);
    EXPECT_EQ(bench.player->item, hlg);
    ASSERT_TRUE(waitUntil(
        [&] { return bench.studio->transport()->converting() < 0 && bench.player->item != hlg; }, 120));
    const QString copy = bench.player->item;
    EXPECT_TRUE(copy.startsWith(QDir(bench.studio->cache()).absolutePath() + "/previews/"))
        << copy.toStdString();
    ASSERT_GE(progress.size(), 3u);  // begun, under way, done
    EXPECT_EQ(progress.front(), 0.0);
    EXPECT_EQ(progress.back(), -1.0);
    EXPECT_TRUE(bench.movies().isEmpty());  // a copy is not one of the run's movies

    // An SDR source plays as it is, and no copy is made of it.
    bench.studio->select(1);
    ASSERT_TRUE(bench.idle());
    EXPECT_EQ(bench.player->item, sdr);
    application().processEvents();
    EXPECT_EQ(bench.studio->transport()->converting(), -1.0);
    EXPECT_EQ(bench.player->item, sdr);
    // Shown again, the HLG source plays its copy straight away.
    bench.studio->select(0);
    ASSERT_TRUE(bench.idle());
    EXPECT_EQ(bench.player->item, copy);
    bench.studio->select(1);
    ASSERT_TRUE(bench.idle());

    // The movie shows the HLG shot as the copy does, at the same moment of the source.
    bench.makeAndWait();
    ASSERT_EQ(bench.studio->versions().size(), 1);
    const Version& version = bench.studio->versions().front();
    const Plan& plan = version.plan();
    int64_t movieFrame = 0;
    bool compared = false;
    for (const Shot& shot : plan.shots) {
        if (shot.asset == "0" && shot.frames > 20) {  // file 0: the HLG clip
            const int64_t at = 10;                    // inside the shot, clear of its first frame
            const auto movie = shown(version.movie(), movieFrame + at);
            const auto preview = shown(copy, shot.start + at);
            const auto stored = shown(hlg, shot.start + at);
            const double near = difference(preview, movie);
            const double far = difference(stored, movie);
            const auto m = means(movie), p = means(preview), s = means(stored);
            std::printf("movie RGB %.1f %.1f %.1f, copy %.1f %.1f %.1f, stored %.1f %.1f %.1f\n",
                        m[0], m[1], m[2], p[0], p[1], p[2], s[0], s[1], s[2]);
            std::printf("copy against movie %.2f levels, stored picture %.2f\n", near, far);
            EXPECT_LT(near, 6.0);
            EXPECT_GT(far, 3 * near + 8);
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], m[c], 4.0) << c;
            compared = true;
            break;
        }
        movieFrame += shot.frames;
    }
    EXPECT_TRUE(compared) << "no shot of the HLG source";
}

// The copy takes over from the stored picture at the playhead, playing on; something else shown
// meanwhile stops a copy, which then leaves nothing behind.
TEST(HdrPreview, TheCopyTakesOverAtThePlayheadAndAStoppedOneLeavesNothing) {
    application();
    const QString hlg = hlgClip();
    QTemporaryDir folder;
    auto player = std::make_shared<ScriptedPlayer::State>();
    Transport transport(std::make_unique<ScriptedPlayer>(player));
    transport.setFolder(folder.path());
    Info facts;
    facts.seconds = 16;
    facts.audio = true;

    // Nothing reaches the main thread before the wait: the copy cannot be ready before the play.
    transport.load(hlg, facts);
    transport.toggle();
    player->time = 2.5;
    player->tick(2.5);
    ASSERT_EQ(transport.position(), 2.5);
    ASSERT_TRUE(waitUntil([&] { return player->item != hlg; }, 120));
    EXPECT_EQ(transport.playingFile(), player->item);
    ASSERT_FALSE(player->seeks.empty());
    EXPECT_EQ(player->seeks.back(), 2.5);
    EXPECT_GT(player->rate, 0);
    EXPECT_EQ(transport.converting(), -1.0);

    // Stopped at once by an unload, and again by another load, once under way.
    QTemporaryDir other;
    std::optional<Transport> second(
        std::in_place, std::make_unique<ScriptedPlayer>(std::make_shared<ScriptedPlayer::State>()));
    second->setFolder(other.path());
    second->load(hlg, facts);
    second->unload();
    second->load(hlg, facts);
    ASSERT_TRUE(waitUntil([&] { return second->converting() > 0; }, 60));
    Info movie;
    movie.seconds = 3;
    second->load(video("plain.mp4", 3), movie);
    EXPECT_EQ(second->converting(), -1.0);
    second.reset();  // waits for its worker
    const QStringList left =
        QDir(other.path() + "/previews").entryList(QDir::Files | QDir::Hidden | QDir::System);
    EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
}

}  // namespace
}  // namespace lumo::studio_test
