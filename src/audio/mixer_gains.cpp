/*
 * Computes how loud a source is on each output channel and how far its pitch shifts, without
 * touching any samples. Mixer_SetupSpeakers has to run for a device first: it fills the speaker
 * map and the panning table that MixerSource_ComputeGains then only reads. A source goes through
 * listener space, distance, cone and limits to a single volume, which is then shared out by the
 * table row its horizontal direction selects. RowAngle is the inverse of the row choice in
 * Mixer_LUTPosition, so the two must change together.
 */
#include "audio/mixer_gains.h"

#include <cmath>
#include <cstring>

#include "audio/output_devices.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

Vec3 Of(const float* v) {
    return {v[0], v[1], v[2]};
}
float Dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 Minus(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
// The squares are summed in float, so components beyond about 1.8e19 give an infinite length,
// which Normalise turns into the zero vector.
float Length(const Vec3& v) {
    return static_cast<float>(std::sqrt(static_cast<double>(Dot(v, v))));
}
// Divides by the length; a zero vector, or one whose length is not finite, gives the zero vector.
Vec3 Normalise(const Vec3& v) {
    const float length = Length(v);
    if (length == 0.0f || !std::isfinite(length)) return {};
    return {v.x / length, v.y / length, v.z / length};
}
// The vector in listener space: right, up and backwards components.
Vec3 ToListener(const Vec3& right, const Vec3& up, const Vec3& at, const Vec3& v) {
    // Forward is negative z here, which is why the gain code passes -z as the forward part when it
    // looks up a row.
    return {Dot(right, v), Dot(up, v), -Dot(at, v)};
}

// min(max(d, low), high), ignoring a NaN distance.
float ClampDistance(float d, float low, float high) {
    // fmin and fmax return the other operand when one is NaN, so a NaN distance becomes low. When
    // low exceeds high the result is high.
    return std::fmin(std::fmax(d, low), high);
}

// With r = 1 and f = 1, a distance of 4 gives 1 / 4 = 0.25. Unclamped distances below r give more
// than 1: 0.5 gives 2. The negated test also sends a NaN reference distance to 1.
float InverseDistance(float d, float r, float f) {
    if (!(r > 0.0f)) return 1.0f;
    const float e = (d - r) * f + r;
    return e > 0.0f ? r / e : 1.0f;
}
// With r = 1, m = 11 and f = 1, a distance of 6 gives 1 - 5 / 10 = 0.5. A rolloff above 1 can make
// the result negative; the minimum gain is applied later by the caller. Equal distances would
// divide by zero, hence the early return.
float LinearDistance(float d, float r, float m, float f) {
    if (m == r) return 1.0f;
    return 1.0f - f * (std::fmin(d, m) - r) / (m - r);
}
// With r = 2 and f = 1, a distance of 8 gives 4 to the power -1 = 0.25.
float ExponentDistance(float d, float r, float f) {
    if (!(d > 0.0f && r > 0.0f)) return 1.0f;
    return static_cast<float>(std::pow(static_cast<double>(d) / r, -static_cast<double>(f)));
}
// Falls from 1 at dc = r to 0 at dc = m. With r = 1 and m = 10, a distance of 5.5 gives 0.5 to the
// power 0.55, about 0.68. The distance must already be clamped to r..m, or the base of the power
// could be negative.
float Fade(float dc, float r, float m) {
    return static_cast<float>(
        std::pow((static_cast<double>(m) - dc) / (static_cast<double>(m) - r), static_cast<double>(dc) / m));
}

float Attenuation(int32_t model, float d, float r, float m, float f) {
    const float dc = ClampDistance(d, r, m);
    switch (model) {
        case AL_INVERSE_DISTANCE:
            return InverseDistance(d, r, f);
        case AL_INVERSE_DISTANCE_CLAMPED:
            return r <= m ? InverseDistance(dc, r, f) : 1.0f;
        case AL_LINEAR_DISTANCE:
            return LinearDistance(d, r, m, f);
        case AL_LINEAR_DISTANCE_CLAMPED:
            return r <= m ? LinearDistance(dc, r, m, f) : 1.0f;
        case AL_EXPONENT_DISTANCE:
            return ExponentDistance(d, r, f);
        case AL_EXPONENT_DISTANCE_CLAMPED:
            return r <= m ? ExponentDistance(dc, r, f) : 1.0f;
        case kMixerInverseDistanceFade: {
            // Fade divides by m - r and by m, so both fading models need 0 < r < m and apply no
            // attenuation otherwise.
            if (!(r < m && r > 0.0f)) return 1.0f;
            const float e = (dc - r) * f + r;
            return e > 0.0f ? Fade(dc, r, m) * (r / e) : 1.0f;
        }
        case kMixerExponentDistanceFade:
            if (!(r < m && r > 0.0f)) return 1.0f;
            return Fade(dc, r, m) *
                   static_cast<float>(std::pow(static_cast<double>(dc) / r, -static_cast<double>(f)));
        default:
            return 1.0f;
    }
}

// A Doppler velocity component kept inside the speed limit; one that is not finite counts as 0.
float LimitVelocity(float v, float limit) {
    if (!std::isfinite(v)) return 0.0f;
    // Stopping one unit short of the limit keeps the Doppler divisor off zero. At a speed of 343
    // and a factor of 1, a source moving at 400 counts as 342, which leaves a divisor of 1.
    if (v >= limit) return limit - 1.0f;
    if (v <= -limit) return 1.0f - limit;
    return v;
}

// Answers radians clockwise from straight ahead, in -pi..pi. Row 64 gives atan(64 / 64) = 45
// degrees and row 320 gives 45 - 180 = -135. The strict bounds keep each divisor at 1 or more.
double RowAngle(int p) {
    if (p < 128) return std::atan(p / static_cast<double>(128 - p));
    if (p < 256) return std::atan((p - 128) / static_cast<double>(256 - p)) + kPi / 2.0;
    if (p < 384) return std::atan((p - 256) / static_cast<double>(384 - p)) - kPi;
    return std::atan((p - 384) / static_cast<double>(512 - p)) - kPi / 2.0;
}

// The angles must ascend, because BuildRow looks for the neighbouring pair around a direction. The
// low-frequency channel appears only in the map, which is why 5.1 has 6 channels but 5 panning
// speakers.
struct SpeakerLayout {
    int32_t channels;
    int count;                        // panning speakers
    int32_t speakers[8];              // in table order
    double degrees[8];                // their angles
    int32_t map[kMixerSpeakerCount];  // output channel -> speaker
};

const SpeakerLayout kMono = {1, 1, {kSpeakerFrontCentre}, {0}, {kSpeakerFrontCentre}};
const SpeakerLayout kStereo = {2, 2, {kSpeakerFrontLeft, kSpeakerFrontRight}, {-90, 90}, {0, 1}};
const SpeakerLayout kQuad = {4,
                             4,
                             {kSpeakerBackLeft, kSpeakerFrontLeft, kSpeakerFrontRight, kSpeakerBackRight},
                             {-135, -45, 45, 135},
                             {0, 1, 6, 7}};
const SpeakerLayout k51 = {
    6,
    5,
    {kSpeakerBackLeft, kSpeakerFrontLeft, kSpeakerFrontCentre, kSpeakerFrontRight, kSpeakerBackRight},
    {-110, -30, 0, 30, 110},
    {0, 1, 2, 3, 6, 7}};
const SpeakerLayout k61 = {7,
                           6,
                           {kSpeakerSideLeft, kSpeakerFrontLeft, kSpeakerFrontCentre, kSpeakerFrontRight,
                            kSpeakerSideRight, kSpeakerBackCentre},
                           {-90, -30, 0, 30, 90, 180},
                           {0, 1, 2, 3, 4, 5, 8}};
const SpeakerLayout k71 = {8,
                           7,
                           {kSpeakerBackLeft, kSpeakerSideLeft, kSpeakerFrontLeft, kSpeakerFrontCentre,
                            kSpeakerFrontRight, kSpeakerSideRight, kSpeakerBackRight},
                           {-150, -90, -30, 0, 30, 90, 150},
                           {0, 1, 2, 3, 4, 5, 6, 7}};

const SpeakerLayout* LayoutOf(int32_t format) {
    switch (format) {
        case AL_FORMAT_MONO8:
        case AL_FORMAT_MONO16:
        case AL_FORMAT_MONO_FLOAT32:
            return &kMono;
        case AL_FORMAT_STEREO8:
        case AL_FORMAT_STEREO16:
        case AL_FORMAT_STEREO_FLOAT32:
            return &kStereo;
        case AL_FORMAT_QUAD8:
        case AL_FORMAT_QUAD16:
        case AL_FORMAT_QUAD32:
            return &kQuad;
        case AL_FORMAT_51CHN8:
        case AL_FORMAT_51CHN16:
        case AL_FORMAT_51CHN32:
            return &k51;
        case AL_FORMAT_61CHN8:
        case AL_FORMAT_61CHN16:
        case AL_FORMAT_61CHN32:
            return &k61;
        case AL_FORMAT_71CHN8:
        case AL_FORMAT_71CHN16:
        case AL_FORMAT_71CHN32:
            return &k71;
        default:
            return nullptr;
    }
}

// Pans with constant power between the two speakers around the row's direction: the cosine and
// sine gains have squares that add up to 1. Row 0 on the quad layout lies midway between -45 and
// 45, so both front speakers get 0.707.
void BuildRow(const SpeakerLayout& layout, int p, float* row) {
    for (int s = 0; s < kMixerSpeakerCount; ++s) row[s] = 0.0f;
    if (layout.count == 1) {
        row[layout.speakers[0]] = 1.0f;
        return;
    }
    double angle[8];
    for (int k = 0; k < layout.count; ++k) angle[k] = layout.degrees[k] * kPi / 180.0;
    double theta = RowAngle(p);
    for (int k = 0; k + 1 < layout.count; ++k) {
        if (angle[k] <= theta && theta < angle[k + 1]) {
            const double alpha = (kPi / 2.0) * (theta - angle[k]) / (angle[k + 1] - angle[k]);
            row[layout.speakers[k]] = static_cast<float>(std::cos(alpha));
            row[layout.speakers[k + 1]] = static_cast<float>(std::sin(alpha));
            return;
        }
    }
    // Between the last speaker and the first, passing behind the listener.
    const int last = layout.count - 1;
    // Directions left of the first speaker move up one turn so that they lie beyond the last one.
    // In 7.1, row 256 goes from -180 to 180 degrees, midway between 150 and 210, and both back
    // speakers get 0.707.
    if (theta < angle[0]) theta += 2.0 * kPi;
    const double alpha = (kPi / 2.0) * (theta - angle[last]) / (angle[0] + 2.0 * kPi - angle[last]);
    row[layout.speakers[last]] = static_cast<float>(std::cos(alpha));
    row[layout.speakers[0]] = static_cast<float>(std::sin(alpha));
}

}  // namespace

