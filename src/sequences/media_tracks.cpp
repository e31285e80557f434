// Media and nested-sequence tracks: while a sequence instance's track tree is evaluated, graphic
// tracks pick their sprite, audio tracks start and stop voices on emitters, instance tracks drive real
// instances, particle tracks keep their systems running and sequence tracks evaluate a nested
// sequence at a local head. Per-key state (voices, bound instances) lives in the sequence instance's
// maps keyed by evaluation path, so one key reached through two nestings has two voices.
#include <algorithm>
#include <cmath>

#include "audio/audio_emitters.h"
#include "audio/audio_voices.h"
#include "core/runtime/gc.h"
#include "core/runtime/instance.h"
#include "core/runtime/instance_id_map.h"
#include "draw/particles.h"
#include "sequences/sequence_playback.h"
#include "sprites/sprite.h"

namespace {

// Falls back to 60.0 when the host has installed no gameSpeed hook, so callers can always divide
// by or scale with the result without testing the hook themselves.
double GameSpeed() {
    const SequenceHostServices& host = Sequence_HostServices();
    return host.gameSpeed != nullptr ? host.gameSpeed() : 60.0;
}

// Visits every used key-data entry of every key of a track's store with the key and the key data
// pushed on the evaluation stack.
template <typename F>
void ForEachKeyPath(CSequenceBaseTrack* track, F&& visit) {
    IKeyframeStore* store = SequenceTrack_GetKeyframeStore(track);
    if (store == nullptr) return;
    for (size_t k = 0; k < store->keys.size(); ++k) {
        KeyframeBase* key = store->keys[k];
        if (key == nullptr || key->channels == nullptr) continue;
        // The key and its data are pushed for the length of the visit, so a SequenceEvalStack_Copy
        // taken inside the visitor ends in this key and this data. The audio and instance maps are
        // keyed by such copies. Binding and evaluation both come through here, and changing the
        // order of the two scopes on one side would make the lookups miss.
        const SequenceEvalScope keyScope(key);
        for (int32_t i = 0; i < key->channels->Capacity(); ++i) {
            const KeyframeChannelMap::Entry& e = key->channels->Entries()[i];
            // A hash of zero or less marks an unused slot of the map. The loop runs over the whole
            // capacity, so free slots are met in between used ones.
            if (e.hash <= 0 || e.value == nullptr) continue;
            const SequenceEvalScope dataScope(e.value);
            visit(int32_t(k), key, e.value);
        }
    }
}

// The walk of the start-up binding: the tracks of a list, their children, the clip masks' partners
// and the nested sequences of sequence keys. A track or sequence already on the stack is not walked
// again (a list or a nesting that loops would recurse for ever).
template <typename F>
void WalkTracks(CSequenceBaseTrack* track, F& work) {
    for (CSequenceBaseTrack* t = track; t != nullptr; t = t->next) {
        // This ends the walk of the whole list, not just this track: a track already on the stack
        // means the list has led back into its own ancestry. Siblings never trigger it, because
        // the scope below is popped before the loop moves on to t->next.
        if (SequenceEvalStack_Contains(t)) return;
        const SequenceEvalScope scope(t);
        // The work runs while t is on the stack and before its descendants are walked, so paths
        // copied by the work contain t and the tracks and nested sequences above it.
        work(t);
        if (t->type == TRACK_CLIPMASK) {
            auto* clip = static_cast<CSequenceClipMaskTrack*>(t);
            WalkTracks(clip->maskTrack, work);
            WalkTracks(clip->subjectTrack, work);
        } else if (t->type == TRACK_SEQUENCE) {
            ForEachKeyPath(t, [&](int32_t, KeyframeBase*, CTrackKeyBase* data) {
                CSequence* nested = SequenceManager::GetSequence(static_cast<CSequenceTrackKey*>(data)->sequence);
                if (nested == nullptr || SequenceEvalStack_Contains(nested)) return;
                // Together with ForEachKeyPath this pushes key, key data, nested sequence, in the
                // order SequenceTrack_EvaluateSequence uses. Entries bound here for tracks inside
                // a nested sequence are found during evaluation only while the two orders agree.
                const SequenceEvalScope nestedScope(nested);
                WalkTracks(nested->firstTrack, work);
            });
        }
        WalkTracks(t->firstChild, work);
    }
}

}  // namespace

