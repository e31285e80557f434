/*
 * Writes animation curves and sequences as nested records in a fixed field order. WriteAnimCurves
 * and WriteSequences lay out the offset tables, WriteSequenceRecord writes one sequence, and
 * WriteTrack calls itself for child tracks. A kind string, cut from a track's model or given as
 * "message" or "moment", travels down to WriteChannel and decides which fields of a key are
 * written; the rest are dropped silently. Counts go in front of their lists, so the two must stay
 * in step.
 */
#include "sequence_records.h"

namespace gamedata {

namespace {

// An absent text and an empty one differ: the first goes out through NoString, while "" is still
// written as a string.
void OptionalString(ChunkWriter& w, const std::optional<std::string>& text) {
    if (text) {
        w.String(*text);
    } else {
        w.NoString();
    }
}

void WriteCurveChannels(ChunkWriter& w, const std::vector<CurveChannelRecord>& channels) {
    w.I32(int32_t(channels.size()));
    for (const CurveChannelRecord& c : channels) {
        OptionalString(w, c.name);
        w.I32(c.type);
        w.I32(c.iterations);
        w.I32(int32_t(c.points.size()));
        for (const CurvePointRecord& p : c.points) {
            for (float v : {p.x, p.value, p.inX, p.inY, p.outX, p.outY}) w.F32(v);
        }
    }
}

// The curve's own name is not written in this form; just the reserved word precedes the channels.
void WriteEmbeddedCurve(ChunkWriter& w, const AnimCurveRecord& curve) {
    w.U32(0);
    WriteCurveChannels(w, curve.channels);
}

// The kind a model name selects (its first two characters skipped); empty when it names none.
std::string KindOf(const std::string& model) { return model.size() > 2 ? model.substr(2) : std::string(); }

void WriteChannel(ChunkWriter& w, const std::string& kind, const KeyChannelRecord& c) {
    w.I32(c.channel);
    if (kind == "AudioTrack") {
        w.I32(c.number);
        w.I32(c.emitter);
        w.I32(c.mode);
    } else if (kind == "RealTrack" || kind == "ColourTrack") {
        if (kind == "RealTrack") {
            w.F32(c.value);
        } else {
            w.U32(c.colour);
        }
        // The flag tells whether a curve record follows. The index is written in both cases, so
        // the record comes after it.
        w.I32(c.embeddedCurve ? 1 : 0);
        w.I32(c.curveIndex);
        if (c.embeddedCurve) WriteEmbeddedCurve(w, *c.embeddedCurve);
    } else if (kind == "StringTrack") {
        OptionalString(w, c.text);
    } else if (kind == "TextTrack") {
        OptionalString(w, c.text);
        w.I32(c.number);
        w.I32(c.alignment);
        w.I32(c.font);
    } else if (kind == "message") {
        w.I32(int32_t(c.messages.size()));
        for (const std::string& m : c.messages) w.String(m);
    } else if (kind == "moment") {
        // A count of -1 is worked out from function: 1 when it is set, else 0. An explicit 0 is
        // kept, and function is then left out even if set.
        const int32_t count = c.count >= 0 ? c.count : (c.function ? 1 : 0);
        w.I32(count);
        if (count > 0) OptionalString(w, c.function);
    } else {
        // This branch also takes a kind not named above, including the empty kind of a model with
        // two characters or fewer.
        w.I32(c.number);  // graphic, bool, sequence, sprite frames, instance, particle
    }
}

void WriteKeyframes(ChunkWriter& w, const std::string& kind, const std::vector<KeyframeRecord>& keys) {
    w.I32(int32_t(keys.size()));
    for (const KeyframeRecord& k : keys) {
        w.F32(k.key);
        w.F32(k.length);
        w.I32(k.stretch ? 1 : 0);
        w.I32(k.disabled ? 1 : 0);
        w.I32(int32_t(k.channels.size()));
        for (const KeyChannelRecord& c : k.channels) WriteChannel(w, kind, c);
    }
}

// A kind not listed here counts as having keys, so a new kind without keys has to be added.
bool HasKeys(const std::string& kind) {
    return kind != "ClipMaskTrack" && kind != "ClipMask_Mask" && kind != "ClipMask_Subject" && kind != "GroupTrack";
}

void WriteTrack(ChunkWriter& w, const SequenceTrackRecord& t) {
    w.String(t.model);
    OptionalString(w, t.name);
    w.I32(t.subType);
    w.I32(t.traits);
    w.I32(t.flag ? 1 : 0);
    w.I32(int32_t(t.tags.size()));
    // One count covers both resource lists, which follow in this order: 2 owned curves and 1 other
    // give 3.
    w.I32(int32_t(t.ownedCurves.size() + t.otherResources.size()));
    w.I32(int32_t(t.children.size()));
    for (const TrackTagRecord& tag : t.tags) {
        w.I32(tag.kind);
        if (tag.kind == 0) w.I32(tag.linkedTrack);
    }
    for (const AnimCurveRecord& curve : t.ownedCurves) {
        w.String("CVAnimCurve");
        WriteEmbeddedCurve(w, curve);
    }
    for (const std::string& other : t.otherResources) w.String(other);
    // Children come before this track's own keys, so a parent's keys follow its whole subtree.
    for (const SequenceTrackRecord& child : t.children) WriteTrack(w, child);
    const std::string kind = KindOf(t.model);
    // Such a track ends after its children, without even a key count of 0.
    if (!HasKeys(kind)) return;
    w.Align4();  // every field is 4 bytes wide: the keys start aligned in the file
    if (kind == "RealTrack" || kind == "ColourTrack") w.I32(t.interpolation);
    WriteKeyframes(w, kind, t.keys);
}

}  // namespace

void WriteSequenceRecord(ChunkWriter& w, const SequenceRecord& s) {
    OptionalString(w, s.name);
    w.I32(s.loopMode);
    w.F32(s.playbackSpeed);
    w.I32(s.playbackSpeedType);
    w.F32(s.length);
    w.I32(s.xOrigin);
    w.I32(s.yOrigin);
    w.F32(s.volume);
    WriteKeyframes(w, "message", s.messages);
    w.I32(int32_t(s.tracks.size()));
    for (const SequenceTrackRecord& t : s.tracks) WriteTrack(w, t);
    w.I32(int32_t(s.eventFunctions.size()));
    for (const auto& [event, function] : s.eventFunctions) {
        w.I32(event);
        OptionalString(w, function);
    }
    WriteKeyframes(w, "moment", s.moments);
}

void WriteAnimCurves(GameDataBuilder& builder, const std::vector<std::optional<AnimCurveRecord>>& curves) {
    ChunkWriter& w = builder.Chunk("ACRV");
    w.U32(1);
    w.I32(int32_t(curves.size()));
    std::vector<Label> records;
    // An empty entry takes offset 0 and is skipped in the second loop, so curve indices stay equal
    // to vector positions.
    for (const auto& c : curves) {
        records.push_back(c ? w.NewLabel() : Label());
        w.RefOrNull(records.back());
    }
    for (size_t i = 0; i < curves.size(); ++i) {
        if (!curves[i]) continue;
        w.Align4();
        w.Place(records[i]);
        OptionalString(w, curves[i]->name);
        w.U32(0);
        WriteCurveChannels(w, curves[i]->channels);
    }
}

void WriteSequences(GameDataBuilder& builder, const std::vector<std::optional<SequenceRecord>>& sequences) {
    ChunkWriter& w = builder.Chunk("SEQN");
    w.U32(1);
    w.I32(int32_t(sequences.size()));
    std::vector<Label> records;
    for (const auto& s : sequences) {
        records.push_back(s ? w.NewLabel() : Label());
        w.RefOrNull(records.back());
    }
    for (size_t i = 0; i < sequences.size(); ++i) {
        if (!sequences[i]) continue;
        // Aligning comes before placing, so the offset written above leads to the record and not
        // to padding.
        w.Align4();
        w.Place(records[i]);
        WriteSequenceRecord(w, *sequences[i]);
    }
}

}  // namespace gamedata
