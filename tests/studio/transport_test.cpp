// The Studio's parts on their own: the transport (its plan clock, the playhead and what it shows)
// over a scripted player, and the exporter (the save panel's choice, the copy on a worker, how it
// ended) over scripted panels.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <vector>

#include "harness.h"
#include "studio/export.h"
#include "studio/exporting.h"
#include "studio/runner.h"
#include "studio/transport.h"

namespace lumo::studio_test {
namespace {

// Three shots of 30, 45 and 60 frames: boundaries at 1.0 s and 2.5 s, 4.5 s long.
Plan threeShots() {
    Plan plan;
    plan.ratio = "16:9";
    for (const int64_t frames : {30, 45, 60}) {
        Shot shot;
        shot.asset = "0";
        shot.frames = frames;
        plan.shots.push_back(shot);
    }
    return plan;
}

struct Playing {
    std::shared_ptr<ScriptedPlayer::State> player = std::make_shared<ScriptedPlayer::State>();
    Transport transport{std::make_unique<ScriptedPlayer>(player)};
    std::vector<qint64> reached;

    Playing() {
        application();
        QObject::connect(&transport, &Transport::shotReached,
                         [this](qint64 shot) { reached.push_back(shot); });
        Info movie;
        movie.seconds = 4.5;
        transport.load(QStringLiteral("/movie.mp4"), movie);
    }
};

TEST(Transport, TheClockMapsThePlayheadToThePlansShots) {
    Playing p;
    p.transport.setPlan(threeShots());
    EXPECT_EQ(p.player->item, "/movie.mp4") << "a known video goes to the player at once";
    EXPECT_FALSE(p.transport.loading());
    EXPECT_EQ(p.transport.duration(), 4.5);

    p.transport.tick(1.2);
    EXPECT_TRUE(p.reached.empty()) << "a paused playhead selects nothing";
    EXPECT_EQ(p.transport.position(), 1.2);

    p.transport.toggle();
    ASSERT_TRUE(p.transport.playing());
    struct Case {
        double seconds;
        qint64 shot;
    } cases[] = {{0.0, 0}, {0.99, 0}, {1.0, 1}, {30 / 30.0, 1}, {2.4999, 1}, {75 / 30.0, 2},
                 {4.49, 2}};
    for (const Case& c : cases) {
        p.reached.clear();
        p.transport.tick(c.seconds);
        ASSERT_EQ(p.reached.size(), 1u) << c.seconds;
        EXPECT_EQ(p.reached.back(), c.shot) << c.seconds;
    }
    p.reached.clear();
    p.transport.tick(4.6);
    EXPECT_TRUE(p.reached.empty()) << "past the end lies no shot";
    EXPECT_EQ(p.transport.position(), 4.5) << "the playhead stays within the movie";

    // A seek reports where it lands, the last shot for a time at or past the end.
    for (const Case& c : {Case{2.0, 1}, Case{4.5, 2}, Case{9.0, 2}}) {
        p.reached.clear();
        p.transport.seek(c.seconds);
        ASSERT_EQ(p.reached.size(), 1u) << c.seconds;
        EXPECT_EQ(p.reached.back(), c.shot) << c.seconds;
        EXPECT_EQ(p.player->seeks.back(), c.seconds);
    }

    p.transport.setPlan(std::nullopt);
    p.reached.clear();
    p.transport.seek(1.5);
    p.transport.tick(1.6);
    EXPECT_TRUE(p.reached.empty()) << "without a plan the playhead belongs to no shot";
}

TEST(Transport, CuePausesAtAShotsFirstFrameAndTogglePlaysAgainFromTheEnd) {
    Playing p;
    p.transport.setPlan(threeShots());
    p.transport.toggle();
    ASSERT_TRUE(p.transport.playing());
    p.transport.cue(2);
    EXPECT_FALSE(p.transport.playing()) << "published at once, not at the next tick";
    EXPECT_EQ(p.player->rate, 0);
    EXPECT_EQ(p.player->seeks.back(), 2.5);
    EXPECT_EQ(p.reached.back(), 2);

    // At the end (within 0.06 s) playing starts over; elsewhere it goes on from the playhead.
    p.transport.seek(4.46);
    p.player->seeks.clear();
    p.transport.toggle();
    ASSERT_EQ(p.player->seeks.size(), 1u);
    EXPECT_EQ(p.player->seeks[0], 0);
    p.transport.toggle();
    EXPECT_FALSE(p.transport.playing());
    p.transport.seek(3.0);
    p.player->seeks.clear();
    p.transport.toggle();
    EXPECT_TRUE(p.player->seeks.empty());
    EXPECT_TRUE(p.transport.playing());

    // pause() leaves `playing` to the next tick; the tick reads the player's rate.
    p.transport.pause();
    EXPECT_TRUE(p.transport.playing());
    p.transport.tick(3.1);
    EXPECT_FALSE(p.transport.playing());
}

TEST(Transport, OnlyTheLatestLoadIsShownAndUnloadDropsOneStillRunning) {
    Playing p;
    const QString first = photo("transport-a.jpg");
    const QString second = photo("transport-b.jpg");
    int failures = 0;
    QObject::connect(&p.transport, &Transport::failed, [&] { ++failures; });

    p.transport.load(first, std::nullopt);
    p.transport.load(second, std::nullopt);
    EXPECT_TRUE(p.transport.loading());
    EXPECT_FALSE(p.player->hasItem) << "a photo empties the player";
    ASSERT_TRUE(waitUntil([&] { return !p.transport.loading(); }));
    ASSERT_FALSE(p.transport.photo().isNull());
    const QImage shown = p.transport.photo();
    // Whatever the first load's worker still hands back is not applied over the second.
    waitUntil([] { return false; }, 0.5);
    EXPECT_EQ(p.transport.photo(), shown);
    EXPECT_EQ(failures, 0);

    p.transport.load(first, std::nullopt);
    p.transport.unload();
    EXPECT_FALSE(p.transport.loading());
    waitUntil([] { return false; }, 1.0);
    EXPECT_TRUE(p.transport.photo().isNull()) << "an unloaded photo came back";
    EXPECT_EQ(p.transport.duration(), 0);
    EXPECT_EQ(p.transport.position(), 0);

    p.transport.load(QDir::temp().filePath("transport-missing.mp4"), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !p.transport.loading(); }));
    EXPECT_EQ(failures, 1) << "a file that cannot be opened is reported";
}

