// Curves and sequences for the seed writers: every track kind, tags, owned and embedded curves,
// children, message and moment keys and event functions.
#pragma once

#include "sequence_records.h"

// Writes a list of animation curves and then a list of sequences into the caller's builder;
// building the file is left to the caller. One sequence holds nearly all the variety: the key and
// channel lambdas make its keyframes, and the tracks are assembled from the innermost outwards.
// Brace lists copy the records put in them, so a track or key channel has to be complete before it
// is placed in its parent. Both lists also contain an empty entry.
inline void WriteSeedCurvesAndSequences(gamedata::GameDataBuilder& b) {
    using namespace gamedata;
    CurveChannelRecord line{"line", 0, 16, {{0, 0}, {0.5f, 1}, {1, 0}}};
    CurveChannelRecord smooth{"smooth", 1, 4, {{0, 2}, {0.3f, 5}, {1, -1}}};
    CurveChannelRecord bezier{"bezier", 2, 3, {{0, 0, 0, 0, 0.2f, 0.5f}, {1, 1, -0.2f, 0.1f, 0, 0}}};
    // The empty entry keeps its place in the list, so curve_b is at index 2, not 1.
    WriteAnimCurves(b, {AnimCurveRecord{"curve_a", {line, smooth}}, std::nullopt, AnimCurveRecord{"curve_b", {bezier}}});

    // Each keyframe made here has length 4; only its position, channels and stretch flag vary.
    auto key = [](float at, std::vector<KeyChannelRecord> channels, bool stretch = false) {
        KeyframeRecord k;
        k.key = at;
        k.length = 4;
        k.stretch = stretch;
        k.channels = std::move(channels);
        return k;
    };
    auto channel = [](int32_t c, int32_t number) {
        KeyChannelRecord r;
        r.channel = c;
        r.number = number;
        return r;
    };
    SequenceRecord s;
    s.name = "seq_seed";
    s.length = 30;
    KeyChannelRecord message;
    message.messages = {"go", "stop"};
    KeyChannelRecord moment;
    moment.function = "show_debug_message";
    // Just short of the sequence's length of 30, so the key still lies inside it.
    s.messages = {key(29.99995f, {message})};
    s.moments = {key(2, {moment})};
    s.eventFunctions = {{0, "show_debug_message"}, {3, "nothing"}};
    SequenceTrackRecord graphic{"QPGraphicTrack", "sprite"};
    graphic.keys = {key(0, {channel(0, 1)}), key(8, {channel(0, 2)}, true)};
    SequenceTrackRecord position{"QPRealTrack", "position", 14};
    position.interpolation = 1;
    KeyChannelRecord x, y;
    x.value = 3;
    y.channel = 1;
    // This channel has both a curve index and an embedded curve without a name, while the track's
    // owned curve below is named.
    y.curveIndex = 0;
    y.embeddedCurve = AnimCurveRecord{std::nullopt, {smooth}};
    // The second key carries x alone, so channel 1 has an entry at 0 and none at 10.
    position.keys = {key(0, {x, y}), key(10, {x}, true)};
    position.ownedCurves = {AnimCurveRecord{"owned", {line}}};
    SequenceTrackRecord blend{"QPColourTrack", "image_blend", 10};
    KeyChannelRecord colour;
    colour.colour = 0x80FF4020u;
    // Matches the place of curve_b in the list written above.
    colour.curveIndex = 2;
    blend.keys = {key(0, {colour}), key(5, {colour}, true)};
    // Copies are taken here, so later changes to position or blend would not reach the written
    // sequence.
    graphic.children = {position, blend};
    graphic.tags = {{1, 0}};
    SequenceTrackRecord linked{"QPGraphicTrack", "linked"};
    linked.tags = {{0, 0}, {2, 0}, {9, 0}};
    linked.keys = {key(1, {channel(0, 3)})};
    SequenceTrackRecord clip{"QPClipMaskTrack", "clip"};
    clip.children = {SequenceTrackRecord{"QPClipMask_Mask", "mask"}, SequenceTrackRecord{"QPClipMask_Subject", "subject"}};
    KeyChannelRecord text;
    text.text = "hello";
    text.number = 1;
    text.alignment = 0x102;
    KeyChannelRecord sound;
    sound.number = 4;
    sound.emitter = 1;
    KeyChannelRecord words;
    words.text = "w";
    // The short tracks are filled by position: keys are the eleventh member, and the group track
    // puts its text in the eighth. A member inserted earlier in the record would shift these
    // values.
    s.tracks = {graphic,
                linked,
                clip,
                SequenceTrackRecord{"QPAudioTrack", "audio", 0, 0, false, {}, {}, {}, {}, 0, {key(0, {sound})}},
                SequenceTrackRecord{"QPBoolTrack", "bool", 0, 0, false, {}, {}, {}, {}, 0, {key(0, {channel(0, 256)})}},
                SequenceTrackRecord{"QPStringTrack", "string", 0, 0, false, {}, {}, {}, {}, 0, {key(0, {words})}},
                SequenceTrackRecord{"QPSequenceTrack", "nested", 0, 0, false, {}, {}, {}, {}, 0, {key(0, {channel(0, 0)})}},
                SequenceTrackRecord{"QPSpriteFramesTrack", "frames", 0, 0, false, {}, {}, {}, {}, 0, {key(0, {channel(0, 1)})}},
                SequenceTrackRecord{"QPInstanceTrack", "instances", 0, 0, false, {}, {}, {}, {}, 0, {key(0, {channel(0, 0)})}},
                SequenceTrackRecord{"QPTextTrack", "text", 0, 0, false, {}, {}, {}, {}, 0, {key(0, {text})}},
                SequenceTrackRecord{"QPParticleTrack", "particles", 0, 0, false, {}, {}, {}, {}, 0, {key(0, {channel(0, 0)})}},
                SequenceTrackRecord{"QPGroupTrack", "group", 0, 0, false, {}, {}, {"Unknown"}, {}, 0, {}}};
    // The filled sequence is at index 0, the same number the nested track's key carries, and index
    // 1 stays empty.
    WriteSequences(b, {s, std::nullopt});
}
