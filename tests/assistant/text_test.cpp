// The Unicode rules behind verification and the brief: equivalence, scalars, line breaks, trimming.

#include "assistant/text.h"

#include <gtest/gtest.h>

namespace lumo::text {
namespace {

TEST(Text, CanonicalEquivalence) {
    struct Row {
        std::string a, b;
        bool same;
    };
    const Row rows[] = {
        {"café", "cafe\u0301", true},              // composed and decomposed
        {"\u212B", "A\u030A", true},               // Angstrom sign and A with ring
        {"q\u0307\u0323", "q\u0323\u0307", true},  // combining marks in canonical order
        {"ﬁ", "fi", false},                        // compatibility only
        {"１６:９", "16:9", false},                // full-width digits are other text
        {"16:9", "16:9 ", false},
        {"\xC3(", "\xC3(", true},  // invalid text: equal only byte for byte
        {"\xC3(", "\xC3)", false},
    };
    for (const Row& row : rows) EXPECT_EQ(same(row.a, row.b), row.same) << row.a << " / " << row.b;
}

TEST(Text, ScalarsAndLineBreaks) {
    EXPECT_EQ(scalars(""), 0);
    EXPECT_EQ(scalars("海边"), 2);
    EXPECT_EQ(scalars("e\u0301"), 2);
    EXPECT_EQ(scalars("\U0001F468\u200D\U0001F469"), 3);
    EXPECT_FALSE(scalars("\xFF").has_value());
    EXPECT_FALSE(scalars("\xED\xA0\x80").has_value());  // an encoded surrogate is no scalar
    EXPECT_FALSE(hasLineBreak("海 边\t。"));
    for (const char* broken : {"\n", "a\rb", "\r\n", "\v", "\f", "\u0085", "\u2028", "x\u2029"}) {
        EXPECT_TRUE(hasLineBreak(broken)) << broken;
    }
}

TEST(Text, TrimsUnicodeWhiteSpaceAtBothEnds) {
    EXPECT_EQ(trimmed("  \n海边\t "), "海边");
    EXPECT_EQ(trimmed("\u3000水 流\u3000\r\n"), "水 流");
    EXPECT_EQ(trimmed(" \n\t\u2028 "), "");
    EXPECT_EQ(trimmed(""), "");
    EXPECT_EQ(trimmed("a"), "a");
}

}  // namespace
}  // namespace lumo::text
