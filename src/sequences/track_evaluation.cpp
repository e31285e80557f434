// Track evaluation: a sequence's track tree at a head position becomes a tree of evaluation nodes,
// each holding the values of its track's parameter tracks and its local matrix, while a world matrix
// is composed down the tree. Also the keyframe searches every store shares.
#include <algorithm>
#include <cmath>

#include "core/runtime/gc.h"
#include "sequences/sequence_playback.h"

namespace {

// The range test relies on no other kind of track being numbered between these two types. A child
// list may mix both kinds: SequenceTrack_Evaluate reads the ones that pass here as values, and
// SequenceTrack_EvaluateList skips them and gives nodes to the others.
bool IsParameterTrack(const CSequenceBaseTrack* track) {
    return track->type >= TRACK_REAL && track->type <= TRACK_STRING;
}

Matrix44 Translate(float x, float y) {
    Matrix44 m = Matrix_Identity();
    m.m[12] = x;
    m.m[13] = y;
    return m;
}

Matrix44 Scale(float x, float y) {
    Matrix44 m = Matrix_Identity();
    m.m[0] = x;
    m.m[5] = y;
    return m;
}

// The last index whose frame is at most x (or below x when not inclusive); -1 when none. The search
// stays within the list even when a script left the keys unsorted.
int32_t LastAtOrBelow(const IKeyframeStore* store, float x, bool inclusive) {
    int32_t lo = 0, hi = store->KeyCount();
    // KeyCount() and the stored list can disagree, so the smaller one bounds the search and no
    // index reaches past the vector.
    if (hi > int32_t(store->keys.size())) hi = int32_t(store->keys.size());
    // With sorted keys, those before lo pass the test and those from hi on fail it, so lo ends as
    // the number of passing keys. Frames 0, 10, 20 with x = 10 give lo = 2 and index 1 when
    // inclusive, lo = 1 and index 0 when not.
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const float f = store->keys[size_t(mid)]->frame;
        if (inclusive ? f <= x : f < x) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo - 1;
}

// A null store counts as empty, which lets the searches below return before they touch its keys.
int32_t Count(const IKeyframeStore* store) {
    if (store == nullptr) return 0;
    return std::min<int32_t>(store->KeyCount(), int32_t(store->keys.size()));
}

}  // namespace

// ---------------------------------------------------------------- keyframe search