// ---------------------------------------------------------------- start-up binding

void CSequenceInstance::PrepareAudioEmitters(CSequenceBaseTrack* track) {
    // Gives each audio key path that names a sound its own emitter, with no voice yet (voiceId
    // -1). SequenceTrack_EvaluateAudio looks entries up but never adds them, so a path missed here
    // stays silent.
    auto work = [this](CSequenceBaseTrack* t) {
        if (t->type != TRACK_AUDIO) return;
        ForEachKeyPath(t, [this](int32_t, KeyframeBase*, CTrackKeyBase* data) {
            if (static_cast<CAudioTrackKey*>(data)->soundIndex == -1) return;
            const SequencePath path = SequenceEvalStack_Copy();
            // A path that already has an entry keeps its emitter and its running voice, which
            // makes it harmless to run this again over the same tracks.
            if (audioMap.Find(path) != nullptr) return;
            const int32_t emitter = Audio_CreateEmitter();
            // When no emitter could be made, nothing is inserted, so a later call tries this path
            // again.
            if (!Audio_EmitterExists(emitter)) return;
            SequenceAudioEntry entry;
            entry.voiceId = -1;
            entry.startDirection = 1.0f;
            entry.emitterId = emitter;
            audioMap.Insert(path, entry);
        });
    };
    WalkTracks(track, work);
}

// Fills instanceMap for the instance keys below track. Where filter is -3 or equals the key's
// object, the path's entry is replaced by one describing replacement, and no instance is made yet.
// Other keys get their missing instance created here. For example, filter 7 with replacement 12
// stores object 12 for keys of object 7; a later call whose filter does not match object 7 then
// creates the instance of object 12.
void CSequenceInstance::BindInstances(CSequenceBaseTrack* track, int32_t filter, int32_t replacement, int32_t layer) {
    const SequenceHostServices& host = Sequence_HostServices();
    auto create = [&](int32_t object) -> int32_t {
        // Without a create hook or a current room the result is -1, which the callers below treat
        // as not bound yet, so creation is attempted again on a later call.
        if (host.createInstance == nullptr || host.currentRoom == nullptr || host.currentRoom() == nullptr) return -1;
        CInstance* made = host.createInstance(object, layer, this);
        if (made == nullptr) return -1;
        GC_WriteBarrier(this, made);
        return made->id;
    };
    auto work = [&](CSequenceBaseTrack* t) {
        if (t->type != TRACK_INSTANCE) return;
        ForEachKeyPath(t, [&](int32_t, KeyframeBase*, CTrackKeyBase* data) {
            const int32_t object = static_cast<CInstanceTrackKey*>(data)->objectIndex;
            if (object == -1) return;
            const SequencePath path = SequenceEvalStack_Copy();
            SequenceInstanceMap::Entry* entry = instanceMap.Find(path);
            if (filter == -3 || filter == object) {
                if (entry != nullptr) {
                    // Only an instance the sequence made is destroyed. One that was handed in by
                    // id has createdBySequence 0 and outlives its replacement.
                    if (entry->value.createdBySequence != 0 && host.destroyInstance != nullptr) {
                        if (CInstance* old = Instance_FindById(entry->value.instanceId)) host.destroyInstance(old);
                    }
                    // Hash 0 marks the slot as unused, which is also what the walk in
                    // DetachInstances tests, and the old key's path is freed before a fresh entry
                    // goes in under the same path.
                    entry->hash = 0;
                    SequencePath_Free(&entry->key);
                }
                SequenceInstanceEntry fresh;
                // Values below 10000 are stored as an object index to be created later, the rest
                // as the id of an existing instance. A negative replacement leaves both fields
                // negative: such an entry never gets an instance, yet its presence stops the key's
                // own object from being created.
                if (replacement < 10000) {
                    fresh.objectIndex = replacement;
                    fresh.instanceId = -1;
                    fresh.createdBySequence = 1;
                } else {
                    fresh.objectIndex = -1;
                    fresh.instanceId = replacement;
                    fresh.createdBySequence = 0;
                }
                instanceMap.Insert(path, fresh);
                return;
            }
            if (entry != nullptr) {
                // An entry with an object but no instance is one left by an earlier replacement.
                // Once instanceId is set the test fails, so the instance is not created twice; if
                // creation fails it stays -1 and is retried next time.
                if (entry->value.objectIndex >= 0 && entry->value.instanceId < 0)
                    entry->value.instanceId = create(entry->value.objectIndex);
                return;
            }
            const int32_t id = create(object);
            if (id < 0) return;
            SequenceInstanceEntry fresh;
            fresh.objectIndex = -1;
            fresh.instanceId = id;
            fresh.createdBySequence = 1;
            instanceMap.Insert(path, fresh);
        });
    };
    WalkTracks(track, work);
}

