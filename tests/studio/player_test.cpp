// The application's player over Qt Multimedia: an item or none, the observer's timer, the
// QMediaPlayer the app attaches its VideoOutput to. (Playback itself is Qt's; the Studio's rules
// on top of it are tested with the scripted player.)

#include <gtest/gtest.h>

#include <QDir>
#include <QMediaPlayer>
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

TEST(MediaPlayer, TheApplicationsStudioPublishesItsQMediaPlayer) {
    application();
    Studio studio;
    QObject* object = studio.property("mediaPlayer").value<QObject*>();
    ASSERT_NE(object, nullptr);
    EXPECT_NE(qobject_cast<QMediaPlayer*>(object), nullptr);
    QDir(studio.cache()).removeRecursively();
}

}  // namespace
}  // namespace lumo
