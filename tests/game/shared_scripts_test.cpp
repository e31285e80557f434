// The game's string constants and the easing curves, which need no running game.
#include <gtest/gtest.h>

#include "core/runtime/script_string.h"
#include "game/common/game_text.h"
#include "game/level/easing_scripts.h"

namespace {

using game::GameText;
using game::Value;

TEST(GameText, AConstantKeepsItsTextAndItsOwnReferenceThroughCopiesAndReleases) {
    GameText text("battlefield");
    GameText same("battlefield");
    {
        Value a(text), b(text);
        Value c = a;
        EXPECT_EQ(text.Count(), 4);
        EXPECT_EQ(c.Text(), "battlefield");
    }
    EXPECT_EQ(text.Count(), 1);
    EXPECT_STREQ(text.Text(), "battlefield");
    // Two constants of one text are two records: the copies above counted on one of them only.
    EXPECT_NE(text.Raw().str, same.Raw().str);
    EXPECT_EQ(same.Count(), 1);
    EXPECT_EQ(text.LengthWord(), SCRIPT_STRING_CONST_BIT | 11u);
}

TEST(GameText, TheEmptyTextHasLengthZeroWithTheConstantBitAndIsReleasedAtTheEnd) {
    const int32_t live = game::GameText_LiveCount();
    {
        GameText empty("");
        EXPECT_EQ(empty.LengthWord(), SCRIPT_STRING_CONST_BIT);
        EXPECT_EQ(empty.Count(), 1);
        EXPECT_EQ(game::GameText_LiveCount(), live + 1);
    }
    EXPECT_EQ(game::GameText_LiveCount(), live);
    // The game's own constants were built before the tests ran.
    EXPECT_GT(live, 50);
}

TEST(EasingScripts, EveryCurveRunsFromItsStartToItsEndAndBounceHitsItsKnownPoints) {
    for (int curve = 1; curve <= 5; ++curve) {
        EXPECT_DOUBLE_EQ(game::scp_easy(0, 10, 90, 40, curve).Real(), 10) << "curve " << curve;
        EXPECT_NEAR(game::scp_easy(40, 10, 90, 40, curve).Real(), 100, 1e-9) << "curve " << curve;
    }
    EXPECT_EQ(game::scp_easy(40, 0, 1, 40, 5).Real(), 1.0);  // the last bounce segment lands exactly
    struct Case {
        double t, expected;
    };
    for (const Case& c : {Case{0.25, 0.47265625}, Case{0.5, 0.765625}, Case{0.75, 0.97265625}}) {
        EXPECT_DOUBLE_EQ(game::scp_easy(c.t * 8, 0, 1, 8, 5).Real(), c.expected) << c.t;
    }
    EXPECT_DOUBLE_EQ(game::scp_easy(5, 0, 100, 10, 1).Real(), 50);
    EXPECT_DOUBLE_EQ(game::scp_easy(5, 0, 100, 10, 3).Real(), 100 * 0.03125);
    EXPECT_DOUBLE_EQ(game::scp_easy(5, 0, 100, 10, 4).Real(), 50);
}

TEST(EasingScripts, CurveNumbersMatchWithinTheToleranceAndOthersGiveUndefined) {
    EXPECT_TRUE(game::scp_easy(1, 0, 1, 2, 0).IsUndefined());
    EXPECT_TRUE(game::scp_easy(1, 0, 1, 2, 6).IsUndefined());
    EXPECT_DOUBLE_EQ(game::scp_easy(1, 0, 1, 2, 2.000001).Real(), game::scp_easy(1, 0, 1, 2, 2).Real());
}

}  // namespace
