/*
 * Turns an engine frame index, position, scale and angle into a posed runtime skeleton, and passes
 * the animation events met on the way to scripts. An instance takes a share of its sprite's data,
 * builds the runtime objects from it and keeps both until destruction; a skin object takes a share
 * of its own. An unmixed animation change or a new track time marks the instance dirty, and
 * UpdatePose then advances the animation state, applies it and lets PoseWorld compute world
 * transforms and bounds. Frame rates and script events go through the one shared g_host.
 */
#include "sprites/skeleton_instance.h"

#include <cmath>
#include <cstring>

#include "collections/collections_entry.h"
#include "collections/ds_map.h"
#include "collections/ds_pools.h"
#include "core/base/console.h"
#include "core/runtime/gc.h"
#include "core/runtime/instance.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "sprites/skeleton_sprite.h"
#include "sprites/sprite.h"
#include "sprites/sprite_draw.h"

namespace {

// Shared by all instances. Its entries may be null, so each use tests the pointer first.
SkeletonEventHost g_host;
// Tracks 0 to 255 are accepted by SetAnimationOnTrack; a higher index is refused before it reaches
// the animation state.
constexpr int kLastTrack = 255;

const char* OrEmpty(const char* text) {
    return text != nullptr ? text : "";
}

bool Finite(float v) {
    return std::isfinite(v);
}

}  // namespace

void Skeleton_SetEventHost(const SkeletonEventHost& host) {
    g_host = host;
}

float Skeleton_FloatFps() {
    if (g_host.gameFormat2 != nullptr && g_host.gameFormat2()) {
        return g_host.gameSpeed != nullptr ? float(g_host.gameSpeed()) : 0.0f;
    }
    // A room speed of 0 or less, or no host entry, falls back to 30, so this branch gives a rate
    // above 0. The game speed branch above may give 0, which callers that divide by the rate must
    // check.
    const int32_t room = g_host.roomSpeed != nullptr ? g_host.roomSpeed() : 0;
    return room > 0 ? float(room) : 30.0f;
}

float Skeleton_GameSpeed() {
    return g_host.gameSpeed != nullptr ? float(g_host.gameSpeed()) : 0.0f;
}

int32_t Skeleton_IntFps() {
    // Drops the fraction: a rate of 59.94 counts as 59 here, while Skeleton_FloatFps keeps it.
    return static_cast<int32_t>(Skeleton_FloatFps());
}

float Skeleton_FpsFor(const CSprite* sprite) {
    // Only a sprite whose speed type is not 1 brings its own rate; type 1, an older game or no
    // sprite uses the common rate.
    if (g_host.gameFormat2 != nullptr && g_host.gameFormat2() && sprite != nullptr && sprite->playbackSpeedType != 1) {
        return sprite->playbackSpeed;
    }
    return Skeleton_FloatFps();
}

// ------------------------------------------------------------------ skin objects

CSkeletonSkin::CSkeletonSkin(std::unique_ptr<skel::Skin> runtimeSkin, CSpineSpriteData* spriteData)
    : QPObjectBase(0, VALUE_UNSET), skin(std::move(runtimeSkin)), data(spriteData) {
    objectKind = OBJECT_KIND_SKELETON_SKIN;
    // The share is given back in the destructor, so the sprite data outlives the attachments this
    // skin refers to.
    if (data != nullptr) data->AddShare();
    RegisterWithCollector();
}

CSkeletonSkin::~CSkeletonSkin() {
    // An object destroyed while still referenced is still a root, so it has to leave the
    // collector's root list before its memory goes.
    if (references > 0) GC_RemoveRoot(this);
    // The skin goes before the share, because its attachments show regions that the shared data
    // keeps.
    skin.reset();
    CSpineSpriteData::ReleaseShare(data);
}

void CSkeletonSkin::Free(bool keepSmallMap) {
    DropWeakRefs();
    ReleaseContents(this, keepSmallMap, nullptr);
    delete this;
}

void CSkeletonSkin::FreeDeferred(bool keepSmallMap, DeferredReleaseList* list) {
    ReleaseContents(this, keepSmallMap, list);
    delete this;
}

