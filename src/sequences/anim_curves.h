// Animation curves: named sets of channels, each a list of points (x, value) joined linearly, by
// centripetal catmull-rom ("smooth") or by cubic bezier. A channel is evaluated from a sampled table
// of (x, y) pairs, rebuilt only when the channel or one of its points changed (change stamps), by a
// binary search and a linear interpolation with x limited to 0..1.
//
// The curve table (AnimCurveManager) holds the curves of the ACRV chunk, the curves owned by
// sequence tracks and those made by animcurve_create; a curve's index is always its slot. Curves in
// the table are collector roots.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datafile/game_data_container.h"
#include "sequences/sequence_objects.h"

// Interpolations.
enum AnimCurveType : int32_t { ANIMCURVE_LINEAR = 0, ANIMCURVE_SMOOTH = 1, ANIMCURVE_BEZIER = 2 };

// Sampled tables build with iterations clamped to this range.
constexpr int32_t kAnimCurveMaxIterations = 1024;

class CCurvePoint : public CSequenceBaseClass {
public:
    CCurvePoint();
    float posx = 0.0f, value = 0.0f;
    float inHandleX = 0.0f, inHandleY = 0.0f;
    float outHandleX = 0.0f, outHandleY = 0.0f;
};

class CAnimCurveChannel : public CSequenceBaseClass {
public:
    struct Sample {
        float x, y;
    };
    CAnimCurveChannel();
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    void RecomputeStamp() override;

    void AddSample(float x, float y);
    // True when the table is empty, or (once per counter value) when a point changed since the
    // channel's stamp.
    bool NeedsRebuild();
    void RebuildSamples();
    float Evaluate(float x);

    std::optional<std::string> name;
    int32_t type = ANIMCURVE_LINEAR;
    int32_t iterations = 16;
    std::vector<CCurvePoint*> points;
    std::vector<Sample> samples;
    int32_t sampleCapacity = 0;

private:
    void BuildCatmullRom();
    void BuildBezier();
};

class CAnimCurve : public CSequenceBaseClass {
public:
    CAnimCurve();
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    void RecomputeStamp() override;
    void Free(bool keepSmallMap) override;
    void DropWeakRefs() override;

    int32_t index = -1;
    std::optional<std::string> name;
    std::vector<CAnimCurveChannel*> channels;
    uint8_t fromDataFile = 0;
};

namespace AnimCurveManager {
// A new curve in the lowest empty slot (a collector root), its index that slot; null when none.
CAnimCurve* CreateCurve();
// Empties the curve's slot and removes its root; a curve not in the table is left alone.
void DestroyCurve(CAnimCurve* curve);
CAnimCurve* GetCurve(int32_t index);
bool ContainsCurve(const CAnimCurve* curve);
bool Exists(int32_t index);
// The index of the first curve in slot order with exactly that name; -1 when none.
int32_t FindByName(const char* name);
const char* GetName(int32_t index);
int32_t Count();
int32_t Capacity();
// Releases every curve (roots removed) and frees the table.
void Clear();
}  // namespace AnimCurveManager

// Loads the ACRV chunk: record r takes slot r (curves already in the table move above the records).
bool AnimCurve_LoadChunk(const GameDataImage& image, const DataChunk& chunk, std::string* error);
// Reads one embedded curve record at the reader's position (into the curve table, or free).
CAnimCurve* AnimCurve_LoadEmbedded(DataChunkReader& r, bool intoTable);

// The natives of the animcurve built-ins.
struct RValue;
class CInstance;
void F_AnimcurveCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_AnimcurveDestroy(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_AnimcurveExists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_AnimcurveGet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_AnimcurveGetChannel(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_AnimcurveGetChannelIndex(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_AnimcurveChannelEvaluate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_AnimcurveChannelNew(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_AnimcurvePointNew(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// The curve prototypes belong to the game whose variable names they use: dropped when a game ends.
void AnimCurve_ResetPrototypes();
