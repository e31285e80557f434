// Animation curve (ACRV) and sequence (SEQN) records that the builder writes, and the sequence block
// of a sprite record.
//
//   ACRV: {u32 version, i32 count, count x u32 record offset (0: an empty curve)}, each record
//         {u32 name, u32 reserved, i32 channel count, channels}; a channel {u32 name, i32 type,
//         i32 iterations, i32 point count, points of six f32 (x, value, in handle x/y, out handle x/y)}.
//   SEQN: {u32 version, i32 count, count x u32 record offset (0: an empty sequence)}, each record
//         {u32 name, i32 loop mode, f32 speed, i32 speed type, f32 length, i32 x origin, i32 y origin,
//         f32 volume, message keyframes, tracks, event functions, moment keyframes}.
//   A keyframe list is {i32 count, keyframes}, a keyframe {f32 key, f32 length, i32 stretch,
//   i32 disabled, i32 channel count, channels of the list's kind}. A track is {u32 model name, u32 name,
//   i32 sub-type, i32 traits, i32 flag, i32 tag count, i32 resource count, i32 child count, tags
//   (i32 kind, and for kind 0 the linked track id), resources (u32 type name, then a curve record
//   for "CVAnimCurve"), children, then the kind's keys (real and colour tracks: i32 interpolation
//   first)}. An embedded curve is {u32 reserved, i32 channel count, channels}.
//   A sprite's sequence block is one reserved u32, then a sequence record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "game_data_builder.h"

namespace gamedata {

struct CurvePointRecord {
    float x = 0, value = 0;
    float inX = 0, inY = 0, outX = 0, outY = 0;
};
struct CurveChannelRecord {
    std::optional<std::string> name;
    int32_t type = 0;  // 0 linear, 1 smooth, 2 bezier
    int32_t iterations = 16;
    std::vector<CurvePointRecord> points;
};
struct AnimCurveRecord {
    std::optional<std::string> name;
    std::vector<CurveChannelRecord> channels;
};

// One channel of a keyframe; the fields its list's kind writes:
//   graphic {number = sprite}, audio {number = sound, emitter, mode}, real {value, curve},
//   colour {colour, curve}, bool/sequence/sprite frames/instance/particle {number},
//   string {text}, text {text, number = wrap, alignment, font}, message {messages},
//   moment {function; count = how many references follow: -1 writes 1 with a function, else 0}.
struct KeyChannelRecord {
    int32_t channel = 0;
    int32_t number = 0;
    int32_t emitter = -1, mode = 0;
    int32_t alignment = 0, font = -1;
    float value = 0;
    uint32_t colour = 0xFFFFFFFFu;
    int32_t curveIndex = -1;
    std::optional<AnimCurveRecord> embeddedCurve;
    std::optional<std::string> text;
    std::vector<std::string> messages;
    std::optional<std::string> function;
    int32_t count = -1;
};
struct KeyframeRecord {
    float key = 0, length = 1;
    bool stretch = false, disabled = false;
    std::vector<KeyChannelRecord> channels;
};
struct TrackTagRecord {
    int32_t kind = 0;
    int32_t linkedTrack = 0;  // kind 0 only
};
struct SequenceTrackRecord {
    std::string model;  // two characters of prefix, then the kind: "QPRealTrack", "QPGroupTrack", ...
    std::optional<std::string> name;
    int32_t subType = 0, traits = 0;
    bool flag = false;
    std::vector<TrackTagRecord> tags;
    std::vector<AnimCurveRecord> ownedCurves;
    std::vector<std::string> otherResources;  // type names written without a record
    std::vector<SequenceTrackRecord> children;
    int32_t interpolation = 0;
    std::vector<KeyframeRecord> keys;
};
struct SequenceRecord {
    std::optional<std::string> name;
    int32_t loopMode = 0;
    float playbackSpeed = 30;
    int32_t playbackSpeedType = 0;
    float length = 60;
    int32_t xOrigin = 0, yOrigin = 0;
    float volume = 1;
    std::vector<KeyframeRecord> messages;
    std::vector<SequenceTrackRecord> tracks;
    std::vector<std::pair<int32_t, std::optional<std::string>>> eventFunctions;  // event index, function
    std::vector<KeyframeRecord> moments;
};

// ACRV and SEQN; an empty entry writes a record offset of 0.
void WriteAnimCurves(GameDataBuilder& builder, const std::vector<std::optional<AnimCurveRecord>>& curves);
void WriteSequences(GameDataBuilder& builder, const std::vector<std::optional<SequenceRecord>>& sequences);
// One sequence record at the writer's position (the sprite block writes its reserved word first).
void WriteSequenceRecord(ChunkWriter& w, const SequenceRecord& sequence);

}  // namespace gamedata