void CSkeletonSkin::DropWeakRefs() {
    QPObjectBase::DropWeakRefs();
    // Only an unused skin is collected, so no skeleton shows it any more.
    if (owning && references <= 0) skin.reset();
}

void CSkeletonSkin::AddReference() {
    // Only the step from 0 to 1 makes the object a root; further skeletons using the skin just
    // raise the count.
    if (references++ == 0) GC_AddRoot(this);
}

void CSkeletonSkin::ReleaseReference() {
    // The test for a positive count makes a surplus release do nothing instead of driving the
    // count below 0.
    if (references > 0 && --references == 0) GC_RemoveRoot(this);
}

// ------------------------------------------------------------------ lifecycle

CSkeletonInstance::CSkeletonInstance(CSpineSpriteData* data) : spriteData(data) {
    // Without data, or with data that holds no skeleton, the runtime pointers stay null; the other
    // methods test for that.
    if (data == nullptr) return;
    data->AddShare();
    if (data->skeletonData != nullptr) Init(data->skeletonData.get());
}

void CSkeletonInstance::Init(const skel::SkeletonData* data) {
    skeletonData = data;
    skeleton = std::make_unique<skel::Skeleton>(data);
    stateData = std::make_unique<skel::AnimationStateData>(data);
    state = std::make_unique<skel::AnimationState>(stateData.get());
    // The listener is in place before the first animation is set. A null name picks the first
    // animation of the data, and the null skin name picks the default skin.
    state->rendererObject = this;
    state->listener = &CSkeletonInstance::OnAnimationStateEvent;
    if (!data->animations.empty()) SetAnimation(nullptr, true, nullptr);
    SetSkin(nullptr);
    bounds = std::make_unique<skel::SkeletonBounds>();
}

CSkeletonInstance::~CSkeletonInstance() {
    // Runs while the skeleton still exists, since it detaches the skin from it. The custom atlases
    // go after the skeleton whose slots may point at their attachments, and the share goes last
    // because everything above was built on the shared data.
    ReleaseSkinObject();
    state.reset();
    stateData.reset();
    bounds.reset();
    skeleton.reset();
    for (auto& atlas : customAtlases) Spine_DisposeAtlas(atlas);
    customAtlases.clear();
    customAttachments.clear();
    CSpineSpriteData::ReleaseShare(spriteData);
}

void CSkeletonInstance::Delete() {
    // Inside a hold the object is only marked, because a caller further up the stack is still
    // using its members; the matching Release frees it.
    if (m_busy > 0) {
        m_deletePending = true;
        return;
    }
    delete this;
}

void CSkeletonInstance::Release() {
    // May free this object, so a caller must not touch a member afterwards. UpdatePose therefore
    // calls it as its last statement.
    if (--m_busy == 0 && m_deletePending) delete this;
}

