// Sequence playback, track evaluation and sequence events.
//
// Once a frame SequenceManager::UpdateRoom moves the head of every sequence instance of the room by
// its sequence's speed, applies the loop mode, evaluates the track tree into evaluation nodes
// (TrackEvalNode) with their transforms and colours, collects the message and moment keys the head
// passed and, after all elements, broadcasts the messages and runs the moments. The media tracks
// (graphic, audio, instance, particle, nested sequence) act on the world while the tree is walked
// (media_tracks.cpp). Main thread only.
#pragma once

#include <cstdint>

#include "gfx/matrix.h"
#include "sequences/sequence_manager.h"
#include "sequences/sequence_objects.h"

class CInstance;
class CRoom;

// ---- keyframe search (every store)
namespace KeyframeSearch {
// The key containing the head: frame <= head < frame + span; a last key ending exactly at `length`
// also at head == length. -1 when none.
int32_t FindKeyAt(const IKeyframeStore* store, float head, float length, bool endRule = true);
// The key's length, or for a stretch key the distance to the next key's frame (to `length` for the
// last key); 0 for an index out of range.
float GetKeySpan(const IKeyframeStore* store, int32_t index, float length);
// The keys whose extent [frame, frame + length] meets the travelled span; first and last in the
// direction of travel.
bool FindKeysInSpan(const IKeyframeStore* store, float from, float to, int32_t* first, int32_t* last, float direction,
                    bool inclusive, float end);
// The one or two key ranges a step of the head passed, by loop mode.
bool GetKeysInRange(const IKeyframeStore* store, int32_t loopMode, float step, float length, float from, float to,
                    float direction, int32_t first[2], int32_t last[2], bool inclusive, bool wrapped);
}  // namespace KeyframeSearch

// ---- evaluation

// What every visit of a track list shares.
struct SequenceEvalContext {
    CRoom* room = nullptr;
    SequenceElementRef* element = nullptr;  // null when evaluated without an element
    CSequence* sequence = nullptr;          // the sequence whose list is walked
    CSequenceInstance* instance = nullptr;
};

// Walks a track list into the node slot: parameters, matrices, inheritance and the media tracks.
// slotOwner is the object holding the slot (for the collector's write barrier).
void SequenceTrack_EvaluateList(SequenceEvalContext& context, QPObjectBase* slotOwner, TrackEvalNode** slot,
                                TrackEvalNode* parentNode, Matrix44& world, CSequenceBaseTrack* parentTrack,
                                CSequenceBaseTrack* firstTrack, float head, float previousHead, float direction,
                                bool force);
// Fills a node's parameter fields from the track's parameter tracks.
void SequenceTrack_Evaluate(CSequenceBaseTrack* track, float head, float length, TrackEvalNode* node,
                            uint32_t parentMask);
// node matrix := node matrix x translate(-origin) x scale x rotate-z x translate(position).
void TrackEvalNode_BuildMatrix(TrackEvalNode* node);
// The value of a parameter track's channel through its link chain; false when none.
bool SequenceTrack_EvaluateLinked(CSequenceBaseTrack* track, int32_t channel, float head, float length, float* out);
// A new node with the defaults, its script class installed.
TrackEvalNode* TrackEvalNode_Create();
// Whether an object is on the evaluation stack (nested sequences and looping lists stop there).
bool SequenceEvalStack_Contains(const QPObjectBase* object);

// ---- playback

// Applies a loop mode to a head; null sequence: nothing.
void Sequence_WrapHeadPosition(const CSequence* sequence, float* head, float* direction, bool* finished,
                               bool* wrapped);
// The head of a nested or sprite sequence passed through its loop mode without a direction
// (play once clamps, loop wraps, ping-pong reflects).
float Sequence_WrapLocalHead(const CSequence* sequence, float head, float* direction = nullptr);
void SequenceInstance_Pause(CSequenceInstance* instance);
void SequenceInstance_Play(CSequenceInstance* instance);
// What layer_sequence_play adds: a finished instance restarts at 0, or at length - 1 backwards.
void SequenceInstance_PlayFromLayer(CSequenceInstance* instance);
// What layer_sequence_headpos does: the head clamped into [0, length] (not a number: 0; no upper
// bound without the sequence), both heads set, the element forced to update; false, changing
// nothing, when both heads already equal it.
bool SequenceInstance_SetHeadFromLayer(CSequenceInstance* instance, float head, uint32_t* forceUpdate);

