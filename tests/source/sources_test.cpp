// Sources: asset key i is file i, a shot's source by its key, and a shot's range within it.

#include "source/sources.h"

#include <gtest/gtest.h>

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace lumo {
namespace {

using testing::makePhoto;
using testing::makeVideo;
using testing::TempDir;

// What a call throws: the sentence (or the library's description) and the file it is about.
struct Thrown {
    std::string text;
    std::string file;
};

template <class Work>
std::optional<Thrown> thrownBy(Work&& work) {
    try {
        work();
    } catch (const Failure& failure) {
        return Thrown{failure.errorDescription(), failure.file()};
    } catch (const LibraryError& error) {
        return Thrown{error.what(), error.file()};
    }
    return std::nullopt;
}

Shot shotOf(const std::string& asset, int64_t start, int64_t frames) {
    Shot shot;
    shot.asset = asset;
    shot.start = start;
    shot.frames = frames;
    return shot;
}

TEST(Sources, KeysArePositionsInTheirCanonicalText) {
    const struct {
        const char* key;
        size_t files;
        std::optional<size_t> position;
    } cases[] = {
        {"0", 1, 0},
        {"2", 3, 2},
        {"10", 11, 10},
        {"3", 3, std::nullopt},
        {"0", 0, std::nullopt},
        {"01", 3, std::nullopt},
        {"00", 3, std::nullopt},
        {"+1", 3, std::nullopt},
        {"-1", 3, std::nullopt},
        {" 1", 3, std::nullopt},
        {"1 ", 3, std::nullopt},
        {"", 3, std::nullopt},
        {"1a", 3, std::nullopt},
        {"18446744073709551617", static_cast<size_t>(-1), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.key + "\" of " + std::to_string(c.files));
        EXPECT_EQ(Sources::positionOf(c.key, c.files), c.position);
        if (c.position) EXPECT_EQ(Sources::keyOf(*c.position), c.key);
    }
}

// Eleven files: key "10" is the eleventh file, although it sorts before "2".
TEST(Sources, OpenKeysEachFileByItsPosition) {
    TempDir dir;
    std::vector<std::string> files;
    for (int i = 0; i < 11; ++i) {
        files.push_back(makePhoto(dir.path(), "p" + std::to_string(i) + ".png",
                                  {.width = 16 + 2 * i, .height = 16}));
    }
    std::vector<std::string> seen;
    const Sources sources =
        Sources::open(files, {}, [&](const Source& source) { seen.push_back(source.path()); });
    EXPECT_EQ(seen, files);
    ASSERT_EQ(sources.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        const Source& source = sources.of(shotOf(Sources::keyOf(i), 0, 30));
        EXPECT_EQ(source.path(), files[i]);
        EXPECT_EQ(source.info().width, static_cast<int64_t>(16 + 2 * i));
    }
}

TEST(Sources, OpenStopsAtTheFirstRefusalAndNamesItsFile) {
    TempDir dir;
    const std::string photo = makePhoto(dir.path(), "a.png");
    const std::string other = makePhoto(dir.path(), "b.png");
    const std::string missing = dir.path() + "/missing.png";

    // The file that does not open is named with its refusal.
    const std::optional<Thrown> unreadable = thrownBy([&] {
        Sources::open({photo, missing, other});
    });
    ASSERT_TRUE(unreadable.has_value());
    EXPECT_EQ(unreadable->file, missing);

    // A refusal of `opened` ends the open before the next file is tried (the missing one would
    // fail otherwise).
    int opened = 0;
    const std::optional<Thrown> refused = thrownBy([&] {
        Sources::open({photo, other, missing}, {}, [&](const Source&) {
            if (++opened == 2) throw Failure("够了");
        });
    });
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->text, "够了");
    EXPECT_EQ(opened, 2);

    // A stop requested before the open opens nothing.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(Sources::open({missing}, stop.get_token()), Cancelled);
}

TEST(Sources, ShotsAgainstTheirSources) {
    TempDir dir;
    // 2 s at 30 fps: frames 0 … 59 of the clock.
    const std::string video = makeVideo(dir.path(), "v.mp4", {.width = 64, .height = 48});
    const std::string photo = makePhoto(dir.path(), "p.png");
    const Sources sources = Sources::open({video, photo});

    const struct {
        const char* name;
        Shot shot;
        const char* refusal;  // of check; nullptr: it holds
    } cases[] = {
        {"the whole video", shotOf("0", 0, 60), nullptr},
        {"its end", shotOf("0", 30, 30), nullptr},
        {"one frame past its end", shotOf("0", 31, 30), "源片长度不足"},
        {"a photo from its start", shotOf("1", 0, 90), nullptr},
        {"a photo from later", shotOf("1", 1, 30), "源片长度不足"},
        {"a key of no file", shotOf("2", 0, 30), "素材不存在"},
        {"a key in another text", shotOf("00", 0, 30), "素材不存在"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Thrown> thrown = thrownBy([&] { sources.check(c.shot); });
        EXPECT_EQ(sources.holds(c.shot), c.refusal == nullptr);
        if (c.refusal) {
            ASSERT_TRUE(thrown.has_value());
            EXPECT_EQ(thrown->text, c.refusal);
        } else {
            EXPECT_FALSE(thrown.has_value()) << thrown->text;
        }
    }
    EXPECT_EQ(sources.of(shotOf("1", 0, 30)).path(), photo);
    EXPECT_EQ(sources.find("2"), nullptr);
}

// Only the files the plan names are opened (an unreadable one it does not name is never tried),
// each once; a key of no file is left for `of` to refuse.
TEST(Sources, OpenUsedOpensWhatThePlanNames) {
    TempDir dir;
    const std::string photo = makePhoto(dir.path(), "p.png");
    const std::string missing = dir.path() + "/missing.png";
    Plan plan;
    plan.shots = {shotOf("1", 0, 30), shotOf("1", 0, 30), shotOf("5", 0, 30), shotOf("01", 0, 30)};
    const Sources sources = Sources::openUsed({missing, photo}, plan);
    EXPECT_EQ(sources.size(), 1U);
    EXPECT_EQ(sources.of(plan.shots[0]).path(), photo);
    for (const Shot& shot : {plan.shots[2], plan.shots[3]}) {
        const std::optional<Thrown> thrown = thrownBy([&] { sources.of(shot); });
        ASSERT_TRUE(thrown.has_value());
        EXPECT_EQ(thrown->text, "素材不存在");
    }
}

}  // namespace
}  // namespace lumo