CSkeletonInstance* CSkeletonInstance::CopyFrom(const CSkeletonInstance& other) {
    auto* copy = new CSkeletonInstance(other.spriteData);
    if (copy->skeleton == nullptr) return copy;
    // The animation of the other's track 0.
    if (other.state != nullptr) {
        const skel::TrackEntry* entry = other.state->GetCurrent(0);
        // The entry may hold an animation that the data does not list, such as the empty one set
        // between two animations; the lookup by name filters that out and the copy keeps its first
        // animation.
        if (entry != nullptr && entry->animation != nullptr &&
            copy->skeletonData->FindAnimation(entry->animation->name) != nullptr) {
            copy->SetAnimation(entry->animation->name.c_str(), true, nullptr);
        }
    }
    // Skin.
    if (other.skinObject != nullptr) {
        // Both instances then use the same script object, and the copy adds its own reference to
        // it.
        copy->SetSkinObject(other.skinObject);
    } else {
        std::string name;
        if (other.skeleton != nullptr && other.skeleton->skin != nullptr) {
            name = other.skeleton->skin->name;
            if (name.empty() && other.skeletonData->defaultSkin != nullptr) name = other.skeletonData->defaultSkin->name;
        }
        if (copy->skeleton->skin == nullptr || copy->skeleton->skin->name != name) {
            if (copy->skeleton->SetSkinByName(name)) copy->skeleton->SetSlotsToSetupPose();
        }
    }
    // Custom attachments.
    for (const auto& a : other.customAttachments) {
        // The attachment is rebuilt from its region on the same page texture, with an atlas of the
        // copy's own. This comes before the slots are filled, because SetAttachment finds custom
        // attachments by name in the copy's list.
        const skel::AtlasRegion* r = a->region;
        if (r == nullptr || r->page == nullptr) continue;
        skel::Color c = a->color;
        copy->AddCustomAttachment(a->name.c_str(), r->page->name.c_str(), Spine_PageTexture(r->page), r->width, r->height,
                                  r->u, r->v, r->u2, r->v2, a->x, a->y, a->scaleX, a->scaleY, a->rotation, c, false);
    }
    // What each slot shows.
    if (other.skeleton != nullptr) {
        for (size_t i = 0; i < other.skeleton->slots.size() && i < copy->skeleton->slots.size(); ++i) {
            const skel::Attachment* shown = other.skeleton->slots[i].attachment;
            if (shown == nullptr) continue;
            copy->SetAttachment(other.skeleton->slots[i].data->name.c_str(), shown->name.c_str(), false);
        }
    }
    if (other.stateData != nullptr) copy->stateData->mixes = other.stateData->mixes;
    copy->drawCollision = other.drawCollision;
    if (other.skeleton != nullptr) {
        // An x other than the target makes UpdatePose see a changed pose. An x of 0 stays equal to
        // 0 when negated, and then another difference, such as dirty, has to trigger it.
        copy->skeleton->x = -other.skeleton->x;
        // The other's pose scales (the root bone's own scale is its setup one between poses).
        copy->UpdatePose(other.frame, other.skeleton->x, other.skeleton->y, other.skeleton->scaleX,
                         other.skeleton->scaleY, other.lastAngle, nullptr, nullptr);
    }
    // The copy has made no steps of its own yet, so it starts without a remembered playing
    // direction.
    copy->stepDirection = 0;
    copy->dirty = false;
    return copy;
}

// ------------------------------------------------------------------ animation

bool CSkeletonInstance::SetAnimationOnTrack(const char* name, int track, bool loop, CInstance* instance) {
    if (skeletonData == nullptr || track < 0 || track > kLastTrack) return false;
    const skel::Animation* animation = nullptr;
    if (name != nullptr) {
        // A null name is a request for the first animation, and only on track 0; on other tracks
        // it finds nothing and returns false.
        animation = skeletonData->FindAnimation(name);
    } else if (track == 0 && !skeletonData->animations.empty()) {
        animation = skeletonData->animations.front().get();
    }
    if (animation == nullptr) return false;
    if (state != nullptr) {
        const skel::TrackEntry* current = state->GetCurrent(track);
        // With no mix time between the two animations, the track goes through an empty animation
        // first, again with a mix of 0.
        if (current != nullptr && current->animation != nullptr && stateData->GetMix(current->animation, animation) == 0) {
            state->SetEmptyAnimation(track, 0);
            // For an instance whose image speed is 0, the state gets a step of one millisecond
            // between the empty animation and the new one.
            if (instance != nullptr && instance->imageSpeed == 0) state->Update(0.001f);
        }
    }
    skel::TrackEntry* entry = state != nullptr ? state->SetAnimation(track, animation, loop) : nullptr;
    if (track != 0) return false;
    currentAnimation = animation;
    // Without a mix the animation starts over: frame returns to 0 and dirty makes the next
    // UpdatePose apply it. With a mix the frame is left to run on and the result is true. False
    // therefore covers a failure, another track and an immediate switch alike.
    if (entry == nullptr || entry->mixDuration == 0) {
        frame = 0;
        dirty = true;
        return false;
    }
    return true;
}

