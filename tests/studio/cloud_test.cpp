// The assistant's versions against the local HTTPS test service, and playback and browsing on
// versions whose plans the service chose (so the shot lengths are known): the request fields, the
// busy texts, revisions of the selected shot, failures and cancellation; the tick, seek, select
// and toggle rules.

#include <gtest/gtest.h>

#include <QFile>
#include <cstdlib>
#include <filesystem>
#include <cmath>

#include "harness.h"
#include "records/json.h"
#include "service/session.h"
#include "service/support/test_service.h"

namespace lumo {
namespace {

using namespace studio_test;
using testing::Reply;
using testing::TestService;


// Each test gets its own service, Studio and three files. SetUp signs in and adds the files, the
// test sets the service's reply to "direct" and runs a make, and then reads the versions, the busy
// texts and the request body the service received. The reply fixes the plan, so shot boundaries
// can be checked to the frame.
class Assistant : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { privateAccountFolders(); }

    void SetUp() override {
        // Without a token the make ends with the sign-in error and sends no request.
        LumoAPI::remember(TestService::kToken);
        files = {video("a.mp4", 8), video("b.mp4", 6), photo("p.jpg")};
        bench.addAndWait(files);
        ASSERT_TRUE(studio().error().isEmpty());
        // Adding the files may have reported busy texts of its own; each test should see only
        // those of its makes.
        bench.busyTexts.clear();
    }
    void TearDown() override { LumoAPI::forget(); }

    Studio& studio() { return *bench.studio; }

    void answer(const Plan& plan) {
        service.answer("direct", Reply::json(200, Json{{"plan", toJson(plan)}}.dump()));
    }
    // The body of the last request to "direct".
    Json lastRequest() {
        // back() on an empty list is undefined, so a test whose request was never sent gets an
        // empty Json here.
        const auto got = service.requests("direct");
        if (got.empty()) return Json();
        return Json::parse(got.back().body);
    }
    // A cloud version of assistantPlan(), shown.
    void makeChosen() {
        // The reply has to be in place before the make asks for it. A failed ASSERT in this helper
        // returns from the helper only, and the calling test runs on.
        answer(assistantPlan());
        bench.makeAndWait("cut", QString("海边的一天"));
        ASSERT_TRUE(studio().error().isEmpty()) << studio().error().toStdString();
        ASSERT_EQ(studio().versions().size(), 1);
    }