// Cuts the link from the instances back to this sequence instance so that they do not keep
// pointing at it. The instances stay alive and the map entries stay in place. Ids that no longer
// resolve are skipped.
void CSequenceInstance::DetachInstances() {
    for (auto& e : instanceMap.entries) {
        if (e.hash <= 0 || e.value.instanceId < 0) continue;
        CInstance* instance = Instance_FindById(e.value.instanceId);
        if (instance == nullptr) continue;
        instance->flags &= ~uint32_t(INSTANCE_FLAG_IN_SEQUENCE);
        instance->sequenceInstance = nullptr;
    }
}

// ---------------------------------------------------------------- graphic tracks

void SequenceTrack_EvaluateGraphic(SequenceEvalContext& context, TrackEvalNode* node, CSequenceBaseTrack* track,
                                   float head, float previousHead, float direction, bool reevaluated) {
    // Reset first, so that every early return below leaves the node without a sprite rather than
    // with the one from the previous evaluation.
    node->spriteIndex = -1;
    IKeyframeStore* store = SequenceTrack_GetKeyframeStore(track);
    if (store == nullptr || context.sequence == nullptr) return;
    const int32_t k = KeyframeSearch::FindKeyAt(store, head, context.sequence->length);
    if (k < 0 || store->keys[size_t(k)] == nullptr) return;
    KeyframeBase* key = store->keys[size_t(k)];
    auto* data = static_cast<CGraphicTrackKey*>(KeyframeChannels_FirstData(key));
    if (data == nullptr || !Sprite_Exists(data->spriteIndex)) return;
    node->spriteIndex = data->spriteIndex;
    const CSprite* sprite = Sprite_Get(data->spriteIndex);
    // The sprite's origin is added to the node's, not assigned. Adding it without a fresh
    // evaluation would pile it up on a value that already contains it, hence the test of
    // reevaluated. A node whose origin flag is set keeps its own origin on that axis.
    if (reevaluated && sprite != nullptr) {
        if ((node->flags & NODE_FLAG_XORIGIN) == 0) node->xorigin += float(sprite->xOrigin);
        if ((node->flags & NODE_FLAG_YORIGIN) == 0) node->yorigin += float(sprite->yOrigin);
    }
    TrackEvalNode_CollectSpriteMessages(context, node, track, head, previousHead, direction, data->spriteIndex, k,
                                        store);
}

// ---------------------------------------------------------------- audio tracks

