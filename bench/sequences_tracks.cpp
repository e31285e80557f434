// Parameter tracks that do not change between evaluations: ns per EvaluateChannel (the stamp check,
// then the table lookup) on tracks of 16, 1,024 and 65,536 keys, against a plain binary search and
// lerp over a copy of the same table in the same run; and loading 100,000 keys into a store in
// ascending and in random order (keyframe insertion).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "core/runtime/gc.h"
#include "sequences/sequence_objects.h"

namespace {

// Builds a one-channel track with keys at 0, 2, 4 and so on, whose values cycle through 0 to 6.
// The track is left rooted, so the caller must remove the root when done.
CSequenceRealTrack* MakeTrack(int32_t keys) {
    GC_Enable(false);
    auto* track = static_cast<CSequenceRealTrack*>(SequenceTrack_Create(TRACK_REAL));
    GC_AddRoot(track);
    track->interpolation = 1;
    for (int32_t i = 0; i < keys; ++i) {
        auto* key = new CRealTrackKey();
        key->value = float(i % 7);
        key->channel = 0;
        auto* map = new KeyframeChannelMap(1);
        map->Insert(0, key);
        track->GetStore()->AddKeyframe(float(i) * 2.0f, 1, false, false, map);
    }
    return track;
}

// The fixed seed gives both lookup benchmarks the same heads for a given length. The count is a
// power of two, so masking with 4095 wraps the index.
std::vector<float> Heads(float length) {
    std::mt19937 random(7u);
    std::uniform_real_distribution<float> where(0.0f, length);
    std::vector<float> heads(4096);
    for (float& h : heads) h = where(random);
    return heads;
}

void BM_ParameterTrackEvaluate(benchmark::State& state) {
    CSequenceRealTrack* track = MakeTrack(int32_t(state.range(0)));
    // This is one key spacing past the last key: 16 keys end at 30 while the length is 32, so some
    // heads fall beyond the table.
    const float length = float(state.range(0)) * 2.0f;
    const std::vector<float> heads = Heads(length);
    float out = 0;
    // An untimed first evaluation gets the sample table built, leaving the loop to measure
    // repeated lookups on an unchanged track.
    track->EvaluateChannel(0, 0, length, &out);
    size_t i = 0;
    for (auto _ : state) {
        track->EvaluateChannel(0, heads[i++ & 4095], length, &out);
        benchmark::DoNotOptimize(out);
    }
    GC_RemoveRoot(track);
}
BENCHMARK(BM_ParameterTrackEvaluate)->Arg(16)->Arg(1024)->Arg(65536);

// The same lookup over a plain copy of the track's table.
void BM_PlainBinarySearchLerp(benchmark::State& state) {
    CSequenceRealTrack* track = MakeTrack(int32_t(state.range(0)));
    const float length = float(state.range(0)) * 2.0f;
    const std::vector<float> heads = Heads(length);
    float out = 0;
    // This must come before the copy below, which reads the samples that evaluation fills in.
    track->EvaluateChannel(0, 0, length, &out);
    const std::vector<CSequenceParameterTrack::Sample> table = track->rows[0].samples;
    size_t i = 0;
    for (auto _ : state) {
        const float head = heads[i++ & 4095];
        // Finds the first sample strictly after the head, so a head exactly on a key takes that
        // key as the left end, with a weight of 0 for the right one.
        auto it = std::upper_bound(table.begin(), table.end(), head,
                                   [](float h, const CSequenceParameterTrack::Sample& s) { return h < s.position; });
        float value;
        if (it == table.begin()) {
            value = table.front().value;
        } else if (it == table.end()) {
            // Past the last key its value holds: with 16 keys, head 31 gives 15 % 7 = 1.
            value = table.back().value;
        } else {
            const auto& a = *(it - 1);
            const auto& b = *it;
            // The right sample lies strictly after the head and the left one does not, so the
            // divisor is above zero. Head 13 falls between (12, 6) and (14, 0): g is 0.5 and the
            // value 3.
            const float g = (head - a.position) / (b.position - a.position);
            value = (1 - g) * a.value + g * b.value;
        }
        benchmark::DoNotOptimize(value);
    }
    GC_RemoveRoot(track);
}
BENCHMARK(BM_PlainBinarySearchLerp)->Arg(16)->Arg(1024)->Arg(65536);

void BM_LoadKeys(benchmark::State& state) {
    const bool shuffled = state.range(0) != 0;
    std::vector<float> frames(100000);
    for (size_t i = 0; i < frames.size(); ++i) frames[i] = float(i);
    // A fixed seed keeps the random order the same from run to run.
    if (shuffled) std::shuffle(frames.begin(), frames.end(), std::mt19937(3u));
    for (auto _ : state) {
        state.PauseTiming();
        auto* track = static_cast<CSequenceRealTrack*>(SequenceTrack_Create(TRACK_REAL));
        GC_AddRoot(track);
        state.ResumeTiming();
        // Allocating the keys and maps is timed along with the insertion, equally for both orders.
        for (float frame : frames) {
            auto* key = new CRealTrackKey();
            auto* map = new KeyframeChannelMap(1);
            map->Insert(0, key);
            track->GetStore()->AddKeyframe(frame, 1, false, false, map);
        }
        state.PauseTiming();
        // Dropping the root first lets the collection reclaim this iteration's track and keys, so
        // they don't pile up. Collection is then switched off again before timing resumes, to keep
        // it out of the next load.
        GC_RemoveRoot(track);
        GC_Enable(true);
        GC_CollectAll();
        GC_Enable(false);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(frames.size()));
}
BENCHMARK(BM_LoadKeys)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