    // Members are destroyed in reverse order, so bench and its Studio go first, then the
    // environment that refers to the service, and the service last. Keep this order.
    TestService service;
    testing::ServiceEnvironment environment{service};
    Bench bench;
    QStringList files;
};

TEST_F(Assistant, AFreshCutAsksForTheWholeLengthWithTheRhythmAndRendersTheAnswer) {
    studio().setRhythm(2);
    answer(assistantPlan());
    bench.makeAndWait("cut", QString("海边的一天\n"), true);
    ASSERT_TRUE(studio().error().isEmpty()) << studio().error().toStdString();
    ASSERT_EQ(studio().versions().size(), 1);
    EXPECT_EQ(studio().versions()[0].plan(), assistantPlan());
    EXPECT_EQ(studio().active(), 0);
    EXPECT_EQ(studio().selected(), 0);
    EXPECT_EQ(studio().caption(), "开场");

    const Json body = lastRequest();
    EXPECT_EQ(body["brief"], "海边的一天\n") << "the brief as make was given it";
    EXPECT_EQ(body["frames"], 450);
    EXPECT_EQ(body["ratio"], "16:9");
    EXPECT_EQ(body["audio"], true);
    EXPECT_EQ(body["rhythm"], 2);
    // Nothing is on show yet, so there is no plan to revise and no shot to aim at.
    EXPECT_FALSE(body.contains("previous"));
    EXPECT_FALSE(body.contains("target"));
    EXPECT_EQ(body["assets"].size(), 3u);

    const QStringList texts = bench.busyTexts;
    // The order matters here, not just the presence: the last of the three analysis steps comes
    // directly before the service step, rendering directly after it, and the empty text that marks
    // idle ends the list.
    const qsizetype zephra = texts.indexOf("Zephra 正在选镜");
    ASSERT_GE(zephra, 0);
    EXPECT_EQ(texts.indexOf("分析素材  3 / 3"), zephra - 1) << texts.join("|").toStdString();
    EXPECT_EQ(texts[zephra + 1], "合成影片");
    EXPECT_EQ(texts.back(), "");
}

TEST_F(Assistant, ARevisionChangesOnlyTheSelectedShot) {
    makeChosen();
    studio().setLength(30);  // a revision keeps the plan's own length
    studio().select(2);
    Plan revised = assistantPlan();
    // 48 frames is the length shot 2 already has (75 … 122), so shot 3 still starts on frame 123
    // and the plan stays at 450 frames.
    revised.shots[2] = Shot{"1", 60, 48, 0.5, 0.5, 1.0, "海浪"};
    answer(revised);
    // makeChosen's own make analysed the files; without this its texts would hide whether the
    // revision did so again.
    bench.busyTexts.clear();
    bench.makeAndWait("edit", QString("换成水流更急的一段，保留字幕"));
    ASSERT_TRUE(studio().error().isEmpty()) << studio().error().toStdString();
    ASSERT_EQ(studio().versions().size(), 2);
    EXPECT_EQ(studio().versions()[1].plan(), revised);
    EXPECT_EQ(studio().active(), 1);
    EXPECT_EQ(studio().selected(), 2) << "shown with the same shot selected";
    // The text counts shots from 1, while the request's target is the index from 0: shot 2 is
    // shown as 3 and sent as 2.
    EXPECT_TRUE(bench.busyTexts.contains("Zephra 正在修改镜头 3"));
    EXPECT_FALSE(bench.busyTexts.join("|").contains("分析素材")) << "the reel is reused";

    const Json body = lastRequest();
    EXPECT_EQ(body["target"], 2);
    EXPECT_EQ(planFromJson(body["previous"]), assistantPlan());
    EXPECT_EQ(body["frames"], 450);
    EXPECT_FALSE(body.contains("rhythm"));
    EXPECT_EQ(body["audio"], false);
}

TEST_F(Assistant, TheBriefDecidesThePathAndTheVersionOnShowTheRequest) {
    makeChosen();
    studio().select(3);
    // "cut" with a brief while a version is on show revises its selected shot; an empty brief
    // still takes the cloud step. The service refuses both, so the versions stay as they were.
    service.answer("direct", Reply::json(500, R"({"error":"INTERNAL"})"));
    struct Case {
        QString action;
        QString brief;
    };
    for (const Case& row : {Case{"cut", "换个结尾"}, Case{"edit", ""}}) {
        // Clears the previous row's request, so that the count of one below belongs to this row
        // alone.
        service.clearRequests();
        bench.busyTexts.clear();
        bench.makeAndWait(row.action, row.brief);
        ASSERT_EQ(service.requests("direct").size(), 1u) << row.action.toStdString();
        const Json body = lastRequest();
        EXPECT_EQ(body["target"], 3);
        EXPECT_EQ(body["brief"], row.brief.toStdString());
        EXPECT_TRUE(bench.busyTexts.contains("Zephra 正在修改镜头 4"));
        EXPECT_FALSE(studio().error().isEmpty());
        EXPECT_EQ(studio().versions().size(), 1);
        EXPECT_EQ(studio().active(), 0) << "the version on show is kept";
        EXPECT_EQ(bench.movies().size(), 1);
        // The error would otherwise still be set in the next row and satisfy its check without a
        // new failure.
        studio().setError({});
    }
}

TEST_F(Assistant, WithoutASessionTheMakeAsksToSignIn) {
    LumoAPI::forget();
    bench.makeAndWait("cut", QString("随便剪"));
    EXPECT_EQ(studio().error(), "请先登录 Orvik。");
    EXPECT_TRUE(studio().versions().isEmpty());
    EXPECT_TRUE(service.requests("direct").empty());
    EXPECT_TRUE(bench.movies().isEmpty());
}

TEST_F(Assistant, CancellingWhileTheServiceThinksEndsSilently) {
    Reply slow = Reply::json(200, Json{{"plan", toJson(assistantPlan())}}.dump());
    // The reply is held back for 120 s, twice the 60 s allowed below, so ending in time is
    // possible only if the transfer is dropped.
    slow.delay = std::chrono::milliseconds(120000);
    service.answer("direct", slow);
    QElapsedTimer sinceCancel;
    QObject::connect(studio().jobs(), &Jobs::busyChanged, [&] {
        if (studio().jobs()->busy() == "Zephra 正在选镜") {
            // Cancels only once the request has reached the service, so that a transfer in
            // progress is interrupted and not one yet to start. The wait blocks the thread that
            // emitted the signal, so the request has to be sent from another one.
            ASSERT_TRUE(service.waitForRequests(1, std::chrono::milliseconds(100000)));
            sinceCancel.start();
            studio().jobs()->cancel();
        }
    });
    studio().make("cut", QString("慢慢来"));
    ASSERT_TRUE(bench.idle());
    // The timer starts only in the handler; if it never ran, no cancel happened and the checks
    // below would prove nothing.
    ASSERT_TRUE(sinceCancel.isValid());
    EXPECT_LT(sinceCancel.elapsed(), 60000) << "the transfer was given up, not waited out";
    EXPECT_TRUE(studio().error().isEmpty()) << studio().error().toStdString();
    EXPECT_TRUE(studio().versions().isEmpty());
    EXPECT_TRUE(bench.movies().isEmpty());
}

// ---- playback and browsing, on assistantPlan() ----

TEST_F(Assistant, SelectAndSeekKeepTheShotCaptionAndPlayheadTogether) {
    // At 30 frames a second the four shots start on frames 0, 45, 75 and 123, that is at 0, 1.5,
    // 2.5 and 4.1 s, and the plan ends at 15 s.
    makeChosen();
    Studio& s = studio();
    auto& player = *bench.player;

    player.rate = 1;  // playing; select pauses
    const int pauses = player.pauses;
    s.select(2);
    EXPECT_GT(player.pauses, pauses);
    EXPECT_EQ(player.rate, 0);
    EXPECT_FALSE(s.transport()->playing());
    EXPECT_EQ(s.caption(), "海浪");
    ASSERT_FALSE(player.seeks.empty());
    EXPECT_DOUBLE_EQ(player.seeks.back(), 2.5);  // 75 / 30
    EXPECT_DOUBLE_EQ(s.transport()->position(), 2.5);

    struct Row {
        double seconds;
        qint64 shot;
    };
    // A shot owns its first frame: 2.49 s is frame 74, still shot 1, and 2.5 s is frame 75, shot
    // 2. A time past the end selects the last shot, yet the player is given the 100 as it came.
    for (const Row& row : {Row{2.49, 1}, Row{2.5, 2}, Row{100, 3}, Row{0, 0}, Row{1.5, 1}}) {
        s.transport()->seek(row.seconds);
        EXPECT_EQ(s.selected(), row.shot) << row.seconds;
        EXPECT_EQ(s.caption(), s.versions()[0].caption(row.shot)) << row.seconds;
        EXPECT_DOUBLE_EQ(player.seeks.back(), row.seconds);
    }

    // A shot that starts on frame 123: its start time maps back to it, not to the shot before.
    s.select(3);
    // 123 / 30.0 times 30 comes out just under 123 in doubles, so cutting off the fraction would
    // give frame 122 and select shot 2.
    EXPECT_EQ(s.selected(), 3);
    EXPECT_EQ(s.caption(), "照片");
    EXPECT_DOUBLE_EQ(player.seeks.back(), 123 / 30.0);

    // Selecting the selected shot again discards an unapplied caption edit and seeks back.
    s.select(1);
    s.setCaption("没应用的字幕");
    player.seeks.clear();
    s.select(1);
    EXPECT_EQ(s.caption(), "");
    ASSERT_EQ(player.seeks.size(), 1u);
    EXPECT_DOUBLE_EQ(player.seeks[0], 1.5);

    // Outside the strip: nothing.
    s.select(4);
    s.select(-1);
    EXPECT_EQ(s.selected(), 1);
}

TEST_F(Assistant, TheTickFollowsPlaybackOnly) {
    makeChosen();
    Studio& s = studio();
    auto& player = *bench.player;
    const double duration = s.transport()->duration();
    // The duration is that of the rendered movie, so it may differ slightly from 450 / 30.
    ASSERT_NEAR(duration, 15.0, 0.05);

    player.rate = 1;
    // A time before the start is held at 0.
    player.tick(-0.02);
    EXPECT_EQ(s.transport()->position(), 0);
    EXPECT_TRUE(s.transport()->playing());
    player.tick(0.5);
    EXPECT_EQ(s.selected(), 0);
    player.tick(1.5);  // exactly on the end of shot 0: the next shot
    EXPECT_EQ(s.selected(), 1);
    EXPECT_EQ(s.caption(), "");
    player.tick(123 / 30.0);
    EXPECT_EQ(s.selected(), 3);
    EXPECT_EQ(s.caption(), "照片");
    // The selection also follows a jump backwards, from shot 3 to shot 2.
    player.tick(3.0);  // frame 90: within shot 2 (75 … 122)
    EXPECT_EQ(s.selected(), 2);
    EXPECT_EQ(s.caption(), "海浪");

    // Past the end: position held at the duration, the selection unchanged.
    player.tick(100);
    // Unlike a seek past the end, which selects the last shot, a tick there leaves shot 2
    // selected.
    EXPECT_EQ(s.transport()->position(), duration);
    EXPECT_EQ(s.selected(), 2);

    // Paused: position follows, the selection does not.
    player.rate = 0;
    // 0.5 s lies in shot 0, so an unchanged selection of 2 shows that a paused tick moves the
    // position only.
    player.tick(0.5);
    EXPECT_FALSE(s.transport()->playing());
    EXPECT_EQ(s.transport()->position(), 0.5);
    EXPECT_EQ(s.selected(), 2);

    // No item (a photo on show): nothing changes, not even the position.
    player.rate = 1;
    player.hasItem = false;
    player.tick(3.0);
    EXPECT_EQ(s.transport()->position(), 0.5);
    EXPECT_FALSE(s.transport()->playing());
    player.hasItem = true;
    // NaN compares false with everything, so range checks alone need not catch it; the tick is
    // dropped and the position stays at 0.5.
    player.tick(std::nan(""));
    EXPECT_EQ(s.transport()->position(), 0.5);
}

// With 0.05 s left toggle starts over from 0; with 0.1 s left it plays on. The limit lies between
// the two.
TEST_F(Assistant, ToggleRestartsNearTheEndAndPausesWhilePlaying) {
    makeChosen();
    Studio& s = studio();
    auto& player = *bench.player;
    const double duration = s.transport()->duration();

    s.transport()->seek(duration - 0.05);
    // Drops the seek made by the test itself, so that what is recorded next comes from toggle.
    player.seeks.clear();
    s.transport()->toggle();
    ASSERT_EQ(player.seeks.size(), 1u);
    EXPECT_EQ(player.seeks[0], 0);
    EXPECT_EQ(s.transport()->position(), 0);
    EXPECT_EQ(player.rate, 1);
    EXPECT_TRUE(s.transport()->playing());

    s.transport()->toggle();
    EXPECT_EQ(player.rate, 0);
    EXPECT_FALSE(s.transport()->playing());

    s.transport()->seek(duration - 0.1);
    player.seeks.clear();
    s.transport()->toggle();
    EXPECT_TRUE(player.seeks.empty()) << "plays on from where it is";
    EXPECT_TRUE(s.transport()->playing());
    EXPECT_DOUBLE_EQ(s.transport()->position(), duration - 0.1);
}

TEST_F(Assistant, ShowSwitchesBetweenTheSourcesAndAVersion) {
    makeChosen();
    Studio& s = studio();
    // With -1 the sources are on show and the second number is a file's index; with a version's
    // index it is a shot's.
    s.show(-1, 2);
    ASSERT_TRUE(bench.idle());
    EXPECT_EQ(s.active(), -1);
    EXPECT_FALSE(s.current().has_value());
    EXPECT_EQ(s.thumbs(), s.previews());
    EXPECT_EQ(s.selected(), 2);
    EXPECT_TRUE(s.transport()->hasPhoto()) << "file 2 is a photo";
    EXPECT_FALSE(bench.player->hasItem);
    EXPECT_EQ(s.transport()->duration(), 0);
    s.select(0);
    EXPECT_FALSE(s.transport()->hasPhoto());
    EXPECT_EQ(bench.player->item, files[0]);
    s.show(0, 3);
    EXPECT_EQ(s.active(), 0);
    EXPECT_EQ(bench.player->item, s.versions()[0].movie());
    EXPECT_EQ(s.selected(), 3);
    EXPECT_EQ(s.caption(), "照片");
    EXPECT_FALSE(s.transport()->hasPhoto());
    // A version on show refuses an add; pick switches to the sources first.
    s.add({photo("new.png")});
    EXPECT_EQ(s.error(), "请先切换到素材，再添加文件。");
    s.setError({});
    bench.panels->opens = {QStringList{photo("new.png")}};
    s.pick();
    ASSERT_TRUE(bench.idle());
    EXPECT_TRUE(s.error().isEmpty());
    EXPECT_EQ(s.active(), -1);
    // The three files plus the one picked; the add refused above left nothing behind.
    EXPECT_EQ(s.files().size(), 4);
    // The reel was built from the earlier files, so adding one lets it go, while finished versions
    // keep their movies.
    EXPECT_EQ(s.reel(), nullptr);
    EXPECT_EQ(s.versions().size(), 1) << "versions stay valid";
    // With a version, remove does nothing even in the sources view; clear deletes the movies.
    s.select(1);
    s.remove();
    EXPECT_EQ(s.files().size(), 4);
    // Length and mute are set away from what they were, to show that clear keeps them although it
    // resets the name, files and versions.
    s.setLength(40);
    s.transport()->setMuted(true);
    // Taken before clear, which empties the list the path is read from.
    const QString movie = s.versions()[0].movie();
    s.clear();
    EXPECT_FALSE(QFile::exists(movie));
    EXPECT_TRUE(s.versions().isEmpty());
    EXPECT_TRUE(s.files().isEmpty());
    EXPECT_EQ(s.active(), -1);
    EXPECT_EQ(s.name(), "未命名影片");
    EXPECT_EQ(s.length(), 40);
    EXPECT_TRUE(s.transport()->muted());
    EXPECT_FALSE(bench.player->hasItem);
}

}  // namespace
}  // namespace lumo
