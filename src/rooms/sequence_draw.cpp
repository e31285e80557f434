/*
 * Draws a sequence element of a layer by walking its tracks side by side with the tree of nodes
 * that its evaluation produced. Layer_DrawSequence brings the element up to date and fills a
 * DrawWalk, and Sequence_DrawTracks then recurses through the tracks, handing each to the function
 * for its type; nested sequences and clip masks call back into that walk. Scopes keep the path
 * being drawn on the evaluation stack, which stops cycles and also forms the key under which
 * instances are found. Scope objects restore the matrices and draw state, while text clipping and
 * clip masks work through the stencil buffer.
 */
#include "rooms/sequence_draw.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/runtime/instance.h"
#include "core/runtime/instance_id_map.h"
#include "core/runtime/profiler_markers.h"
#include "draw/particles.h"
#include "draw/text.h"
#include "draw/text_block.h"
#include "gfx/display_view.h"
#include "gfx/draw_state.h"
#include "gfx/gr_texture.h"
#include "gfx/matrix.h"
#include "gfx/vertex_batch.h"
#include "rooms/layers.h"
#include "rooms/room.h"
#include "rooms/room_world.h"
#include "sequences/sequence_playback.h"
#include "sprites/sprite.h"
#include "sprites/sprite_draw.h"

// The position in this table is the index into the set and value arrays of RenderStateOverride and
// into TextClipStack::saved, so all three depend on the same order and length.
const int kTextClipStates[kTextClipStateCount] = {kRsStencilRef,      kRsStencilEnable,    kRsStencilFunc,
                                                  kRsStencilPass,     kRsColorWriteEnable, kRsZWriteEnable,
                                                  kRsAlphaTestEnable, kRsAlphaRef,         kRsAlphaFunc};

// Records a value without touching the device. A state that is missing from kTextClipStates
// matches no slot and is silently dropped.
void RenderStateOverride::Set(int state, uint32_t v) {
    for (int i = 0; i < kTextClipStateCount; ++i) {
        if (kTextClipStates[i] != state) continue;
        set[i] = true;
        value[i] = v;
    }
}

// Sends only the recorded states, in table order; the others keep whatever the device has at that
// moment.
void RenderStateOverride::Apply() const {
    for (int i = 0; i < kTextClipStateCount; ++i)
        if (set[i]) RenderStateManager::SetState(kTextClipStates[i], value[i]);
}

