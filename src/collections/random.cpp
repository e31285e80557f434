/*
 * Holds the single random generator of the program, sixteen words and a position, and the draws
 * built on it. All draws step the same state through Random_Next, so their order and number decide
 * what follows. Seeding rebuilds the whole state.
 */
#include "collections/random.h"

#include "platform/os/os_clock.h"

namespace {

constexpr RandomState SeededState(uint32_t seed) {
    RandomState state{};
    uint32_t w = seed;
    for (uint32_t& word : state.words) {
        // The shift leaves 16 bits, which also feed the next round: seed 0 gives 38, then 162.
        w = (w * 214013u + 2531011u) >> 16;
        word = w;
    }
    state.index = 0;
    state.seed = seed;
    return state;
}

// The state of seed 0 from the first instruction on: no start-up step has to run before a draw.
RandomState g_state = SeededState(0);

}  // namespace

// Random_Seed does not look at this flag; the seeding built-ins check it before calling.
bool g_RandomSeedReadOnly = false;

uint32_t Random_Seed(uint32_t seed) {
    g_state = SeededState(seed);
    return seed;
}

uint32_t Random_Next() {
    uint32_t* words = g_state.words;
    uint32_t i = g_state.index & 15u;
    uint32_t a = words[i];
    uint32_t c = words[(i + 13) & 15];
    const uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    c = words[(i + 9) & 15];
    c ^= c >> 11;
    a = words[i] = b ^ c;
    const uint32_t d = a ^ ((a << 5) & 0xDA442D24u);
    // Steps the position back by one, modulo 16.
    i = (i + 15) & 15;
    g_state.index = i;
    a = words[i];
    words[i] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
    return words[i];
}

double Random_Real(double x) {
    const double unit = static_cast<double>(Random_Next()) * (1.0 / 4294967296.0);
    return x == 1.0 ? unit : unit * x;
}

uint32_t Random_IRandom(int32_t n) {
    // Drawn even when n is 0, so the sequence always advances by one.
    const uint32_t next = Random_Next();
    const uint32_t magnitude = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    return magnitude == 0 ? 0 : next % magnitude;
}

uint64_t Random_Below64(uint64_t bound) {
    // Separate statements fix the order: low half first.
    const uint64_t low = Random_Next();
    const uint64_t high = Random_Next();
    const uint64_t v = ((high << 32) | low) & 0x7FFFFFFFFFFFFFFFull;
    return bound == 0 ? v : v % bound;
}

int64_t Random_Next64(int64_t n) {
    const uint64_t magnitude = n < 0 ? 0u - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    if (magnitude == 0) {
        // Spends the usual two steps although the result is known.
        Random_Below64(1);
        return 0;
    }
    // The remainder is below 2^63, so it fits, and so does its negation.
    const auto r = static_cast<int64_t>(Random_Below64(magnitude));
    return n < 0 ? -r : r;
}

void Random_GetState(RandomState* out) { *out = g_state; }

void Random_SetState(const RandomState& in) {
    g_state = in;
    // Keeps a foreign index inside the sixteen words.
    g_state.index &= 15u;
}

const RandomState& Random_State() { return g_state; }

uint32_t Random_ClockSeed(int64_t t) {
    const auto low = static_cast<uint32_t>(static_cast<uint64_t>(t));
    const auto high = static_cast<uint32_t>(static_cast<uint64_t>(t >> 32));
    // For t = 0x100000002 this is 3 ^ 0 ^ 0x20000 = 0x20003.
    return (high + low) ^ static_cast<uint32_t>((t >> 16) & 0xFFFF) ^ (low << 16);
}

uint32_t Random_Randomize() {
    const int64_t t = static_cast<int64_t>(static_cast<uint64_t>(Platform_TimeMicros()) +
                                           static_cast<uint64_t>(Platform_TimerStartMicros()));
    return Random_Seed(Random_ClockSeed(t));
}

void Random_Reset() {
    Random_Seed(0);
    g_RandomSeedReadOnly = false;
}