// Uses a ratio instead of an arctangent, folding the quadrants back in with the two sign tests.
// (1, 1) gives 64, (-1, 1) gives 256 - 64 = 192 and (-1, -1) gives 512 - 192 = 320.
int32_t Mixer_LUTPosition(float re, float im) {
    if (!std::isfinite(re) || !std::isfinite(im)) return 0;
    const float sum = std::fabs(re) + std::fabs(im);
    int32_t q = sum == 0.0f ? 0 : static_cast<int32_t>(128.0f * std::fabs(im) / sum + 0.5f);
    if (re < 0.0f) q = 256 - q;
    if (im < 0.0f) q = 512 - q;
    // A direction a hair to the left of straight ahead rounds to 512 and has to wrap to row 0.
    return ((q % kMixerPanningRows) + kMixerPanningRows) % kMixerPanningRows;
}

const char* Mixer_GetConfigText(const char*, const char*, const char* fallback) {
    return fallback;
}

int32_t Mixer_GetConfigInt(const char*, const char*, int32_t fallback) {
    return fallback;
}

void Mixer_SetupSpeakers(ALCdevice_struct* device) {
    // Cleared before the format is looked up, so an unknown format leaves a silent table while the
    // channel count and speaker map keep their earlier values.
    std::memset(device->panning, 0, sizeof device->panning);
    const SpeakerLayout* layout = LayoutOf(device->format);
    if (layout == nullptr) return;
    // The angles could come from the "layout" setting; it is never set, so the table's angles hold.
    if (layout->count > 1) Mixer_GetConfigText(nullptr, "layout", "");
    device->channelCount = layout->channels;
    for (int c = 0; c < kMixerSpeakerCount; ++c)
        device->speakerMap[c] = c < layout->channels ? layout->map[c] : 0;
    for (int p = 0; p < kMixerPanningRows; ++p) BuildRow(*layout, p, device->panning[p]);
}

