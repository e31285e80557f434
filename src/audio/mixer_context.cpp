/*
 * Keeps the state of the mixer behind an OpenAL-style interface: one context with its sources,
 * buffers and listener, and the device that plays it. The calls on sources and buffers take the
 * context's lock, look the record up by id and change it in place; without a context they do
 * nothing. Some calls run others while holding the lock, so the lock has to be re-entrant. Deleted
 * sources wait on a free list and come back with the same id, while deleted buffers are freed.
 * Failures go to one error word that alGetError reads and clears, and the device start-up and
 * Mixer_BufferFromPCM steer by it.
 */
#include "audio/mixer_context.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include "audio/audio_system.h"
#include "audio/capture_device.h"
#include "audio/mixer_gains.h"
#include "audio/output_devices.h"
#include "audio/software_mixer.h"
#include "core/base/console.h"
#include "core/base/memory_manager.h"
#include "core/base/real_convert.h"
#include "core/runtime/script_string.h"

namespace {

// Kept outside the context because MixerDevice_Open checks it after each step, before the context
// is made.
std::atomic<int32_t> g_errorWord{0};
std::atomic<MixerContext*> g_context{nullptr};
// Set by MixerContext_Create and cleared by MixerContext_Destroy; while it is set another create
// is refused.
bool g_contextEverMade = false;
// Moves (under the context's lock) with every change of a context's busy-source bits and with every
// context made or dropped, so a count read with a copy of the bits names those bits for as long as
// it stays the same. It starts above 0, which therefore names no bits.
std::atomic<uint64_t> g_busySourceChanges{1};

// The release order pairs with the acquire in Mixer_BusySourceChanges, which reads the count
// without the lock.
void BusySourcesChanged() { g_busySourceChanges.fetch_add(1, std::memory_order_release); }

// Holds the context lock for a call; does nothing without a context.
class ContextLock {
public:
    // The pointer is read once and kept, so the destructor unlocks the same context the
    // constructor locked. Code that uses the lock must test it before going through ->, which
    // yields null without a context.
    ContextLock() : m_context(Mixer_GetContext()) {
        if (m_context != nullptr) m_context->lock.Lock();
    }
    ~ContextLock() {
        if (m_context != nullptr) m_context->lock.Unlock();
    }
    // A copy would unlock a second time for a single lock.
    ContextLock(const ContextLock&) = delete;
    ContextLock& operator=(const ContextLock&) = delete;
    MixerContext* operator->() const { return m_context; }
    explicit operator bool() const { return m_context != nullptr; }
    MixerContext* get() const { return m_context; }

private:
    MixerContext* m_context;
};

// The context's lists of sources and of buffers, both linked through next and previous.
template <typename T>
void ListUnlink(T*& head, T*& tail, T* r) {
    (r->previous != nullptr ? r->previous->next : head) = r->next;
    (r->next != nullptr ? r->next->previous : tail) = r->previous;
    // The links are cleared because the record may go on another list next: alDeleteSources reuses
    // next for the free list, which is linked one way only.
    r->next = r->previous = nullptr;
}

template <typename T>
void ListAppend(T*& head, T*& tail, T* r) {
    r->previous = tail;
    r->next = nullptr;
    (tail != nullptr ? tail->next : head) = r;
    tail = r;
}

// Enters a record in its id index (slot id - 1).
template <typename T>
void IndexRecord(std::vector<T*>& index, T* r) {
    const size_t slot = static_cast<size_t>(r->id - 1);
    // The index only grows, and gaps are filled with null, so an id in range without a record is
    // looked up as null.
    if (index.size() <= slot) index.resize(slot + 1, nullptr);
    index[slot] = r;
}

// Takes a buffer off a source's queue and, with alsoCurrent, off the source's current buffer. A
// current buffer hands over to the one queued after it (the position restarts there); a buffer
// ahead of the current one on the queue was processed, so it leaves the processed count too.
void DetachFromSource(MixerSource* s, MixerBuffer* b, bool alsoCurrent) {
    bool onQueue = false;
    bool beforeCurrent = true;
    for (MixerBuffer* q = s->queueHead; q != nullptr; q = q->queueNext) {
        // This test comes before the match, so the current buffer itself does not count as ahead.
        // With A, B, C queued, B current and one processed, taking off A leaves 2 queued and 0
        // processed; taking off B makes C current and leaves 2 queued and 1 processed.
        if (q == s->current) beforeCurrent = false;
        if (q == b) {
            onQueue = true;
            break;
        }
    }
    // A current buffer that is not on this queue was set through AL_BUFFER. It stays in place when
    // the buffer is merely being queued somewhere (alsoCurrent false) and goes when the buffer is
    // deleted.
    if (s->current == b && (onQueue || alsoCurrent)) {
        s->current = onQueue ? b->queueNext : nullptr;
        s->offset = 0;
        s->fraction = 0;
    }
    if (!onQueue) return;
    (b->queuePrevious != nullptr ? b->queuePrevious->queueNext : s->queueHead) = b->queueNext;
    (b->queueNext != nullptr ? b->queueNext->queuePrevious : s->queueTail) = b->queuePrevious;
    b->queueNext = b->queuePrevious = nullptr;
    --s->queuedCount;
    if (beforeCurrent && s->processedCount > 0) --s->processedCount;
    // alSourceStop counts the whole queue as processed, the current buffer and those after it
    // included. With A and B queued, A current and both processed, taking off B would otherwise
    // leave 2 processed of 1 queued.
    if (s->processedCount > s->queuedCount) s->processedCount = s->queuedCount;
}

// Deleted sources keep their buffers too, so both lists are walked.
void DetachBuffer(MixerContext* c, MixerBuffer* b, bool alsoCurrent) {
    for (MixerSource* s = c->sourceHead; s != nullptr; s = s->next) DetachFromSource(s, b, alsoCurrent);
    for (MixerSource* s = c->freeSources; s != nullptr; s = s->next) DetachFromSource(s, b, alsoCurrent);
}

void FreeBufferData(MixerBuffer* b) {
    // Data without the flag belongs to the caller and is just forgotten. The flag is cleared with
    // it, so data set later is not freed unless ownership is handed over again.
    if ((b->flags & kMixerBufferOwnsData) != 0) QP_FREE(const_cast<uint8_t*>(b->data));
    b->data = nullptr;
    b->flags &= ~kMixerBufferOwnsData;
}

// Frees the record but not the pointers to it: the caller must first have taken it off the
// sources, the list and the index, or be dropping them all, as the context's destructor does.
void DeleteBufferRecord(MixerBuffer* b) {
    FreeBufferData(b);
    QP_FREE(b->name);
    delete b;
}

// The float properties that store one field within a range, checked by their setters alike.
struct RangedProperty {
    // Pairs a property with the field it sets, so that the setter and the getter share one table
    // and a plain ranged property needs only a new row. Both limits are allowed values.
    int32_t property;
    float MixerSource::*field;
    float minimum;
    float maximum;
};
constexpr float kNoLimit = std::numeric_limits<float>::infinity();
constexpr RangedProperty kRangedProperties[] = {
    {AL_CONE_INNER_ANGLE, &MixerSource::coneInnerAngle, 0.0f, 360.0f},
    {AL_CONE_OUTER_ANGLE, &MixerSource::coneOuterAngle, 0.0f, 360.0f},
    {AL_GAIN, &MixerSource::gain, 0.0f, kNoLimit},
    {AL_MIN_GAIN, &MixerSource::minGain, 0.0f, 1.0f},
    {AL_MAX_GAIN, &MixerSource::maxGain, 0.0f, 1.0f},
    {AL_REFERENCE_DISTANCE, &MixerSource::referenceDistance, 0.0f, kNoLimit},
    {AL_ROLLOFF_FACTOR, &MixerSource::rolloffFactor, 0.0f, kNoLimit},
    {AL_CONE_OUTER_GAIN, &MixerSource::coneOuterGain, 0.0f, 1.0f},
    {AL_MAX_DISTANCE, &MixerSource::maxDistance, 0.0f, kNoLimit},
    {kMixerDopplerScale, &MixerSource::dopplerScale, 0.0f, 1.0f},
};

const RangedProperty* FindRanged(int32_t property) {
    for (const RangedProperty& p : kRangedProperties)
        if (p.property == property) return &p;
    return nullptr;
}

// Applies a float property; false for a value out of its range (NaN included), which changes
// nothing. A property with no float setter raises AL_INVALID_ENUM itself.
bool SourceSetterFloat(MixerSource* s, int32_t property, float v) {
    if (const RangedProperty* p = FindRanged(property)) {
        if (!(v >= p->minimum && v <= p->maximum)) return false;
        s->*(p->field) = v;
        return true;
    }
    switch (property) {
        case AL_PITCH:
            if (!(v >= 0.0f)) return false;
            // Zero is accepted without an error but stored as 0.001, so the pitch never becomes 0
            // through this setter.
            s->pitch = v < 0.001f ? 0.001f : v;
            return true;
        case AL_SEC_OFFSET:
        case AL_SAMPLE_OFFSET:
            if (!(v >= 0.0f)) return false;
            // Without a current buffer a valid offset is accepted and dropped. Otherwise 1.5
            // seconds at 44100 Hz become frame 66150, held to the buffer's frame count; the
            // saturating conversion keeps a huge value from overflowing before that limit is
            // applied.
            if (s->current != nullptr) {
                const double frames = property == AL_SEC_OFFSET
                                          ? static_cast<double>(v) * s->current->frequency
                                          : static_cast<double>(v);
                const int64_t offset = Real_ToInt64Saturate(frames);
                s->offset =
                    static_cast<uint32_t>(offset < s->current->frameCount ? offset : s->current->frameCount);
            }
            return true;
        case AL_BYTE_OFFSET:
            // A byte offset is checked for range but moves nothing, and it reads back as 0.
            return v >= 0.0f;
        default:
            Mixer_SetError(AL_INVALID_ENUM);
            // True although nothing was set: on false alSourcef would replace the error just
            // recorded with AL_INVALID_VALUE.
            return true;
    }
}

// Reads a float property; false for a property that has no float form. The gain reads back what
// the last pass applied.
bool SourceGetterFloat(const MixerSource* s, int32_t property, float* out) {
    // Must come before the table lookup, since the table has a row for AL_GAIN that would give the
    // gain last set instead.
    if (property == AL_GAIN) {
        *out = s->appliedGain;
        return true;
    }
    if (const RangedProperty* p = FindRanged(property)) {
        *out = s->*(p->field);
        return true;
    }
    // A position is reported for a playing or paused source only; a stopped one reads 0 even
    // though its stored offset remains.
    const bool positioned = (s->state == AL_PLAYING || s->state == AL_PAUSED) && s->current != nullptr;
    switch (property) {
        case AL_PITCH:
            *out = s->pitch;
            return true;
        case AL_SEC_OFFSET:
            *out = positioned && s->current->frequency > 0
                       ? static_cast<float>(s->offset) / static_cast<float>(s->current->frequency)
                       : 0.0f;
            return true;
        case AL_SAMPLE_OFFSET:
            *out = positioned ? static_cast<float>(s->offset) : 0.0f;
            return true;
        case AL_BYTE_OFFSET:
            *out = 0.0f;
            return true;
        default:
            return false;
    }
}

}  // namespace

