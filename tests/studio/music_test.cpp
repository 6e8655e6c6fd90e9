// Music in the Studio on real media and real renders: a track chosen through the open panel
// ("分析音乐" while it is opened) lies under the next cut, which comes out on its beat with the
// chosen mix in its sound; a caption change, a replaced shot and a regenerated movie keep their
// version's music, mix and start (nothing re-cut, nothing analysed again); an assistant's plan is
// mixed but not re-cut; refused tracks show their sentence and leave the chosen one; choices
// made while a job runs wait for it; and with no music the cut is the same plan and the same
// movie, byte for byte, as before music existed.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cmath>
#include <filesystem>
#include <regex>
#include <sys/stat.h>

#include "harness.h"
#include "music/track.h"
#include "records/json.h"
#include "service/session.h"
#include "service/support/test_service.h"
#include "support/fixtures.h"

namespace lumo {
namespace {

using namespace studio_test;
using lumo::testing::runOrThrow;

constexpr double kIntro = 1.0;  // seconds of near-silence before the first beat
constexpr double kBeat = 0.5;   // 120 BPM
constexpr double kHum = 110;    // the music's own steady tone

// A steady 120 BPM track made by the ffmpeg command: after a near-silent intro, a low drum hit
// on every beat over a quiet hum of kHum Hz; the format follows the name's extension.
QString song(const std::string& name, double seconds = 40) {
    const std::string path = folder() + "/" + name;
    if (!std::filesystem::exists(path)) {
        runOrThrow({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                    "aevalsrc='if(gt(t," + std::to_string(kIntro) +
                        "),0.6*exp(-40*mod(t-1,0.5))*sin(2*PI*80*t)+0.15*sin(2*PI*110*t),"
                        "0.001*sin(2*PI*3000*t))':s=44100:d=" +
                        std::to_string(seconds),
                    path});
    }
    return QString::fromStdString(path);
}

// The level in dB of a movie's sound above 400 Hz, where the clips' rising tones are and the
// music has next to nothing (the ffmpeg command's high-pass and astats).
double clipsLevel(const QString& movie) {
    const auto result = lumo::testing::run(
        {"ffmpeg", "-nostdin", "-nostats", "-i", movie.toStdString(), "-af",
         "highpass=f=400,highpass=f=400,highpass=f=400,astats=measure_perchannel=none", "-f",
         "null", "-"});
    std::smatch match;
    EXPECT_TRUE(std::regex_search(result.err, match, std::regex(R"(RMS level dB:\s+(-?[0-9.inf]+))")))
        << result.err;
    return match.empty() ? 0 : std::stod(match[1]);
}

// How many of the plan's inner boundaries fall within a frame of a beat of song(), counting the
// movie's time from `start` seconds into the music.
int onBeat(const Plan& plan, double start) {
    int count = 0;
    int64_t frames = 0;
    for (size_t i = 0; i + 1 < plan.shots.size(); ++i) {
        frames += plan.shots[i].frames;
        const double at = start + static_cast<double>(frames) / 30 - kIntro;
        const double off = std::fabs(at - kBeat * std::round(at / kBeat));
        if (off <= 1.0 / 30 + 0.015) ++count;
    }
    return count;
}

std::vector<int64_t> lengths(const Plan& plan) {
    std::vector<int64_t> out;
    for (const Shot& shot : plan.shots) out.push_back(shot.frames);
    return out;
}

// Four sources that can fill a 15 s cut with room for a replacement.
QStringList collection() {
    return {video("a.mp4", 8), video("b.mp4", 6), photo("p.jpg"), video("c.mp4", 20)};
}

class MusicStudio : public ::testing::Test {
  protected:
    explicit MusicStudio(StudioSettings settings = fastSettings()) : bench(std::move(settings)) {}

    void SetUp() override {
        bench.addAndWait(collection());
        ASSERT_TRUE(studio().error().isEmpty()) << studio().error().toStdString();
        bench.busyTexts.clear();
    }

    // The track chosen through the open panel, as the window's "音乐" does.
    void choose(const QString& path) {
        bench.panels->opens.push_back(QStringList{path});
        studio().pickMusic();
        ASSERT_TRUE(bench.idle());
    }

    Studio& studio() { return *bench.studio; }
    const Version& version(int i) { return studio().versions()[i]; }