namespace SequenceManager {
void UpdateRoom(CRoom* room);
// One element by id: the frame step (drawRefresh false) or the refresh before it is drawn.
void UpdateElement(CRoom* room, int32_t elementId, bool drawRefresh);
void CallInstanceEvent(CSequenceInstance* instance, int32_t type, int32_t subtype);
void CallRoomEvent(CRoom* room, int32_t type, int32_t subtype);
}  // namespace SequenceManager

// ---- events

void Sequence_CollectMessageEvents(CSequenceInstance* instance, CSequence* sequence, int32_t elementId,
                                   double gameSpeed);
void Sequence_CollectMomentEvents(CSequenceInstance* instance, CSequence* sequence, int32_t elementId,
                                  double gameSpeed);
void Sequence_BroadcastMessages();
void SpriteSequence_BroadcastMessages();
void SpriteSequence_ClearMessages();
void SpriteSequence_CollectMessages(CSequence* sequence, int32_t elementId, double rate, float scale,
                                    float direction, float previousHead, float head);
// Empties the pending message and moment lists.
void Sequence_ClearPendingEvents();
// Pending entries, for tests.
int32_t Sequence_PendingMessageCount();
int32_t SpriteSequence_PendingMessageCount();
// Calls the named event method of the sequence with the sequence instance as self and other.
void Sequence_CallEventMethod(CSequence* sequence, CSequenceInstance* instance, const char* name);

// ---- sprite-frames tracks
// The image index at a head by the keys of a sprite-frames track (own store); -1 when none.
float SpriteFramesTrack_GetFrameAt(CSequenceBaseTrack* track, float head);

// The sprite messages of a graphic key whose sprite is sequence-based (every visit of the track).
void TrackEvalNode_CollectSpriteMessages(SequenceEvalContext& context, TrackEvalNode* node, CSequenceBaseTrack* track,
                                         float head, float previousHead, float direction, int32_t sprite,
                                         int32_t key, IKeyframeStore* store);
// The sequence animation of an instance whose sprite is sequence-based; false when it is not.
bool SpriteSequence_AdvanceInstance(CInstance* instance);
// sprite_get_info's "messages" (one struct a message key's message) and "frame_info" (one struct a
// frames-track key) of a sprite's sequence; undefined without a message track or frames track.
void SpriteSequence_Describe(CSequence* sequence, QPObjectBase* info);
// The frames track of a sprite's sequence: first key start, key count, key n's frame and length.
bool SpriteSequence_FirstFrameKeyStart(CSequence* sequence, float* start);
bool SpriteSequence_FrameTrackKeyCount(CSequence* sequence, int32_t* count);
bool SpriteSequence_FrameTrackKey(CSequence* sequence, int32_t n, float* key, float* length);
// A room sprite element showing a sequence-based sprite: its head advanced by the sprite's speed
// times the element's image speed and direction, wrapped, its image index from the key at the head,
// and the sprite messages collected with the element's id. False when the sprite has no sequence.
bool SpriteSequence_AdvanceElement(int32_t sprite, int32_t elementId, float* head, float* imageIndex,
                                   float imageSpeed, float* direction, double gameSpeed);

// ---- media and nested-sequence tracks (media_tracks.cpp)
void SequenceTrack_EvaluateGraphic(SequenceEvalContext& context, TrackEvalNode* node, CSequenceBaseTrack* track,
                                   float head, float previousHead, float direction, bool reevaluated);
void SequenceTrack_EvaluateSequence(SequenceEvalContext& context, int32_t pass, TrackEvalNode* node,
                                    Matrix44& world, CSequenceBaseTrack* track, float head, float previousHead,
                                    float direction, bool reevaluated, bool force);
void SequenceTrack_EvaluateAudio(SequenceEvalContext& context, TrackEvalNode* node, const Matrix44& world,
                                 CSequenceBaseTrack* track, float head, float previousHead, float direction);
void SequenceTrack_EvaluateInstances(SequenceEvalContext& context, TrackEvalNode* node, const Matrix44& world,
                                     CSequenceBaseTrack* track, float head);
void SequenceTrack_EvaluateParticles(SequenceEvalContext& context, TrackEvalNode* node, CSequenceBaseTrack* track,
                                     float head);
