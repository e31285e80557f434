/*
 * Gives the mixer its output devices and its recording device, all behind one base whose
 * operations do nothing. The null device paces itself by the clock on its own thread or is stepped
 * by hand, while the system device is pulled by the platform's audio thread. On each of these
 * routes a Mixer_MixPass is followed by Mixer_AdvanceSources with the same frame count, because
 * the pass leaves the play positions alone. Recording runs the other way: packets are converted
 * and pushed into a ring that ReadSamples empties. The flags shared between threads are relaxed
 * atomics, so they switch work on and off but order no other data.
 */
#include "audio/output_devices.h"

#include <cstring>
#include <string>

#include "audio/capture_device.h"
#include "audio/mixer_context.h"
#include "audio/ring_buffer.h"
#include "platform/audio_device/audio_capture.h"
#include "audio/software_mixer.h"
#include "core/base/console.h"
#include "core/base/memory_manager.h"
#include "platform/os/os_clock.h"

namespace {

ALCdevice_struct* MakeSystemDevice() {
    return new ALCdevice_system();
}

// MixerDevice_MakeFirst calls this without a check; it is never null, because
// MixerDevice_SetFactory turns null back into the default.
MixerDeviceFactory g_factory = MakeSystemDevice;

// Size of an interleaved block: 1600 frames of 16-bit stereo take 2 x 2 x 1600 = 6400 bytes.
int32_t BlockBytes(const ALCdevice_struct* device, int32_t frames) {
    return Mixer_BytesPerSample(device->format) * Mixer_ChannelsOfFormat(device->format) * frames;
}

// The null device's thread: mixes whole blocks as the clock makes them due, sleeping 1 ms between
// checks.
int64_t NullDeviceThread(Thread* self) {
    auto* device = static_cast<ALCdevice_null*>(self->data);
    const int32_t frames = device->updateSize;
    const int64_t bytes = BlockBytes(device, frames);
    // The device owns this block and frees it in its destructor, after the thread has been joined.
    // At least one byte is requested even when the format yields a size of zero.
    void* block = QP_ALLOC(static_cast<size_t>(bytes > 0 ? bytes : 1), true);
    device->mixBuffer = block;
    device->mixBufferBytes = bytes;
    // Time counts from StartMixing, not from whenever the thread first runs.
    int64_t start = device->startMicros;
    // 1600 frames at 48000 Hz last 33333 microseconds, the fraction being cut off.
    const int64_t blockMicros = static_cast<int64_t>(frames) * 1000000 / device->frequency;
    while (!self->stop.load(std::memory_order_relaxed)) {
        int64_t due = (Platform_TimeMicros() - start) * device->frequency / 1000000;
        if (due < frames) {
            Platform_SleepMillis(1);
            continue;
        }
        // Catches up after a stall: with 5000 frames due and blocks of 1600, three blocks are
        // mixed and the remaining 200 frames stay due, because start moves on only by the blocks
        // mixed. The stop flag is tested before each block so that a long backlog cannot hold up a
        // stop.
        while (due >= frames && !self->stop.load(std::memory_order_relaxed)) {
            Mixer_MixPass(device, block, frames);
            Mixer_AdvanceSources(device, frames);
            device->framesMixed.fetch_add(frames, std::memory_order_relaxed);
            start += blockMicros;
            due -= frames;
        }
    }
    return 0;
}

// One pull of the system's audio thread: exactly the frames asked, or silence before mixing starts.
void SystemDevicePull(void* user, uint8_t* out, int bytes) {
    auto* device = static_cast<ALCdevice_system*>(user);
    const int32_t frameBytes = BlockBytes(device, 1);
    // A format without a size would make the division below divide by zero, so it gets silence as
    // well.
    if (!device->mixing.load(std::memory_order_relaxed) || frameBytes <= 0) {
        std::memset(out, 0, static_cast<size_t>(bytes));
        return;
    }
    const int32_t frames = bytes / frameBytes;
    Mixer_MixPass(device, out, frames);
    Mixer_AdvanceSources(device, frames);
}

}  // namespace

// ---------------------------------------------------------------- base

void ALCdevice_struct::Open(const char*) {}
void ALCdevice_struct::Pause() {}
void ALCdevice_struct::Resume() {}
void ALCdevice_struct::StartMixing() {}
void ALCdevice_struct::StopMixing() {}
void ALCdevice_struct::OpenCapture(int32_t, int32_t) {}
void ALCdevice_struct::CloseCapture() {}
void ALCdevice_struct::StartCapture() {}
void ALCdevice_struct::StopCapture() {}
int32_t ALCdevice_struct::ReadSamples(void*, int32_t) {
    return 0;
}
int32_t ALCdevice_struct::AvailableSamples() {
    return 0;
}

