/*
 * Plays one video at a time, passing its sound to the mixer and its frames to a surface that
 * scripts can draw. Opening creates the single player and starts a stream, which reports back
 * through listener calls: events move an atomic state, frames are converted into a buffer under
 * the video mutex, and sound is queued under a separate lock. Video_Update has to be called
 * regularly on the main thread, because it feeds the mixer and carries a requested end through to
 * the final event. Drawing copies the latest converted frame into a script-style buffer and from
 * there to the surface.
 */
#include "system/video_services.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/mixer_al.h"
#include "audio/mixer_context.h"
#include "collections/collections_entry.h"
#include "core/base/console.h"
#include "draw/surfaces.h"
#include "files/async_request.h"
#include "files/buffer.h"
#include "files/buffer_table.h"
#include "files/load_save.h"
#include "platform/os/os_thread.h"
#include "platform/video/video_convert.h"
#include "platform/video/video_stream.h"

namespace {

// The async "other" event subtype of video start and end.
constexpr int32_t kAsyncVideoEvent = 70;
// The player's states.
enum : int32_t {
    // An ordinary run goes 0, 1, 2, 6, 7, 8, 9. The stream's events set playing, stopped, paused
    // and closed; an end request comes from Video_Close, an error or the end of the video; Update
    // sets closing and finished. Only a finished player can be opened again.
    kCreated = 0,
    kStarting = 1,
    kPlaying = 2,
    kStopped = 4,
    kPaused = 5,
    kEndRequested = 6,
    kClosing = 7,
    kClosed = 8,
    kFinished = 9,
};
// Sound waiting for the mixer is kept to this many seconds; older pieces are dropped.
constexpr size_t kMaxPendingSeconds = 4;

Mutex& VideoMutex() {
    // Built on first use, so it does not depend on the order in which static objects are set up.
    static Mutex mutex("VIDEOMutex");
    return mutex;
}

void PostVideoEvent(const char* type) {
    // The event carries a one-entry map, whose "type" tells the script whether the video started
    // or ended.
    const int32_t map = DsMap_CreateWith(1, "type", 0.0, type);
    AsyncEvent_Queue(map, kAsyncVideoEvent);
}

struct SoundPiece {
    std::vector<int16_t> samples;
    int32_t channels = 0;
    int32_t rate = 0;
};

struct VideoPlayer final : VideoStreamListener {
    std::unique_ptr<VideoStream> session;
    std::atomic<int32_t> state{kCreated};
    int64_t duration = 0;
    std::atomic<bool> looping{false};
    // Below zero means no volume has been applied yet. Since the requested volume differs from it,
    // the first Update with a session applies the gain.
    double appliedVolume = -1;
    double requestedVolume = 1.0;
    // Reported until the stream's info or the first frame gives the real size, so the getters
    // answer 1280 by 720 at first.
    std::atomic<int32_t> frameHeight{720};
    std::atomic<int32_t> frameWidth{1280};
    int64_t frameStride = 0;
    std::atomic<int32_t> capabilities{0};
    std::atomic<int32_t> lastEventStatus{0};

    // Under "VIDEOMutex".
    std::vector<uint32_t> frameBuffer;
    int64_t frameBufferSize = 0;  // bytes of the frame last converted

    // Sound from the player thread, waiting for the main thread's mixer work.
    std::mutex soundLock;
    std::deque<SoundPiece> sound;
    // The total number of frames over all waiting pieces; it must change together with the queue,
    // under the sound lock.
    size_t soundFrames = 0;
    // The mixer's streaming source and the buffers queued on it (main thread).
    int32_t source = 0;
    // In the same order as the source's own queue, oldest first, which is what lets FeedMixer drop
    // the front entry for each buffer taken back.
    std::vector<int32_t> queued;
    int32_t volumeApplications = 0;

    void OnVideoEvent(int32_t event, int32_t value) override {
        if (value < 0) lastEventStatus = value;
        switch (event) {
        case kVideoEventError:
            // An error takes the same way out as a normal end, so the script still gets its
            // "video_end" event.
            state = kEndRequested;
            break;
        case kVideoEventStarted:
            state = kPlaying;
            PostVideoEvent("video_start");
            break;
        case kVideoEventPaused:
            state = kPaused;
            break;
        case kVideoEventStopped:
            state = kStopped;
            break;
        case kVideoEventClosed:
            state = kClosed;
            break;
        case kVideoEventCapabilitiesChanged:
            capabilities = value;
            break;
        case kVideoEventEndOfPresentation:
            // A looping video restarts without leaving the playing state, so no end event is sent
            // between rounds.
            if (looping) {
                session->StartAt(0);
            } else {
                state = kEndRequested;
            }
            break;
        default:
            break;
        }
    }