void MixerSource_ComputeGains(const MixerSource* s, const MixerContext* c, const ALCdevice_struct* device,
                              float gain, MixerGainRecord* record) {
    Vec3 position = Of(s->position);
    Vec3 direction = Of(s->direction);
    Vec3 velocity = Of(s->velocity);
    Vec3 listenerVelocity;
    // A relative source is already in listener space, so its vectors stay as they are and the
    // listener's velocity counts as zero.
    if (s->relative == 0) {
        const Vec3 at = Normalise(Of(c->listenerAt));
        const Vec3 up = Normalise(Of(c->listenerUp));
        const Vec3 right = Normalise(Cross(at, up));
        position = ToListener(right, up, at, Minus(position, Of(c->listenerPosition)));
        direction = ToListener(right, up, at, direction);
        velocity = ToListener(right, up, at, velocity);
        listenerVelocity = ToListener(right, up, at, Of(c->listenerVelocity));
    }
    const Vec3 toListener = Normalise({-position.x, -position.y, -position.z});
    direction = Normalise(direction);
    const float distance = Length(position);

    const float r = s->referenceDistance;
    const float attenuation =
        Attenuation(s->distanceModel, distance, r, s->maxDistance, s->rolloffFactor) * gain;

    float dot = Dot(toListener, direction);
    // Rounding can push the cosine slightly past 1, where acos would return NaN.
    dot = dot > 1.0f ? 1.0f : dot < -1.0f ? -1.0f : dot;
    const float angle = std::acos(dot) * 180.0f / 3.1415927f;
    const float inner = s->coneInnerAngle;
    const float outer = s->coneOuterAngle;
    float cone = 1.0f;
    if (inner <= angle && angle <= outer) {
        // Between the cone angles the gain is interpolated: with inner 30, outer 90 and an outer
        // gain of 0.2, an angle of 60 gives 1 - 0.8 * 30 / 60 = 0.6. Equal angles skip the
        // division and keep 1.
        if (outer > inner) cone = 1.0f + (s->coneOuterGain - 1.0f) * (angle - inner) / (outer - inner);
    } else if (angle > outer) {
        cone = s->coneOuterGain;
    }
    float volume = cone * attenuation;
    if (volume > s->maxGain) volume = s->maxGain;
    // The negated comparison also turns a NaN volume into the minimum gain. Running after the
    // maximum, it wins when the limits cross. The listener gain comes later, so the limits do not
    // bound it.
    if (!(volume >= s->minGain)) volume = s->minGain;
    volume *= c->listenerGain;

    for (float& g : record->gains) g = 0.0f;
    const int channels =
        device->channelCount < kMixerSpeakerCount ? device->channelCount : kMixerSpeakerCount;
    // Panning and Doppler are skipped, but the volume still carries the distance and cone gains.
    if (s->nonPositional != 0) {
        record->pitchFactor = 1.0f;
        for (int k = 0; k < channels; ++k) record->gains[k] = volume;
        return;
    }

    const float dopplerFactor = s->dopplerScale * c->dopplerFactor;
    if (dopplerFactor == 0.0f) {
        record->pitchFactor = 1.0f;
    } else {
        // Speeds are measured along the line from source to listener, so an approaching source
        // raises the pitch: at speed 343 and factor 1, a source closing at 34.3 gives 343 / 308.7,
        // about 1.11.
        const float speed = c->speedOfSound * c->dopplerVelocity;
        const float limit = speed / dopplerFactor;
        const float sourceSpeed = LimitVelocity(Dot(toListener, velocity), limit);
        const float listenerSpeed = LimitVelocity(Dot(toListener, listenerVelocity), limit);
        record->pitchFactor = (speed - dopplerFactor * listenerSpeed) / (speed - dopplerFactor * sourceSpeed);
    }

    // Inside the reference distance the offset is divided by r, so the pan softens as the source
    // comes near. With r = 2 and a source 1 to the right, spread is 0.5; in stereo the right
    // channel gets 0.5 + 0.354 of the volume and the left 0.354. Height shrinks the spread too.
    const float reach = distance > r ? distance : r;
    float x = position.x;
    float z = position.z;
    if (reach > 0.0f) {
        x /= reach;
        z /= reach;
    }
    if (!std::isfinite(x) || !std::isfinite(z)) x = z = 0.0f;
    const int32_t row = Mixer_LUTPosition(-z, x);
    float spread = static_cast<float>(std::sqrt(static_cast<double>(x * x + z * z)));
    if (spread > 1.0f) spread = 1.0f;
    const float ambient = (1.0f - spread) / static_cast<float>(std::sqrt(static_cast<double>(channels)));
    for (int k = 0; k < channels; ++k) {
        // The table has no gain for the low-frequency speaker, so that channel takes the volume
        // unpanned.
        const int32_t speaker = device->speakerMap[k];
        record->gains[k] = speaker == kSpeakerLowFrequency
                               ? volume
                               : (spread * device->panning[row][speaker] + ambient) * volume;
    }
}