void SequenceTrack_EvaluateAudio(SequenceEvalContext& context, TrackEvalNode* node, const Matrix44& world,
                                 CSequenceBaseTrack* track, float head, float previousHead, float direction) {
    node->emitterIndex = -1;
    node->soundIndex = -1;
    IKeyframeStore* store = SequenceTrack_GetKeyframeStore(track);
    CSequenceInstance* instance = context.instance;
    if (store == nullptr || instance == nullptr || context.sequence == nullptr) return;
    CSequence* sequence = context.sequence;
    // Staying at -1 matches no key, so when the instance is finished or paused, or the track is
    // hidden, the loop below stops the voices of all its keys. On resuming, the active key starts
    // a new voice positioned from the current head.
    int32_t active = -1;
    if (instance->finished == 0 && instance->paused == 0 && track->IsVisible())
        active = KeyframeSearch::FindKeyAt(store, head, sequence->length);
    const float gain = instance->volume * node->gain * sequence->volume;
    const float pitch = node->pitch;
    const float x = world.m[12], y = world.m[13];
    ForEachKeyPath(track, [&](int32_t k, KeyframeBase* key, CTrackKeyBase* keyData) {
        const SequencePath path = SequenceEvalStack_Copy();
        SequenceAudioMap::Entry* entry = instance->audioMap.Find(path);
        if (entry == nullptr) return;
        SequenceAudioEntry& e = entry->value;
        if (k != active) {
            if (e.voiceId != -1) {
                Audio_StopSound(e.voiceId);
                e.voiceId = -1;
            }
            return;
        }
        // A voice survives only while the head keeps moving strictly the way it was started. With
        // startDirection 1, a loop from frame 50 back to 10 gives (10 - 50) * 1 = -40, so the
        // voice is stopped here and started again just below at the new position. A reversed
        // direction does the same.
        if (e.voiceId != -1 && (e.startDirection * direction <= 0.0f || (head - previousHead) * e.startDirection <= 0.0f)) {
            Audio_StopSound(e.voiceId);
            e.voiceId = -1;
        }
        auto* data = static_cast<CAudioTrackKey*>(keyData);
        if (e.voiceId == -1) {
            e.startDirection = std::trunc(direction);
            SoundPlayParams params = SoundPlayParams_OnEmitter(e.emitterId, data->soundIndex, data->playbackMode == 0, 0.0);
            params.gain = 1.0f;
            e.voiceId = Audio_Play(params);
            // The node still reports the emitter, but no voice. As voiceId remains -1, the next
            // evaluation with this key active tries to play again.
            if (e.voiceId == -1) {
                node->emitterIndex = e.emitterId;
                node->soundIndex = -1;
                return;
            }
            // Frames into the key become seconds of sound: a frames-per-game-frame speed is first
            // made a per-second one.
            float s = sequence->playbackSpeed * instance->speedScale;
            if (sequence->playbackSpeedType == 1) s = float(s * GameSpeed());
            // Played backwards, the offset is counted from the key's last frame. For a key at
            // frame 30 with length 60 and a speed of 30 frames per second, head 45 going forwards
            // gives 15 frames, or 0.5 seconds; head 80 going backwards gives 30 + 60 - 1 - 80 = 9
            // frames, or 0.3 seconds. A speed of zero or less passes the frame count undivided,
            // which avoids dividing by zero.
            const float n = e.startDirection > 0.0f ? head - key->frame
                                                    : std::max(0.0f, key->frame + key->length - 1.0f - head);
            Audio_SetTrackPosition(e.voiceId, s <= 0.0f ? n : n / s);
        }
        // Gain, pitch and position are set again on every evaluation of the active key, not just
        // when the voice starts, so a running sound follows the animated track.
        if (Audio_EmitterExists(e.emitterId)) {
            Audio_SetEmitterGain(e.emitterId, gain);
            Audio_SetEmitterPitch(e.emitterId, pitch);
            Audio_SetEmitterPosition(e.emitterId, x, y, 0.0);
        }
        node->emitterIndex = e.emitterId;
        // Despite its name, the node's soundIndex receives the voice id here, not the index of the
        // sound asset.
        node->soundIndex = e.voiceId;
    });
}

// ---------------------------------------------------------------- instance tracks

namespace {

// image_index of an instance whose sprite has a sprite-frames sequence, from the node's integrated
// frame converted into that sequence's frames.
void ApplyIntegratedFrame(CInstance* instance, const TrackEvalNode* node, const CSequence* played) {
    const CSprite* sprite = Sprite_Get(instance->spriteIndex);
    const CSequence* q = sprite != nullptr ? sprite->sequence : nullptr;
    if (q == nullptr || node->integratedFrame < 0.0f || played == nullptr) return;
    double r;
    // The ratio turns frames of the played sequence into frames of the sprite's own. With a sprite
    // speed of 15 per second and a played speed of 60, r is 0.25 and integrated frame 40 becomes
    // 10. A sprite speed given per game frame is first multiplied by the game speed. A played
    // speed of 0 uses 1.0 instead of dividing by it.
    if (played->playbackSpeed == 0.0f) {
        r = 1.0;
    } else if (q->playbackSpeedType == 1) {
        r = q->playbackSpeed * (GameSpeed() / played->playbackSpeed);
    } else {
        r = q->playbackSpeed / played->playbackSpeed;
    }
    const float f = Sequence_WrapLocalHead(q, float(node->integratedFrame * r));
    // The cast of the key data below is valid only for a sprite-frames track, so any other first
    // track leaves imageIndex untouched. A frame with no key under it, by contrast, sets
    // imageIndex to -1.
    if (q->firstTrack == nullptr || q->firstTrack->type != TRACK_SPRITE_FRAMES) return;
    IKeyframeStore* store = q->firstTrack->GetStore();
    const int32_t k = KeyframeSearch::FindKeyAt(store, f, q->length);
    const auto* data =
        k >= 0 ? static_cast<CSpriteFramesTrackKey*>(KeyframeChannels_FirstData(store->keys[size_t(k)])) : nullptr;
    instance->imageIndex = data != nullptr ? float(data->imageIndex) : -1.0f;
}

}  // namespace