// ---------------------------------------------------------------- null device

ALCdevice_null::~ALCdevice_null() {
    // The thread mixes into mixBuffer until it ends, so it must be joined before the buffer is
    // freed.
    thread.RequestStop();
    thread.Join();
    QP_FREE(mixBuffer);
}

void ALCdevice_null::StartMixing() {
    if (manual) return;
    // Must be set before the thread starts, which reads it once on entry.
    startMicros = Platform_TimeMicros();
    thread.Start(NullDeviceThread, this, "ALCdevice_null thread", 1);
}

// Only asks the thread to end and does not wait; a block in progress is finished, and the
// destructor does the join.
void ALCdevice_null::StopMixing() {
    if (!manual) thread.RequestStop();
}

const void* ALCdevice_null::MixBlock(int32_t frames) {
    const int64_t bytes = BlockBytes(this, frames);
    // The buffer only grows; a smaller request reuses it, which is why an earlier block is valid
    // only until the next call.
    if (bytes > mixBufferBytes) {
        QP_FREE(mixBuffer);
        mixBuffer = QP_ALLOC(static_cast<size_t>(bytes), true);
        mixBufferBytes = bytes;
    }
    Mixer_MixPass(this, mixBuffer, frames);
    Mixer_AdvanceSources(this, frames);
    framesMixed.fetch_add(frames, std::memory_order_relaxed);
    return mixBuffer;
}

// ---------------------------------------------------------------- system output

ALCdevice_system::~ALCdevice_system() {
    // Pulls that arrive from here on write silence. The stream holds a pointer to this device, so
    // it is closed before the device goes away.
    mixing.store(false, std::memory_order_relaxed);
    stream.Close();
}

// The name is not used. What the stream obtained, not what was wanted, sets the rate and channel
// count the mixer works with.
void ALCdevice_system::Open(const char*) {
    AudioOutputFormat wanted;
    wanted.frequency = 48000;
    wanted.channels = 2;
    wanted.type = AudioSampleType::F32;
    wanted.blockFrames = 512;
    AudioOutputFormat obtained;
    std::string error;
    if (!stream.Open(wanted, SystemDevicePull, this, &obtained, &error)) {
        DebugConsole().Output("Audio output device: %s\n", error.c_str());
        // Open returns nothing, so the failure is passed on through the mixer's error.
        Mixer_SetError(AL_INVALID_VALUE);
        return;
    }
    frequency = obtained.frequency;
    channelCount = obtained.channels;
    format = Mixer_FormatForMixFormat(obtained.channels, true, 32);
}

void ALCdevice_system::Pause() {
    stream.Pause();
}

void ALCdevice_system::Resume() {
    stream.Resume();
}

void ALCdevice_system::StartMixing() {
    // Without an open stream the flag stays false, so calling this after a failed Open has no
    // effect.
    if (stream.IsOpen()) mixing.store(true, std::memory_order_relaxed);
}

void ALCdevice_system::StopMixing() {
    mixing.store(false, std::memory_order_relaxed);
}

// ---------------------------------------------------------------- capture device

namespace {

void CapturePacket(void* user, const uint8_t* data, int bytes) {
    static_cast<ALCdevice_capture*>(user)->TakePacket(data, bytes);
}

void CaptureToRing(void* user, const int16_t* samples, int32_t count) {
    // The ring counts bytes and a sample has two: 160 samples are 320 bytes.
    static_cast<RingBuffer*>(user)->Write(samples, count * 2);
}

}  // namespace

ALCdevice_capture::ALCdevice_capture(const char* deviceName) : name(deviceName != nullptr ? deviceName : "") {}

ALCdevice_capture::~ALCdevice_capture() {
    // Packets are written into the ring, so the device is closed before the ring is deleted.
    CloseCapture();
    delete ring;
}

