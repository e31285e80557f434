// The engine's one pseudo-random generator: everything scripts and engine code draw at random
// (random built-ins, choose, shuffles, particles, effects) advances this single WELL-512 sequence, so
// one seed reproduces a whole run on every machine. Input playback and rollback sessions save and
// restore its whole state.
//
// It starts from seed 0 before any script runs and changes its seed only through randomize,
// random_set_seed, Random_SetState and the rollback session. Main thread only; no lock.
#pragma once

#include <cstdint>

struct RandomState {
    uint32_t words[16];
    uint32_t index;  // current position in the words, always 0..15
    uint32_t seed;   // the seed last given to Random_Seed (what random_get_seed reports)
};

// Refills the 16 words from the seed (each word from the previous one: w = (w * 214013 + 2531011)
// >> 16, unsigned 32-bit), sets index 0 and stores the seed; returns the seed.
uint32_t Random_Seed(uint32_t seed);
// One WELL512a step; the new word is the output.
uint32_t Random_Next();
// The next output * 2^-32 * x: in [0, x) for x > 0. One step.
double Random_Real(double x);
// The next output modulo |n|, in [0, |n|). One step. n = 0 answers 0 (after the step) rather than
// dividing by zero.
uint32_t Random_IRandom(int32_t n);
// Two steps (low word, then high word) give v in [0, 2^63); the result is v mod |n| with the sign of
// n: [0, n - 1] for n > 0, [n + 1, 0] for n < 0. n = 0 answers 0 after the steps.
int64_t Random_Next64(int64_t n);
// v mod bound with v drawn as above; a bound of 0 stands for 2^64 (v itself). Two steps. The
// integer built-ins use it with bounds formed in unsigned 64-bit arithmetic, so no range overflows.
uint64_t Random_Below64(uint64_t bound);

void Random_GetState(RandomState* out);
// Copies the words and the seed back; the index is kept in 0..15 (a recording may carry any value).
void Random_SetState(const RandomState& in);
const RandomState& Random_State();

// The seed randomize draws from the clock: t = the microsecond clock plus its reading at start
// (signed 64-bit); the seed is low32(((t >> 32) + low32(t)) ^ ((t >> 16) & 0xFFFF) ^ (low32(t) << 16)).
uint32_t Random_ClockSeed(int64_t t);
// Seeds from the engine clock (randomize) and returns the seed.
uint32_t Random_Randomize();

// While set, scripts may not reseed the generator: randomize, randomise and random_set_seed raise
// "The random number seed is set to be read-only". False at start; the rollback session sets it
// when a game is created or joined, and its frame driver clears or sets it again.
extern bool g_RandomSeedReadOnly;

// Back to the start state: seed 0, not read-only (a new game in the same process).
void Random_Reset();
