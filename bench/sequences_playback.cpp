// Sequence playback: CPU time a frame of SequenceManager::UpdateRoom for 200 sequence elements, each
// playing a looping 60-frame sequence of 8 graphic tracks whose position, rotation, scale and colour
// tracks hold 3 linear keys each (1,600 tracks of 4 parameter tracks), the heads spread over the
// sequence. bench/sequences_playback.sh runs it and LÖVE 11.4's scene bench/love_sequences, which
// interpolates the same keys for 1,600 sprites in Lua, in the same run.
#include <benchmark/benchmark.h>

#include <map>
#include <vector>

#include "core/runtime/gc.h"
#include "sequences/sequence_manager.h"
#include "sequences/sequence_playback.h"

namespace {

constexpr int kElements = 200;
constexpr int kTracks = 8;

// Stands in for a room behind the host callbacks. Keeping the flags in a map matters: adding
// entries never moves existing ones, so a pointer handed out to a force entry stays valid between
// updates.
struct Room {
    std::vector<int32_t> ids;
    std::map<int32_t, SequenceElementRef> elements;
    std::map<int32_t, uint32_t> force;
} g_room;
// Only its address is used, as a non-null room handle; the callbacks below ignore the room they
// are given, so it is never read as a real room.
int g_token = 0;

// Values are indexed by key, then by channel, so there must be three rows. For a colour track only
// the row lengths count, since they set the number of channels; the numbers themselves are not
// read.
CSequenceParameterTrack* Parameter(CSequenceBaseTrack* owner, int32_t type, int32_t parameter,
                                   const std::vector<std::vector<float>>& values) {
    auto* track = static_cast<CSequenceParameterTrack*>(SequenceTrack_Create(type));
    track->subType = parameter;
    track->interpolation = 1;
    const float frames[3] = {0, 30, 60};
    for (int k = 0; k < 3; ++k) {
        auto* map = new KeyframeChannelMap(2);
        for (size_t c = 0; c < values[size_t(k)].size(); ++c) {
            if (type == TRACK_COLOUR) {
                // The first and last colours match, so the loop wraps without a jump.
                static const uint32_t kColours[3] = {0xFFFFFFFFu, 0x80FF8040u, 0xFFFFFFFFu};
                auto* key = new CColorTrackKey();
                key->colour = kColours[k];
                key->channel = int32_t(c);
                map->Insert(int32_t(c), key);
            } else {
                auto* key = new CRealTrackKey();
                key->value = values[size_t(k)][c];
                key->channel = int32_t(c);
                map->Insert(int32_t(c), key);
            }
        }
        track->GetStore()->AddKeyframe(frames[k], 1, false, false, map);
    }
    owner->PushChildFront(track);
    return track;
}

void Setup() {
    // Collection is off before the first allocation, because nothing in this setup registers its
    // objects as roots.
    GC_Enable(false);
    SequenceHostServices host;
    host.currentRoom = [] { return reinterpret_cast<CRoom*>(&g_token); };
    host.sequenceElements = [](CRoom*) { return static_cast<const std::vector<int32_t>*>(&g_room.ids); };
    // The element goes out as a copy, so the force flag is passed by pointer to storage that
    // outlives the call. Indexing the map creates the flag as 0 on the first lookup.
    host.findSequenceElement = [](CRoom*, int32_t id, SequenceElementRef* out) {
        *out = g_room.elements[id];
        out->forceUpdate = &g_room.force[id];
        return true;
    };
    host.gameSpeed = [] { return 60.0; };
    Sequence_SetHostServices(host);
    CSequence* sequence = SequenceManager::CreateSequence();
    sequence->loopmode = 1;
    sequence->length = 60;
    sequence->playbackSpeed = 60;
    for (int t = 0; t < kTracks; ++t) {
        CSequenceBaseTrack* graphic = SequenceTrack_Create(TRACK_GRAPHIC);
        const float s = float(t);
        // With linear keys, track 2 runs from (2, 0) to (102, 50) at frame 30 and back; at frame
        // 15 it is at (52, 25).
        Parameter(graphic, TRACK_REAL, SEQUENCE_PARAMETER_POSITION, {{s, 0}, {100 + s, 50}, {s, 0}});
        Parameter(graphic, TRACK_REAL, SEQUENCE_PARAMETER_ROTATION, {{0}, {180}, {360}});
        Parameter(graphic, TRACK_REAL, SEQUENCE_PARAMETER_SCALE, {{1, 1}, {2, 0.5f}, {1, 1}});
        Parameter(graphic, TRACK_COLOUR, SEQUENCE_PARAMETER_BLEND_MULTIPLY, {{0}, {0}, {0}});
        sequence->PushTrackFront(graphic);
    }
    for (int e = 0; e < kElements; ++e) {
        CSequenceInstance* instance = SequenceManager::CreateInstance();
        instance->sequenceIndex = sequence->index;
        // The quarter frame starts each head between keys, not on one: element 61 starts at 1.25.
        instance->headPosition = instance->previousHeadPosition = float(e % 60) + 0.25f;
        SequenceElementRef ref;
        ref.id = e;
        ref.instanceIndex = instance->index;
        ref.x = float(e);
        g_room.ids.push_back(e);
        g_room.elements[e] = ref;
    }
}

void BM_UpdateRoom(benchmark::State& state) {
    // The library may call this function several times while it settles the iteration count; the
    // static runs the setup once, so the elements are not added again.
    static const bool ready = (Setup(), true);
    (void)ready;
    CRoom* room = reinterpret_cast<CRoom*>(&g_token);
    // Ten untimed updates keep first-run work out of the figure.
    for (int i = 0; i < 10; ++i) SequenceManager::UpdateRoom(room);
    for (auto _ : state) SequenceManager::UpdateRoom(room);
    state.counters["tracks"] = kElements * kTracks;
}
BENCHMARK(BM_UpdateRoom)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