bool CSkeletonInstance::SetAnimation(const char* name, bool loop, CInstance* instance) {
    return SetAnimationOnTrack(name, 0, loop, instance);
}

void CSkeletonInstance::ClearTrack(int track) {
    if (state != nullptr && track >= 0 && track < state->TrackCount()) state->ClearTrack(track);
}

void CSkeletonInstance::SetMix(const char* from, const char* to, float duration) {
    if (stateData == nullptr || !Finite(duration)) return;
    stateData->SetMix(OrEmpty(from), OrEmpty(to), duration);
}

std::string CSkeletonInstance::GetTrackAnimationName(int track) const {
    const skel::TrackEntry* entry = state != nullptr ? state->GetCurrent(track) : nullptr;
    return entry != nullptr && entry->animation != nullptr ? entry->animation->name : std::string();
}

bool CSkeletonInstance::IsTrackFinished(int track) const {
    const skel::TrackEntry* entry = state != nullptr && track >= 0 ? state->GetCurrent(track) : nullptr;
    // A looping entry never counts as finished. A one-shot of 0.5 seconds is finished once its
    // track time reaches 0.5.
    return entry != nullptr && !entry->loop && entry->animation != nullptr &&
           entry->trackTime >= entry->animation->duration;
}

bool CSkeletonInstance::IsTrackLooping(int track) const {
    const skel::TrackEntry* entry = state != nullptr && track >= 0 ? state->GetCurrent(track) : nullptr;
    return entry != nullptr && entry->loop;
}

double CSkeletonInstance::GetAnimationDuration(const char* name) const {
    const skel::Animation* a = skeletonData != nullptr ? skeletonData->FindAnimation(OrEmpty(name)) : nullptr;
    if (a == nullptr) {
        DebugConsole().Output("WARNING: Could not find animation \"%s\"\n", OrEmpty(name));
        return 0;
    }
    return a->duration;
}

unsigned int CSkeletonInstance::GetAnimationFrames(const char* name) const {
    const skel::Animation* a = skeletonData != nullptr ? skeletonData->FindAnimation(OrEmpty(name)) : nullptr;
    if (a == nullptr) {
        DebugConsole().Output("WARNING: Could not find animation \"%s\"\n", OrEmpty(name));
        return 0;
    }
    // Rounds to the nearest whole frame: at 30 frames per second, 0.55 seconds gives 16.5, plus
    // 0.5 is 17, and the floor is 17.
    const double frames = std::floor(double(Skeleton_IntFps()) * a->duration + 0.5);
    return frames > 0 ? static_cast<unsigned int>(frames) : 0u;
}

bool CSkeletonInstance::GetEventFrames(const char* animationName, const char* eventName,
                                       std::vector<float>* frames) const {
    // Cleared before any check, so the caller gets an empty list on every failure. The pointer
    // itself must not be null.
    frames->clear();
    const skel::Animation* a = skeletonData != nullptr ? skeletonData->FindAnimation(OrEmpty(animationName)) : nullptr;
    if (a == nullptr) {
        DebugConsole().Output("WARNING: Could not find animation \"%s\"\n", OrEmpty(animationName));
        return false;
    }
    if (a->timelines.empty()) {
        DebugConsole().Output("WARNING: Animation \"%s\" has no timelines\n", OrEmpty(animationName));
        return false;
    }
    const float fps = Skeleton_FloatFps();
    for (const skel::Timeline& t : a->timelines) {
        // The first event timeline decides: the loop returns from it whether or not the name was
        // found. A key at 0.5 seconds gives frame 15 at a rate of 30, and fractions are kept.
        if (t.type != skel::TimelineType::Event) continue;
        for (const skel::Event& e : t.events) {
            if (e.data != nullptr && e.data->name == OrEmpty(eventName)) frames->push_back(fps * e.time);
        }
        if (!frames->empty()) return true;
        DebugConsole().Output("WARNING: Could not find event with name \"%s\" in animation \"%s\"\n", OrEmpty(eventName),
                              OrEmpty(animationName));
        return false;
    }
    DebugConsole().Output("WARNING: Could not find any events in animation \"%s\"\n", OrEmpty(animationName));
    return false;
}