// ---------------------------------------------------------------- formats

int32_t Mixer_BytesPerSample(int32_t format) {
    switch (format) {
        case AL_FORMAT_MONO8:
        case AL_FORMAT_STEREO8:
        case AL_FORMAT_QUAD8:
        case AL_FORMAT_51CHN8:
        case AL_FORMAT_61CHN8:
        case AL_FORMAT_71CHN8:
        case AL_FORMAT_QUAD8_LOKI:
            return 1;
        case AL_FORMAT_MONO16:
        case AL_FORMAT_STEREO16:
        case AL_FORMAT_QUAD16:
        case AL_FORMAT_51CHN16:
        case AL_FORMAT_61CHN16:
        case AL_FORMAT_71CHN16:
        case AL_FORMAT_QUAD16_LOKI:
            return 2;
        case AL_FORMAT_QUAD32:
        case AL_FORMAT_51CHN32:
        case AL_FORMAT_61CHN32:
        case AL_FORMAT_71CHN32:
        case AL_FORMAT_MONO_FLOAT32:
        case AL_FORMAT_STEREO_FLOAT32:
            return 4;
        case AL_FORMAT_MONO_DOUBLE_EXT:
        case AL_FORMAT_STEREO_DOUBLE_EXT:
            return 8;
        default:
            return 0;
    }
}