    Bench bench;
};

TEST_F(MusicStudio, AChosenTrackLiesUnderTheCutOnTheBeatWithItsMix) {
    QSignalSpy music(studio().music(), &Music::changed);
    QSignalSpy mix(studio().music(), &Music::mixChanged);
    const QString track = song("steady.mp3");
    choose(track);
    EXPECT_EQ(bench.panels->opened, 1);
    EXPECT_EQ(bench.busyTexts, QStringList({"分析音乐", ""}));
    ASSERT_TRUE(studio().error().isEmpty()) << studio().error().toStdString();
    EXPECT_EQ(studio().music()->property("path").toString(), track);
    EXPECT_EQ(studio().music()->property("name").toString(), "steady.mp3");
    EXPECT_NEAR(studio().music()->property("seconds").toDouble(), 40, 0.1);
    EXPECT_EQ(studio().music()->property("mix").toString(), "平衡");
    EXPECT_EQ(music.count(), 1);
    EXPECT_EQ(studio().mode(), "sources") << "choosing music shows nothing new";

    // The mix: its own names only.
    studio().music()->setProperty("mix", "音乐");
    studio().music()->setProperty("mix", "loud");
    studio().music()->setProperty("mix", "音乐");
    EXPECT_EQ(studio().music()->property("mix").toString(), "音乐");
    EXPECT_EQ(mix.count(), 1);
    EXPECT_EQ(Studio::limits()["mixes"].toStringList(), QStringList({"原声", "平衡", "音乐"}));
    EXPECT_EQ(Studio::limits()["musicExtensions"].toStringList(),
              QStringList({".mp3", ".m4a", ".aac", ".wav", ".flac", ".ogg", ".opus"}));

    bench.busyTexts.clear();
    studio().setRhythm(2);
    bench.makeAndWait("cut");
    ASSERT_TRUE(studio().error().isEmpty()) << studio().error().toStdString();
    ASSERT_EQ(studio().versions().size(), 1);
    const Version made = version(0);
    EXPECT_EQ(totalFrames(made.plan()), 450);
    EXPECT_TRUE(made.hasMusic());
    EXPECT_EQ(made.music(), track);
    EXPECT_EQ(made.mix(), Mix::music);
    EXPECT_NEAR(made.musicStart(), kIntro, 0.05) << "the movie starts where the music does";
    EXPECT_TRUE(made.notice().isEmpty()) << made.notice().toStdString();
    const QVariant current = studio().property("current");
    const QMetaObject* meta = current.metaType().metaObject();
    EXPECT_EQ(meta->property(meta->indexOfProperty("music")).readOnGadget(current.constData()),
              track);
    EXPECT_EQ(meta->property(meta->indexOfProperty("mix")).readOnGadget(current.constData()),
              "音乐");
    ASSERT_GE(made.plan().shots.size(), 3u);
    EXPECT_GE(onBeat(made.plan(), made.musicStart()),
              static_cast<int>(made.plan().shots.size()) - 2)
        << "the boundaries moved onto the beat";
    EXPECT_EQ(bench.busyTexts.count(""), 1) << "one job: " << bench.busyTexts.join("|").toStdString();

    // The sound: the music's hum, normalised, the clips' own sound gone ("音乐").
    EXPECT_GT(lumo::testing::toneIn(made.movie().toStdString(), kHum, 2, 12), 0.02);
    const lumo::testing::Loudness loudness = lumo::testing::ebur128(made.movie().toStdString());
    EXPECT_NEAR(loudness.integrated, -14, 1);
    EXPECT_LE(loudness.truePeak, -1);
    const double without = clipsLevel(made.movie());

    // The same cut at "平衡" carries the clips' sound again, quieter than without music.
    studio().show(-1, 0);
    studio().music()->setMixName("平衡");
    bench.makeAndWait("cut");
    ASSERT_EQ(studio().versions().size(), 2);
    EXPECT_EQ(version(1).mix(), Mix::balanced);
    EXPECT_EQ(lengths(version(1).plan()), lengths(made.plan()));
    EXPECT_GT(clipsLevel(version(1).movie()), without + 20)
        << "平衡 keeps the clips' sound that 音乐 leaves out";
}

// Music without a beat (noise) lies under the cut made without it, and the finished version's
// notice says so.
TEST_F(MusicStudio, MusicWithoutABeatKeepsTheCutsOwnRhythm) {
    bench.makeAndWait("cut");
    ASSERT_EQ(studio().versions().size(), 1);
    const std::string noise = folder() + "/noise.wav";
    runOrThrow({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                "anoisesrc=d=30:c=pink:a=0.3", noise});
    choose(QString::fromStdString(noise));
    ASSERT_TRUE(studio().error().isEmpty()) << studio().error().toStdString();
    studio().show(-1, 0);
    bench.makeAndWait("cut");
    ASSERT_TRUE(studio().error().isEmpty()) << studio().error().toStdString();
    ASSERT_EQ(studio().versions().size(), 2);
    EXPECT_EQ(version(1).plan().shots, version(0).plan().shots);
    EXPECT_TRUE(version(1).hasMusic());
    EXPECT_EQ(version(1).notice(), "这段音乐的节拍不明显，已按原节奏剪辑");
    EXPECT_TRUE(version(0).notice().isEmpty());
    const QVariant current = studio().property("current");
    const QMetaObject* meta = current.metaType().metaObject();
    EXPECT_EQ(meta->property(meta->indexOfProperty("notice")).readOnGadget(current.constData()),
              "这段音乐的节拍不明显，已按原节奏剪辑");
}

TEST_F(MusicStudio, CaptionAndReplaceKeepTheVersionsMusicMixAndStart) {
    const QString track = song("steady.mp3");
    choose(track);
    studio().music()->setMixName("音乐");
    bench.makeAndWait("cut");
    ASSERT_EQ(studio().versions().size(), 1);
    const Version first = version(0);
    ASSERT_TRUE(first.hasMusic());
    ASSERT_GE(first.plan().shots.size(), 3u);

    // What the next cut would hear changes; the version's own music does not.
    studio().removeMusic();
    studio().music()->setMixName("原声");
    EXPECT_EQ(studio().music()->property("path").toString(), "");

    bench.busyTexts.clear();
    studio().select(1);
    studio().setCaption("海边");
    bench.makeAndWait("caption");
    ASSERT_TRUE(studio().error().isEmpty()) << studio().error().toStdString();
    ASSERT_EQ(studio().versions().size(), 2);
    const Version captioned = version(1);
    EXPECT_EQ(captioned.music(), track);
    EXPECT_EQ(captioned.mix(), Mix::music);
    EXPECT_EQ(captioned.musicStart(), first.musicStart());
    EXPECT_EQ(lengths(captioned.plan()), lengths(first.plan())) << "nothing re-cut";
    EXPECT_EQ(captioned.plan().shots[1].caption, "海边");
    EXPECT_FALSE(bench.busyTexts.contains("分析音乐")) << "the start is the version's";

    bench.busyTexts.clear();
    bench.makeAndWait("replace");
    ASSERT_TRUE(studio().error().isEmpty()) << studio().error().toStdString();
    ASSERT_EQ(studio().versions().size(), 3);
    const Version replaced = version(2);
    EXPECT_EQ(replaced.music(), track);
    EXPECT_EQ(replaced.mix(), Mix::music);
    EXPECT_EQ(replaced.musicStart(), first.musicStart());
    EXPECT_EQ(lengths(replaced.plan()), lengths(first.plan()));
    EXPECT_NE(replaced.plan().shots[1], captioned.plan().shots[1]) << "shot 2 was replaced";
    EXPECT_FALSE(bench.busyTexts.contains("分析音乐"));

    // The movies carry it: the music's hum, normalised, the clips left out ("音乐").
    for (const Version& made : {captioned, replaced}) {
        EXPECT_GT(lumo::testing::toneIn(made.movie().toStdString(), kHum, 2, 12), 0.02);
        EXPECT_NEAR(lumo::testing::ebur128(made.movie().toStdString()).integrated, -14, 1);
        EXPECT_LT(clipsLevel(made.movie()), clipsLevel(studio().versions()[0].movie()) + 6);
    }

    // Without music a caption change has none either.
    studio().show(-1, 0);
    bench.makeAndWait("cut");
    ASSERT_EQ(studio().versions().size(), 4);
    EXPECT_FALSE(version(3).hasMusic());
    EXPECT_EQ(version(3).mixName(), "");
    studio().setCaption("没有音乐");
    bench.makeAndWait("caption");
    ASSERT_EQ(studio().versions().size(), 5);
    EXPECT_FALSE(version(4).hasMusic());
}

// A working folder too small for two movies: the older one is let go, and rendered again.
class MusicRegenerate : public MusicStudio {
  protected:
    static StudioSettings small() {
        StudioSettings settings = fastSettings();
        settings.cacheBudget = 1;
        return settings;
    }
    MusicRegenerate() : MusicStudio(small()) {}
};

TEST_F(MusicRegenerate, AMovieRenderedAgainKeepsItsMusic) {
    choose(song("steady.mp3"));
    studio().music()->setMixName("音乐");
    bench.makeAndWait("cut");
    studio().removeMusic();
    studio().setCaption("再来");
    bench.makeAndWait("caption");
    ASSERT_EQ(studio().versions().size(), 2);
    ASSERT_TRUE(version(0).pruned());
    studio().show(0, 0);
    bench.busyTexts.clear();
    studio().regenerate();
    ASSERT_TRUE(bench.idle());
    ASSERT_TRUE(studio().error().isEmpty()) << studio().error().toStdString();
    ASSERT_FALSE(version(0).pruned());
    EXPECT_TRUE(version(0).hasMusic());
    EXPECT_FALSE(bench.busyTexts.contains("分析音乐"));
    EXPECT_GT(lumo::testing::toneIn(version(0).movie().toStdString(), kHum, 2, 12), 0.02);
    EXPECT_NEAR(lumo::testing::ebur128(version(0).movie().toStdString()).integrated, -14, 1);
}

TEST_F(MusicStudio, RefusedTracksShowTheirSentenceAndKeepTheChosenOne) {
    const QString good = song("steady.mp3");
    choose(good);
    ASSERT_EQ(studio().music()->property("path").toString(), good);
    studio().music()->setMixName("音乐");

    const std::string dir = folder() + "/refused";
    std::filesystem::create_directories(dir);
    lumo::testing::writeFile(dir + "/words.mp3", std::string("这不是音乐\n"));
    std::filesystem::create_directories(dir + "/folder.mp3");
    ::mkfifo((dir + "/pipe.mp3").c_str(), 0600);
    lumo::testing::makeVideo(dir, "silent.m4a", {.seconds = 1});
    runOrThrow({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                "anullsrc=r=8000:cl=mono", "-t", "601", dir + "/long.wav"});
    // Where the file itself cannot be read, the sentence names it and says why.
    const struct {
        std::string name;
        std::string sentence;
    } cases[] = {
        {"words.mp3", music::kCannotReadMusic},  // not sound at all
        {"silent.m4a", music::kCannotReadMusic},  // a movie without a sound track
        {"folder.mp3", std::string("folder.mp3：") + music::kCannotReadMusic + "（这是一个文件夹）"},
        {"pipe.mp3", music::kCannotReadMusic},  // never read: not a regular file
        {"missing.mp3", std::string("missing.mp3：") + music::kCannotReadMusic + "（文件不存在）"},
        {"long.wav", music::kMusicTooLong},
    };
    for (const auto& refused : cases) {
        SCOPED_TRACE(refused.name);
        bench.busyTexts.clear();
        choose(QString::fromStdString(dir + "/" + refused.name));
        EXPECT_EQ(studio().error().toStdString(), refused.sentence);
        EXPECT_EQ(bench.busyTexts, QStringList({"分析音乐", ""}));
        EXPECT_EQ(studio().music()->property("path").toString(), good) << "the chosen track stays";
        EXPECT_EQ(studio().music()->property("mix").toString(), "音乐");
        studio().setError({});
    }
    EXPECT_TRUE(studio().versions().isEmpty());

    // A track that goes bad after it was chosen refuses the make, named, and leaves no movie.
    const std::string later = folder() + "/later.mp3";
    std::filesystem::copy_file(good.toStdString(), later);
    choose(QString::fromStdString(later));
    ASSERT_TRUE(studio().error().isEmpty());
    lumo::testing::writeFile(later, std::string(4096, 'x'));
    bench.makeAndWait("cut");
    EXPECT_EQ(studio().error().toStdString(), std::string("later.mp3：") + music::kCannotReadMusic);
    EXPECT_TRUE(studio().versions().isEmpty());
    EXPECT_TRUE(bench.movies().isEmpty());
}

TEST_F(MusicStudio, ChoicesWhileAJobRunsWaitForItsEnd) {
    const QString track = song("steady.mp3");
    // A track handed in while an add runs is opened when the add has ended.
    studio().show(-1, 0);
    studio().add({video("d.mp4", 4)});
    ASSERT_FALSE(studio().jobs()->busy().isEmpty());
    bench.panels->opens.push_back(QStringList{track});
    studio().pickMusic();
    EXPECT_EQ(bench.panels->opened, 0) << "no panel while a job runs";
    studio().useMusic(track);
    EXPECT_EQ(studio().music()->property("path").toString(), "");
    ASSERT_TRUE(bench.idle());
    EXPECT_EQ(bench.busyTexts, QStringList({"读取素材", "", "分析音乐", ""}));
    EXPECT_EQ(studio().music()->property("path").toString(), track);
    EXPECT_EQ(studio().files().size(), 5);

    // Removed while it waits: nothing is opened, nothing chosen.
    studio().removeMusic();
    bench.busyTexts.clear();
    studio().add({video("e.mp4", 4)});
    studio().useMusic(track);
    studio().removeMusic();
    ASSERT_TRUE(bench.idle());
    EXPECT_EQ(bench.busyTexts, QStringList({"读取素材", ""}));
    EXPECT_EQ(studio().music()->property("path").toString(), "");

    // A new movie starts without music.
    choose(track);
    ASSERT_EQ(studio().music()->property("path").toString(), track);
    studio().clear();
    EXPECT_EQ(studio().music()->property("path").toString(), "");
}

TEST_F(MusicStudio, WithoutMusicTheCutIsTheSamePlanAndTheSameMovie) {
    bench.makeAndWait("cut");
    ASSERT_EQ(studio().versions().size(), 1);
    const Version plain = version(0);
    EXPECT_FALSE(plain.hasMusic());

    // Music chosen, then removed: the very same plan and movie.
    studio().show(-1, 0);
    choose(song("steady.mp3"));
    studio().music()->setMixName("音乐");
    studio().removeMusic();
    bench.busyTexts.clear();
    bench.makeAndWait("cut");
    ASSERT_EQ(studio().versions().size(), 2);
    EXPECT_FALSE(version(1).hasMusic());
    EXPECT_EQ(version(1).plan(), plain.plan());
    EXPECT_EQ(lumo::testing::readFile(version(1).movie().toStdString()),
              lumo::testing::readFile(plain.movie().toStdString()));
    EXPECT_FALSE(bench.busyTexts.contains("分析音乐"));

    // And with music the movie is another one (so the comparison above can tell).
    studio().show(-1, 0);
    choose(song("steady.mp3"));
    bench.makeAndWait("cut");
    ASSERT_EQ(studio().versions().size(), 3);
    EXPECT_NE(lumo::testing::readFile(version(2).movie().toStdString()),
              lumo::testing::readFile(plain.movie().toStdString()));
}

// ---- the assistant ----

using testing::Reply;
using testing::TestService;

// assistantPlan()'s shot ends lie nowhere near the music's beats.


class MusicAssistant : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { privateAccountFolders(); }