namespace KeyframeSearch {

float GetKeySpan(const IKeyframeStore* store, int32_t index, float length) {
    const int32_t n = Count(store);
    if (index < 0 || index >= n) return 0.0f;
    const KeyframeBase* key = store->keys[size_t(index)];
    if (key->stretch == 0) return key->length;
    // A stretch key lasts up to the next key's start, the last one up to the sequence's end: the
    // graphic, instance, audio and nested-sequence tracks, their evaluation and the drawing all use
    // this one span, so no track loses its key for the frame before the next one starts.
    const float end = index + 1 < n ? store->keys[size_t(index + 1)]->frame : length;
    // In a sequence of length 100, stretch keys at 0 and 30 span 30 and 70 frames. A last stretch
    // key placed beyond the length gets a negative span, so no head position falls inside it.
    return end - key->frame;
}

// Bisects for the key whose span covers the head and returns its index, or -1 when the head lies
// in a gap or outside the keys. It needs the keys in frame order with spans that don't overlap, as
// it follows one side at each step.
int32_t FindKeyAt(const IKeyframeStore* store, float head, float length, bool endRule) {
    const int32_t n = Count(store);
    if (n == 0) return -1;
    // Spans are half-open: where one key ends on the frame at which the next starts, the head
    // belongs to the next one.
    auto contains = [&](int32_t i) {
        const float frame = store->keys[size_t(i)]->frame;
        return head >= frame && head < frame + GetKeySpan(store, i, length);
    };
    int32_t lo = 0, hi = n, mid = n / 2;
    // The loop stops once at most one candidate is left, and that one may not have been tested
    // yet, hence the check after it. For keys at 0, 10, 20 of length 5 and head 7, mid goes 1,
    // then 0, where the loop ends; key 0 covers 0 to 5, so the result is -1.
    while (lo != mid) {
        if (contains(mid)) return mid;
        if (head < store->keys[size_t(mid)]->frame) {
            hi = mid;
        } else {
            lo = mid;
        }
        mid = (lo + hi) / 2;
    }
    if (contains(mid)) return mid;
    // A half-open span leaves out the sequence's very end. With endRule a last key that finishes
    // exactly there still counts: one stretch key at 0 in a sequence of length 60 is found at head
    // 60. The comparisons are exact, so a head just past the length finds nothing.
    if (endRule && mid == n - 1 && head == length &&
        store->keys[size_t(mid)]->frame + GetKeySpan(store, mid, length) == length)
        return mid;
    return -1;
}

bool FindKeysInSpan(const IKeyframeStore* store, float from, float to, int32_t* first, int32_t* last, float direction,
                    bool inclusive, float end) {
    const int32_t n = Count(store);
    if (n == 0) return false;
    // The search works on ordered bounds; from and to matter again only at the end, where first
    // and last are put in the order of travel.
    const float lo = std::min(from, to), hi = std::max(from, to);
    const float firstFrame = store->keys[0]->frame;
    bool includeLow, includeHigh;
    // The bound the head leaves from is included and the one it arrives at is not, so adjoining
    // forward steps 0 to 5 and 5 to 10 give a zero-length key at 5 to the second step alone. An
    // inclusive call also takes the arrival bound when it is the sequence's end.
    if (direction > 0.0f) {
        includeLow = true;
        includeHigh = inclusive && hi == end;
        if ((includeHigh && hi < firstFrame) || (!includeHigh && hi <= firstFrame)) return false;
    } else {
        // Moving backwards, or with direction 0, the rule is mirrored: the high bound counts, and
        // the low one only for an inclusive call that reaches frame 0.
        includeLow = inclusive && lo == 0.0f;
        includeHigh = true;
        if (hi < firstFrame) return false;
    }
    const KeyframeBase* lastKey = store->keys[size_t(n - 1)];
    // Only a last key with a fixed length can end before the span begins, so a stretch key isn't
    // rejected here.
    if (lastKey->stretch == 0) {
        const float e = lastKey->frame + lastKey->length;
        if (lo > e || (lo == e && !includeLow)) return false;
    }
    // LastAtOrBelow gives -1 when the span begins before the first key; the search then starts
    // from key 0.
    int32_t f = std::max(0, LastAtOrBelow(store, lo, true));
    const float fEnd = store->keys[size_t(f)]->frame + store->keys[size_t(f)]->length;
    if (fEnd < lo || (fEnd == lo && !includeLow)) ++f;
    const int32_t l = LastAtOrBelow(store, hi, includeHigh);
    // The span fell into a gap. With fixed keys at 0 and 20 of length 5, a forward span from 8 to
    // 12 gives f = 1 and l = 0.
    if (l < f) return false;
    if (from <= to) {
        *first = f;
        *last = l;
    } else {
        *first = l;
        *last = f;
    }
    return true;
}

bool GetKeysInRange(const IKeyframeStore* store, int32_t mode, float step, float length, float from, float to,
                    float direction, int32_t first[2], int32_t last[2], bool inclusive, bool wrapped) {
    // Mode 0 yields at most one run of keys; modes 1 and 2 can split the movement at an end of the
    // sequence and put the second run in element 1. FindKeysInSpan writes only on success, so a
    // run that found nothing keeps -1 and the caller can tell which one to use.
    first[0] = first[1] = last[0] = last[1] = -1;
    const float c = from, d = to, e = direction, L = length;
    switch (mode) {
        case 0:
            return FindKeysInSpan(store, c, d, &first[0], &last[0], e, inclusive, L);
        case 1: {
            bool r = false;
            if (e <= 0.0f) {
                if (!wrapped && d <= c) return FindKeysInSpan(store, c, d, &first[0], &last[0], e, inclusive, L);
                // Backwards through the start: from 5 to 95 in a length of 100 becomes 5 to 0 and
                // then 100 to 95.
                if (!(inclusive && c == 0.0f)) r = FindKeysInSpan(store, c, 0.0f, &first[0], &last[0], e, inclusive, L);
                const bool second = FindKeysInSpan(store, L, d, &first[1], &last[1], e, inclusive, L);
                return second ? true : r;
            }
            if (!wrapped && c <= d) return FindKeysInSpan(store, c, d, &first[0], &last[0], e, inclusive, L);
            // Forwards through the end: from 95 to 5 in a length of 100 becomes 95 to 100 and then
            // 0 to 5. An inclusive step that starts at the end skips the first part, since the
            // inclusive step that arrived there already took the key on that frame.
            if (!(inclusive && c == L)) r = FindKeysInSpan(store, c, L, &first[0], &last[0], e, inclusive, L);
            const bool second = FindKeysInSpan(store, 0.0f, d, &first[1], &last[1], e, inclusive, L);
            return second ? true : r;
        }
        case 2: {
            // Mode 2 turns round at the ends, so the order of from and to can't always show that a
            // turn took place. A move shorter than this threshold is read as one: with step 1,
            // going from 0.3 to 0.7 forwards covers just 0.4, so it is taken as 0.3 down to 0 and
            // up to 0.7. A step of 0 or less turns the distance test off.
            const float t = step > 0.0f ? 0.99f / step : 0.0f;
            bool r = false;
            if (e <= 0.0f) {
                if (!wrapped && d <= c && c - d >= t)
                    return FindKeysInSpan(store, c, d, &first[0], &last[0], e, false, -1.0f);
                if (!(inclusive && c >= L)) r = FindKeysInSpan(store, c, L, &first[0], &last[0], -e, false, -1.0f);
                const bool second = FindKeysInSpan(store, L, d, &first[1], &last[1], e, inclusive, L);
                return second ? true : r;
            }
            if (!wrapped && c <= d && d - c >= t)
                return FindKeysInSpan(store, c, d, &first[0], &last[0], e, false, -1.0f);
            // The leg before the turn runs against the current direction, hence -e. It is searched
            // without the inclusive rule, so a key exactly at frame 0 is left to the second leg
            // and isn't reported by both.
            if (!(inclusive && c <= 0.0f)) r = FindKeysInSpan(store, c, 0.0f, &first[0], &last[0], -e, false, -1.0f);
            const bool second = FindKeysInSpan(store, 0.0f, d, &first[1], &last[1], e, inclusive, L);
            return second ? true : r;
        }
        default:
            return false;
    }
}

}  // namespace KeyframeSearch

