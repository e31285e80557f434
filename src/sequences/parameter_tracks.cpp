// Real and colour tracks: per channel a table of (frame, value) points built from the keys and the
// curves they name, answered by a binary search, stepped or linearly interpolated. Tables are rebuilt
// only when a channel is new or the keys' stamp (which follows key data, curves, channels and points)
// moved past the stamp they were built from.
#include <algorithm>
#include <cstring>

#include "core/base/console.h"
#include "core/base/real_convert.h"
#include "sequences/anim_curves.h"
#include "sequences/sequence_objects.h"

namespace {

// A key with curve index -1 and no embedded curve is a plain value key. The two key classes are
// read through separate unchecked casts, so the colour flag must match the class the data really
// has.
bool HasCurve(const CTrackKeyBase* data, bool colour) {
    if (colour) {
        const auto* key = static_cast<const CColorTrackKey*>(data);
        return key->curveIndex != -1 || key->embeddedCurve != nullptr;
    }
    const auto* key = static_cast<const CRealTrackKey*>(data);
    return key->curveIndex != -1 || key->embeddedCurve != nullptr;
}

// An embedded curve wins over the index, so the curve table is consulted only when the key carries
// none of its own. The result can be null when the index names no curve, which BuildRows tests
// for.
CAnimCurve* CurveOf(const CTrackKeyBase* data, bool colour) {
    const int32_t index = colour ? static_cast<const CColorTrackKey*>(data)->curveIndex
                                 : static_cast<const CRealTrackKey*>(data)->curveIndex;
    CAnimCurve* embedded = colour ? static_cast<const CColorTrackKey*>(data)->embeddedCurve
                                  : static_cast<const CRealTrackKey*>(data)->embeddedCurve;
    return embedded != nullptr ? embedded : AnimCurveManager::GetCurve(index);
}

// The channel's byte of a packed colour (0 alpha, 1 red, 2 green, 3 blue) / 255.
float ColourChannel(uint32_t colour, int32_t channel) {
    // For the packed value 0xFF007FFF this gives alpha 1, red 1, green 127/255 and blue 0. Red
    // sits in the lowest byte and blue in the third, the same layout CSequenceColorTrack::Evaluate
    // packs again.
    switch (channel) {
        case 0: return float((colour >> 24) & 0xFF) / 255.0f;
        case 1: return float(colour & 0xFF) / 255.0f;
        case 2: return float((colour >> 8) & 0xFF) / 255.0f;
        case 3: return float((colour >> 16) & 0xFF) / 255.0f;
        default: return 0.0f;
    }
}

}  // namespace

// The channel must not be negative, since it is cast to an unsigned size. With one row present,
// asking for channel 3 grows the table to four rows. Growing can move the rows, so a reference
// taken earlier must not be kept across a call that may grow them.
CSequenceParameterTrack::Row& CSequenceParameterTrack::EnsureRow(int32_t channel) {
    if (channel >= rowCount) {
        rows.resize(size_t(channel) + 1);
        rowCount = channel + 1;
    }
    return rows[size_t(channel)];
}

// Returns null for a row that does not exist; rows are created by EnsureRow and not here. The
// returned pointer is good until the next point is added to the same row, because the vector may
// move its storage, so callers fill a point before asking for another.
CSequenceParameterTrack::Sample* CSequenceParameterTrack::AddSample(int32_t channel) {
    if (channel < 0 || channel >= rowCount) return nullptr;
    Row& row = rows[size_t(channel)];
    if (row.count < 0) row.count = 0;
    if (row.count == row.capacity) {
        // The capacity goes 1, 2, 4, 8 and so on, which keeps the number of reallocations low
        // while a long curve is appended point by point.
        row.capacity = row.capacity == 0 ? 1 : row.capacity * 2;
        row.samples.reserve(size_t(row.capacity));
    }
    row.samples.resize(size_t(row.count) + 1);
    return &row.samples[size_t(row.count++)];
}

bool CSequenceParameterTrack::KeysChangedSince(int32_t stamp) {
    IKeyframeStore* store = GetStore();
    return store != nullptr && store->ChangedSince(stamp);
}