// Knows the same formats as Mixer_BytesPerSample, so both answers are 0 or neither is. Their
// product is the size of a frame: 2 x 2 = 4 bytes for AL_FORMAT_STEREO16. A format added to one
// has to be added to the other.
int32_t Mixer_ChannelsOfFormat(int32_t format) {
    switch (format) {
        case AL_FORMAT_MONO8:
        case AL_FORMAT_MONO16:
        case AL_FORMAT_MONO_FLOAT32:
        case AL_FORMAT_MONO_DOUBLE_EXT:
            return 1;
        case AL_FORMAT_STEREO8:
        case AL_FORMAT_STEREO16:
        case AL_FORMAT_STEREO_FLOAT32:
        case AL_FORMAT_STEREO_DOUBLE_EXT:
            return 2;
        case AL_FORMAT_QUAD8:
        case AL_FORMAT_QUAD16:
        case AL_FORMAT_QUAD32:
        case AL_FORMAT_QUAD8_LOKI:
        case AL_FORMAT_QUAD16_LOKI:
            return 4;
        case AL_FORMAT_51CHN8:
        case AL_FORMAT_51CHN16:
        case AL_FORMAT_51CHN32:
            return 6;
        case AL_FORMAT_61CHN8:
        case AL_FORMAT_61CHN16:
        case AL_FORMAT_61CHN32:
            return 7;
        case AL_FORMAT_71CHN8:
        case AL_FORMAT_71CHN16:
        case AL_FORMAT_71CHN32:
            return 8;
        default:
            return 0;
    }
}

// Narrower than the two size functions: formats of four and more channels have sizes but are
// refused as buffer data. Each format accepted here must have a size above 0, because alBufferData
// divides by it.
bool Mixer_IsBufferFormat(int32_t format) {
    switch (format) {
        case AL_FORMAT_MONO8:
        case AL_FORMAT_MONO16:
        case AL_FORMAT_STEREO8:
        case AL_FORMAT_STEREO16:
        case AL_FORMAT_MONO_FLOAT32:
        case AL_FORMAT_STEREO_FLOAT32:
        case AL_FORMAT_MONO_DOUBLE_EXT:
        case AL_FORMAT_STEREO_DOUBLE_EXT:
            return true;
        default:
            return false;
    }
}

// ---------------------------------------------------------------- context

MixerContext::~MixerContext() {
    // The next pointer is read before each delete. Sources and buffers still point at one another
    // here, which is fine only because both go together.
    for (MixerSource* s = sourceHead; s != nullptr;) {
        MixerSource* next = s->next;
        delete s;
        s = next;
    }
    for (MixerSource* s = freeSources; s != nullptr;) {
        MixerSource* next = s->next;
        delete s;
        s = next;
    }
    for (MixerBuffer* b = bufferHead; b != nullptr;) {
        MixerBuffer* next = b->next;
        DeleteBufferRecord(b);
        b = next;
    }
}

// Null for an id outside the index and for a deleted source. The caller holds the lock for as long
// as it uses the record.
MixerSource* MixerContext::FindSource(int32_t id) const {
    if (id <= 0 || static_cast<size_t>(id) > sourcesById.size()) return nullptr;
    return sourcesById[static_cast<size_t>(id - 1)];
}

void MixerContext::MarkSourceBusy(const MixerSource* s, bool busy) {
    // One bit per source, 64 to a word: id 70 is bit 69, so bit 5 of word 1.
    const size_t bit = static_cast<size_t>(s->id - 1);
    if (busySources.size() <= bit / 64) {
        busySources.resize(bit / 64 + 1, 0);
        // Growing counts as a change as well, because a copy taken earlier is now too short.
        BusySourcesChanged();
    }
    const uint64_t mask = uint64_t(1) << (bit % 64);
    const uint64_t word = busy ? busySources[bit / 64] | mask : busySources[bit / 64] & ~mask;
    // Marking a source with what it already is leaves the count alone, so holders of a copy need
    // not take a new one.
    if (word == busySources[bit / 64]) return;
    busySources[bit / 64] = word;
    BusySourcesChanged();
}

// Changes state and busy bit together. Writing the state field directly would leave the bit stale,
// and readers of the copied bits would miss the source or keep visiting it.
void MixerContext::SetSourceState(MixerSource* s, int32_t state) {
    s->state = state;
    MarkSourceBusy(s, state == AL_PLAYING || state == AL_PAUSED);
}