// ---------------------------------------------------------------- nodes

TrackEvalNode* TrackEvalNode_Create() {
    return new TrackEvalNode();
}

void TrackEvalNode_BuildMatrix(TrackEvalNode* node) {
    // The origin is moved to zero first so that scale and rotation act around it, and the position
    // comes last. With origin (10, 0), scale 2 and position (100, 50), the point (10, 0) lands on
    // (100, 50) and (15, 0) on (110, 50).
    Matrix44 m = (node->xorigin != 0.0f || node->yorigin != 0.0f) ? Translate(-node->xorigin, -node->yorigin)
                                                                   : Matrix_Identity();
    Matrix44 rotation;
    Matrix_BuildRotationZ(rotation, node->rotation);
    Matrix_MultiplySafe(m, m, Scale(node->scalex, node->scaley));
    Matrix_MultiplySafe(m, m, rotation);
    Matrix_MultiplySafe(m, m, Translate(node->posx, node->posy));
    // The result is multiplied onto the matrix already in the node. The caller has to reset that
    // to identity first, or the transform would pile up with each evaluation.
    Matrix44 current;
    std::copy(node->matrix, node->matrix + 16, current.m);
    Matrix_MultiplySafe(current, current, m);
    std::copy(current.m, current.m + 16, node->matrix);
}

// The type test is what makes the cast valid. When it fails, out isn't written, so a caller that
// passes a node field keeps the value the field had.
bool SequenceTrack_EvaluateLinked(CSequenceBaseTrack* track, int32_t channel, float head, float length, float* out) {
    CSequenceBaseTrack* end = SequenceTrack_FollowLinks(track);
    if (end == nullptr || (end->type != TRACK_REAL && end->type != TRACK_COLOUR)) return false;
    return static_cast<CSequenceParameterTrack*>(end)->Evaluate(channel, head, length, out);
}

// ---------------------------------------------------------------- parameters

