// Sequence elements drawn on their layers: the element's transform over the layer's world matrix,
// then the evaluated track tree walked with its nodes, each drawable track's active key drawn by
// track type (sprites, nested sequences, instances, particle systems, text blocks, clip masks).
// Main thread only; called by the room draw pass for elements of kind 8.
#pragma once

#include <cstdint>

#include "gfx/render_state.h"

class CRoomLayer;
class CSequence;
class CSequenceBaseTrack;
class TrackEvalNode;
struct LayerElementSequence;
struct ViewBounds;

void Layer_DrawSequence(const ViewBounds& bounds, CRoomLayer* layer, LayerElementSequence* element);

// The nine render states a text clip level overrides, in the order they are saved and applied.
constexpr int kTextClipStateCount = 9;
extern const int kTextClipStates[kTextClipStateCount];
struct RenderStateOverride {
    bool set[kTextClipStateCount] = {};
    uint32_t value[kTextClipStateCount] = {};
    void Set(int state, uint32_t v);
    // Sets the states whose value is set, in the order of kTextClipStates.
    void Apply() const;
};

// The key of a track active at head h: start <= h < start + length (a stretching key runs to the
// next key's start, the last to the sequence's length); at h == length the last key still counts
// when it ends exactly there. The evaluation's search, so drawing and evaluation agree. -1 when none.
int32_t SequenceDraw_ActiveKey(CSequenceBaseTrack* track, float head, float length);
// The frame a graphic key of the sprite shows at head h (entered at keyStart), for a sequence
// playing at the given speed; the node gives the overrides (null: none).
int32_t SequenceDraw_GraphicFrame(int32_t sprite, const TrackEvalNode* node, const CSequence* sequence,
                                  float keyStart, float keyLength, float head, float previousHead);
// The draw colour and alpha of a node under an element's blend colour and alpha.
void SequenceDraw_NodeColour(const TrackEvalNode* node, int32_t blend, float alpha, int32_t* colour,
                             float* outAlpha);

// Whether a laid-out text block is drawn through the stencil: only with its clip flag and when it
// passes its frame by more than 2 pixels in width or height.
bool SequenceDraw_TextNeedsClip(bool clip, float width, float height, float frameWidth, float frameHeight);

// For tests: the text clip levels and clip-mask depth (0 between draws), and the nesting cap.
int32_t SequenceDraw_TextClipLevels();
int32_t SequenceDraw_ClipMaskDepth();
constexpr int32_t kSequenceDrawMaxNesting = 32;
