// The engine's generator: exact seeding, the WELL-512 sequence, saved states, the integer draws at
// their limits, and the random built-ins over it.
#include "collections/random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "collections/ds_grid.h"
#include "collections/maths.h"
#include "math_test_support.h"

namespace {

// Tests the one generator of the program at two levels: the Random_ and Math_ functions called
// directly, and the script built-ins run through the fixture. The direct tests have no fixture to
// put the generator back, so those that draw first seed or reset it. Most checks replay: seed,
// draw, seed again, and require the same outputs. This helper collects n raw outputs for such
// comparisons and moves the shared sequence on by n steps.
std::vector<uint32_t> Draws(int n) {
    std::vector<uint32_t> out;
    for (int i = 0; i < n; ++i) out.push_back(Random_Next());
    return out;
}

TEST(RandomGenerator, SeedingFillsSixteenWordsEachFromThePreviousOne) {
    Random_Reset();
    const RandomState& state = Random_State();
    // With seed 0 the first words are 38, 162 and 567; a change to the seeding step would alter
    // the sequence of every seeded game.
    EXPECT_EQ(state.words[0], 38u);
    EXPECT_EQ(state.words[1], 162u);
    EXPECT_EQ(state.words[2], 567u);
    EXPECT_EQ(state.index, 0u);
    EXPECT_EQ(state.seed, 0u);
    EXPECT_EQ(Random_Seed(0xDEADBEEFu), 0xDEADBEEFu);
    // Seeding leaves at most 16 bits in each word, even for a 32-bit seed, while the seed itself
    // is kept whole.
    for (uint32_t word : Random_State().words) EXPECT_LE(word, 65535u);
    EXPECT_EQ(Random_State().seed, 0xDEADBEEFu);
}

// The first outputs of seed 0, worked by hand from the WELL512a step (index running downwards).
TEST(RandomGenerator, FirstStepOfSeedZero) {
    Random_Reset();
    // A copy, not a reference: Random_Next changes the words in place, and the expected output
    // needs the old ones.
    const RandomState before = Random_State();
    const uint32_t a0 = before.words[0];
    const uint32_t c13 = before.words[13];
    const uint32_t b = a0 ^ c13 ^ (a0 << 16) ^ (c13 << 15);
    // With the index at 0, the step reads the words 9, 13 and 15 places ahead, which here are
    // simply words 9, 13 and 15.
    uint32_t c = before.words[9];
    c ^= c >> 11;
    const uint32_t a = b ^ c;
    const uint32_t d = a ^ ((a << 5) & 0xDA442D24u);
    const uint32_t w15 = before.words[15];
    const uint32_t expected = w15 ^ b ^ d ^ (w15 << 2) ^ (b << 18) ^ (c << 28);
    EXPECT_EQ(Random_Next(), expected);
    // The index counts down and wraps, from 0 to 15, and the intermediate value a stays behind in
    // the word the step started from.
    EXPECT_EQ(Random_State().index, 15u);
    EXPECT_EQ(Random_State().words[0], a);
}

TEST(RandomGenerator, SameSeedAndSavedStateRepeatTheDraws) {
    Random_Seed(1234);
    // Forty draws go round the sixteen words more than twice, so outputs made from already
    // replaced words are compared too.
    const std::vector<uint32_t> first = Draws(40);
    Random_Seed(1234);
    EXPECT_EQ(Draws(40), first);

    RandomState saved;
    Random_GetState(&saved);
    const std::vector<uint32_t> next = Draws(25);
    // Moves the state further on, so the repeat below can only come from the restored state.
    Draws(7);
    Random_SetState(saved);
    EXPECT_EQ(Draws(25), next);

    // A recording may carry any index: it is kept in 0..15.
    saved.index = 0xFFFFFFF3u;
    // Only the low four bits of the index count: 0xFFFFFFF3 becomes 3.
    Random_SetState(saved);
    EXPECT_EQ(Random_State().index, 3u);
    Draws(100);
}

TEST(RandomGenerator, IntegerDrawsStayInRangeAndAlwaysAdvance) {
    Random_Seed(99);
    for (int i = 0; i < 2000; ++i) {
        // The result takes the sign of the bound and leaves the bound out: -10 gives -9 to 0.
        // Random_IRandom instead returns an unsigned value below the magnitude, so -7 gives 0 to
        // 6.
        const int64_t r = Random_Next64(-10);
        ASSERT_GE(r, -9);
        ASSERT_LE(r, 0);
        const uint32_t small = Random_IRandom(-7);
        ASSERT_LT(small, 7u);
        const double real = Random_Real(3.0);
        ASSERT_GE(real, 0.0);
        ASSERT_LT(real, 3.0);
    }
    // A draw of 1 gives 0 but moves the sequence on: by one step, and by two for the wide draw.
    struct Case {
        int steps;
        void (*draw)();
    };
    const Case cases[] = {
        {1, [] { EXPECT_EQ(Random_IRandom(1), 0u); }},
        {2, [] { EXPECT_EQ(Random_Next64(1), 0); }},
        {1, [] { EXPECT_EQ(Random_IRandom(0), 0u); }},  // no division by zero
        {2, [] { EXPECT_EQ(Random_Next64(0), 0); }},
    };
    for (const Case& c : cases) {
        Random_Seed(5);
        c.draw();
        // If the draw used n steps, this is output n + 1 after the seed; the loop below discards n
        // outputs and must reach the same one.
        const uint32_t afterDraw = Random_Next();
        Random_Seed(5);
        for (int i = 0; i < c.steps; ++i) Random_Next();
        EXPECT_EQ(Random_Next(), afterDraw) << c.steps;
    }
}

// Worked through, the first case is 0x00020004 ^ 0x0002 = 0x00020006, then ^ 0x00030000 =
// 0x00010006. In the second the sum wraps in 32 bits to 0xFFFFFFFE, and the two exclusive-ors
// leave 1.
TEST(RandomGenerator, ClockSeedMixesBothHalves) {
    // t = 0x0000000100020003: (1 + 0x00020003) ^ 0x0002 ^ (0x00020003 << 16)
    EXPECT_EQ(Random_ClockSeed(0x0000000100020003ll), (0x00020004u ^ 0x0002u ^ 0x00030000u));
    // A negative t shifts arithmetically: the high half is all ones.
    EXPECT_EQ(Random_ClockSeed(-1), (0xFFFFFFFFu + 0xFFFFFFFFu) ^ 0xFFFFu ^ 0xFFFF0000u);
}

// The ranges include both ends, so their size is one more than the difference: kMax + 1 doesn't
// fit a signed 64-bit integer, nor does the magnitude of kMin, and the full range has 2^64 values,
// which wraps to 0.
TEST(RandomGenerator, IntegerBuiltinsNeverOverflowAtTheLimits) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    Random_Seed(7);
    for (int i = 0; i < 200; ++i) {
        EXPECT_GE(Math_IRandomInt(kMax), 0);
        EXPECT_LE(Math_IRandomInt(kMin), 0);
        const int64_t any = Math_IRandomRangeInt(kMin, kMax);
        (void)any;  // the whole range: no overflow, no division by zero
        const int64_t top = Math_IRandomRangeInt(kMax - 1, kMax);
        EXPECT_TRUE(top == kMax - 1 || top == kMax);
    }
}