namespace {

// The values of one parameter track into the node's fields.
void EvaluateParameter(CSequenceBaseTrack* owner, CSequenceBaseTrack* c, int32_t id, float head, float length,
                       TrackEvalNode* node) {
    CSequenceBaseTrack* end = SequenceTrack_FollowLinks(c);
    // False for a colour track as well as for a link that leads nowhere; the cases that need a
    // plain number test it before they read.
    const bool real = end != nullptr && end->type == TRACK_REAL;
    auto value = [&](int32_t channel, float* out) { return SequenceTrack_EvaluateLinked(c, channel, head, length, out); };
    auto pair = [&](float* x, float* y) {
        value(0, x);
        value(1, y);
    };
    switch (id) {
        case SEQUENCE_PARAMETER_GAIN:
            if (real) value(0, &node->gain);
            break;
        case SEQUENCE_PARAMETER_PITCH:
            if (real) value(0, &node->pitch);
            break;
        case SEQUENCE_PARAMETER_FALLOFF:
            if (real) value(0, &node->falloff);
            break;
        case SEQUENCE_PARAMETER_ROTATION:
            value(0, &node->rotation);
            break;
        case SEQUENCE_PARAMETER_BLEND_ADD:
        case SEQUENCE_PARAMETER_BLEND_MULTIPLY: {
            // Starts from the neutral colour, 0 for adding and all ones for multiplying, so a
            // track that yields no value leaves the picture unchanged.
            uint32_t packed = id == SEQUENCE_PARAMETER_BLEND_ADD ? 0u : 0xFFFFFFFFu;
            float v = 0.0f;
            // A real track holds the packed colour as a number. Going through int64_t keeps
            // negative numbers defined, since converting a negative float straight to an unsigned
            // type is not: -1 becomes 0xFFFFFFFF.
            if (value(0, &v)) packed = real ? uint32_t(int64_t(v)) : SequenceColour_FromEvaluated(v);
            float* target = id == SEQUENCE_PARAMETER_BLEND_ADD ? node->colourAdd : node->colourMultiply;
            // The lowest byte goes to element 0: 0xFF0080FF gives 1, 0.502, 0, 1.
            for (int32_t k = 0; k < 4; ++k) target[k] = float((packed >> (8 * k)) & 0xFFu) / 255.0f;
            break;
        }
        case SEQUENCE_PARAMETER_POSITION:
            pair(&node->posx, &node->posy);
            break;
        case SEQUENCE_PARAMETER_SCALE:
            pair(&node->scalex, &node->scaley);
            break;
        case SEQUENCE_PARAMETER_ORIGIN:
            pair(&node->xorigin, &node->yorigin);
            break;
        case SEQUENCE_PARAMETER_IMAGE_SPEED: {
            if (!real) break;
            value(0, &node->imagespeed);
            node->flags |= NODE_FLAG_IMAGE_SPEED;
            // -1 marks that no integral is known. It stays when the owner is another kind of
            // track, no key covers the head or the integration fails.
            node->integratedFrame = -1.0f;
            if (owner->type == TRACK_GRAPHIC || owner->type == TRACK_INSTANCE) {
                IKeyframeStore* store = SequenceTrack_GetKeyframeStore(owner);
                const int32_t k = KeyframeSearch::FindKeyAt(store, head, length);
                // The speed may change along the key, so the frames passed are summed from the
                // key's start to the head. A speed of 1 for 10 frames and then 2 for 5 sums to 20,
                // where the current speed times the elapsed frames would give 30.
                float integral = 0.0f;
                if (k >= 0 &&
                    SequenceParameterTrack_Integrate(static_cast<CSequenceParameterTrack*>(end), 0,
                                                     store->keys[size_t(k)]->frame, head, &integral))
                    node->integratedFrame = integral;
            }
            break;
        }
        case SEQUENCE_PARAMETER_IMAGE_INDEX:
            if (!real) break;
            value(0, &node->imageindex);
            node->flags |= NODE_FLAG_IMAGE_INDEX;
            break;
        case SEQUENCE_PARAMETER_FRAME_SIZE:
            if (real) pair(&node->frameSizeX, &node->frameSizeY);
            break;
        case SEQUENCE_PARAMETER_CHARACTER_SPACING:
            if (real) value(0, &node->characterSpacing);
            break;
        case SEQUENCE_PARAMETER_LINE_SPACING:
            if (real) value(0, &node->lineSpacing);
            break;
        case SEQUENCE_PARAMETER_PARAGRAPH_SPACING:
            if (real) value(0, &node->paragraphSpacing);
            break;
        default:
            break;
    }
}

// SequenceTrack_Evaluate zeroes the origin each time, so a creation-only origin can't be kept from
// an earlier evaluation. Leaving its bit out of creationMask makes the track be read again.
constexpr uint32_t kOriginBit = 1u << SEQUENCE_PARAMETER_ORIGIN;

// The ids a child takes from its parent node, copied or combined.
void Inherit(TrackEvalNode* node, const TrackEvalNode* parent) {
    // An id only the parent has is copied, one that both have is combined, and the rest stay as
    // they are. With a parent gain of 0.5, a child gain of 0.8 becomes 0.4, and a child without a
    // gain track gets 0.5. Position, scale and rotation are absent because the world matrix
    // carries them.
    const uint32_t p = parent->evaluatedMask, n = node->evaluatedMask;
    auto combine = [&](int32_t id, auto&& both, auto&& copy) {
        const uint32_t bit = 1u << id;
        if ((p & bit) == 0) return;
        if ((n & bit) != 0) {
            both();
        } else {
            copy();
        }
    };
    combine(
        SEQUENCE_PARAMETER_BLEND_MULTIPLY, [&] { for (int k = 0; k < 4; ++k) node->colourMultiply[k] *= parent->colourMultiply[k]; },
        [&] { std::copy(parent->colourMultiply, parent->colourMultiply + 4, node->colourMultiply); });
    combine(
        SEQUENCE_PARAMETER_BLEND_ADD, [&] { for (int k = 0; k < 4; ++k) node->colourAdd[k] += parent->colourAdd[k]; },
        [&] { std::copy(parent->colourAdd, parent->colourAdd + 4, node->colourAdd); });
    combine(SEQUENCE_PARAMETER_GAIN, [&] { node->gain *= parent->gain; }, [&] { node->gain = parent->gain; });
    combine(SEQUENCE_PARAMETER_PITCH, [&] { node->pitch *= parent->pitch; }, [&] { node->pitch = parent->pitch; });
    combine(SEQUENCE_PARAMETER_FALLOFF, [&] { node->falloff *= parent->falloff; }, [&] { node->falloff = parent->falloff; });
    combine(SEQUENCE_PARAMETER_IMAGE_SPEED, [&] { node->imagespeed *= parent->imagespeed; },
            [&] { node->imagespeed = parent->imagespeed; });
    combine(SEQUENCE_PARAMETER_IMAGE_INDEX, [&] { node->imageindex += parent->imageindex; },
            [&] { node->imageindex = parent->imageindex; });
    // The joined mask lets the node's own children inherit what came from further up.
    node->evaluatedMask = p | n;
}

}  // namespace