MixerBuffer* MixerContext::FindBuffer(int32_t id) const {
    if (id <= 0 || static_cast<size_t>(id) > buffersById.size()) return nullptr;
    return buffersById[static_cast<size_t>(id - 1)];
}

ALCdevice_struct* MixerDevice_Open() {
    ALCdevice_struct* device = MixerDevice_MakeFirst();
    bool failed = device == nullptr;
    // Each step must leave the error word clear; the first that does not hands over to the null device.
    if (!failed) {
        // Clears an error left by earlier calls, which would otherwise be taken for a failure of
        // Open.
        alGetError();
        device->Open("null");
        failed = alGetError() != AL_NO_ERROR;
    }
    if (!failed) {
        Mixer_SetupSpeakers(device);
        failed = alGetError() != AL_NO_ERROR;
    }
    if (!failed) {
        device->Resume();
        failed = alGetError() != AL_NO_ERROR;
    }
    if (!failed) {
        device->StartMixing();
        failed = alGetError() != AL_NO_ERROR;
    }
    if (!failed) return device;

    // The failed device may already have been told to mix, so it is stopped before it is deleted.
    if (device != nullptr) {
        device->StopMixing();
        delete device;
    }
    OutputConsole().Output("Could not initialize audio output device.  Falling back to use dummy output.\n");
    // The steps on the fallback device are not checked, so the function always returns a device
    // and its callers need no null test.
    device = new ALCdevice_null(false);
    device->Open("null");
    Mixer_SetupSpeakers(device);
    device->Resume();
    device->StartMixing();
    return device;
}

bool MixerContext_Create(void* first, void* second) {
    if (g_contextEverMade) return false;
    // The two pointers must be both null or both set; nothing else is read from them. The refusal
    // comes before the flag is set, so a correct call can still follow.
    if ((first == nullptr) != (second == nullptr)) return false;
    g_contextEverMade = true;
    ALCdevice_struct* device = MixerDevice_Open();
    auto* context = new MixerContext();
    // The device is filled in before the context is published, so whoever gets the context from
    // Mixer_GetContext finds the device there. While the device opens, Mixer_GetContext still
    // answers null.
    context->device = device;
    Mixer_SetContext(context);
    return true;
}

bool MixerDevice_Close(ALCdevice_struct* device) {
    if (device == nullptr) return true;
    // Mixing ends before the device is paused and deleted. Closing null counts as success.
    device->StopMixing();
    device->Pause();
    delete device;
    return true;
}

MixerContext* Mixer_GetContext() {
    return g_context.load(std::memory_order_acquire);
}

void Mixer_SetContext(MixerContext* context) {
    // The release store pairs with the acquire load in Mixer_GetContext, so another thread that
    // sees the pointer also sees the finished context. The old context is not freed here; that is
    // left to the caller.
    g_context.store(context, std::memory_order_release);
    BusySourcesChanged();
}

void MixerContext_Destroy() {
    MixerContext* context = Mixer_GetContext();
    if (context != nullptr) {
        // The order matters: the device stops mixing while the context still exists, then the
        // global pointer is cleared so that new calls find nothing, and only then are the records
        // freed.
        MixerDevice_Close(context->device);
        context->device = nullptr;
        Mixer_SetContext(nullptr);
        delete context;
    }
    g_contextEverMade = false;
}

void Mixer_ResetForTest() {
    MixerContext_Destroy();
    // The error word and the last mix time live outside the context, so destroying it does not
    // reset them.
    g_errorWord.store(0);
    Mixer_SetLastMixTime(0);
}

void Mixer_SetError(int32_t error) {
    // Records the error twice: alGetError clears the word, while the context's copy stays until
    // the next error. A newer error replaces one not yet read, where OpenAL would keep the first.
    if (MixerContext* context = Mixer_GetContext()) context->lastError = error;
    g_errorWord.store(error, std::memory_order_relaxed);
}

int32_t alGetError() {
    // Reading and clearing are a single atomic step, so an error recorded by another thread in
    // between is not lost. Works without a context.
    return g_errorWord.exchange(AL_NO_ERROR, std::memory_order_relaxed);
}

void alDistanceModel(int32_t model) {
    ContextLock c;
    if (!c) return;
    // The models run without a gap from AL_INVERSE_DISTANCE (0xD001) to kMixerExponentDistanceFade
    // (0xD008), so two comparisons cover them; AL_NONE lies apart and is tested by itself.
    if (model != AL_NONE && (model < AL_INVERSE_DISTANCE || model > kMixerExponentDistanceFade)) {
        Mixer_SetError(AL_INVALID_VALUE);
        return;
    }
    c->distanceModel = model;
}

void Mixer_SetPlayMask(int32_t mask) {
    // The mask is copied to a source when it starts, so a change here leaves sources already
    // playing as they are.
    if (MixerContext* context = Mixer_GetContext()) context->playMask = mask;
}

const char* alcGetString(ALCdevice_struct* device, int32_t parameter) {
    if (parameter == ALC_CAPTURE_DEVICE_SPECIFIER) {
        // With no device named, the device names are gathered afresh, which also replaces the list
        // alcCaptureOpenDevice searches. The result is a run of zero-terminated names, not one
        // string.
        if (device == nullptr) return Mixer_CaptureDeviceList();
        DebugConsole().Output(
            "QPOpenAl alcGetString currently does not support getting the name of a device\n");
        return nullptr;
    }
    if (parameter == ALC_DEVICE_SPECIFIER) return device != nullptr ? "QPOpenAL Device" : nullptr;
    DebugConsole().Output("QPOpenAl alcGetIntegerv currently does not support parameter %d\n", parameter);
    return nullptr;
}