    void OnVideoFrame(const uint8_t* yuyv, size_t length, int32_t width, int32_t height, int64_t stride) override {
        // Held for the whole conversion, so Video_CopyFrame cannot pick up a half-written frame or
        // a buffer that is being resized.
        MutexLock hold(VideoMutex());
        // Four bytes per converted pixel: 1280 by 720 gives 3,686,400 bytes, held as 921,600
        // 32-bit elements.
        const int64_t bytes = int64_t(width) * height * 4;
        if (bytes != frameBufferSize) {
            // A new size (first frame or a change mid-stream): the buffer follows under the lock.
            frameBuffer.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
            frameBufferSize = bytes;
            frameWidth = width;
            frameHeight = height;
        }
        frameStride = stride;
        Video_ConvertYuyv(yuyv, length, width, height, stride, frameBuffer.data(), frameBuffer.size());
    }

    void OnVideoSound(const int16_t* samples, size_t frames, int32_t channels, int32_t rate) override {
        std::lock_guard<std::mutex> hold(soundLock);
        SoundPiece piece;
        // A frame is one sample for each channel, so 1024 stereo frames are 2048 samples. They are
        // copied because the piece outlives this call.
        piece.samples.assign(samples, samples + frames * static_cast<size_t>(channels));
        piece.channels = channels;
        piece.rate = rate;
        sound.push_back(std::move(piece));
        soundFrames += frames;
        // At 48000 Hz the limit is 192,000 frames. With pieces of 1024 frames, the 188th brings
        // the total to 192,512, so the oldest is dropped and 191,488 remain. The newest piece is
        // kept even when it exceeds the limit alone.
        while (sound.size() > 1 && soundFrames > kMaxPendingSeconds * static_cast<size_t>(rate)) {
            soundFrames -= sound.front().samples.size() / static_cast<size_t>(sound.front().channels);
            sound.pop_front();
        }
    }

    // Main thread: hands the waiting sound to the streaming source and takes back what it played.
    void FeedMixer() {
        // Without a mixer context the sound stays in the queue, where the time limit keeps it from
        // growing.
        if (!Mixer_GetContext()) return;
        std::deque<SoundPiece> pieces;
        {
            std::lock_guard<std::mutex> hold(soundLock);
            // Swapping empties the queue in one short step, so the thread delivering sound does
            // not wait while the mixer calls below run.
            pieces.swap(sound);
            soundFrames = 0;
        }
        if (source == 0 && pieces.empty()) return;
        // The source is made only when there is sound to play, so a silent video uses none. A
        // volume set earlier had no source to act on and is applied now.
        if (source == 0) {
            alGenSources(1, &source);
            if (source == 0) return;
            ApplyGain();
        }
        int32_t processed = 0;
        alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
        // Played buffers come off the source oldest first, matching the front of the list. They
        // must be unqueued before they can be deleted.
        while (processed-- > 0 && !queued.empty()) {
            int32_t id = 0;
            alSourceUnqueueBuffers(source, 1, &id);
            alDeleteBuffers(1, &id);
            queued.erase(queued.begin());
        }
        for (const SoundPiece& piece : pieces) {
            int32_t id = 0;
            alGenBuffers(1, &id);
            if (id == 0) continue;
            // The size is in bytes: 2048 samples of 16 bits make 4096.
            alBufferData(id, piece.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, piece.samples.data(),
                         static_cast<int32_t>(piece.samples.size() * sizeof(int16_t)), piece.rate);
            alSourceQueueBuffers(source, 1, &id);
            queued.push_back(id);
        }
        int32_t playing = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &playing);
        // A source stops by itself when its queue runs dry, so it is started again once new
        // buffers are queued. The same line resumes it after a pause, when the state is back to
        // playing.
        if (playing != AL_PLAYING && !queued.empty() && state == kPlaying) alSourcePlay(source);
        if (playing == AL_PLAYING && state == kPaused) alSourcePause(source);
    }