void SequenceTrack_Evaluate(CSequenceBaseTrack* track, float head, float length, TrackEvalNode* node,
                            uint32_t parentMask) {
    node->xorigin = node->yorigin = 0.0f;
    node->evaluatedMask = 0;
    node->flags = 0;
    // A bit in creationMask means that a creation-only track (trackFlag not 0) has already given
    // this id its value, which stays in the node and isn't read again. The parent can withdraw a
    // bit through parentMask, which forces a new reading.
    uint32_t m = parentMask & node->creationMask & ~kOriginBit;
    node->creationMask = m;
    for (CSequenceBaseTrack* c = track->firstChild; c != nullptr; c = c->next) {
        if (!IsParameterTrack(c) || !c->IsEnabled()) continue;
        const int32_t id = c->subType;
        // The remainder keeps the shift within 32 bits, as a wider or negative one would be
        // undefined.
        const uint32_t bit = 1u << (uint32_t(id) % 32u);
        // An ordinary track is read each time and takes the id back from a creation-only one,
        // wherever it stands in the list.
        if (c->trackFlag == 0) {
            m &= ~bit;
        } else {
            if ((m & bit) != 0) continue;
            if ((node->evaluatedMask & bit) == 0) m |= bit;
            // A creation-only track never overrides a value another track gave in this evaluation.
            if ((node->evaluatedMask & bit) != 0) continue;
        }
        EvaluateParameter(track, c, id, head, length, node);
        node->evaluatedMask |= bit;
        if (c->next == track->firstChild) break;
    }
    // The loop may have set bits that parentMask withholds. Removing them again makes those tracks
    // be read at the next evaluation too, as long as the parent keeps changing the id.
    node->creationMask = parentMask & m & ~kOriginBit;
}

// ---------------------------------------------------------------- the tree walk