namespace {

// The graphics device's comparison and stencil operation values.
constexpr uint32_t kCmpEqual = 3, kCmpLessEqual = 4, kCmpGreater = 5;
constexpr uint32_t kOpKeep = 1, kOpZero = 2, kOpReplace = 3, kOpIncrement = 7, kOpDecrement = 8;
// The stencil reference is eight bits: deeper clip levels draw nothing rather than wrap.
constexpr int32_t kMaxStencilLevel = 255;

// The playbackSpeedType value for a speed counted per game frame. Other values are handled as a
// rate that has to be divided by the parent sequence's own speed.
constexpr uint32_t kSpeedPerGameFrame = 1;

// What the walk of one element shares: the element and its sequence instance are found again by id
// after every instance draw event, which may destroy them; `gone` ends the walk.
struct DrawWalk {
    CRoom* room = nullptr;
    CRoomLayer* layer = nullptr;
    // Kept as ids because a pointer to the element could dangle after a draw event; StillThere
    // looks both up again.
    int32_t elementId = -1;
    int32_t instanceIndex = -1;
    // Compared with a fresh lookup of instanceIndex, which shows when the index has come to hold a
    // different object.
    CSequenceInstance* instance = nullptr;
    // The element's tint, multiplied into the colour of each graphic, text and particle track. The
    // value -1 has all bits set, so each channel reads 255 and changes nothing.
    int32_t blend = -1;
    float alpha = 1.0f;
    // Counts the nested sequences open on the current path, not the total drawn, and is held below
    // kSequenceDrawMaxNesting.
    int32_t nesting = 0;
    bool gone = false;
};

struct TextClipStack {
    // The device states from before the first level. They are read when the stack goes from empty
    // to one level and written back when it is empty again.
    uint32_t saved[kTextClipStateCount] = {};
    std::vector<RenderStateOverride> levels;
};
TextClipStack g_textClip;
// How many clip mask shapes are being drawn right now. Subjects are not counted, as the depth
// drops back before they are drawn.
int32_t g_clipMaskDepth = 0;

// Keeps the world matrix and restores it on every way out.
class WorldScope {
public:
    // The matrix is read at construction, so the scope has to be created before the code it
    // protects changes the world.
    WorldScope() { Matrix_Get(kMatrixWorld, m_kept); }
    ~WorldScope() {
        if (m_changed) {
            Matrix_Set(kMatrixWorld, m_kept);
            GR_D3D_FlagViewChange();
        }
    }
    const Matrix44& Kept() const { return m_kept; }
    void Set(const Matrix44& world) {
        Matrix_Set(kMatrixWorld, world);
        GR_D3D_FlagViewChange();
        m_changed = true;
    }
    // world := local x kept
    void Prepend(const float* local) {
        // Multiplies with the kept matrix, not the current one, so a second Prepend in the same
        // scope replaces the first and does not add to it.
        Matrix44 m;
        std::copy(local, local + 16, m.m);
        Matrix44 out;
        Matrix_Multiply(out, m, m_kept);
        Set(out);
    }
    WorldScope(const WorldScope&) = delete;
    WorldScope& operator=(const WorldScope&) = delete;

private:
    Matrix44 m_kept;
    bool m_changed = false;
};

// Restores the font, colour word and alpha of the draw state.
struct DrawStateScope {
    // The member initialisers take the snapshot, so the object must exist before the first change
    // to font, colour or alpha.
    int32_t font = GR_Text_GetFont();
    uint32_t colour = GR_Draw_GetColour();
    float alpha = GR_Draw_GetAlpha();
    ~DrawStateScope() {
        GR_Text_SetFont(font);
        GR_Draw_SetColour(int32_t(colour));
        GR_Draw_SetAlpha(alpha);
    }
};

// A range test: it relies on the parameter track types lying next to each other in the
// enumeration, from TRACK_REAL to TRACK_STRING.
bool IsParameterTrack(const CSequenceBaseTrack* t) {
    return t->type >= TRACK_REAL && t->type <= TRACK_STRING;
}

// Calls visit(track, node) for every track of a list that a node belongs to, as the evaluation laid
// the nodes out: parameter and disabled tracks have none.
template <typename F>
void ForEachTrackNode(CSequenceBaseTrack* first, TrackEvalNode* node, F&& visit) {
    // Tracks and nodes advance together, but a skipped track does not use up a node. With the
    // tracks graphic, real, text and the nodes A, B, the graphic gets A and the text gets B. A
    // track that is merely invisible does have a node and must reach visit, or every later track
    // would be paired with the wrong one. If the nodes run out, visit receives null.
    for (CSequenceBaseTrack* t = first; t != nullptr; t = t->next) {
        if (IsParameterTrack(t) || !t->IsEnabled()) continue;
        if (!visit(t, node)) return;
        if (node != nullptr) node = node->nextSibling;
    }
}

// Gives null where no key covers the head, which the callers take as nothing to draw.
KeyframeBase* ActiveKeyOf(CSequenceBaseTrack* track, float head, float length) {
    const int32_t k = SequenceDraw_ActiveKey(track, head, length);
    return k >= 0 ? SequenceTrack_GetKeyframeStore(track)->keys[size_t(k)] : nullptr;
}

// Declared ahead because nested sequences and clip masks recurse into the walk from functions
// defined before it.
void Sequence_DrawTracks(DrawWalk& walk, CSequence* sequence, CSequenceBaseTrack* first, TrackEvalNode* node,
                         float head, float previousHead, float direction);

void Sequence_DrawWithOrigin(DrawWalk& walk, CSequence* sequence, TrackEvalNode* node, float head,
                             float previousHead, float direction, bool noOrigin) {
    WorldScope world;
    // Moves the sequence's origin to the zero point of the surrounding matrix. With an origin of
    // (32, 16), a track point at (32, 16) becomes (0, 0) and so lands on the element's position.
    // Nested sequences pass noOrigin and are placed by their track's matrix alone.
    if (!noOrigin && (sequence->xorigin != 0.0f || sequence->yorigin != 0.0f)) {
        Matrix44 t = Matrix_Identity();
        t.m[12] = -sequence->xorigin;
        t.m[13] = -sequence->yorigin;
        world.Prepend(t.m);
    }
    Sequence_DrawTracks(walk, sequence, sequence->firstTrack, node, head, previousHead, direction);
}

// ---------------------------------------------------------------- graphic tracks

void SeqTrack_DrawGraphic(DrawWalk& walk, CSequence* sequence, CSequenceBaseTrack* track, TrackEvalNode* node,
                          float head, float previousHead) {
    // The node is read without a null test here; Sequence_DrawTracks turns back tracks without a
    // node before it calls this function.
    IKeyframeStore* store = SequenceTrack_GetKeyframeStore(track);
    const int32_t k = SequenceDraw_ActiveKey(track, head, sequence->length);
    KeyframeBase* key = k >= 0 ? store->keys[size_t(k)] : nullptr;
    auto* data = key != nullptr ? static_cast<CGraphicTrackKey*>(KeyframeChannels_FirstData(key)) : nullptr;
    if (data == nullptr) return;
    CSprite* sprite = Sprite_Get(data->spriteIndex);
    if (sprite == nullptr) return;
    const float span = KeyframeSearch::GetKeySpan(store, k, sequence->length);
    const int32_t frame =
        SequenceDraw_GraphicFrame(data->spriteIndex, node, sequence, key->frame, span, head, previousHead);
    int32_t colour;
    float alpha;
    SequenceDraw_NodeColour(node, walk.blend, walk.alpha, &colour, &alpha);

    float sx = 1.0f, sy = 1.0f, ox = float(sprite->xOrigin), oy = float(sprite->yOrigin);
    WorldScope world;
    if (sprite->HasNineSlice()) {
        // A nine-slice keeps its borders: the node's scale moves from the matrix into the draw.
        const float* m = node->matrix;
        // The lengths of the matrix's first two rows are the scales along x and y, whatever the
        // rotation. For a node scaled by 2 in x, nx is 2, an x origin of 10 becomes 20, and the
        // world's first row is halved so that the scale is not applied twice. Differences up to
        // 0.001 count as rounding and leave the normal path in use.
        const float nx = std::sqrt(m[0] * m[0] + m[1] * m[1]), ny = std::sqrt(m[4] * m[4] + m[5] * m[5]);
        if (std::fabs(nx - 1.0f) > 0.001f || std::fabs(ny - 1.0f) > 0.001f) {
            sx = nx;
            sy = ny;
            ox *= sx;
            oy *= sy;
            Matrix44 w = world.Kept();
            // A scale of zero cannot be divided out, so that row stays as it is and the zero goes
            // into the draw call.
            if (sx != 0.0f) {
                w.m[0] /= sx;
                w.m[1] /= sx;
            }
            if (sy != 0.0f) {
                w.m[4] /= sy;
                w.m[5] /= sy;
            }
            world.Set(w);
        }
    }
    // SequenceDraw_NodeColour limits alpha only at the top, so a negative result is raised to 0
    // here.
    sprite->DrawExt(float(frame), ox + walk.layer->xOffset, oy + walk.layer->yOffset, sx, sy, 0.0f, colour,
                    std::max(alpha, 0.0f));
}

// ---------------------------------------------------------------- nested sequences

void SeqTrack_DrawSequence(DrawWalk& walk, CSequence* sequence, CSequenceBaseTrack* track,
                           TrackEvalNode* node, float head, float previousHead) {
    IKeyframeStore* store = SequenceTrack_GetKeyframeStore(track);
    const int32_t k = SequenceDraw_ActiveKey(track, head, sequence->length);
    if (k < 0) return;
    KeyframeBase* key = store->keys[size_t(k)];
    auto* data = static_cast<CSequenceTrackKey*>(KeyframeChannels_FirstData(key));
    CSequence* nested = data != nullptr ? SequenceManager::GetSequence(data->sequence) : nullptr;
    if (nested == nullptr) return;
    // A nesting that leads back to a sequence being drawn, or runs too deep, stops here.
    if (SequenceEvalStack_Contains(nested) || walk.nesting >= kSequenceDrawMaxNesting) return;
    // Key, data and nested sequence go on the evaluation stack in this order. An instance track
    // further down uses the whole stack as its lookup key, so changing the order or dropping a
    // scope would make those lookups miss.
    const SequenceEvalScope keyScope(key);
    const SequenceEvalScope dataScope(data);
    const SequenceEvalScope nestedScope(nested);
    const float span = KeyframeSearch::GetKeySpan(store, k, sequence->length);
    const float j = std::trunc(head);
    // The whole-numbered head must lie inside the key. A key at frame 10 with a span of 5 accepts
    // heads from 10 up to, but not including, 15.
    if (!(key->frame <= j && j < key->frame + span)) return;
    // Turns the parent's head into a position counted from the key's start, held to its last whole
    // frame. For a key at 10 with a span of 5, a head of 12 gives 2 and a head of 14.6 gives 4.
    float localHead = std::clamp(head, key->frame, key->frame + span - 1.0f) - key->frame;
    float localPrevious = std::clamp(previousHead, key->frame, key->frame + span - 1.0f) - key->frame;
    float speed = 1.0f;
    // Converts parent frames into nested frames. If the parent runs at 60 and the nested sequence
    // at 30, speed is 0.5 and a local head of 4 becomes 2. A parent counted per game frame is not
    // divided by, and a parent speed of 0 keeps the factor at 1, which also avoids a division by
    // zero.
    if (sequence->playbackSpeed != 0.0f) {
        speed = nested->playbackSpeed;
        if (uint32_t(sequence->playbackSpeedType) != kSpeedPerGameFrame) speed /= sequence->playbackSpeed;
    }
    if (node != nullptr && node->Has(SEQUENCE_PARAMETER_IMAGE_SPEED)) speed *= node->imagespeed;
    localHead *= speed;
    localPrevious *= speed;
    float localDirection = head < previousHead ? -1.0f : 1.0f;
    bool finished = false, wrapped = false;
    // The scaled head can lie past the nested sequence's end, so it is wrapped by that sequence's
    // own rules, which may also turn the direction. The two flags are required by the call but not
    // used here.
    Sequence_WrapHeadPosition(nested, &localHead, &localDirection, &finished, &wrapped);
    ++walk.nesting;
    struct Unnest {
        int32_t& n;
        ~Unnest() { --n; }
    } unnest{walk.nesting};
    // The node's children are the nodes of the nested sequence's top-level tracks, so they are
    // paired with its track list in the walk.
    Sequence_DrawWithOrigin(walk, nested, node != nullptr ? node->firstChild : nullptr, localHead,
                            localPrevious, localDirection, true);
}

// ---------------------------------------------------------------- instance tracks

// Whether the element, its layer and its sequence instance are still there.
bool StillThere(DrawWalk& walk) {
    if (walk.gone) return false;
    CRoomLayer* layer = nullptr;
    LayerElement* e = Layer_FindElement(walk.room, walk.elementId, &layer);
    // A matching id is not enough: the element must still be a sequence on the same layer, and its
    // index must lead to the same instance object. Once this fails, gone stays set and each
    // enclosing walk stops without touching the stale pointers.
    if (e == nullptr || e->released || e->type != kElementSequence || layer != walk.layer ||
        layer->released || static_cast<LayerElementSequence*>(e)->instanceId != walk.instanceIndex ||
        SequenceManager::GetInstance(walk.instanceIndex) != walk.instance) {
        walk.gone = true;
        return false;
    }
    return true;
}

void SeqTrack_DrawInstances(DrawWalk& walk, CSequence* sequence, CSequenceBaseTrack* track, float head) {
    KeyframeBase* key = ActiveKeyOf(track, head, sequence->length);
    if (key == nullptr || key->channels == nullptr) return;
    const SequenceEvalScope keyScope(key);
    WorldScope world;
    // Instances are drawn with an identity world, so the matrices of the element and its tracks
    // are not applied on top of their own position.
    world.Set(Matrix_Identity());
    // The loop runs over the raw slots of the hash map, including unused ones; a hash of 0 or less
    // marks a slot without an entry.
    for (int32_t i = 0; i < key->channels->Capacity() && !walk.gone; ++i) {
        const KeyframeChannelMap::Entry& e = key->channels->Entries()[i];
        if (e.hash <= 0 || e.value == nullptr) continue;
        const SequenceEvalScope dataScope(e.value);
        // The lookup key is a copy of the current evaluation stack, from the root sequence down to
        // this key's data. The same track reached through two nested sequences therefore finds two
        // different instances.
        const SequenceInstanceMap::Entry* entry = walk.instance->instanceMap.Find(SequenceEvalStack_Copy());
        if (entry == nullptr || entry->value.instanceId < 0) continue;
        CInstance* instance = Instance_FindById(entry->value.instanceId);
        constexpr uint32_t kHidden = INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_DEACTIVATED;
        if (instance == nullptr || (instance->flags & INSTANCE_FLAG_DRAWN_BY_SEQUENCE) == 0 ||
            (instance->flags & kHidden) != 0 || (instance->flags & INSTANCE_FLAG_VISIBLE) == 0)
            continue;
        // A draw event replaces the default drawing completely; the sprite is drawn here only for
        // an instance whose object has no handler.
        if (RoomWorld_HasEvent(instance, 8, 0)) {
            struct CurrentDraw {
                // Clears the current draw instance when the block is left, which includes the
                // early return after the event has removed the element.
                ~CurrentDraw() { Sprite_SetCurrentDrawInstance(nullptr); }
            } current;
            Sprite_SetCurrentDrawInstance(instance);
            RoomWorld_PerformEvent(instance, 8, 0);
            // The event may have destroyed the element, its layer or the sequence instance.
            if (!StillThere(walk)) return;
        } else if (CSprite* sprite = Sprite_Get(instance->spriteIndex)) {
            if (instance->flags & INSTANCE_FLAG_PLAIN_DRAW) {
                sprite->DrawInstanceSimple(instance);
            } else {
                sprite->DrawInstance(instance);
            }
        }
    }
}

// ---------------------------------------------------------------- particle tracks

void SeqTrack_DrawParticles(DrawWalk& walk, CSequence* sequence, CSequenceBaseTrack* track,
                            TrackEvalNode* node, float head) {
    // Two maps keyed by track id carry the state between frames: particleMap holds the running
    // system and particleAssetMap the asset used last time. If the asset goes from 3 to 5, the old
    // system is destroyed and one for 5 is created. With no active key the asset is -1, so a
    // running system is destroyed as well and a later key starts afresh.
    CSequenceInstance* instance = walk.instance;
    KeyframeBase* key = ActiveKeyOf(track, head, sequence->length);
    auto* data = key != nullptr ? static_cast<CParticleTrackKey*>(KeyframeChannels_FirstData(key)) : nullptr;
    const int32_t asset = data != nullptr ? data->particleSystemIndex : -1;
    const int32_t id = track->trackId;
    const IntIntMap::Entry* known = instance->particleAssetMap.Find(id);
    const IntIntMap::Entry* system = instance->particleMap.Find(id);
    if (known != nullptr && known->value != asset && system != nullptr) {
        if (system->value != -1) ParticleSystem_Destroy(system->value);
        instance->particleMap.Remove(id);
        // The map entry is gone, so the pointer is cleared to send the code below into creating a
        // new system.
        system = nullptr;
    }
    if (system == nullptr || system->value == -1) {
        if (asset == -1) {
            instance->particleAssetMap.Insert(id, asset);
            return;
        }
        const int32_t made = ParticleSystem_CreateFromAsset(asset, -1, false, -1);
        if (made < 0) return;
        // The walk draws the system itself at this track's place in the order, so automatic
        // drawing would show it a second time.
        ParticleSystem_SetAutoDraw(made, false);
        ParticleSystem_SetAutoUpdate(made, false);
        instance->particleMap.Insert(id, made);
        system = instance->particleMap.Find(id);
    }
    int32_t colour;
    float alpha;
    SequenceDraw_NodeColour(node, walk.blend, walk.alpha, &colour, &alpha);
    ParticleSystem_Draw(system->value, colour, alpha);
    instance->particleAssetMap.Insert(id, asset);
}

// ---------------------------------------------------------------- text tracks

void DrawFrameQuad(float fw, float fh) {
    // Covers the text frame plus one unit to the right and below, in the track's local space. The
    // vertices are opaque white, so they pass an alpha test of greater than 0. The flush at the
    // end submits the quad before the caller switches the stencil operation.
    auto* v = static_cast<VertexColour*>(
        VertexBatch_Alloc(kPrimTriangleStrip, GR_D3D_GetWhiteTexture(), kVertexFormatColour, 4));
    if (v != nullptr) {
        const float z = GR_Draw_GetDepth();
        v[0] = {0.0f, 0.0f, z, 0xFFFFFFFFu};
        v[1] = {0.0f, fh + 1.0f, z, 0xFFFFFFFFu};
        v[2] = {fw + 1.0f, 0.0f, z, 0xFFFFFFFFu};
        v[3] = {fw + 1.0f, fh + 1.0f, z, 0xFFFFFFFFu};
    }
    VertexBatch_Flush();
}

// Only meaningful while a text clip level is open, since that is when the saved array is filled.
// An unlisted state reads as 0.
uint32_t Saved(int state) {
    for (int i = 0; i < kTextClipStateCount; ++i)
        if (kTextClipStates[i] == state) return g_textClip.saved[i];
    return 0;
}

// Lets through only pixels with an alpha above 0, so fully transparent parts of a shape leave no
// mark in the stencil.
void AlphaTestOn() {
    RenderStateManager::SetState(kRsAlphaTestEnable, 1);
    RenderStateManager::SetState(kRsAlphaRef, 0);
    RenderStateManager::SetState(kRsAlphaFunc, kCmpGreater);
}
void AlphaTestRestore() {
    RenderStateManager::SetState(kRsAlphaTestEnable, Saved(kRsAlphaTestEnable));
    RenderStateManager::SetState(kRsAlphaRef, Saved(kRsAlphaRef));
    RenderStateManager::SetState(kRsAlphaFunc, Saved(kRsAlphaFunc));
}

// One level of the text clip stack: pushed on construction, popped on every way out.
class TextClipLevel {
public:
    // The reference is the level's number, so the first level uses 1. The stencil test compares
    // the reference with the stored value: with greater and replace, the frame quad writes 1
    // wherever the stencil holds 0. The device states are saved before anything is changed.
    TextClipLevel() {
        if (g_textClip.levels.empty()) {
            for (int i = 0; i < kTextClipStateCount; ++i)
                g_textClip.saved[i] = RenderStateManager::GetState(kTextClipStates[i]);
            RenderStateManager::SetState(kRsStencilEnable, 1);
        }
        RenderStateOverride level;
        level.Set(kRsStencilRef, uint32_t(g_textClip.levels.size() + 1));
        level.Set(kRsStencilFunc, kCmpGreater);
        level.Set(kRsStencilPass, kOpReplace);
        level.Set(kRsColorWriteEnable, 0);
        level.Set(kRsZWriteEnable, 0);
        g_textClip.levels.push_back(level);
        level.Apply();
    }
    ~TextClipLevel() {
        // Geometry still in the batch belongs to this level and has to be drawn before its states
        // are replaced.
        VertexBatch_Flush();
        const RenderStateOverride oldest = g_textClip.levels.front();
        g_textClip.levels.erase(g_textClip.levels.begin());
        oldest.Apply();
        if (g_textClip.levels.empty()) {
            for (int i = 0; i < kTextClipStateCount; ++i)
                RenderStateManager::SetState(kTextClipStates[i], g_textClip.saved[i]);
        }
    }
    TextClipLevel(const TextClipLevel&) = delete;
    TextClipLevel& operator=(const TextClipLevel&) = delete;
};

// Frees the lines that GR_Text_LayoutBlock fills in, whichever way the text function is left.
struct LineListScope {
    TextLineList list;
    ~LineListScope() { TextLineList_Free(&list); }
};

void DrawClippedText(const TextLineList& lines, float fw, float fh, float characterSpacing) {
    // Tested before the level is pushed, so the highest reference handed out is 255 and still
    // fits.
    if (int32_t(g_textClip.levels.size()) >= kMaxStencilLevel) return;
    const TextClipLevel level;
    // Taken after the push, so a size of 1 means that no other text clip is open. Only then do the
    // glyphs get their colour and depth writes back.
    const bool only = g_textClip.levels.size() == 1;
    const bool alphaTestWasOff = Saved(kRsAlphaTestEnable) == 0;
    if (alphaTestWasOff) AlphaTestOn();
    DrawFrameQuad(fw, fh);
    RenderStateManager::SetState(kRsStencilPass, kOpIncrement);
    // Each glyph pixel raises the stencil. With reference 1, a first glyph finds 1 and leaves 2;
    // an overlapping glyph still passes because 1 is less than or equal to 2. A test for equality
    // would cut the second glyph away.
    RenderStateManager::SetState(kRsStencilFunc, only ? kCmpLessEqual : kCmpEqual);
    RenderStateManager::SetState(kRsColorWriteEnable, only ? Saved(kRsColorWriteEnable) : 0);
    RenderStateManager::SetState(kRsZWriteEnable, only ? Saved(kRsZWriteEnable) : 0);
    if (alphaTestWasOff) AlphaTestRestore();
    GR_Text_DrawBlock(0.0f, 0.0f, &lines, characterSpacing);
    VertexBatch_Flush();
    if (alphaTestWasOff) AlphaTestOn();
    RenderStateManager::SetState(kRsStencilPass, kOpZero);
    RenderStateManager::SetState(kRsStencilFunc, kCmpEqual);
    RenderStateManager::SetState(kRsColorWriteEnable, 0);
    RenderStateManager::SetState(kRsZWriteEnable, 0);
    DrawFrameQuad(fw, fh);
}

void SeqTrack_DrawText(DrawWalk& walk, CSequence* sequence, CSequenceBaseTrack* track, TrackEvalNode* node,
                       float head) {
    KeyframeBase* key = ActiveKeyOf(track, head, sequence->length);
    auto* data = key != nullptr ? static_cast<CTextTrackKey*>(KeyframeChannels_FirstData(key)) : nullptr;
    // A text that was never set differs from an empty one: it ends here, before any draw state is
    // touched.
    if (data == nullptr || !data->text.has_value()) return;
    const DrawStateScope keep;
    int32_t colour;
    float alpha;
    SequenceDraw_NodeColour(node, walk.blend, walk.alpha, &colour, &alpha);
    // Layout takes no font argument, so the track's font must be current before the lines are
    // measured.
    GR_Text_SetFont(data->fontIndex);
    GR_Draw_SetColour(colour);
    GR_Draw_SetAlpha(alpha);
    const bool sized = node != nullptr && node->Has(SEQUENCE_PARAMETER_FRAME_SIZE);
    const float fw = sized ? node->frameSizeX : -1.0f, fh = sized ? node->frameSizeY : -1.0f;
    // A spacing counts only if the node really carries that parameter; otherwise it is 0, whatever
    // the field holds.
    auto spacing = [&](int32_t parameter, float value) {
        return node != nullptr && node->Has(parameter) ? value : 0.0f;
    };
    const float cs =
        spacing(SEQUENCE_PARAMETER_CHARACTER_SPACING, node != nullptr ? node->characterSpacing : 0.0f);
    const float ls = spacing(SEQUENCE_PARAMETER_LINE_SPACING, node != nullptr ? node->lineSpacing : 0.0f);
    const float ps =
        spacing(SEQUENCE_PARAMETER_PARAGRAPH_SPACING, node != nullptr ? node->paragraphSpacing : 0.0f);
    // The debug bar's "Text" segment spans layout and drawing.
    const TimingSegmentScope segment(kTextSegmentColour, "Text");
    GR_Text_SelectFont();
    LineListScope lines;
    float width = 0.0f, height = 0.0f;
    const bool clip = data->wrap != 0;
    GR_Text_LayoutBlock(data->text->c_str(), &lines.list, int32_t(fw), int32_t(fh), data->alignment, clip, cs,
                        ls, ps, &width, &height);
    if (SequenceDraw_TextNeedsClip(clip, width, height, fw, fh)) {
        DrawClippedText(lines.list, fw, fh, cs);
    } else {
        GR_Text_DrawBlock(0.0f, 0.0f, &lines.list, cs);
    }
}

// ---------------------------------------------------------------- clip masks

void SeqTrack_DrawClipMask(DrawWalk& walk, CSequence* sequence, CSequenceBaseTrack* track,
                           TrackEvalNode* node, float head, float previousHead, float direction) {
    CSequenceBaseTrack *mask = nullptr, *subject = nullptr;
    TrackEvalNode *maskNode = nullptr, *subjectNode = nullptr;
    // Picks the first mask and the first subject, and ignores further ones. The callback returns
    // true throughout, because either may come first in the list. A clip mask that lacks one of
    // them draws nothing.
    ForEachTrackNode(track->firstChild, node != nullptr ? node->firstChild : nullptr,
                     [&](CSequenceBaseTrack* t, TrackEvalNode* n) {
                         if (t->type == TRACK_CLIPMASK_MASK && mask == nullptr) {
                             mask = t;
                             maskNode = n;
                         } else if (t->type == TRACK_CLIPMASK_SUBJECT && subject == nullptr) {
                             subject = t;
                             subjectNode = n;
                         }
                         return true;
                     });
    if (mask == nullptr || subject == nullptr) return;
    if (g_clipMaskDepth + 1 >= kMaxStencilLevel) return;
    // Draws the children of a mask or subject, because the walk itself passes over tracks of those
    // two types. The flush makes sure that they are rendered under the stencil state set for this
    // part.
    auto drawPart = [&](CSequenceBaseTrack* part, TrackEvalNode* partNode) {
        const SequenceEvalScope scope(part);
        Sequence_DrawTracks(walk, sequence, part->firstChild,
                            partNode != nullptr ? partNode->firstChild : nullptr, head, previousHead,
                            direction);
        VertexBatch_Flush();
    };
    // The render state pushed by the outermost mask comes back on every way out.
    struct Outer {
        bool pushed = false;
        ~Outer() {
            // The flush has to come before the pop, or batched triangles would be drawn with the
            // restored states and escape the clipping.
            if (pushed) {
                VertexBatch_Flush();
                RenderStateManager::PopState();
            }
        }
    } outer;
    struct Depth {
        ~Depth() { --g_clipMaskDepth; }
    };
    if (g_clipMaskDepth == 0) {
        VertexBatch_Flush();
        RenderStateManager::PushState();
        outer.pushed = true;
    }
    // Reads the depth when it is called. At depth 0 it accepts only pixels whose stencil is 0, and
    // with increment they become 1. A second shape over the same pixel no longer matches 0, so
    // overlapping mask shapes count once.
    auto markMode = [] {
        AlphaTestOn();
        RenderStateManager::SetState(kRsStencilEnable, 1);
        RenderStateManager::SetState(kRsStencilFunc, kCmpEqual);
        RenderStateManager::SetState(kRsColorWriteEnable, 0);
        RenderStateManager::SetState(kRsZWriteEnable, 0);
        RenderStateManager::SetState(kRsStencilRef, uint32_t(g_clipMaskDepth));
    };
    VertexBatch_Flush();
    markMode();
    RenderStateManager::SetState(kRsStencilPass, kOpIncrement);
    {
        // Raised for the time the mask's shape is drawn, so a clip mask inside it marks with the
        // next reference and does not push the render state again. Depth takes it back at the end
        // of the block.
        ++g_clipMaskDepth;
        const Depth d;
        drawPart(mask, maskNode);
    }
    if (walk.gone) return;
    // The outermost subject has to be visible, so it gets the colour, depth and alpha test states
    // from before the push; the stencil states stay set for clipping.
    if (g_clipMaskDepth == 0) {
        for (int state : {int(kRsColorWriteEnable), int(kRsZWriteEnable), int(kRsAlphaTestEnable),
                          int(kRsAlphaRef), int(kRsAlphaFunc)})
            RenderStateManager::SetState(state, RenderStateManager::PeekPrevState(state));
    }
    // The mask raised its pixels to depth + 1, and the equal test is still in force, so the
    // subject shows only there. Keep leaves the marks as they are for the removal below.
    RenderStateManager::SetState(kRsStencilRef, uint32_t(g_clipMaskDepth + 1));
    RenderStateManager::SetState(kRsStencilPass, kOpKeep);
    drawPart(subject, subjectNode);
    if (walk.gone) return;
    // The mask is drawn a second time to take its marks off again. At the outermost level the
    // reference is 1, so a marked pixel goes from 1 to 0 and then no longer matches, which keeps
    // overlapping shapes from lowering it twice.
    RenderStateManager::SetState(kRsStencilPass, kOpDecrement);
    RenderStateManager::SetState(kRsColorWriteEnable, 0);
    RenderStateManager::SetState(kRsZWriteEnable, 0);
    AlphaTestOn();
    {
        ++g_clipMaskDepth;
        const Depth d;
        RenderStateManager::SetState(kRsStencilRef, uint32_t(g_clipMaskDepth));
        drawPart(mask, maskNode);
    }
}

// ---------------------------------------------------------------- the walk

void Sequence_DrawTracks(DrawWalk& walk, CSequence* sequence, CSequenceBaseTrack* first, TrackEvalNode* node,
                         float head, float previousHead, float direction) {
    // Tracks are drawn in list order, each before its own children. The matrix scope stays open
    // during the recursion, so children inherit their parent's transform. Returning false ends
    // this list, while true moves on to the next sibling.
    ForEachTrackNode(first, node, [&](CSequenceBaseTrack* t, TrackEvalNode* n) {
        if (walk.gone) return false;
        // An invisible track also hides its children, as the recursion below is not reached.
        if (!t->IsVisible()) return true;
        // A list that links back into a track already on the path would recurse for ever.
        if (SequenceEvalStack_Contains(t)) return false;
        const SequenceEvalScope scope(t);
        // Mask and subject tracks are drawn by SeqTrack_DrawClipMask. Without this test, the
        // recursion into a clip mask's children would draw them again, unclipped.
        if (t->type == TRACK_CLIPMASK_MASK || t->type == TRACK_CLIPMASK_SUBJECT || n == nullptr) return true;
        WorldScope world;
        world.Prepend(n->matrix);
        switch (t->type) {
            case TRACK_GRAPHIC:
                SeqTrack_DrawGraphic(walk, sequence, t, n, head, previousHead);
                break;
            case TRACK_SEQUENCE:
                SeqTrack_DrawSequence(walk, sequence, t, n, head, previousHead);
                break;
            case TRACK_CLIPMASK:
                SeqTrack_DrawClipMask(walk, sequence, t, n, head, previousHead, direction);
                break;
            case TRACK_INSTANCE:
                SeqTrack_DrawInstances(walk, sequence, t, head);
                break;
            case TRACK_TEXT:
                SeqTrack_DrawText(walk, sequence, t, n, head);
                break;
            case TRACK_PARTICLE:
                SeqTrack_DrawParticles(walk, sequence, t, n, head);
                break;
            default:
                break;
        }
        if (walk.gone) return false;
        Sequence_DrawTracks(walk, sequence, t->firstChild, n->firstChild, head, previousHead, direction);
        return !walk.gone;
    });
}

}  // namespace

