// The application's player over Qt Multimedia: an item or none, the observer's timer, the
// QMediaPlayer the app attaches its VideoOutput to. (Playback itself is Qt's; the Studio's rules
// on top of it are tested with the scripted player.)

#include <gtest/gtest.h>

#include <QDir>
#include <QMediaPlayer>
#include <QTest>
#include <cmath>

#include "harness.h"

namespace lumo {
namespace {

using namespace studio_test;

TEST(MediaPlayer, HoldsAnItemOrNoneAndTicksEveryFifteenthOfASecond) {
    application();
    MediaPlayer player;
    ASSERT_NE(player.mediaPlayer(), nullptr);
    EXPECT_FALSE(player.hasItem());
    EXPECT_EQ(player.rate(), 0);

    int ticks = 0;
    player.observe([&](double seconds) {
        EXPECT_TRUE(std::isfinite(seconds));
        ++ticks;
    });
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitUntil([&] { return ticks >= 3; }, 30));
    EXPECT_GE(clock.elapsed(), 2 * 1000 / 15) << "not faster than 1/15 s";

    const QString clip = video("player.mp4", 2);
    player.load(clip);
    EXPECT_TRUE(player.hasItem());
    EXPECT_EQ(player.mediaPlayer()->source(), QUrl::fromLocalFile(clip));
    EXPECT_EQ(player.rate(), 0) << "loaded paused, not playing";
    player.setMuted(true);
    player.clear();
    EXPECT_FALSE(player.hasItem());
}

TEST(MediaPlayer, ASeekRightAfterLoadingIsKeptUntilThePlayerGetsThere) {
    application();
    MediaPlayer player;
    player.load(video("seek.mp4", 3));
    player.seek(1.5);  // before the media has loaded
    EXPECT_DOUBLE_EQ(player.currentTime(), 1.5) << "the observer sees the requested time";
    QMediaPlayer& qt = *player.mediaPlayer();
    ASSERT_TRUE(waitUntil([&] { return qt.mediaStatus() == QMediaPlayer::LoadedMedia ||
                                       qt.mediaStatus() == QMediaPlayer::BufferedMedia ||
                                       qt.mediaStatus() == QMediaPlayer::InvalidMedia; }, 60));
    ASSERT_NE(qt.mediaStatus(), QMediaPlayer::InvalidMedia) << qt.errorString().toStdString();
    EXPECT_TRUE(waitUntil([&] { return std::abs(qt.position() - 1500) <= 100; }, 30))
        << "the player's own position: " << qt.position();
    EXPECT_NEAR(player.currentTime(), 1.5, 0.1);
    // A frame boundary n/30 s lands on frame n, not a millisecond before it.
    player.seek(31 / 30.0);
    EXPECT_DOUBLE_EQ(player.currentTime(), 1.034);
}

TEST(MediaPlayer, PausingAfterTheEndKeepsThePlayheadAtTheEnd) {
    application();
    MediaPlayer player;
    player.setMuted(true);
    player.load(video("ending.mp4", 1));
    QMediaPlayer& qt = *player.mediaPlayer();
    ASSERT_TRUE(waitUntil([&] { return qt.mediaStatus() == QMediaPlayer::LoadedMedia ||
                                       qt.mediaStatus() == QMediaPlayer::BufferedMedia ||
                                       qt.mediaStatus() == QMediaPlayer::InvalidMedia; }, 60));
    ASSERT_NE(qt.mediaStatus(), QMediaPlayer::InvalidMedia) << qt.errorString().toStdString();
    player.play();
    ASSERT_TRUE(waitUntil([&] { return qt.mediaStatus() == QMediaPlayer::EndOfMedia; }, 60))
        << "status " << qt.mediaStatus();
    EXPECT_EQ(player.rate(), 0);
    const double end = player.currentTime();
    EXPECT_NEAR(end, 1.0, 0.1);
    player.pause();  // as the assistant's button does
    // Give a restarted player time to show itself.
    QTest::qWait(500);
    EXPECT_EQ(player.rate(), 0) << "still stopped";
    EXPECT_NE(qt.playbackState(), QMediaPlayer::PausedState) << "not restarted from 0";
    EXPECT_DOUBLE_EQ(player.currentTime(), end);
    // Played again it starts from the beginning.
    player.seek(0);
    EXPECT_DOUBLE_EQ(player.currentTime(), 0);
}

TEST(MediaPlayer, TheApplicationsStudioPublishesItsQMediaPlayer) {
    application();
    Studio studio;
    QObject* transport = studio.property("transport").value<QObject*>();
    ASSERT_EQ(transport, studio.transport());
    QObject* object = transport->property("mediaPlayer").value<QObject*>();
    ASSERT_NE(object, nullptr);
    EXPECT_NE(qobject_cast<QMediaPlayer*>(object), nullptr);
    QDir(studio.cache()).removeRecursively();
}

}  // namespace
}  // namespace lumo