int32_t CSequenceParameterTrack::GetStoreStamp() {
    IKeyframeStore* store = GetStore();
    return store != nullptr ? store->changeStamp : -1;
}

// The caller must already have made the row and kept curveChannel within the curve's channels, as
// neither is tested here. BuildRows does both, through EnsureRow and by clamping the channel.
void AnimCurve_AppendChannelSamples(CAnimCurve* curve, CSequenceParameterTrack* track, int32_t curveChannel,
                                    int32_t row, float keyFrame, float span, float scale) {
    CAnimCurveChannel* channel = curve->channels[size_t(curveChannel)];
    if (channel == nullptr) return;
    if (channel->NeedsRebuild()) channel->RebuildSamples();  // its stamp: see CAnimCurveChannel::Evaluate
    for (const CAnimCurveChannel::Sample& s : channel->samples) {
        CSequenceParameterTrack::Sample* out = track->AddSample(row);
        // Curve positions are relative to the key: with the key at frame 10 and a span of 20, a
        // curve point at x 0.5 lands on frame 20.
        out->position = span * s.x + keyFrame;
        out->value = scale * s.y;
    }
}

// Refills one row from nothing, walking the keys in store order. The points are not sorted
// afterwards, so the binary search in EvaluateChannel relies on the keys being stored by ascending
// frame. Without a store the row stays empty.
void CSequenceParameterTrack::BuildRows(int32_t channel, float length, bool colour) {
    ++tableBuilds;
    Row& row = EnsureRow(channel);
    row.count = 0;
    row.samples.clear();
    IKeyframeStore* store = GetStore();
    if (store == nullptr) return;
    // The end lies one past the length: in a sequence of length 60, a stretched last key at frame
    // 40 spans 21 frames, up to 61.
    const float end = length + 1.0f;
    const std::vector<KeyframeBase*>& keys = store->keys;
    for (size_t k = 0; k < keys.size(); ++k) {
        const KeyframeBase* key = keys[k];
        const bool last = k + 1 == keys.size();
        const float next = last ? 0.0f : keys[k + 1]->frame;
        const CTrackKeyBase* data = key->Channel(channel);
        if (data == nullptr) {
            const CTrackKeyBase* first = KeyframeChannels_FirstData(const_cast<KeyframeBase*>(key));
            // A key without data for this channel borrows its first used one. A colour key can
            // lend it in any case, since one packed colour holds four channels; a real key lends
            // it only when it names a curve, which may have several channels, while a plain real
            // value belongs to its own channel.
            if (first != nullptr && (colour || HasCurve(first, false))) data = first;
        }
        if (data == nullptr) continue;
        if (HasCurve(data, colour)) {
            float span = key->length;
            // Stretching replaces the key's own length with the distance to the next key, or to
            // the end for the last key. If the next key is not later than this one, the key's own
            // length remains as the span.
            if (key->stretch) {
                if (last) {
                    if (end <= 0.0f) continue;
                    span = end - key->frame;
                } else if (next > key->frame) {
                    span = next - key->frame;
                }
            }
            CAnimCurve* curve = CurveOf(data, colour);
            if (curve == nullptr) {
                DebugConsole().Output("Could not find anim curve.\n");
                continue;
            }
            // A curve with fewer channels than asked for repeats its last one: with a single
            // channel, channel 3 reads channel 0. A curve without channels gives -1 and adds no
            // points.
            const int32_t curveChannel = std::min(channel, int32_t(curve->channels.size()) - 1);
            // Colour curve points are divided by 255 to bring them to the same scale as
            // ColourChannel, because Evaluate multiplies both kinds by 255 when it packs.
            if (curveChannel >= 0)
                AnimCurve_AppendChannelSamples(curve, this, curveChannel, channel, key->frame, span,
                                               colour ? 1.0f / 255.0f : 1.0f);
            continue;
        }
        const float value = colour ? ColourChannel(static_cast<const CColorTrackKey*>(data)->colour, channel)
                                   : static_cast<const CRealTrackKey*>(data)->value;
        Sample* point = AddSample(channel);
        point->position = key->frame;
        point->value = value;
        // The hold point: colour tracks end a frame earlier.
        const float before = colour ? 1.0f : 0.0f;
        float hold = 0.0f;
        bool held = false;
        // A second point with the same value keeps linear interpolation flat over the key's
        // duration. An unstretched key at frame 10 with length 5 holds to 15 on a real track and
        // to 14 on a colour track. A stretched key followed by one at 20 holds to 20 or 19, so a
        // colour blends into the next key during the last frame.
        if (!key->stretch) {
            if (key->length > 1.0f) hold = key->frame + key->length - before, held = true;
        } else if (!last) {
            if (next > key->frame + 1.0f) hold = next - before, held = true;
        } else if (end - key->frame > 1.0f) {
            hold = end, held = true;
        }
        if (held) {
            Sample* h = AddSample(channel);
            h->position = hold;
            h->value = value;
        }
    }
}