class RandomBuiltins : public MathFixture {};

TEST_F(RandomBuiltins, DrawsCoverTheirInclusiveRanges) {
    // A fixed seed makes the 400 draws the same on each run, so the check that each value turns up
    // can't fail by chance.
    CallReal("random_set_seed", {Real(3)});
    bool seen[4] = {};
    bool seenRange[4] = {};
    for (int i = 0; i < 400; ++i) {
        const double r = CallReal("irandom", {Real(-3)});
        ASSERT_TRUE(r >= -3 && r <= 0) << r;
        // Maps -3..0 to the slots 3..0; the range assertion before it keeps the index inside the
        // array.
        seen[static_cast<int>(-r)] = true;
        const double range = CallReal("irandom_range", {Real(5), Real(2)});
        ASSERT_TRUE(range >= 2 && range <= 5) << range;
        seenRange[static_cast<int>(range) - 2] = true;
        // Reversed bounds are accepted, but unlike the integer draws the real one leaves out the
        // upper bound.
        const double real = CallReal("random_range", {Real(10), Real(4)});
        ASSERT_TRUE(real >= 4 && real < 10) << real;
    }
    for (int k = 0; k < 4; ++k) {
        EXPECT_TRUE(seen[k]) << k;
        EXPECT_TRUE(seenRange[k]) << k;
    }
}

TEST_F(RandomBuiltins, SeedBuiltinsAndTheReadOnlySeed) {
    CallReal("random_set_seed", {Real(77)});
    EXPECT_EQ(CallReal("random_get_seed", {}), 77);
    const double a = CallReal("random", {Real(1)});
    CallReal("random_set_seed", {Real(77)});
    EXPECT_EQ(CallReal("random", {Real(1)}), a);

    // randomize returns the seed it chose, which has to agree with both random_get_seed and the
    // stored state.
    const double seed = CallReal("randomize", {});
    EXPECT_EQ(CallReal("random_get_seed", {}), seed);
    EXPECT_EQ(Random_State().seed, static_cast<uint32_t>(seed));

    // Set only after the seeding calls above, since from here on each of them reports an error.
    g_RandomSeedReadOnly = true;
    const RandomState before = Random_State();
    ExpectErrors({
        {"random_set_seed", {Real(5)}, "The random number seed is set to be read-only"},
        {"randomize", {}, "The random number seed is set to be read-only"},
        {"randomise", {}, "The random number seed is set to be read-only"},
    });
    // The refused calls must leave the generator as it was, not just report the error.
    EXPECT_EQ(Random_State().seed, before.seed);
    EXPECT_EQ(Random_State().words[0], before.words[0]);
}

// Grids shuffle with the engine's generator: one seed, one shuffle, the same cells.
TEST_F(RandomBuiltins, GridShuffleDrawsFromTheGenerator) {
    auto shuffled = [] {
        Random_Seed(42);
        const int32_t id = DsGrid_Create(4, 3);
        CDS_Grid* grid = DsGrid_Find(id);
        // Numbers the cells 0 to 11, all different, so that sorting them afterwards exposes a
        // value lost or doubled by the shuffle.
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 4; ++x) RValue_AssignReal(grid->Cell(x, y), x + 4 * y);
        grid->Shuffle();
        std::vector<double> cells;
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 4; ++x) cells.push_back(grid->Cell(x, y).real);
        DsGrid_Destroy(id);
        return cells;
    };
    const std::vector<double> first = shuffled();
    EXPECT_EQ(shuffled(), first);
    std::vector<double> sorted = first;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(sorted[i], static_cast<double>(i));
    std::vector<double> identity(sorted);
    // Without this a shuffle that did nothing would pass the checks above.
    EXPECT_NE(first, identity);
}

}  // namespace