// Moves the node's result onto the real instances bound by BindInstances. The world matrix is
// split into angle and scales once, then the instance of the active key is shown and updated while
// those of the track's other keys are hidden.
void SequenceTrack_EvaluateInstances(SequenceEvalContext& context, TrackEvalNode* node, const Matrix44& world,
                                     CSequenceBaseTrack* track, float head) {
    node->instanceID = -4;
    IKeyframeStore* store = SequenceTrack_GetKeyframeStore(track);
    CSequenceInstance* owner = context.instance;
    if (store == nullptr || owner == nullptr || context.sequence == nullptr) return;
    const float* m = world.m;
    // The factor converts radians to degrees and flips the sign: an x axis of (0, 1) gives -90.
    // The scales are the lengths of the two axis vectors and so come out positive; the mirror test
    // below puts a sign back.
    float angle = float(std::atan2(m[1], m[0]) * -57.295776);
    float xscale = std::sqrt(m[0] * m[0] + m[1] * m[1]);
    float yscale = std::sqrt(m[4] * m[4] + m[5] * m[5]);
    // A negative determinant means one axis is mirrored, but not which. If the matrix angle
    // disagrees with the node's rotation, the x axis was flipped: with rotation 0 and m[0] = -1
    // the angle is -180, which becomes -360 (the same as 0) with a negative xscale. If the angles
    // agree, the flip belongs to yscale.
    if (m[5] * m[0] - m[4] * m[1] < 0.0f) {
        if (std::fabs(angle - node->rotation) > 0.0001f) {
            angle -= 180.0f;
            xscale = -xscale;
        } else {
            yscale = -yscale;
        }
    }
    const int32_t active = KeyframeSearch::FindKeyAt(store, head, context.sequence->length);
    const SequenceElementRef* element = context.element;
    const uint32_t changed = element != nullptr ? element->changedMask : 0u;
    const bool layerOffset = element != nullptr && (element->layerXOffset != 0.0f || element->layerYOffset != 0.0f);
    const uint32_t blend = element != nullptr ? uint32_t(element->blend) : 0xFFFFFFFFu;
    const bool white = (blend & 0xFFFFFFu) == 0xFFFFFFu;
    const float elementAlpha = element != nullptr ? element->alpha : 1.0f;

    ForEachKeyPath(track, [&](int32_t k, KeyframeBase*, CTrackKeyBase*) {
        const SequencePath path = SequenceEvalStack_Copy();
        SequenceInstanceMap::Entry* entry = owner->instanceMap.Find(path);
        if (entry == nullptr || entry->value.instanceId < 0) return;
        CInstance* instance = Instance_FindById(entry->value.instanceId);
        if (instance == nullptr || (instance->flags & INSTANCE_FLAG_DESTROYED) != 0) return;
        // The flags and the owner are set before the test for the active key, so hidden instances
        // are also marked as belonging to the sequence.
        instance->flags |= INSTANCE_FLAG_IN_SEQUENCE | INSTANCE_FLAG_SEQUENCE_CREATED_B;
        instance->sequenceInstance = owner;
        GC_WriteBarrier(instance, owner);
        if (k != active) {
            instance->flags &= ~uint32_t(INSTANCE_FLAG_VISIBLE);
            return;
        }
        node->instanceID = instance->id;
        instance->flags |= INSTANCE_FLAG_VISIBLE;
        // From here on a property is written only when the track has that parameter or the element
        // calls for it. One driven by neither keeps the value the instance already has, such as
        // one set by game code.
        if (node->Has(SEQUENCE_PARAMETER_POSITION) || (changed & (1u << 14)) != 0 || layerOffset)
            instance->SetPosition(m[12], m[13]);
        if (node->Has(SEQUENCE_PARAMETER_ROTATION) || (changed & (1u << 8)) != 0) instance->SetImageAngle(angle);
        if (node->Has(SEQUENCE_PARAMETER_SCALE) || (changed & (1u << 15)) != 0) {
            instance->SetImageXScale(xscale);
            instance->SetImageYScale(yscale);
        }
        if (node->Has(SEQUENCE_PARAMETER_BLEND_MULTIPLY) || !white || elementAlpha != 1.0f) {
            uint32_t packed = 0;
            for (int32_t c = 0; c < 3; ++c) {
                // Channel c occupies byte c of the packed colour, starting from the lowest. With a
                // white element the multiplier is used alone, so 0.5 gives 127.5, truncated to
                // 127; otherwise the element's own byte scales it first.
                float v = node->colourMultiply[c];
                if (!white) v *= float((blend >> (8 * c)) & 0xFFu) / 255.0f;
                packed |= (uint32_t(int32_t(v * 255.0f)) & 0xFFu) << (8 * c);
            }
            instance->imageBlend = packed;
            instance->UpdatePlainDrawFlag();
            instance->imageAlpha = elementAlpha * node->colourMultiply[3];
            instance->UpdatePlainDrawFlag();
        }
        if (node->Has(SEQUENCE_PARAMETER_IMAGE_SPEED)) {
            instance->imageSpeed = node->imagespeed;
            // The frame derived from the image speed is used only when the track has no image
            // index of its own; an explicit index is applied after this and decides.
            if (!node->Has(SEQUENCE_PARAMETER_IMAGE_INDEX)) ApplyIntegratedFrame(instance, node, context.sequence);
        }
        if (node->Has(SEQUENCE_PARAMETER_IMAGE_INDEX)) instance->imageIndex = node->imageindex;
    });
}