// Decides first whether the tables are stale, then looks the head up in the channel's row. False
// means there is no value, and the output is then left untouched.
bool CSequenceParameterTrack::EvaluateChannel(int32_t channel, float head, float length, float* out) {
    if (out == nullptr || channel < 0) return false;
    bool rebuild = channel >= rowCount || rows[size_t(channel)].count <= 0;
    const int32_t counter = SequenceChangeCounter();
    // The global counter is a cheap first test: while it has not moved, the store is not asked at
    // all. Recording it even when the keys turn out unchanged saves asking again on the next call.
    if (tableGeneration < counter) {
        if (KeysChangedSince(tableStamp)) rebuild = true;
        tableGeneration = counter;
    }
    if (rebuild) {
        const int32_t oldCount = rowCount;
        const int32_t upTo = std::max(rowCount, channel + 1);
        for (int32_t c = 0; c < upTo; ++c) {
            // New rows and the requested one are built, and existing rows are refreshed unless
            // their count is -1. The test against oldCount must come first, because rows beyond it
            // may not exist yet and indexing them would read outside the table.
            if (c >= oldCount || c == channel || rows[size_t(c)].count != -1) BuildChannelTable(c, length);
        }
        tableStamp = std::max(tableStamp, GetStoreStamp());
    }
    const Row& row = rows[size_t(channel)];
    const int32_t n = row.count;
    if (n <= 0) return false;
    const std::vector<Sample>& s = row.samples;
    if (head < s[0].position) {
        *out = s[0].value;
        return true;
    }
    if (head > s[size_t(n) - 1].position) {
        *out = s[size_t(n) - 1].value;
        return true;
    }
    // The last point at or before the head.
    int32_t lo = 0, hi = n - 1;
    // The midpoint is rounded up so that the range shrinks when lo is set to mid: with lo 2 and hi
    // 3 it picks 3, while rounding down would pick 2 forever. Where two points share a position
    // the later one wins, so a key takes over from the previous key's hold point on its own frame.
    while (lo < hi) {
        const int32_t mid = (lo + hi + 1) / 2;
        if (s[size_t(mid)].position <= head) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    const float y0 = s[size_t(lo)].value;
    // Mode 0 steps, keeping the value of the point before the head. The last point has no
    // neighbour to blend with and is returned the same way.
    if (interpolation == 0 || lo + 1 >= n) {
        *out = y0;
        return true;
    }
    const float x0 = s[size_t(lo)].position, x1 = s[size_t(lo) + 1].position;
    // Between points (10, 0) and (20, 1), a head at 15 gives g 0.5 and the value 0.5.
    const float g = x1 - x0 <= 0.0f ? 0.0f : (head - x0) / (x1 - x0);
    *out = (1.0f - g) * y0 + g * s[size_t(lo) + 1].value;
    return true;
}

CSequenceRealTrack::CSequenceRealTrack() {
    type = TRACK_REAL;
    keyframeStore = new CKeyFrameStore<CRealTrackKey>();
    tableStamp = changeStamp;
    tableGeneration = stampGeneration;
}

CSequenceColorTrack::CSequenceColorTrack() {
    type = TRACK_COLOUR;
    keyframeStore = new CKeyFrameStore<CColorTrackKey>();
    tableStamp = changeStamp;
    tableGeneration = stampGeneration;
}

void CSequenceRealTrack::BuildChannelTable(int32_t channel, float length) { BuildRows(channel, length, false); }
void CSequenceColorTrack::BuildChannelTable(int32_t channel, float length) { BuildRows(channel, length, true); }

bool CSequenceRealTrack::Evaluate(int32_t channel, float head, float length, float* out) {
    IKeyframeStore* store = GetStore();
    if (!IsEnabled() || store == nullptr || store->KeyCount() == 0) return false;
    return EvaluateChannel(channel, head, length, out);
}

// The channel argument is ignored, because all four channels are evaluated and packed into a
// single result. One channel without a value makes the whole call fail and leaves the output
// unwritten.
bool CSequenceColorTrack::Evaluate(int32_t, float head, float length, float* out) {
    IKeyframeStore* store = GetStore();
    if (out == nullptr || !IsEnabled() || store == nullptr || store->KeyCount() == 0) return false;
    uint32_t bytes[4];
    for (int32_t c = 0; c < 4; ++c) {
        float v = 0.0f;
        if (!EvaluateChannel(c, head, length, &v)) return false;
        // Truncated toward zero; the unsigned limit makes negative results 255 as well.
        auto b = static_cast<uint32_t>(Real_ToInt32Trunc(double(v * 255.0f)));
        bytes[c] = b > 255u ? 255u : b;
    }
    const uint32_t packed = bytes[0] << 24 | bytes[3] << 16 | bytes[2] << 8 | bytes[1];
    // The float carries the bits of the packed colour and not its numeric value, so it must be
    // read back with SequenceColour_FromEvaluated before use as a colour. Doing arithmetic on it
    // would destroy the colour.
    std::memcpy(out, &packed, sizeof packed);
    return true;
}

uint32_t SequenceColour_FromEvaluated(float bits) {
    uint32_t packed = 0;
    std::memcpy(&packed, &bits, sizeof packed);
    return packed;
}

// Computes the area under the channel between frames a and b. It reads the row as it stands and
// does not build it, so the channel must have been evaluated beforehand; an unbuilt or empty row
// returns false.
bool SequenceParameterTrack_Integrate(CSequenceParameterTrack* track, int32_t channel, float a, float b, float* out) {
    if (out == nullptr || track == nullptr || !track->IsEnabled()) return false;
    IKeyframeStore* store = track->GetStore();
    if (store == nullptr || store->KeyCount() == 0 || channel < 0 || channel >= track->rowCount) return false;
    const CSequenceParameterTrack::Row& row = track->rows[size_t(channel)];
    if (row.count <= 0) return false;
    if (b - a <= 0.0f) {
        *out = 0.0f;
        return true;
    }
    const std::vector<CSequenceParameterTrack::Sample>& s = row.samples;
    const size_t n = size_t(row.count);
    if (n == 1) {
        *out = (b - a) * s[0].value;
        return true;
    }
    // The channel as a function of frame: the first value before the first point, the last after the
    // last, and between points a step or the straight line.
    double total = 0.0;
    auto piece = [&](double x0, double x1, double y0, double y1, double from, double to, bool linear) {
        // Each piece is clipped to the requested range, and one outside it adds nothing. For a
        // line from (0, 0) to (10, 10) and the range 2 to 5, the end values are 2 and 5 and the
        // area is 3 * 7 * 0.5 = 10.5.
        const double lo = std::max(from, x0), hi = std::min(to, x1);
        if (hi <= lo) return;
        if (!linear || x1 <= x0) {
            total += (hi - lo) * y0;
            return;
        }
        const double slope = (y1 - y0) / (x1 - x0);
        const double ylo = y0 + (lo - x0) * slope, yhi = y0 + (hi - x0) * slope;
        total += (hi - lo) * (ylo + yhi) * 0.5;
    };
    const double from = a, to = b;
    // The limits of plus and minus 1e30 stand for an unbounded piece on either side of the points;
    // clipping to the range brings them back to real frames.
    piece(-1e30, s[0].position, s[0].value, s[0].value, from, to, false);
    for (size_t i = 0; i + 1 < n; ++i)
        piece(s[i].position, s[i + 1].position, s[i].value, s[i + 1].value, from, to, track->interpolation != 0);
    piece(s[n - 1].position, 1e30, s[n - 1].value, s[n - 1].value, from, to, false);
    *out = float(std::max(0.0, total));
    return true;
}