void ALCdevice_capture::OpenCapture(int32_t rate, int32_t bufferSamples) {
    // An open device ignores further opens until CloseCapture. A reopened one keeps its first
    // ring, whatever bufferSamples is then.
    if (handle != 0) return;
    AudioCaptureFormat wanted;
    wanted.frequency = rate;
    wanted.channels = 1;
    wanted.bits = 32;
    wanted.isFloat = true;
    // The wanted format stands in these fields during the open and is replaced by the obtained one
    // before Start, because TakePacket describes each packet by them.
    captureRate = rate;
    captureChannels = 1;
    bitsPerSample = 32;
    isFloat = true;
    // The ring exists before the first packet can arrive.
    if (ring == nullptr) ring = new RingBuffer(2 * (bufferSamples > 0 ? bufferSamples : 1));
    AudioCaptureFormat obtained;
    std::string error;
    const uint32_t opened =
        AudioCapture_Backend().Open(name.c_str(), wanted, CapturePacket, this, &obtained, &error);
    if (opened == 0) {
        DebugConsole().Output("Capture device %s did not open: %s\n", name.c_str(), error.c_str());
        return;
    }
    if (obtained.frequency != wanted.frequency || obtained.channels != wanted.channels ||
        obtained.bits != wanted.bits || obtained.isFloat != wanted.isFloat) {
        DebugConsole().Output("m_pAudioClient->GetMixFormat failed, using closest match\n");
    }
    captureRate = obtained.frequency;
    captureChannels = obtained.channels;
    bitsPerSample = obtained.bits;
    isFloat = obtained.isFloat;
    handle = opened;
    AudioCapture_Backend().Start(handle);
}

void ALCdevice_capture::CloseCapture() {
    if (handle == 0) return;
    AudioCapture_Backend().Close(handle);
    handle = 0;
}

void ALCdevice_capture::StartCapture() {
    // Only chooses between sound and silence; the platform device itself runs from OpenCapture to
    // CloseCapture.
    capturing.store(true, std::memory_order_relaxed);
}

void ALCdevice_capture::StopCapture() {
    capturing.store(false, std::memory_order_relaxed);
}

int32_t ALCdevice_capture::ReadSamples(void* destination, int32_t samples) {
    // The upper limit keeps samples * 2 within 32 bits. The result is in bytes, so 100 samples
    // read return 200, whereas AvailableSamples counts samples.
    if (ring == nullptr || samples <= 0 || samples > INT32_MAX / 2) return 0;
    return ring->Read(destination, samples * 2);
}

int32_t ALCdevice_capture::AvailableSamples() {
    return ring != nullptr ? ring->Available() / 2 : 0;
}

void ALCdevice_capture::TakePacket(const uint8_t* data, int32_t bytes) {
    if (ring == nullptr) return;
    CapturePacketFormat format;
    format.rate = captureRate;
    format.channels = captureChannels;
    format.bits = bitsPerSample;
    format.isFloat = isFloat;
    const bool silent = !capturing.load(std::memory_order_relaxed);
    if (Capture_ConvertPacket(format, data, bytes, silent, CaptureToRing, ring) < 0 && !unhandledLogged) {
        // Once per device: the format does not change between packets.
        unhandledLogged = true;
        DebugConsole().Output("Unhandled input format : %d channels, %d bits per sample\n", captureChannels,
                              bitsPerSample);
    }
}

// ---------------------------------------------------------------- formats and the factory

int32_t Mixer_FormatForMixFormat(int32_t channels, bool isFloat, int32_t bits) {
    // Columns: float, 16-bit, 8-bit.
    static const int32_t kTable[][3] = {
        {AL_FORMAT_MONO_FLOAT32, AL_FORMAT_MONO16, AL_FORMAT_MONO8},
        {AL_FORMAT_STEREO_FLOAT32, AL_FORMAT_STEREO16, AL_FORMAT_STEREO8},
        {AL_FORMAT_QUAD32, AL_FORMAT_QUAD16, AL_FORMAT_QUAD8},
        {AL_FORMAT_51CHN32, AL_FORMAT_51CHN16, AL_FORMAT_51CHN8},
        {AL_FORMAT_61CHN32, AL_FORMAT_61CHN16, AL_FORMAT_61CHN8},
        {AL_FORMAT_71CHN32, AL_FORMAT_71CHN16, AL_FORMAT_71CHN8},
    };
    // The channel count picks the row and the sample kind the column: six float channels give row
    // 3, column 0, AL_FORMAT_51CHN32.
    const int column = isFloat ? 0 : bits == 16 ? 1 : 2;
    int row = 0;
    switch (channels) {
        case 2:
            row = 1;
            break;
        case 4:
            row = 2;
            break;
        case 6:
            row = 3;
            break;
        case 7:
            row = 4;
            break;
        case 8:
            row = 5;
            break;
        default:
            row = 0;
            break;
    }
    return kTable[row][column];
}

// Returns the factory that was replaced, so a caller can put it back later.
MixerDeviceFactory MixerDevice_SetFactory(MixerDeviceFactory factory) {
    MixerDeviceFactory previous = g_factory;
    g_factory = factory != nullptr ? factory : MakeSystemDevice;
    return previous;
}

// The default factory allocates with new, and nothing here keeps the pointer, so the caller has to
// delete the device.
ALCdevice_struct* MixerDevice_MakeFirst() {
    return g_factory();
}