void alcGetIntegerv(ALCdevice_struct* device, int32_t parameter, int32_t size, int32_t* out) {
    if (parameter != ALC_CAPTURE_SAMPLES) {
        DebugConsole().Output("QPOpenAl alcGetIntegerv currently does not support parameter %d\n", parameter);
        return;
    }
    // In the other cases out is left untouched, so the caller should set it beforehand.
    if (out != nullptr && size > 0 && device != nullptr) *out = device->AvailableSamples();
}

// ---------------------------------------------------------------- sources

void alGenSources(int32_t n, int32_t* ids) {
    ContextLock c;
    if (!c || ids == nullptr) return;
    for (int32_t i = 0; i < n; ++i) {
        // The free list is used last in, first out: the source deleted most recently is handed out
        // first, under its old id. An id kept after deletion can therefore come to name a new
        // user's source.
        MixerSource* s = c->freeSources;
        if (s != nullptr) {
            // A deleted record comes back unchanged, state and settings included.
            c->freeSources = s->next;
        } else {
            s = new MixerSource();
            s->id = c->nextSourceId++;
        }
        ListAppend(c->sourceHead, c->sourceTail, s);
        IndexRecord(c->sourcesById, s);
        // A reused record may still be in the playing state it was deleted in, and its bit was
        // cleared at deletion, so the bit is rebuilt from the state.
        c->MarkSourceBusy(s, s->state == AL_PLAYING || s->state == AL_PAUSED);
        ids[i] = s->id;
    }
}

void alDeleteSources(int32_t n, const int32_t* ids) {
    ContextLock c;
    if (!c || ids == nullptr) return;
    for (int32_t i = 0; i < n; ++i) {
        MixerSource* s = c->FindSource(ids[i]);
        // An id given twice is skipped the second time, since the first pass has emptied its index
        // slot.
        if (s == nullptr) continue;
        ListUnlink(c->sourceHead, c->sourceTail, s);
        c->sourcesById[static_cast<size_t>(s->id - 1)] = nullptr;
        c->MarkSourceBusy(s, false);
        s->next = c->freeSources;
        c->freeSources = s;
    }
}

void alSourcePlay(int32_t id) {
    ContextLock c;
    if (!c) return;
    MixerSource* s = c->FindSource(id);
    if (s == nullptr) return;
    c->SetSourceState(s, AL_PLAYING);
    // Overwrites the source's own mask at every start, so a mask given through Mixer_SetSourceMask
    // has to be set after the play call to hold.
    s->listenerMask = c->playMask;
    s->playTime = Audio_TickTime();
    s->restart = 1;
    s->framesThisPass = 0;
}

void Mixer_SourcePlayWithMask(int32_t id, int32_t mask) {
    ContextLock c;
    if (!c) return;
    // The mask stays in the context after the call, so later plain alSourcePlay calls use it too.
    // Holding the lock over both steps keeps another locked call from starting a source in
    // between.
    c->playMask = mask;
    alSourcePlay(id);
}

void alSourcePause(int32_t id) {
    ContextLock c;
    if (!c) return;
    // Acts whatever the state was: even a stopped source becomes paused and then counts as busy.
    if (MixerSource* s = c->FindSource(id)) c->SetSourceState(s, AL_PAUSED);
}

void alSourceStop(int32_t id) {
    ContextLock c;
    if (!c) return;
    if (MixerSource* s = c->FindSource(id)) {
        // The whole queue counts as processed, so that alSourceUnqueueBuffers can then take every
        // buffer back.
        s->processedCount = s->queuedCount;
        c->SetSourceState(s, AL_STOPPED);
    }
}

void alSourceQueueBuffers(int32_t id, int32_t n, const int32_t* bufferIds) {
    ContextLock c;
    if (!c || bufferIds == nullptr) return;
    MixerSource* s = c->FindSource(id);
    if (s == nullptr) return;
    for (int32_t i = 0; i < n; ++i) {
        MixerBuffer* b = c->FindBuffer(bufferIds[i]);
        if (b == nullptr) continue;
        // A buffer sits on one queue at a time: queueing it again moves it.
        DetachBuffer(c.get(), b, false);
        b->queuePrevious = s->queueTail;
        b->queueNext = nullptr;
        (s->queueTail != nullptr ? s->queueTail->queueNext : s->queueHead) = b;
        s->queueTail = b;
        ++s->queuedCount;
    }
    // A source that already has a current buffer keeps it and its position; one without starts at
    // the head of the queue.
    if (s->current == nullptr) s->current = s->queueHead;
}

void alSourceUnqueueBuffers(int32_t id, int32_t n, int32_t* bufferIds) {
    ContextLock c;
    if (!c) return;
    MixerSource* s = c->FindSource(id);
    if (s == nullptr) return;
    // All or nothing: asking for more than were processed removes none.
    if (n > s->processedCount) {
        Mixer_SetError(AL_INVALID_VALUE);
        return;
    }
    for (int32_t i = 0; i < n && s->queueHead != nullptr; ++i) {
        MixerBuffer* b = s->queueHead;
        s->queueHead = b->queueNext;
        (s->queueHead != nullptr ? s->queueHead->queuePrevious : s->queueTail) = nullptr;
        if (bufferIds != nullptr) bufferIds[i] = b->id;
        b->queueNext = b->queuePrevious = nullptr;
        // The current buffer can be among the processed ones after a stop. Unlike DetachFromSource
        // this does not hand over to the next buffer; a later alSourceQueueBuffers call picks the
        // head of the queue instead.
        if (s->current == b) s->current = nullptr;
        --s->queuedCount;
        --s->processedCount;
    }
}

void alSourcef(int32_t id, int32_t property, float value) {
    ContextLock c;
    if (!c) return;
    MixerSource* s = c->FindSource(id);
    if (s == nullptr) return;
    // An unknown source id is ignored without an error, unlike in the getters, which record
    // AL_INVALID_NAME.
    if (!SourceSetterFloat(s, property, value)) Mixer_SetError(AL_INVALID_VALUE);
}