// ---------------------------------------------------------------- public entry points

int32_t SequenceDraw_ActiveKey(CSequenceBaseTrack* track, float head, float length) {
    // The result is an index into the track's keyframe store; callers treat a negative one as no
    // active key.
    return KeyframeSearch::FindKeyAt(SequenceTrack_GetKeyframeStore(track), head, length);
}

int32_t SequenceDraw_GraphicFrame(int32_t spriteIndex, const TrackEvalNode* node, const CSequence* sequence,
                                  float keyStart, float keyLength, float head, float previousHead) {
    const CSprite* sprite = Sprite_Get(spriteIndex);
    // One frame or none leaves nothing to choose, and the early return also keeps the modulo below
    // from dividing by zero.
    if (sprite == nullptr || sprite->frameCount < 2) return 0;
    const int32_t count = sprite->frameCount;
    const float t = std::clamp(head, keyStart, keyStart + keyLength) - keyStart;
    const float parentSpeed =
        sequence != nullptr && sequence->playbackSpeed != 0.0f ? sequence->playbackSpeed : 1.0f;
    const CSequence* own = sprite->sequence;
    // c is the number of sprite frames for each frame of the parent sequence. A sprite at 1 per
    // game frame in a game at 60, under a parent at 30, gives 1 * 60 / 30 = 2; a sprite at 15 per
    // second gives 15 / 30 = 0.5. Without a host service the game speed is taken as 60.
    double c;
    if (own != nullptr) {
        const SequenceHostServices& host = Sequence_HostServices();
        const double gameSpeed = host.gameSpeed != nullptr ? host.gameSpeed() : 60.0;
        c = uint32_t(own->playbackSpeedType) == kSpeedPerGameFrame
                ? own->playbackSpeed * (gameSpeed / parentSpeed)
                : own->playbackSpeed / parentSpeed;
    } else {
        c = sprite->playbackSpeed == 0.0f ? 1.0 : sprite->playbackSpeed;
        if (uint32_t(sprite->playbackSpeedType) != kSpeedPerGameFrame) c /= parentSpeed;
    }
    // The sources rank from weakest to strongest: time since the key began, then the integrated
    // frame of an animated image speed, then an explicit image index. The index is cut to a whole
    // number and clamped, so 7 on a sprite with 4 frames gives 3.
    float p = float(c * t);
    if (node != nullptr && node->Has(SEQUENCE_PARAMETER_IMAGE_SPEED) && node->integratedFrame >= 0.0f)
        p = float(node->integratedFrame * c);
    if (node != nullptr && node->Has(SEQUENCE_PARAMETER_IMAGE_INDEX))
        return std::clamp(int32_t(node->imageindex), 0, count - 1);
    if (own != nullptr) {
        float direction = previousHead > head ? -1.0f : 1.0f;
        bool finished = false, wrapped = false;
        // The position is wrapped by the sprite's own sequence before the lookup, because its
        // frame track may hold frames of differing length.
        Sequence_WrapHeadPosition(own, &p, &direction, &finished, &wrapped);
        CSequenceBaseTrack* frames = own->firstTrack;
        if (frames != nullptr && frames->type == TRACK_SPRITE_FRAMES &&
            SequenceTrack_GetKeyframeCount(frames) > 0)
            return int32_t(SpriteFramesTrack_GetFrameAt(frames, p));
        return 0;
    }
    // Wraps in both directions: with 4 frames, 9.7 gives 1, and -1.5 is cut to -1 and becomes 3.
    // The second step is needed because the remainder of a negative number is negative in C++.
    int64_t f = int64_t(std::trunc(p)) % count;
    if (f < 0) f += count;
    return int32_t(f);
}