// ------------------------------------------------------------------ time

float CSkeletonInstance::GetTrackDurationFrames(const CSprite* sprite, int track) const {
    if (track < 0 || state == nullptr || track >= state->TrackCount()) return 0;
    const skel::TrackEntry* entry = state->GetCurrent(track);
    if (entry == nullptr || entry->animation == nullptr) return 0;
    return Skeleton_FpsFor(sprite) * entry->animation->duration;
}

float CSkeletonInstance::GetTrackFrame(int track) const {
    const skel::TrackEntry* entry = state != nullptr ? state->GetCurrent(track) : nullptr;
    if (entry == nullptr) return 0;
    const float fps = float(Skeleton_IntFps());
    if (fps <= 0) return 0;
    const float duration = entry->animation != nullptr ? entry->animation->duration : 0.0f;
    // Track time keeps growing across loops, so it is wrapped to one length. At 30 frames per
    // second a 2 second animation has 60 frames, and a track time of 2.5 gives 75, which wraps to
    // 15.
    return Math_WrapFMod(fps * entry->trackTime, fps * duration);
}

void CSkeletonInstance::SetTrackFrame(int track, float value) {
    skel::TrackEntry* entry = state != nullptr ? state->GetCurrent(track) : nullptr;
    if (entry == nullptr || !Finite(value)) return;
    const float fps = float(Skeleton_IntFps());
    if (fps <= 0) return;
    const float duration = entry->animation != nullptr ? entry->animation->duration : 0.0f;
    // The reverse of GetTrackFrame, with the same truncated rate: frame 75 of a 60 frame animation
    // wraps to 15 and becomes 0.5 seconds at a rate of 30.
    entry->trackTime = Math_WrapFMod(value, fps * duration) / fps;
    dirty = true;
}

void CSkeletonInstance::UpdatePose(float a, float x, float y, float xScale, float yScale, float angle,
                                   CInstance* instance, CSprite* sprite) {
    if (skeleton == nullptr) return;
    // Non-finite input leaves the pose as it is.
    if (!Finite(a) || !Finite(x) || !Finite(y) || !Finite(xScale) || !Finite(yScale) || !Finite(angle)) return;
    // Taken after the early returns, so each hold meets the Release at the end. Events 58 and 59
    // run scripts below that may delete this instance.
    Hold();
    const bool xNegative = xScale < 0, yNegative = yScale < 0;
    // Mirroring on one axis reverses the sense of rotation, so the angle changes sign; mirroring
    // on both axes cancels out.
    const float g = xNegative != yNegative ? -angle : angle;
    const bool stale = dirty || a != frame || x != skeleton->x || y != skeleton->y || xScale != skeleton->scaleX ||
                       yScale != skeleton->scaleY || g != lastAngle;
    if (stale) {
        if (sprite == nullptr && instance != nullptr) sprite = Sprite_Get(instance->spriteIndex);
        const float v = GetTrackDurationFrames(sprite, 0);
        if (v > 0) {
            float w = Math_WrapFMod(a, v), p = Math_WrapFMod(frame, v);
            if (dirty || p != w) {
                // Computed for the next call, before w and p are shifted. A jump of half the
                // length or more says nothing sure about direction and stores 0.
                const int direction = std::fabs(w - p) >= v * 0.5f ? 0 : (w > p ? 1 : (w < p ? -1 : 0));
                // The direction of the previous step tells a loop wrap from a jump. With 60
                // frames, going from 58 to 2 after a forward step makes w 62, so time moves on by
                // 4 frames instead of back by 56. Playing backwards, 2 to 58 makes p 62 and the
                // step is -4.
                if (stepDirection > 0 && p > w) w += v;
                else if (stepDirection < 0 && w > p) p += v;
                // With no remembered direction, a drop of nearly the whole length still counts as
                // a wrap: from 59.5 to 0 of 60 frames, w becomes 60 and the step is half a frame.
                if (p - w >= v - 1) w += v;
                stepDirection = direction;
                const float duration = currentAnimation != nullptr ? currentAnimation->duration : 0.0f;
                state->Update((w - p) / v * duration);
            }
        } else if (dirty) {
            // An animation without length has no frame to time ratio, so a dirty state is simply
            // moved on by one second.
            state->Update(1.0f);
        }
        state->Apply(*skeleton);
        // Stored before any script runs, so a handler of event 58 or 59 that changes the animation
        // leaves dirty set for the next pose.
        frame = a;
        skeleton->x = x;
        skeleton->y = y;
        skeleton->scaleX = xScale;
        skeleton->scaleY = yScale;
        lastAngle = g;
        dirty = false;
    }
    if (stale || instance != nullptr) {
        // Event 58 comes between applying the animation and the world transforms, so bone values a
        // script sets there show in this same pose. That is also why an instance gets its
        // transforms recomputed when nothing was stale.
        if (instance != nullptr && g_host.performOther != nullptr) g_host.performOther(instance->id, 58);
        PoseWorld(g);
        // Events of the apply reach scripts once the pose is whole.
        state->DispatchEvents();
    }
    Release();
}