void alSourcei(int32_t id, int32_t property, int32_t value) {
    ContextLock c;
    if (!c) return;
    MixerSource* s = c->FindSource(id);
    if (s == nullptr) return;
    switch (property) {
        case AL_SOURCE_RELATIVE:
        case AL_LOOPING:
            if (value != 0 && value != 1) {
                Mixer_SetError(AL_INVALID_VALUE);
                return;
            }
            (property == AL_LOOPING ? s->looping : s->relative) = static_cast<uint8_t>(value);
            return;
        case AL_BUFFER: {
            // The buffer can be swapped only while the source is initial or stopped; a playing or
            // paused one must be stopped first.
            if (s->state != AL_INITIAL && s->state != AL_STOPPED) {
                Mixer_SetError(AL_INVALID_VALUE);
                return;
            }
            // An id that names no buffer detaches the current one just as 0 does. The queue itself
            // is not touched.
            MixerBuffer* b = value != 0 ? c->FindBuffer(value) : nullptr;
            s->current = b;
            s->offset = 0;
            if (b == nullptr) s->processedCount = 0;
            return;
        }
        case kMixerDistanceModel:
            s->distanceModel = value;
            return;
        case kMixerNonPositional:
            s->nonPositional = value != 0 ? 1 : 0;
            return;
        default:
            Mixer_SetError(AL_INVALID_ENUM);
            return;
    }
}

void alSource3f(int32_t id, int32_t property, float x, float y, float z) {
    ContextLock c;
    if (!c) return;
    MixerSource* s = c->FindSource(id);
    if (s == nullptr) return;
    float* target = property == AL_POSITION    ? s->position
                    : property == AL_DIRECTION ? s->direction
                    : property == AL_VELOCITY  ? s->velocity
                                               : nullptr;
    if (target == nullptr) {
        Mixer_SetError(AL_INVALID_ENUM);
        return;
    }
    target[0] = x;
    target[1] = y;
    target[2] = z;
}

namespace {

// The source a getter reads, or null with the getter's error recorded.
MixerSource* SourceToRead(const ContextLock& c, int32_t id, const void* out) {
    // The record is protected by the caller's lock, which is why the lock is passed in: the result
    // may be used only while that lock lives. Without a context the answer is null and no error is
    // recorded.
    if (!c) return nullptr;
    MixerSource* s = c->FindSource(id);
    if (s == nullptr) {
        Mixer_SetError(AL_INVALID_NAME);
        return nullptr;
    }
    if (out == nullptr) {
        Mixer_SetError(AL_INVALID_VALUE);
        return nullptr;
    }
    return s;
}

}  // namespace

void alGetSourcef(int32_t id, int32_t property, float* out) {
    ContextLock c;
    MixerSource* s = SourceToRead(c, id, out);
    if (s != nullptr && !SourceGetterFloat(s, property, out)) Mixer_SetError(AL_INVALID_ENUM);
}

void alGetSourcei(int32_t id, int32_t property, int32_t* out) {
    ContextLock c;
    MixerSource* s = SourceToRead(c, id, out);
    if (s == nullptr) return;
    switch (property) {
        case AL_SOURCE_RELATIVE:
            *out = s->relative;
            return;
        case AL_LOOPING:
            *out = s->looping;
            return;
        // Answers whether there is a current buffer, 1 or 0, not the buffer's id.
        case AL_BUFFER:
            *out = s->current != nullptr ? 1 : 0;
            return;
        case AL_SOURCE_STATE:
            *out = s->state;
            return;
        case AL_BUFFERS_QUEUED:
            *out = s->queuedCount;
            return;
        case AL_BUFFERS_PROCESSED:
            *out = s->processedCount;
            return;
        case AL_SOURCE_TYPE:
            *out = s->sourceType;
            return;
        case kMixerDistanceModel:
            *out = s->distanceModel;
            return;
        case AL_CONE_INNER_ANGLE:
        case AL_CONE_OUTER_ANGLE:
        case AL_REFERENCE_DISTANCE:
        case AL_ROLLOFF_FACTOR:
        case AL_MAX_DISTANCE:
        case AL_SEC_OFFSET:
        case AL_SAMPLE_OFFSET:
        case AL_BYTE_OFFSET:
        // These go through the float getter and are then made whole numbers, so AL_SEC_OFFSET
        // loses its fraction. Pitch and the gains have no integer form and end in AL_INVALID_ENUM.
        case kMixerDopplerScale: {
            float value = 0.0f;
            SourceGetterFloat(s, property, &value);
            *out = Real_ToInt32Saturate(value);
            return;
        }
        default:
            Mixer_SetError(AL_INVALID_ENUM);
            return;
    }
}

uint64_t Mixer_CopyBusySources(std::vector<uint64_t>& words) {
    ContextLock c;
    if (!c) {
        words.clear();
        return 0;
    }
    words.assign(c->busySources.begin(), c->busySources.end());
    // Read while the lock is still held, so the count belongs to exactly the bits copied. A caller
    // keeps both and copies again once Mixer_BusySourceChanges differs; the 0 given without a
    // context never matches.
    return g_busySourceChanges.load(std::memory_order_relaxed);
}

uint64_t Mixer_BusySourceChanges() { return g_busySourceChanges.load(std::memory_order_acquire); }

void Mixer_SetSourceBus(int32_t id, AudioBus* bus) {
    ContextLock c;
    if (!c) return;
    // The source only borrows the bus, so Mixer_ForgetBus has to run before a bus is destroyed.
    if (MixerSource* s = c->FindSource(id)) s->bus = bus;
}

