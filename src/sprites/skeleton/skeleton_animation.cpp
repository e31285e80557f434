// Animations applied to skeletons, and the animation state: tracks, linear cross-fades, events.
#include <algorithm>
#include <cmath>

#include "sprites/skeleton/skeleton_runtime.h"

namespace skel {

namespace {

// m_tracks grows to the highest index used, so this also limits it to 256 slots.
constexpr int kLastTrack = 255;
constexpr int kMostWrapsPerUpdate = 64;  // a huge step fires each event at most this often

// The values of a timeline at a time (linear between keys, held after a stepped key); false before
// the first key.
bool Sample(const Timeline& t, float time, float* out) {
    // Before the first key there is no value, and callers then leave the bone or slot as it is.
    // The test also guarantees that the index below doesn't go under 0.
    if (t.times.empty() || time < t.times.front()) return false;
    const int stride = t.ValueCount();
    // upper_bound finds the first key later than time, so one before it is the key in force: times
    // 0, 1, 2 at time 1 give i = 1.
    const size_t i = size_t(std::upper_bound(t.times.begin(), t.times.end(), time) - t.times.begin()) - 1;
    const float* v = &t.values[i * size_t(stride)];
    // The last key and stepped keys hold their values. Two keys at the same time are held too,
    // which avoids dividing by zero below.
    if (i + 1 >= t.times.size() || t.stepped[i] != 0 || t.times[i + 1] <= t.times[i]) {
        std::copy(v, v + stride, out);
        return true;
    }
    // With 10 at time 1 and 20 at time 2, time 1.25 gives p = 0.25 and 12.5.
    const float p = (time - t.times[i]) / (t.times[i + 1] - t.times[i]);
    const float* next = v + stride;
    for (int k = 0; k < stride; ++k) out[k] = v[k] + (next[k] - v[k]) * p;
    return true;
}

float Mix(float current, float target, float alpha) {
    // At full weight the target is returned as it is, with no rounding from the subtraction and no
    // overshoot above 1.
    return alpha >= 1 ? target : current + (target - current) * alpha;
}

}  // namespace

// Gives the number of floats per key in the flat values array. It has to match what
// Animation_Apply reads and must not exceed its buffer of four. Attachment and event timelines
// give 0, as they don't go through Sample.
int Timeline::ValueCount() const {
    switch (type) {
        case TimelineType::Rotate: return 1;
        case TimelineType::Translate:
        case TimelineType::Scale: return 2;
        case TimelineType::Color: return 4;
        default: return 0;
    }
}

// Blends from the skeleton's current pose towards the animation's, so the order of calls matters.
// Bone keys are relative to the setup data, offsets added and scales multiplied, while colours are
// absolute. With setup rotation 30, key 15, current rotation 0 and alpha 0.5, the bone ends at
// 22.5.
void Animation_Apply(const Animation& animation, Skeleton& skeleton, float time, float alpha) {
    for (const Timeline& t : animation.timelines) {
        float v[4];
        switch (t.type) {
            case TimelineType::Rotate: {
                if (!Sample(t, time, v)) break;
                Bone& bone = skeleton.bones[size_t(t.target)];
                bone.rotation = Mix(bone.rotation, bone.data->rotation + v[0], alpha);
                break;
            }
            case TimelineType::Translate: {
                if (!Sample(t, time, v)) break;
                Bone& bone = skeleton.bones[size_t(t.target)];
                bone.x = Mix(bone.x, bone.data->x + v[0], alpha);
                bone.y = Mix(bone.y, bone.data->y + v[1], alpha);
                break;
            }
            case TimelineType::Scale: {
                if (!Sample(t, time, v)) break;
                Bone& bone = skeleton.bones[size_t(t.target)];
                bone.scaleX = Mix(bone.scaleX, bone.data->scaleX * v[0], alpha);
                bone.scaleY = Mix(bone.scaleY, bone.data->scaleY * v[1], alpha);
                break;
            }
            case TimelineType::Color: {
                if (!Sample(t, time, v)) break;
                Color& c = skeleton.slots[size_t(t.target)].color;
                // The four mixes are computed as arguments before Set writes, so each still reads
                // the old colour.
                c.Set(Mix(c.r, v[0], alpha), Mix(c.g, v[1], alpha), Mix(c.b, v[2], alpha), Mix(c.a, v[3], alpha));
                break;
            }
            case TimelineType::Attachment: {
                // An attachment can't be half shown, so it switches as soon as alpha is above 0.
                if (t.times.empty() || time < t.times.front() || alpha <= 0) break;
                const size_t i = size_t(std::upper_bound(t.times.begin(), t.times.end(), time) - t.times.begin()) - 1;
                skeleton.slots[size_t(t.target)].attachment = skeleton.GetAttachment(t.target, t.names[i]);
                break;
            }
            case TimelineType::Event: break;  // events fire from the state's update
        }
    }
}

void Animation_CollectEvents(const Animation& animation, float from, float to, std::vector<Event>* out) {
    for (const Timeline& t : animation.timelines) {
        if (t.type != TimelineType::Event) continue;
        for (const Event& e : t.events) {
            // The start is excluded and the end included, so steps from 0.2 to 0.5 and from 0.5 to
            // 0.8 fire an event at 0.5 once. Callers pass -1 to include time 0. Events are
            // appended timeline by timeline, so out isn't sorted by time across timelines.
            if (e.time > from && e.time <= to) out->push_back(e);
        }
    }
}

// ---------------------------------------------------------------- mixes

bool AnimationStateData::SetMix(const std::string& from, const std::string& to, float duration) {
    const Animation* a = skeletonData->FindAnimation(from);
    const Animation* b = skeletonData->FindAnimation(to);
    if (a == nullptr || b == nullptr) return false;
    SetMix(a, b, duration);
    return true;
}

void AnimationStateData::SetMix(const Animation* from, const Animation* to, float duration) {
    // The key is an ordered pair: a mix from one animation to another says nothing about the way
    // back. Setting it again replaces the duration.
    mixes[{from, to}] = duration;
}

float AnimationStateData::GetMix(const Animation* from, const Animation* to) const {
    const auto it = mixes.find({from, to});
    // A pair without an entry gives 0, which SetAnimation treats as a cut with no fade.
    return it != mixes.end() ? it->second : 0.0f;
}

// ---------------------------------------------------------------- state

float TrackEntry::AnimationTime() const {
    // trackTime runs on without wrapping and is mapped into the animation here. With a duration of
    // 2, a looping entry at 5 gives 1 and at -0.5 gives 1.5; one that doesn't loop holds its first
    // or last moment.
    const float duration = animation != nullptr ? animation->duration : 0.0f;
    if (loop) {
        // fmod by 0 would give NaN.
        if (duration <= 0) return 0;
        const float r = std::fmod(trackTime, duration);
        return r < 0 ? r + duration : r;
    }
    return std::clamp(trackTime, 0.0f, std::max(duration, 0.0f));
}

TrackEntry* AnimationState::GetCurrent(int track) const {
    return track >= 0 && track < TrackCount() ? m_tracks[size_t(track)].get() : nullptr;
}

TrackEntry* AnimationState::SetAnimation(int track, const Animation* animation, bool loop) {
    if (track < 0 || track > kLastTrack || animation == nullptr) return nullptr;
    if (track >= TrackCount()) m_tracks.resize(size_t(track) + 1);
    auto entry = std::make_unique<TrackEntry>();
    entry->animation = animation;
    entry->trackIndex = track;
    entry->loop = loop;
    entry->trackTime = 0;
    // Taken after the resize, which may move the slots and would leave an earlier reference
    // dangling.
    std::unique_ptr<TrackEntry>& slot = m_tracks[size_t(track)];
    if (slot != nullptr) {
        entry->mixDuration = animation == &m_empty ? 0 : m_data->GetMix(slot->animation, animation);
        if (entry->mixDuration > 0) {
            slot->mixingFrom.reset();  // one fade at a time: the older one is dropped
            entry->mixingFrom = std::move(slot);
        }
    }
    // Without a fade the old entry is destroyed here, and pointers handed out for it go stale.
    // With one it lives on inside the new entry until the fade ends.
    slot = std::move(entry);
    return slot.get();
}

TrackEntry* AnimationState::SetEmptyAnimation(int track, float mixDuration) {
    TrackEntry* entry = SetAnimation(track, &m_empty, false);
    if (entry == nullptr) return nullptr;
    entry->mixDuration = std::max(mixDuration, 0.0f);
    if (entry->mixDuration <= 0) entry->mixingFrom.reset();
    return entry;
}

void AnimationState::ClearTrack(int track) {
    if (track >= 0 && track < TrackCount()) m_tracks[size_t(track)].reset();
}

void AnimationState::Update(float delta) {
    // A NaN or infinite step would spoil trackTime for good, as later steps are added to it.
    if (!std::isfinite(delta)) return;
    std::vector<Event> fired;
    for (auto& entry : m_tracks) {
        if (entry == nullptr) continue;
        const float before = entry->trackTime;
        entry->trackTime += delta;
        if (entry->mixingFrom != nullptr) {
            // The outgoing animation keeps moving during the fade, but its events aren't
            // collected.
            entry->mixingFrom->trackTime += delta;
            entry->mixTime = std::max(0.0f, entry->mixTime + delta);
            if (entry->mixTime >= entry->mixDuration) entry->mixingFrom.reset();
        }
        const Animation* animation = entry->animation;
        if (delta <= 0 || animation == nullptr) continue;
        const float duration = animation->duration;
        fired.clear();
        // A key at time 0 fires when the pass starts there.
        if (!entry->loop || duration <= 0) {
            // Once the track has run past the end, both bounds clamp to the duration and nothing
            // more fires.
            const float a = std::clamp(before, 0.0f, std::max(duration, 0.0f));
            const float b = std::clamp(entry->trackTime, 0.0f, std::max(duration, 0.0f));
            Animation_CollectEvents(*animation, before <= 0 ? -1.0f : a, b, &fired);
        } else {
            // Counts the passes before and after the step. With a duration of 2, going from 1.5 to
            // 6.5 gives first = 0, last = 3, a = 1.5 and b = 0.5: the rest of pass 0 fires, then
            // two whole passes, then the start of pass 3.
            const double first = std::floor(double(before) / duration);
            const double last = std::floor(double(entry->trackTime) / duration);
            const float a = float(double(before) - first * duration);
            const float b = float(double(entry->trackTime) - last * duration);
            if (first == last) {
                // Only a track at exactly 0 adds the key at time 0. At a later wrap point a is 0
                // as well, but the step that arrived there has already fired that key.
                Animation_CollectEvents(*animation, before == 0 ? -1.0f : a, b, &fired);
            } else {
                Animation_CollectEvents(*animation, before == 0 ? -1.0f : a, duration, &fired);
                const double whole = std::min(last - first - 1, double(kMostWrapsPerUpdate));
                for (double k = 0; k < whole; ++k) Animation_CollectEvents(*animation, -1, duration, &fired);
                // The wrap point belongs to the new pass when a key sits at 0 and the duration.
                Animation_CollectEvents(*animation, -1, b, &fired);
            }
        }
        // Events are queued rather than sent, so no listener runs while the tracks are being
        // walked.
        for (Event& e : fired) m_queue.push_back(Queued{entry->trackIndex, std::move(e)});
    }
}

// Tracks apply in rising index, so a later one blends over what earlier ones left. In a fade the
// old animation is applied at full weight and the new one over it: 0.1 into a mix of 0.4 gives the
// new one alpha 0.25.
void AnimationState::Apply(Skeleton& skeleton) {
    for (auto& entry : m_tracks) {
        if (entry == nullptr) continue;
        float alpha = 1;
        if (entry->mixingFrom != nullptr) {
            const TrackEntry& from = *entry->mixingFrom;
            if (from.animation != nullptr) Animation_Apply(*from.animation, skeleton, from.AnimationTime(), 1);
            alpha = entry->mixDuration > 0 ? std::min(1.0f, entry->mixTime / entry->mixDuration) : 1;
        }
        if (entry->animation != nullptr) Animation_Apply(*entry->animation, skeleton, entry->AnimationTime(), alpha);
    }
}

void AnimationState::DispatchEvents() {
    std::vector<Queued> queue;
    // Swapping first lets a listener queue new events without disturbing the loop; they wait for
    // the next call. It also means that events are dropped when no listener is set.
    queue.swap(m_queue);
    if (listener == nullptr) return;
    for (const Queued& q : queue) listener(this, kEventFired, q.trackIndex, &q.event);
}

}  // namespace skel