    void SetUp() override {
        LumoAPI::remember(TestService::kToken);
        bench.addAndWait({video("a.mp4", 8), video("b.mp4", 6), photo("p.jpg")});
        ASSERT_TRUE(studio().error().isEmpty());
    }
    void TearDown() override { LumoAPI::forget(); }

    Studio& studio() { return *bench.studio; }
    void answer(const Plan& plan) {
        service.answer("direct", Reply::json(200, Json{{"plan", toJson(plan)}}.dump()));
    }

    TestService service;
    testing::ServiceEnvironment environment{service};
    Bench bench;
};

TEST_F(MusicAssistant, TheAssistantsPlanIsMixedWithTheMusicButNotReCut) {
    const QString track = song("steady.mp3");
    bench.panels->opens.push_back(QStringList{track});
    studio().pickMusic();
    ASSERT_TRUE(bench.idle());
    studio().music()->setMixName("音乐");
    answer(assistantPlan());
    bench.makeAndWait("cut", QString("海边的一天"));
    ASSERT_TRUE(studio().error().isEmpty()) << studio().error().toStdString();
    ASSERT_EQ(studio().versions().size(), 1);
    const Version made = studio().versions()[0];
    EXPECT_EQ(made.plan().shots, assistantPlan().shots)
        << "the assistant's boundaries stay where it put them";
    ASSERT_TRUE(made.plan().music) << "the plan carries its music";
    EXPECT_EQ(made.music(), track);
    EXPECT_EQ(made.mix(), Mix::music);
    EXPECT_NEAR(made.musicStart(), kIntro, 0.05);
    EXPECT_GT(lumo::testing::toneIn(made.movie().toStdString(), kHum, 2, 12), 0.02);
    EXPECT_NEAR(lumo::testing::ebur128(made.movie().toStdString()).integrated, -14, 1);

    // A revision keeps the version's music and start.
    Plan revised = assistantPlan();
    revised.shots[2] = Shot{"1", 60, 48, 0.5, 0.5, 1.0, "海浪"};
    answer(revised);
    studio().removeMusic();
    studio().select(2);
    bench.makeAndWait("edit", QString("换成水流更急的一段"));
    ASSERT_TRUE(studio().error().isEmpty()) << studio().error().toStdString();
    ASSERT_EQ(studio().versions().size(), 2);
    EXPECT_EQ(studio().versions()[1].plan().shots, revised.shots);
    EXPECT_EQ(studio().versions()[1].plan().music, made.plan().music);
    EXPECT_EQ(studio().versions()[1].music(), track);
    EXPECT_EQ(studio().versions()[1].musicStart(), made.musicStart());
}

}  // namespace
}  // namespace lumo