void SequenceDraw_NodeColour(const TrackEvalNode* node, int32_t blend, float alpha, int32_t* colour,
                             float* outAlpha) {
    static const TrackEvalNode* const none = nullptr;
    // A missing node gives the neutral values: multiply by 1 and add 0.
    const float m[4] = {
        node != none ? node->colourMultiply[0] : 1.0f, node != none ? node->colourMultiply[1] : 1.0f,
        node != none ? node->colourMultiply[2] : 1.0f, node != none ? node->colourMultiply[3] : 1.0f};
    const float a[4] = {node != none ? node->colourAdd[0] : 0.0f, node != none ? node->colourAdd[1] : 0.0f,
                        node != none ? node->colourAdd[2] : 0.0f, node != none ? node->colourAdd[3] : 0.0f};
    uint32_t packed = 0;
    for (int c = 0; c < 3; ++c) {
        // The added part is summed with the factor before the tint is applied. A factor of 0.5
        // plus 0.25 on a channel of 200 gives 150. Channels are taken from the lowest byte up and
        // packed in the same order, and the clamp stops one from spilling into the next. The top
        // byte of the result stays 0, since alpha is returned separately.
        const float element = float((uint32_t(blend) >> (8 * c)) & 0xFFu);
        const float v = std::clamp((m[c] + a[c]) * element, 0.0f, 255.0f);
        packed |= (uint32_t(v) & 0xFFu) << (8 * c);
    }
    *colour = int32_t(packed);
    *outAlpha = std::min(1.0f, (m[3] + a[3]) * alpha);
}

