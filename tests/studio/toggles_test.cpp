// The footage toggles ("避开废片", "照片动效") are remembered by each version they made: browsing
// back to a version shows them as it was made, and a caption or a replaced shot made from it
// keeps them, whatever the toggles for the next cut say meanwhile.

#include <gtest/gtest.h>

#include <QMetaProperty>
#include <QVariant>

#include "harness.h"

namespace lumo {
namespace {

using namespace studio_test;

// A version's flag as the window reads it: through the meta-object of `current`.
bool currentFlag(const Studio& studio, const char* name) {
    const QVariant current = studio.property("current");
    EXPECT_TRUE(current.canConvert<Version>());
    const QMetaObject* meta = current.metaType().metaObject();
    if (!meta) return false;
    const QMetaProperty flag = meta->property(meta->indexOfProperty(name));
    EXPECT_TRUE(flag.isValid()) << name;
    return flag.readOnGadget(current.constData()).toBool();
}

bool zooms(const Plan& plan) {
    for (const Shot& shot : plan.shots) {
        if (shot.motion == "zoom") return true;
    }
    return false;
}

TEST(Toggles, AVersionRemembersHowItWasMadeAndItsRevisionsKeepIt) {
    Bench bench;
    // Two clips and two photos: a 15 s cut takes a photo whichever footage it avoids.
    bench.addAndWait({video("a.mp4", 8), photo("p.jpg"), video("b.mp4", 6), photo("q.png")});
    Studio& studio = *bench.studio;
    ASSERT_TRUE(studio.error().isEmpty()) << studio.error().toStdString();
    auto version = [&studio](int i) { return studio.versions()[i]; };
    auto expectMade = [&](int i, bool on) {
        SCOPED_TRACE(i);
        ASSERT_GT(studio.versions().size(), i);
        EXPECT_EQ(version(i).skipPoor(), on);
        EXPECT_EQ(version(i).photoMotion(), on);
        EXPECT_EQ(zooms(version(i).plan()), on);
    };

    // Version 0 with both toggles on; version 1 with both off.
    studio.setSkipPoor(true);
    studio.setPhotoMotion(true);
    bench.makeAndWait("cut");
    ASSERT_TRUE(studio.error().isEmpty()) << studio.error().toStdString();
    expectMade(0, true);
    studio.setSkipPoor(false);
    studio.setPhotoMotion(false);
    bench.makeAndWait("cut");
    expectMade(1, false);
    EXPECT_FALSE(currentFlag(studio, "skipPoor"));
    EXPECT_FALSE(currentFlag(studio, "photoMotion"));

    // Back to version 0: it shows them on; the toggles for the next cut stay as they were set.
    studio.show(0, 0);
    EXPECT_TRUE(currentFlag(studio, "skipPoor"));
    EXPECT_TRUE(currentFlag(studio, "photoMotion"));
    EXPECT_FALSE(studio.skipPoor());
    EXPECT_FALSE(studio.photoMotion());

    // A caption on version 0 and then a replaced shot of that: both made as version 0 was.
    studio.select(0);
    studio.setCaption("海浪");
    bench.makeAndWait("caption");
    ASSERT_TRUE(studio.error().isEmpty()) << studio.error().toStdString();
    ASSERT_EQ(studio.versions().size(), 3);
    expectMade(2, true);
    Plan captioned = version(0).plan();
    captioned.shots[0].caption = "海浪";
    EXPECT_EQ(version(2).plan(), captioned);
    const size_t last = version(2).plan().shots.size() - 1;
    studio.select(static_cast<qint64>(last));
    bench.makeAndWait("replace");
    ASSERT_TRUE(studio.error().isEmpty()) << studio.error().toStdString();
    ASSERT_EQ(studio.versions().size(), 4);
    EXPECT_TRUE(version(3).skipPoor());
    EXPECT_TRUE(version(3).photoMotion());
    EXPECT_TRUE(currentFlag(studio, "skipPoor"));
    EXPECT_NE(version(3).plan().shots[last], version(2).plan().shots[last]);

    // A replaced shot of version 1, with the toggles for the next cut on: made as version 1 was.
    studio.setSkipPoor(true);
    studio.setPhotoMotion(true);
    studio.show(1, 0);
    studio.select(0);
    bench.makeAndWait("replace");
    ASSERT_TRUE(studio.error().isEmpty()) << studio.error().toStdString();
    ASSERT_EQ(studio.versions().size(), 5);
    expectMade(4, false);
    EXPECT_FALSE(currentFlag(studio, "photoMotion"));
}

}  // namespace
}  // namespace lumo
