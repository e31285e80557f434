// Fuzzes the curve and sequence readers: the input is a whole data file image whose "ACRV" and
// "SEQN" chunks (found by the container walk) are loaded in file order. A refused chunk has an error;
// then every curve channel and every real and colour track of every sequence is sampled, the object
// lists are walked, each sequence is played for 120 frames on a stand-in room element, and everything
// is released and collected.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "datafile/game_data_container.h"
#include "core/runtime/gc.h"
#include "sequences/anim_curves.h"
#include "sequences/sequence_manager.h"
#include "sequences/sequence_playback.h"
#include "sequences/sequences_entry.h"

namespace {

// Aborting, not returning an error, is what makes the fuzzer record the input as a failure.
void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_sequence_chunks: %s\n", what);
    std::abort();
}

// Siblings are followed by the loop and children by recursion, so depth counts nesting only: a
// track 80 levels down is not visited, while a long sibling list is walked to its end.
void SampleTracks(CSequenceBaseTrack* track, float length, int depth) {
    for (; track != nullptr && depth < 80; track = track->next) {
        if (track->type == TRACK_REAL || track->type == TRACK_COLOUR) {
            auto* parameter = static_cast<CSequenceParameterTrack*>(track);
            // The heads cover before the start, the start, inside, the end and past it; a length
            // of 4 gives -1, 0, 0.5, 3, 4 and 6.
            for (float head : {-1.0f, 0.0f, 0.5f, 3.0f, length, length + 2.0f}) {
                float out = 0;
                for (int32_t channel = 0; channel < 4; ++channel) parameter->Evaluate(channel, head, length, &out);
            }
            float integral = 0;
            // NaN fails the first comparison but differs from itself, so it passes; only a
            // negative number aborts.
            if (SequenceParameterTrack_Integrate(parameter, 0, 0.0f, length, &integral))
                Check(integral >= 0.0f || integral != integral, "a negative integral");
        }
        SequenceTrack_GetKeyframeCount(track);
        SampleTracks(track->firstChild, length, depth + 1);
    }
}

// One sequence element in a stand-in room, playing the instance given.
SequenceElementRef g_element;
uint32_t g_force = 0;
// Only its address is used, as a non-null room pointer; the host functions in Play ignore their
// room argument.
int g_roomToken = 0;

// Needs the sequence in its manager slot, because the instance refers to it by index and not by
// pointer.
void Play(CSequence* sequence) {
    CSequenceInstance* instance = SequenceManager::CreateInstance();
    if (instance == nullptr) return;
    instance->sequenceIndex = sequence->index;
    g_element = SequenceElementRef{};
    g_element.id = 1;
    g_element.instanceIndex = instance->index;
    g_element.x = 3;
    g_element.angle = 30;
    // Static, so the pointer handed to the host outlives the call; its one id matches
    // g_element.id.
    static const std::vector<int32_t> ids = {1};
    SequenceHostServices host;
    host.sequenceElements = [](CRoom*) { return &ids; };
    // Each lookup gets a fresh copy of g_element, so changes to the copy are lost; only writes
    // through forceUpdate persist, in g_force.
    host.findSequenceElement = [](CRoom*, int32_t, SequenceElementRef* out) {
        *out = g_element;
        out->forceUpdate = &g_force;
        return true;
    };
    host.gameSpeed = [] { return 60.0; };
    Sequence_SetHostServices(host);
    auto* room = reinterpret_cast<CRoom*>(&g_roomToken);
    for (int frame = 0; frame < 120; ++frame) {
        SequenceManager::UpdateRoom(room);
        // The pause follows the update of frame 60, so frames 61 to 70 update a paused instance.
        // Frame 70 then moves the head to 5, which may lie past a short sequence's end, and frames
        // 71 to 119 play on.
        if (frame == 60) SequenceInstance_Pause(instance);
        if (frame == 70) {
            SequenceInstance_SetHeadFromLayer(instance, 5, &g_force);
            SequenceInstance_PlayFromLayer(instance);
        }
    }
    Check(SequenceEvalStack_Count() == 0, "the evaluation stack is not empty after playing");
    SequenceManager::DestroyInstance(instance);
    Sequence_SetHostServices(SequenceHostServices{});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const GameDataImage image(data, size);
    std::vector<DataChunk> chunks;
    std::string error;
    if (!image.WalkChunks(&chunks, &error)) return 0;
    GC_SetMultithreadRequested(false);
    for (const DataChunk& chunk : chunks) {
        // Both loaders share this string; a message left by an earlier refusal would hide a later
        // one that gives none.
        error.clear();
        if (chunk.tag == DataTag("ACRV")) {
            if (!AnimCurve_Load(image, chunk, &error)) Check(!error.empty(), "a curve chunk refused without an error");
        } else if (chunk.tag == DataTag("SEQN")) {
            if (!Sequence_Load(image, chunk, &error)) Check(!error.empty(), "a sequence chunk refused without an error");
        }
    }
    for (int32_t i = 0; i < AnimCurveManager::Capacity(); ++i) {
        CAnimCurve* curve = AnimCurveManager::GetCurve(i);
        if (curve == nullptr) continue;
        Check(curve->index == i, "a curve's index is not its slot");
        for (CAnimCurveChannel* channel : curve->channels)
            for (float x : {-1.0f, 0.0f, 0.25f, 0.5f, 1.0f, 2.0f}) channel->Evaluate(x);
    }
    for (int32_t i = 0; i < SequenceManager::SequenceCapacity(); ++i) {
        CSequence* sequence = SequenceManager::GetSequence(i);
        if (sequence == nullptr) continue;
        // Play looks the sequence up again through this index, so a mismatch would play another
        // one.
        Check(sequence->index == i, "a sequence's index is not its slot");
        SampleTracks(sequence->firstTrack, sequence->length, 0);
        sequence->GetObjects();
    }
    // Runs once every chunk is loaded and before any instance plays; the sampling above sees the
    // tracks as loaded.
    Sequence_Prepare();
    for (int32_t i = 0; i < SequenceManager::SequenceCapacity(); ++i)
        if (CSequence* sequence = SequenceManager::GetSequence(i)) Play(sequence);
    Sequence_FreeAll();
    GC_CollectAll();
    return 0;
}