bool SequenceDraw_TextNeedsClip(bool clip, float width, float height, float frameWidth, float frameHeight) {
    // Two units of overhang are tolerated: for a frame 100 wide, a text of 102 is drawn unclipped
    // and one of 102.5 is clipped.
    return clip && (width > frameWidth + 2.0f || height > frameHeight + 2.0f);
}

// Zero between draws, since each level is removed by its destructor.
int32_t SequenceDraw_TextClipLevels() {
    return int32_t(g_textClip.levels.size());
}
int32_t SequenceDraw_ClipMaskDepth() {
    return g_clipMaskDepth;
}

void Layer_DrawSequence(const ViewBounds&, CRoomLayer* layer, LayerElementSequence* element) {
    CRoom* room = Room_Current();
    if (element == nullptr || layer == nullptr) return;
    // An element whose head a script moved is evaluated at its new head before it is drawn.
    SequenceManager::UpdateElement(room, element->id, true);
    // Looked up only after the update, so the walk starts from the state that the update left
    // behind.
    CSequenceInstance* instance = SequenceManager::GetInstance(element->instanceId);
    if (instance == nullptr || instance->evalTree == nullptr) return;
    CSequence* sequence = SequenceManager::GetSequence(instance->sequenceIndex);
    if (sequence == nullptr) return;
    DrawWalk walk;
    walk.room = room;
    walk.layer = layer;
    walk.elementId = element->id;
    walk.instanceIndex = element->instanceId;
    walk.instance = instance;
    walk.blend = element->blend;
    walk.alpha = element->alpha;
    WorldScope world;
    // An element at its default placement leaves the world matrix alone, which saves a matrix
    // change.
    if (element->x != 0.0f || element->y != 0.0f || element->angle != 0.0f || element->xscale != 1.0f ||
        element->yscale != 1.0f) {
        Matrix44 scale = Matrix_Identity(), rotation, local;
        scale.m[0] = element->xscale;
        scale.m[5] = element->yscale;
        Matrix_BuildRotationZ(rotation, element->angle);
        // Scale comes first and rotation second, so the element is stretched along its own axes.
        // The position is written in after the multiplication and is therefore neither scaled nor
        // rotated.
        Matrix_Multiply(local, scale, rotation);
        local.m[12] = element->x;
        local.m[13] = element->y;
        world.Prepend(local.m);
    }
    // The root sequence is the first entry of the evaluation path. It makes a nested track that
    // refers back to this sequence stop, and it begins the key of each instance lookup.
    const SequenceEvalScope scope(sequence);
    Sequence_DrawWithOrigin(walk, sequence, instance->evalTree, instance->headPosition,
                            instance->previousHeadPosition, instance->headDirection, false);
}