void Mixer_ForgetBus(AudioBus* bus) {
    ContextLock c;
    if (!c) return;
    for (MixerSource* s = c->sourceHead; s != nullptr; s = s->next)
        if (s->bus == bus) s->bus = nullptr;
    // Deleted sources are cleared too, since they come back with their settings and would bring
    // the old pointer along.
    for (MixerSource* s = c->freeSources; s != nullptr; s = s->next)
        if (s->bus == bus) s->bus = nullptr;
}

void Mixer_SetSourceMask(int32_t id, int32_t mask) {
    ContextLock c;
    if (!c) return;
    if (MixerSource* s = c->FindSource(id)) s->listenerMask = mask;
}

void Mixer_SetSourceLoopPoint(int32_t id, int32_t property, double seconds) {
    ContextLock c;
    if (!c) return;
    MixerSource* s = c->FindSource(id);
    if (s == nullptr) return;
    if (property != kMixerLoopStart && property != kMixerLoopEnd) {
        Mixer_SetError(AL_INVALID_ENUM);
        return;
    }
    // The loop points belong to the buffer, not to the source, so they hold for every source that
    // plays it, until alBufferData resets them. Without a current buffer the call has no effect.
    MixerBuffer* b = s->current;
    if (b == nullptr) return;
    const uint32_t n = b->frameCount;
    const int64_t product = Real_ToInt64Saturate(static_cast<double>(b->frequency) * seconds);
    const uint32_t frames = static_cast<uint32_t>(product < 0            ? 0
                                                  : product > UINT32_MAX ? UINT32_MAX
                                                                         : product);
    if (property == kMixerLoopStart) {
        // The start is held below the present end. At 44100 Hz with the end at frame 66150, a
        // start of 3 seconds becomes 66149. To move both points later, set the end first.
        const uint32_t limit = b->loopEnd != 0 ? b->loopEnd : n;
        const uint32_t highest = limit > 0 ? limit - 1 : 0;
        b->loopStart = frames < highest ? frames : highest;
    } else {
        // An end of 0 means the end of the buffer. Otherwise it is kept at least one frame after
        // the start: with the start at 22050, an end of 0.25 seconds (11025) becomes 22051.
        const uint32_t e = frames != 0 ? frames : n;
        const uint32_t above = b->loopStart + 1 < n ? b->loopStart + 1 : n;
        const uint32_t end = above > e ? above : e;
        b->loopEnd = end < n ? end : n;
    }
}

// ---------------------------------------------------------------- buffers

void alGenBuffers(int32_t n, int32_t* ids) {
    ContextLock c;
    if (!c || ids == nullptr) return;
    for (int32_t i = 0; i < n; ++i) {
        auto* b = new MixerBuffer();
        // Unlike source ids, buffer ids are not handed out again after a deletion, so an old id
        // finds an empty slot instead of another buffer.
        b->id = c->nextBufferId++;
        ListAppend(c->bufferHead, c->bufferTail, b);
        IndexRecord(c->buffersById, b);
        ids[i] = b->id;
    }
}

void alDeleteBuffers(int32_t n, const int32_t* ids) {
    ContextLock c;
    if (!c || ids == nullptr) return;
    for (int32_t i = 0; i < n; ++i) {
        MixerBuffer* b = c->FindBuffer(ids[i]);
        if (b == nullptr) continue;
        // Detaching comes first, so that no source, deleted ones included, keeps a pointer to the
        // freed record. A source playing the buffer moves on to the one queued after it.
        DetachBuffer(c.get(), b, true);
        ListUnlink(c->bufferHead, c->bufferTail, b);
        c->buffersById[static_cast<size_t>(b->id - 1)] = nullptr;
        DeleteBufferRecord(b);
    }
}

void alBufferData(int32_t id, int32_t format, const void* data, int32_t size, int32_t frequency) {
    ContextLock c;
    if (!c) return;
    MixerBuffer* b = c->FindBuffer(id);
    if (b == nullptr || size <= 0) {
        Mixer_SetError(AL_INVALID_VALUE);
        return;
    }
    if (!Mixer_IsBufferFormat(format)) {
        Mixer_SetError(AL_INVALID_ENUM);
        return;
    }
    const int32_t frameSize = Mixer_BytesPerSample(format) * Mixer_ChannelsOfFormat(format);
    // Only whole frames are taken: 6 bytes of 16-bit stereo, at 4 bytes a frame, are refused. All
    // checks come before the old data is let go, so a refused call leaves the buffer as it was.
    if (size % frameSize != 0) {
        Mixer_SetError(AL_INVALID_VALUE);
        return;
    }
    // Data the buffer owned goes with the data it is replaced by, which the caller keeps.
    FreeBufferData(b);
    // The samples are not copied: the block must stay valid while the buffer uses it. It must not
    // be a block this buffer already owned, which has just been freed.
    b->data = static_cast<const uint8_t*>(data);
    b->size = size;
    b->format = format;
    b->frequency = frequency;
    b->frameCount = static_cast<uint32_t>(size / frameSize);
    b->loopStart = 0;
    b->loopEnd = b->frameCount;
}

void alGetBufferi(int32_t id, int32_t property, int32_t* out) {
    ContextLock c;
    if (!c) return;
    if (out == nullptr) {
        Mixer_SetError(AL_INVALID_VALUE);
        return;
    }
    MixerBuffer* b = c->FindBuffer(id);
    if (b == nullptr) {
        Mixer_SetError(AL_INVALID_NAME);
        return;
    }
    switch (property) {
        case AL_FREQUENCY:
            *out = b->frequency;
            return;
        case AL_BITS:
            *out = Mixer_BytesPerSample(b->format) * 8;
            return;
        case AL_CHANNELS:
            *out = Mixer_ChannelsOfFormat(b->format);
            return;
        case AL_SIZE:
            *out = b->size;
            return;
        default:
            Mixer_SetError(AL_INVALID_ENUM);
            return;
    }
}