TEST(Exporter, OneChoiceAtATimeAndSavedOnlyForTheVersionOnShow) {
    application();
    auto panels = std::make_shared<ScriptedPanels::State>();
    ScriptedPanels scripted(panels);
    Runner worker;
    Exporter exporter(&scripted, worker);
    QTemporaryDir work;  // the working folder: no export may land in it
    QTemporaryDir folder;
    const QString movie = work.filePath("movie.mp4");
    {
        QFile file(movie);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'm'));
    }
    std::vector<std::pair<qint64, QString>> chosen, exported;
    QStringList failures;
    int ended = 0;
    QObject::connect(&exporter, &Exporter::movieChosen, [&](qint64 v, const QString& d) {
        chosen.emplace_back(v, d);
    });
    QObject::connect(&exporter, &Exporter::exported, [&](qint64 v, const QString& d) {
        exported.emplace_back(v, d);
    });
    QObject::connect(&exporter, &Exporter::failed, [&](const QString& m) { failures << m; });
    QObject::connect(&exporter, &Exporter::ended, [&] { ++ended; });

    // A cancelled panel chooses nothing; a second ask while one is open is refused.
    panels->saves = {std::nullopt, QStringLiteral("/chosen.mp4")};
    ASSERT_TRUE(exporter.ask(1, QStringLiteral("a - V2.mp4")));
    EXPECT_TRUE(exporter.choosing());
    EXPECT_FALSE(exporter.ask(1, QStringLiteral("a - V2.mp4")));
    ASSERT_TRUE(waitUntil([&] { return !exporter.choosing(); }));
    EXPECT_TRUE(chosen.empty());
    ASSERT_TRUE(exporter.ask(1, QStringLiteral("a - V2.mp4")));
    ASSERT_TRUE(waitUntil([&] { return !exporter.choosing(); }));
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0], std::make_pair(qint64{1}, QStringLiteral("/chosen.mp4")));
    EXPECT_EQ(panels->saved, 2);

    // The copy of the version on show sets `saved`; one of another version does not.
    exporter.show(1);
    const QString first = folder.filePath("first.mp4");
    ASSERT_TRUE(exporter.copyMovie(1, movie, {}, first));
    EXPECT_TRUE(exporter.exporting());
    EXPECT_FALSE(exporter.copyMovie(1, movie, {}, folder.filePath("twice.mp4")))
        << "one copy at a time";
    ASSERT_TRUE(waitUntil([&] { return ended == 1; }));
    EXPECT_FALSE(exporter.exporting());
    EXPECT_EQ(exporter.saved(), first);
    const QString second = folder.filePath("second.mp4");
    ASSERT_TRUE(exporter.copyMovie(0, movie, {}, second));
    ASSERT_TRUE(waitUntil([&] { return ended == 2; }));
    EXPECT_EQ(exporter.saved(), first) << "`saved` belongs to the version on show";
    ASSERT_EQ(exported.size(), 2u);
    EXPECT_EQ(exported[1], std::make_pair(qint64{0}, second));
    EXPECT_TRUE(QFile::exists(second));
    EXPECT_FALSE(QFile::exists(folder.filePath("twice.mp4")));
    exporter.show(0);
    EXPECT_TRUE(exporter.saved().isEmpty()) << "another version on show has no `saved` yet";

    // A refused destination fails with its sentence and exports nothing.
    ASSERT_TRUE(exporter.copyMovie(0, movie, {first}, first));
    ASSERT_TRUE(waitUntil([&] { return ended == 3; }));
    EXPECT_EQ(failures, QStringList{QString::fromUtf8(kKeepSources)});
    EXPECT_EQ(exported.size(), 2u);
    EXPECT_TRUE(exporter.saved().isEmpty());
}

}  // namespace
}  // namespace lumo::studio_test