// ---------------------------------------------------------------- particle tracks

void SequenceTrack_EvaluateParticles(SequenceEvalContext& context, TrackEvalNode*, CSequenceBaseTrack* track,
                                     float head) {
    IKeyframeStore* store = SequenceTrack_GetKeyframeStore(track);
    CSequenceInstance* instance = context.instance;
    if (store == nullptr || store->KeyCount() == 0 || instance == nullptr || context.sequence == nullptr) return;
    const int32_t k = KeyframeSearch::FindKeyAt(store, head, context.sequence->length);
    if (k < 0 || store->keys[size_t(k)] == nullptr || KeyframeChannels_FirstData(store->keys[size_t(k)]) == nullptr)
        return;
    // The systems are looked up by trackId, not by evaluation path as audio and instances are, so
    // a track reached through two nestings drives one shared system.
    const IntIntMap::Entry* entry = instance->particleMap.Find(track->trackId);
    if (entry == nullptr || entry->value == -1) return;
    const int32_t system = entry->value;
    // After the sequence has wrapped, mode 1 emitters with a stream are burst again, before the
    // update, so that a looping sequence repeats their particles on each round.
    if (instance->wrapped != 0) {
        if (CPartSystem* ps = ParticleSystem_Get(system)) {
            for (size_t i = 0; i < ps->emitters.size(); ++i) {
                const CPartEmitter* emitter = ps->emitters[i].get();
                if (emitter != nullptr && emitter->inUse && emitter->mode == 1 && emitter->streamNumber != 0)
                    ParticleEmitter_Burst(system, int32_t(i), emitter->streamType, emitter->streamNumber);
            }
        }
    }
    ParticleSystem_Update(system);
}

// ---------------------------------------------------------------- nested sequences