    void ApplyGain() {
        // A volume not yet applied is stored as -1 and counts as full volume here.
        if (source != 0) alSourcef(source, AL_GAIN, static_cast<float>(appliedVolume < 0 ? 1.0 : appliedVolume));
    }

    // The volume reaches the sound: the source's gain when it exists, applied when it is made.
    void SetGain(double volume) {
        appliedVolume = volume;
        // Counts each request, including those made before a source exists.
        ++volumeApplications;
        ApplyGain();
    }

    void ReleaseSound() {
        if (source != 0 && Mixer_GetContext()) {
            alSourceStop(source);
            // The source goes first, because OpenAL refuses to delete buffers that are still
            // queued on one. If the mixer context is gone, the ids are simply forgotten.
            alDeleteSources(1, &source);
            for (int32_t id : queued) alDeleteBuffers(1, &id);
        }
        source = 0;
        queued.clear();
        std::lock_guard<std::mutex> hold(soundLock);
        sound.clear();
        soundFrames = 0;
    }

    void Update() {
        if (requestedVolume != appliedVolume && session) SetGain(requestedVolume);
        if (session) FeedMixer();
        if (state == kEndRequested && session) {
            // Set before Close so that a closed event arriving during the call is not overwritten.
            // If it does arrive that early, the next block finishes the player in this same
            // Update; otherwise a later one does.
            state = kClosing;
            session->Close();
        }
        if (state == kClosed) {
            state = kFinished;
            // The stream is shut down and destroyed before the sound and frame storage that its
            // callbacks write to is released.
            if (session) session->Shutdown();
            session.reset();
            ReleaseSound();
            {
                MutexLock hold(VideoMutex());
                frameBuffer.clear();
                frameBuffer.shrink_to_fit();
                // A size of zero makes Video_CopyFrame copy nothing, and the first frame of the
                // next video then differs from it and allocates a new buffer.
                frameBufferSize = 0;
            }
            PostVideoEvent("video_end");
        }
    }

    ~VideoPlayer() override {
        // The stream holds a pointer to this listener, so it is stopped while the members its
        // callbacks use still exist. No "video_end" event is sent on this path.
        if (session) session->Shutdown();
        ReleaseSound();
    }
};

std::unique_ptr<VideoPlayer> g_player;
// The ids and size of the surface and buffer that Video_Draw works with; -1 means there is none.
int32_t g_surface = -1, g_buffer = -1, g_width = -1, g_height = -1;
int64_t g_maxFramePixels = int64_t(8192) * 8192;
// A copy of the player's count, so that it can still be read after the player is gone.
int32_t g_volumeApplications = 0;

bool StartsWith(const char* text, const char* prefix) {
    // The match is case-sensitive.
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Opens the name on the player's session and starts it; 0 or a negative error.
int OpenUrl(VideoPlayer& player, const char* name) {
    std::string path;
    VideoSource source = VideoSource::kFile;
    // An existing file is tried before the web prefixes; a name that is neither is refused.
    if (File_Exists(name)) {
        // The file opens from the root the sandbox found it in.
        path = LoadSave_MapBundlePath(std::string_view(name));
    } else if (StartsWith(name, "http://") || StartsWith(name, "https://")) {
        path = name;
        source = VideoSource::kNetwork;
    } else {
        return -1;
    }
    if (path.empty()) return -1;
    // Kept in a local until Open succeeds, so a failure leaves the player without a half-opened
    // session.
    auto session = std::make_unique<VideoStream>();
    VideoStreamLimits limits;
    limits.maxFramePixels = g_maxFramePixels;
    const int result = session->Open(path.c_str(), source, &player, limits);
    if (result < 0) return result;
    const VideoStreamInfo& info = session->Info();
    player.duration = info.duration;
    if (info.width > 0 && info.height > 0) {
        player.frameWidth = info.width;
        player.frameHeight = info.height;
        player.frameStride = info.stride;
    }
    // With no capabilities known yet, seeking is refused until the stream reports them.
    player.capabilities = 0;
    player.lastEventStatus = 0;
    player.session = std::move(session);
    // The session is stored and the state set before Start, since a started event could arrive
    // during that call and its playing state must not be overwritten.
    player.state = kStarting;
    player.session->Start();
    return 0;
}

void FreeDrawTargets() {
    // The surface's id is given to scripts, so it may have been freed elsewhere; existence is
    // checked before freeing.
    if (g_surface >= 0 && GR_Surface_Exists(g_surface)) GR_Surface_Free(g_surface, false);
    if (g_buffer >= 0 && Buffer_Get(g_buffer)) Buffer_Delete(g_buffer);
    g_surface = g_buffer = g_width = g_height = -1;
}

}  // namespace