bool alIsBuffer(int32_t id) {
    ContextLock c;
    return c && c->FindBuffer(id) != nullptr;
}

void Mixer_SetBufferName(int32_t id, const char* name) {
    ContextLock c;
    if (!c) return;
    if (MixerBuffer* b = c->FindBuffer(id)) {
        // The buffer owns its name, which is freed here and in DeleteBufferRecord.
        QP_FREE(b->name);
        b->name = String_Duplicate(name);
    }
}

void Mixer_SetBufferOwnsData(int32_t id) {
    ContextLock c;
    if (!c) return;
    // Call this after alBufferData, which clears the flag. The data is later released with
    // QP_FREE, so it has to come from the matching allocator.
    if (MixerBuffer* b = c->FindBuffer(id)) b->flags |= kMixerBufferOwnsData;
}

int32_t Mixer_BufferFromPCM(const void* data, int32_t size, int32_t channels, int32_t bits, float frequency) {
    int32_t id = 0;
    alGenBuffers(1, &id);
    // Stays 0 for other channel and bit counts, which are then refused. Without a context the id
    // stays 0 as well, and that 0 is what the caller gets.
    int32_t format = 0;
    if (channels == 1 && bits == 8) format = AL_FORMAT_MONO8;
    if (channels == 1 && bits == 16) format = AL_FORMAT_MONO16;
    if (channels == 2 && bits == 8) format = AL_FORMAT_STEREO8;
    if (channels == 2 && bits == 16) format = AL_FORMAT_STEREO16;
    // An error left by an earlier call refuses the data too.
    if (alGetError() == AL_NO_ERROR && format != 0) {
        alBufferData(id, format, data, size, Real_ToInt32Saturate(frequency));
        if (alGetError() == AL_NO_ERROR) return id;
    }
    // The refused buffer goes rather than staying behind, empty, until shutdown.
    alDeleteBuffers(1, &id);
    return 0;
}

int32_t Mixer_BufferFromWAV(const void* image, int32_t size) {
    const auto* bytes = static_cast<const uint8_t*>(image);
    if (bytes == nullptr || size < 12) return 0;
    // Numbers are put together byte by byte, low byte first, so the image needs no alignment.
    auto u16 = [&](size_t at) { return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) return 0;
    const size_t end = static_cast<size_t>(size);
    size_t at = 12;
    bool haveFormat = false;
    uint32_t channels = 0;
    uint32_t rate = 0;
    uint32_t bits = 0;
    // Every chunk, "data" included, must lie inside the image.
    while (end - at >= 8) {
        const uint8_t* id = bytes + at;
        const size_t chunkSize = u32(at + 4);
        at += 8;
        // Compared with what is left instead of adding to the position, so a huge chunk size
        // cannot wrap around. The position thus never passes the end, which keeps end - at valid.
        if (chunkSize > end - at) return 0;
        if (std::memcmp(id, "fmt ", 4) == 0) {
            if (chunkSize < 16) return 0;
            const uint32_t tag = u16(at);
            channels = u16(at + 2);
            rate = u32(at + 4);
            bits = u16(at + 14);
            // Only tag 1, plain PCM, is accepted. Format bytes after the first 16 are skipped with
            // the chunk.
            if (tag != 1) return 0;
            haveFormat = true;
        } else if (std::memcmp(id, "data", 4) == 0) {
            if (!haveFormat) return 0;
            // The first data chunk ends the search. The buffer points straight into the image, so
            // the image must outlive the buffer's use of it.
            return Mixer_BufferFromPCM(bytes + at, static_cast<int32_t>(chunkSize),
                                       static_cast<int32_t>(channels), static_cast<int32_t>(bits),
                                       static_cast<float>(rate));
        }
        at += chunkSize;
        // Chunks are padded to an even length: one of 5 bytes takes 6. An odd chunk without its
        // pad byte ends the search.
        if ((chunkSize & 1) != 0) {
            if (at >= end) return 0;
            ++at;
        }
    }
    return 0;
}

// ---------------------------------------------------------------- listener

void alListener3f(int32_t property, float x, float y, float z) {
    ContextLock c;
    if (!c) return;
    float* target = property == AL_POSITION   ? c->listenerPosition
                    : property == AL_VELOCITY ? c->listenerVelocity
                                              : nullptr;
    if (target == nullptr) {
        Mixer_SetError(AL_INVALID_ENUM);
        return;
    }
    target[0] = x;
    target[1] = y;
    target[2] = z;
}

void alListenerf(int32_t property, float value) {
    ContextLock c;
    if (!c) return;
    if (property != AL_GAIN) {
        Mixer_SetError(AL_INVALID_ENUM);
        return;
    }
    // Negated so that NaN is refused along with negative values; there is no upper limit.
    if (!(value >= 0.0f)) {
        Mixer_SetError(AL_INVALID_VALUE);
        return;
    }
    c->listenerGain = value;
}

void alListenerfv(int32_t property, const float* values) {
    ContextLock c;
    if (!c || values == nullptr) return;
    switch (property) {
        case AL_POSITION:
        case AL_VELOCITY:
            alListener3f(property, values[0], values[1], values[2]);
            return;
        case AL_GAIN:
            alListenerf(property, values[0]);
            return;
        case AL_ORIENTATION:
            // The number of floats read depends on the property: six here, the forward vector and
            // then the up vector, three for position and velocity, one for gain. The caller's
            // array must be that long.
            std::memcpy(c->listenerAt, values, sizeof c->listenerAt);
            std::memcpy(c->listenerUp, values + 3, sizeof c->listenerUp);
            return;
        default:
            Mixer_SetError(AL_INVALID_ENUM);
            return;
    }
}