void CSkeletonInstance::PoseWorld(float g) {
    skel::Bone& root = skeleton->bones[0];
    const float rotation = root.rotation, rootX = root.scaleX, rootY = root.scaleY;
    const float sx = skeleton->scaleX, sy = skeleton->scaleY;
    // The instance's angle and the size of its scale go into the root bone, while the skeleton
    // keeps only the sign. A scale of -2 on a root scale of 1.5 becomes a root scale of 3 and a
    // skeleton scale of -1.
    root.rotation += g;
    root.scaleX *= std::fabs(sx);
    skeleton->scaleX = sx >= 0 ? 1.0f : -1.0f;
    root.scaleY *= std::fabs(sy);
    skeleton->scaleY = sy >= 0 ? 1.0f : -1.0f;
    skel::Bone::SetYDown(true);
    skeleton->UpdateWorldTransform();
    // Needs the world transforms just computed, so the polygons carry the instance's angle and
    // scale.
    bounds->Update(*skeleton, true);
    // Put back so that the next call does not add the angle and scale a second time; the
    // skeleton's own scales return because UpdatePose compares against them.
    root.rotation = rotation;
    root.scaleX = rootX;
    root.scaleY = rootY;
    skeleton->scaleX = sx;
    skeleton->scaleY = sy;
}

void CSkeletonInstance::OnAnimationStateEvent(skel::AnimationState*, int type, int trackIndex, const skel::Event* event) {
    if (type != skel::kEventFired || event == nullptr || event->data == nullptr) return;
    CInstance* target = Sprite_CurrentDrawInstance();
    // The event goes to whichever instance is being drawn or tested; with none, it is dropped.
    if (target == nullptr) return;
    // A string on the key itself takes precedence over the default in the event's data.
    const std::string& text = event->hasString ? event->stringValue : event->data->stringValue;
    const int32_t id = DsMap_Create();
    uint64_t identity = 0;
    {
        // The lock covers only filling the map; it is let go before the handler runs script code.
        DsMutexLock lock;
        CDS_Map* map = DsMap_Find(id);
        if (map == nullptr) return;
        identity = map->Identity();
        map->AddRealOrString("name", 0, event->data->name.c_str());
        map->AddRealOrString("track", trackIndex, nullptr);
        map->AddRealOrString("integer", event->intValue, nullptr);
        map->AddRealOrString("float", event->floatValue, nullptr);
        map->AddRealOrString("string", 0, text.c_str());
    }
    // Set before the handler so that its script can read the map, and put back to -1 once the map
    // is gone.
    if (g_host.setEventData != nullptr) g_host.setEventData(id);
    if (g_host.performOther != nullptr) g_host.performOther(target->id, 59);
    // The handler may have destroyed the map, and a map it made since may have its id.
    DsMap_DestroyIfIdentity(id, identity);
    if (g_host.setEventData != nullptr) g_host.setEventData(-1);
}