void SequenceTrack_EvaluateList(SequenceEvalContext& context, QPObjectBase* slotOwner, TrackEvalNode** slot,
                                TrackEvalNode* parentNode, Matrix44& world, CSequenceBaseTrack* parentTrack,
                                CSequenceBaseTrack* firstTrack, float head, float previousHead, float direction,
                                bool force) {
    // Each enabled track that isn't a parameter gets a node from the slot chain: siblings hang on
    // nextSibling, children on firstChild. Nodes are made on first need and reused in later walks,
    // which is how lastHead and the creation-only values survive between them.
    const float length = context.sequence != nullptr ? context.sequence->length : 0.0f;
    for (CSequenceBaseTrack* t = firstTrack; t != nullptr; t = t->next) {
        if (IsParameterTrack(t) || !t->IsEnabled()) continue;
        // A list that links back into a track already being walked would recurse for ever.
        if (SequenceEvalStack_Contains(t)) break;
        // Has to be a named local that lives through the whole iteration, so that the nested walk
        // below still finds t on the stack.
        const SequenceEvalScope scope(t);

        TrackEvalNode* node = *slot;
        if (node == nullptr) {
            node = TrackEvalNode_Create();
            if (parentNode != nullptr && parentNode->objectKind == OBJECT_KIND_EVAL_NODE) {
                node->parentNode = parentNode;
                GC_WriteBarrier(node, parentNode);
            }
            *slot = node;
            // The barrier names the object that holds the slot: the caller's owner for the first
            // node, the previous sibling for later ones.
            GC_WriteBarrier(slotOwner, node);
        }
        node->track = t;
        GC_WriteBarrier(node, t);

        bool changed = false;
        if (force || node->lastHead != head) {
            // A bit is clear where the parent evaluated the id and doesn't hold it as
            // creation-only. The child must then read its own track again: with a parent gain of
            // 0.5 and a creation-only child gain of 0.8, skipping the track would make Inherit
            // copy 0.5 over the product 0.4.
            const uint32_t parentMask =
                parentNode != nullptr ? (~parentNode->evaluatedMask | parentNode->creationMask) : 0xFFFFFFFFu;
            SequenceTrack_Evaluate(t, head, length, node, parentMask);
            node->lastHead = head;
            changed = true;
        }

        // These two calls come before the matrix is built, so node fields they set still count in
        // it.
        if (t->type == TRACK_GRAPHIC) SequenceTrack_EvaluateGraphic(context, node, t, head, previousHead, direction, changed);
        if (t->type == TRACK_SEQUENCE)
            SequenceTrack_EvaluateSequence(context, 0, node, world, t, head, previousHead, direction, changed, force);

        if (changed) {
            const Matrix44 identity = Matrix_Identity();
            std::copy(identity.m, identity.m + 16, node->matrix);
            TrackEvalNode_BuildMatrix(node);
            if (parentNode != nullptr) {
                // The parent's matrix starts by taking off its own origin. Adding that origin here
                // cancels this, so the child is placed relative to the parent's origin point: with
                // a parent origin of (16, 16), a child at (10, 0) goes to (26, 16) and back to
                // (10, 0) before the parent's scale. Bit 0 of the parent track's traits leaves the
                // child unshifted.
                if (parentTrack == nullptr || (parentTrack->traits & 1) == 0) {
                    Matrix44 m;
                    std::copy(node->matrix, node->matrix + 16, m.m);
                    Matrix_MultiplySafe(m, m, Translate(parentNode->xorigin, parentNode->yorigin));
                    std::copy(m.m, m.m + 16, node->matrix);
                }
                Inherit(node, parentNode);
            }
        }

        // world is shared by reference with the whole walk. The copy serves as the factor here and
        // restores world at the end of the iteration, so that siblings start from the same matrix.
        const Matrix44 incoming = world;
        Matrix44 local;
        std::copy(node->matrix, node->matrix + 16, local.m);
        Matrix_Multiply(world, local, incoming);

        switch (t->type) {
            case TRACK_AUDIO: SequenceTrack_EvaluateAudio(context, node, world, t, head, previousHead, direction); break;
            case TRACK_SEQUENCE:
                // Second call for a nested sequence: the first, with 0, saw the parent's world
                // matrix, while this one gets it with the track's own matrix applied.
                SequenceTrack_EvaluateSequence(context, 1, node, world, t, head, previousHead, direction, changed,
                                               force || changed);
                break;
            case TRACK_INSTANCE: SequenceTrack_EvaluateInstances(context, node, world, t, head); break;
            case TRACK_PARTICLE: SequenceTrack_EvaluateParticles(context, node, t, head); break;
            default: break;
        }

        // Passing changed as the children's force makes them evaluate again whenever this node
        // did, since their matrices and inherited values build on it.
        if (t->firstChild != nullptr)
            SequenceTrack_EvaluateList(context, node, &node->firstChild, node, world, t, t->firstChild, head,
                                       previousHead, direction, changed);

        world = incoming;
        slotOwner = node;
        slot = &node->nextSibling;
        if (t->next == firstTrack) break;
    }
}