void Video_Open(const char* name) {
    if (!g_player) {
        g_player = std::make_unique<VideoPlayer>();
    } else if (g_player->state != kFinished) {
        DebugConsole().Output("Please close video player before attempting to play a new one\n");
        return;
    }
    // The settings of the previous video are cleared. An applied volume of -1 makes Update set the
    // gain again for the new one.
    g_player->appliedVolume = -1;
    g_player->requestedVolume = 1.0;
    g_player->looping = false;
    if (!name || OpenUrl(*g_player, name) < 0) {
        DebugConsole().Output("Video player being freed\n");
        g_player.reset();
    }
}

void Video_Update() {
    if (g_player) {
        g_player->Update();
        g_volumeApplications = g_player->volumeApplications;
    }
}

bool Video_CopyFrame(uint8_t* destination, int32_t width, int32_t height) {
    if (!g_player || !destination || width <= 0 || height <= 0) return false;
    MutexLock hold(VideoMutex());
    // Copies no more than the smaller of the two sizes. If the caller asks for 640 by 360 while
    // frames are now 1280 by 720, only 921,600 bytes are written, so the destination must hold
    // width times height times 4. Before the first frame nothing is copied, yet the answer is
    // still true.
    const int64_t bytes = std::min<int64_t>(int64_t(width) * height * 4, g_player->frameBufferSize);
    if (bytes > 0) std::memcpy(destination, g_player->frameBuffer.data(), static_cast<size_t>(bytes));
    return true;
}

int32_t Video_IsClosed() {
    // Not a boolean: -1 means closed or no player, 0 means open. A video that is still closing
    // counts as open.
    return g_player && g_player->state != kFinished ? 0 : -1;
}

int32_t Video_GetFrameWidth() {
    return g_player ? g_player->frameWidth.load() : 0;
}

int32_t Video_GetFrameHeight() {
    return g_player ? g_player->frameHeight.load() : 0;
}

void Video_Close() {
    // Only asks for the end. The stream is closed by the next Update, and the player counts as
    // open until it has finished.
    if (g_player && g_player->session) g_player->state = kEndRequested;
}

void Video_Pause() {
    // The state is left alone here; it changes when the stream reports that it has paused.
    if (g_player && g_player->session) g_player->session->Pause();
}

void Video_Resume() {
    if (g_player && g_player->session) g_player->session->Start();
}

void Video_SeekTo(double milliseconds) {
    if (!g_player || !g_player->session) return;
    if (!(g_player->capabilities & kVideoCanSeek)) {
        DebugConsole().Output("Error seeking video (No capability)\n");
        return;
    }
    // Written as a negated comparison so that NaN, like a negative number, becomes 0.
    if (!(milliseconds >= 0)) milliseconds = 0;
    // The stream counts in units of 100 nanoseconds: 2500 ms become 25,000,000. Positions past the
    // end are cut to the duration, or, when that is unknown, to a value just under the 64-bit
    // maximum so the cast cannot overflow.
    const double position = milliseconds * 10000.0;
    const double limit = g_player->duration > 0 ? double(g_player->duration) : 9.2e18;
    g_player->session->StartAt(static_cast<int64_t>(std::min(position, limit)));
}

void Video_EnableLoop(bool loop) {
    if (g_player) g_player->looping = loop;
}

bool Video_IsLooping() {
    return g_player && g_player->looping;
}

void Video_SetVolume(double volume) {
    if (!g_player || volume == g_player->appliedVolume) return;
    // Stored as well as applied, because Update compares the two and would otherwise put the old
    // volume back.
    g_player->requestedVolume = volume;
    if (g_player->session) g_player->SetGain(volume);
    g_volumeApplications = g_player->volumeApplications;
}

double Video_GetVolume() {
    if (!g_player || !g_player->session || g_player->appliedVolume < 0) return 1.0;
    // Goes through float, the precision the mixer's gain has, so a volume of 0.1 reads back as
    // about 0.1000000015.
    return static_cast<float>(g_player->appliedVolume);
}