void SequenceTrack_EvaluateSequence(SequenceEvalContext& context, int32_t pass, TrackEvalNode* node,
                                    Matrix44& world, CSequenceBaseTrack* track, float head, float previousHead,
                                    float direction, bool reevaluated, bool force) {
    IKeyframeStore* store = SequenceTrack_GetKeyframeStore(track);
    CSequence* played = context.sequence;
    if (store == nullptr || played == nullptr) return;
    // A negative playback speed turns the direction of travel round for the key search at the end;
    // the nested evaluation works out its own direction from the two heads.
    const float travel = played->playbackSpeed < 0.0f ? -direction : direction;
    // Visits key k: evaluates its nested sequence when the head is inside the key.
    auto visit = [&](int32_t k) {
        KeyframeBase* key = store->keys[size_t(k)];
        auto* data = static_cast<CSequenceTrackKey*>(KeyframeChannels_FirstData(key));
        CSequence* nested = data != nullptr ? SequenceManager::GetSequence(data->sequence) : nullptr;
        // A sequence that nests itself would recurse for ever.
        if (nested == nullptr || SequenceEvalStack_Contains(nested)) return;
        const SequenceEvalScope keyScope(key);
        const SequenceEvalScope dataScope(data);
        const SequenceEvalScope nestedScope(nested);
        const float span = KeyframeSearch::GetKeySpan(store, k, played->length);
        // The head is truncated and the key's range is half open. A key at frame 10 with span 5 is
        // active at head 14.9, which counts as 14, but no longer at 15.
        const float j = std::trunc(head);
        const bool active = key->frame <= j && j < key->frame + span;
        if (!active) return;
        // Pass 0 only adds the nested sequence's origin to the node; its tracks are evaluated in
        // the other passes. As with sprites, the origin is added only on a fresh evaluation, so
        // that it does not accumulate.
        if (pass == 0) {
            if (reevaluated) {
                if ((node->flags & NODE_FLAG_XORIGIN) == 0) node->xorigin += nested->xorigin;
                if ((node->flags & NODE_FLAG_YORIGIN) == 0) node->yorigin += nested->yorigin;
            }
            return;
        }
        node->sequenceID = nested->index;
        node->nestedSequence = nested;
        GC_WriteBarrier(node, nested);
        // The factor p is the number of nested frames per frame of the outer sequence. With a
        // nested speed of 30 inside one of 60, p is 0.5, so head 120 in a key at frame 100 gives
        // local head 10. An outer speed of 0 keeps p at 1.
        double p = 1.0;
        if (played->playbackSpeed != 0.0f) {
            p = nested->playbackSpeed;
            if (played->playbackSpeedType == 0) p /= played->playbackSpeed;
        }
        float localHead = float((std::clamp(head, key->frame, key->frame + span) - key->frame) * p);
        // Clamping to the key makes entry from outside start at its edge: with the key at 100, a
        // previous head of 95 counts as 100 and gives local 0, so no time before the key is passed
        // on to the nested tracks.
        const float localPrevious = float((std::clamp(previousHead, key->frame, key->frame + span) - key->frame) * p);
        float localDirection = head < previousHead ? -1.0f : 1.0f;
        // With loopmode 2 the helper also receives the direction, which it can change as the head
        // is folded back into the nested length. The other modes pass null and keep the direction
        // found above.
        localHead = Sequence_WrapLocalHead(nested, localHead, nested->loopmode == 2 ? &localDirection : nullptr);
        // A copy, so the caller's context still names the outer sequence when the next key is
        // visited. The instance is carried over, so nested audio, instance and particle tracks use
        // the same maps as the outer ones.
        SequenceEvalContext inner = context;
        inner.sequence = nested;
        SequenceTrack_EvaluateList(inner, node, &node->firstChild, node, world, track, nested->firstTrack, localHead,
                                   localPrevious, localDirection, force);
    };
    // The search yields up to two index ranges, with -1 in first marking an unused one. Both
    // arrays are uninitialised here and are read only when found is true.
    int32_t first[2], last[2];
    const bool found = KeyframeSearch::GetKeysInRange(store, played->loopmode, std::fabs(played->playbackSpeed),
                                                      played->length, previousHead, head, travel, first, last, false,
                                                      false);
    bool sawActive = false;  // whether a walked range held the key active at the head
    bool skipped = false;    // whether a range came out descending and was left out
    const int32_t active = KeyframeSearch::FindKeyAt(store, std::trunc(head), played->length, false);
    if (found) {
        for (int32_t s = 0; s < 2; ++s) {
            // Ranges that come out descending (a backward step over several keys) are not walked.
            if (first[s] == -1) continue;
            if (first[s] > last[s]) {
                skipped = true;
                continue;
            }
            for (int32_t k = first[s]; k <= last[s] && size_t(k) < store->keys.size(); ++k) {
                if (k == active) sawActive = true;
                visit(k);
            }
        }
    }
    // The passed-keys search measures a key by its length, so a stretch key drops out of it once the
    // head is past that length, and a forward span leaves out its far end (the head landing on a
    // key). The key active at the head plays on all the same, unless the step went backwards over
    // several keys.
    if (active >= 0 && !sawActive && !skipped) visit(active);
}