double Video_GetDuration() {
    // The division is on integers and drops part milliseconds: 12,345,678 units give 1234.
    return g_player ? double(g_player->duration / 10000) : 0.0;
}

double Video_GetPosition() {
    if (!g_player || !g_player->session) return 0.0;
    return double(g_player->session->Position() / 10000);
}

int32_t Video_GetStatus() {
    if (!g_player) return 0;
    // These are the script's numbers, not the state values: paused is 5 inside and 3 here.
    // Stopped, closing and finished all read as 0.
    switch (g_player->state.load()) {
    case kStarting: return 1;
    case kPlaying: return 2;
    case kPaused: return 3;
    default: return 0;
    }
}

void Video_Draw(double out[3]) {
    // All three stay -1 unless a frame is handed over at the end, so the script can tell there is
    // nothing to draw.
    out[0] = out[1] = out[2] = -1;
    if (Video_IsClosed() == -1) {
        FreeDrawTargets();
        return;
    }
    if (g_surface < 0 || !GR_Surface_Exists(g_surface)) {
        // A placeholder of one pixel, with a 4-byte buffer to match. Recording the size as 1 by 1
        // makes the check below replace it in the same call once the video's size differs.
        g_width = g_height = 1;
        g_surface = GR_Surface_Create(1, 1, -1, kSurfaceFormatDefault);
        DebugConsole().Output("Surface Created!!! %d", g_surface);
        if (g_buffer >= 0 && Buffer_Get(g_buffer)) Buffer_Delete(g_buffer);
        g_buffer = Buffer_Create(4, 0, 1);
        DebugConsole().Output("CreateBuffer!!! %d", g_buffer);
    }
    const int32_t width = Video_GetFrameWidth(), height = Video_GetFrameHeight();
    if (width != 0 && height != 0 && (width != g_width || height != g_height)) {
        g_width = width;
        g_height = height;
        if (g_surface >= 0 && GR_Surface_Exists(g_surface)) {
            GR_Surface_Free(g_surface, false);
            DebugConsole().Output("Surface Free");
        }
        if (g_buffer >= 0 && Buffer_Get(g_buffer)) {
            Buffer_Delete(g_buffer);
            DebugConsole().Output("Buffer delete");
        }
        // Depth is switched off only while this surface is created, since a video needs no depth
        // buffer, and the earlier setting is then put back.
        const bool depth = GR_Surface_DepthEnabled();
        GR_Surface_SetDepthEnabled(false);
        g_surface = GR_Surface_Create(width, height, -1, kSurfaceFormatDefault);
        GR_Surface_SetDepthEnabled(depth);
        DebugConsole().Output("Surface Created!!! %d; W: %d H: %d\n", g_surface, width, height);
        const int64_t bytes = int64_t(width) * height * 4;
        // Buffer sizes are 32-bit. A frame of 30000 by 20000 would need 2,400,000,000 bytes, so no
        // buffer is made and the function returns below with -1 in all three values.
        g_buffer = bytes <= INT32_MAX ? Buffer_Create(static_cast<int32_t>(bytes), 0, 1) : -1;
        DebugConsole().Output("CreateBuffer!!! %d; size: %d\n", g_buffer, static_cast<int32_t>(bytes));
    }
    IBuffer* buffer = g_buffer >= 0 ? Buffer_Get(g_buffer) : nullptr;
    if (!buffer || g_surface < 0) return;
    if (Video_CopyFrame(Buffer_Data(buffer), g_width, g_height)) {
        // The surface is filled from the buffer, so this has to follow the copy of the frame.
        buffer->SetSurface(g_surface, 0);
        out[0] = Video_IsClosed();
        out[1] = g_surface;
        out[2] = -1;
    }
}

int64_t& Video_MaxFramePixels() {
    // Callers can change the limit through the reference. It is read when a stream is opened, so a
    // video already playing keeps the old one.
    return g_maxFramePixels;
}

int32_t Video_VolumeApplications() {
    return g_volumeApplications;
}

void Video_ShutdownAll() {
    // The player goes first, which stops the stream before the surface and buffer are freed.
    g_player.reset();
    FreeDrawTargets();
    g_volumeApplications = 0;
}
