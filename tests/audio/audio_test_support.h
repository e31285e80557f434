// A mixer context on the manual null device, with the bus manager, for tests that run the mixing
// passes themselves and read the blocks they produce.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_bus.h"
#include "audio/audio_effect_structs.h"
#include "audio/audio_system.h"
#include "audio/mixer_context.h"
#include "audio/mixer_gains.h"
#include "audio/output_devices.h"
#include "audio/software_mixer.h"
#include "core/base/console.h"
#include "core/runtime/script_error.h"
#include "support/game_data_fixture.h"

class MixerTest : public testing::Test {
protected:
    void SetUp() override {
        Mixer_ResetForTest();
        ASSERT_TRUE(MixerContext_Create(nullptr, nullptr));
        context = Mixer_GetContext();
        device = dynamic_cast<ALCdevice_null*>(context->device);
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(device->manual);
        AudioBusManager_Create();
        Audio_State().tickTime = 0;
        alGetError();
    }
    void TearDown() override {
        AudioBusManager_Destroy();
        Mixer_ResetForTest();
        AudioBus_ResetPrototype();
        AudioEffect_ResetPrototypes();
    }

    // Switches the device's output format and speakers.
    void UseFormat(int32_t format) {
        device->format = format;
        Mixer_SetupSpeakers(device);
    }
    int32_t NewSource() {
        int32_t id = 0;
        alGenSources(1, &id);
        return id;
    }
    // A buffer over data the test keeps alive.
    int32_t NewBuffer(int32_t format, const void* data, int32_t bytes, int32_t frequency) {
        int32_t id = 0;
        alGenBuffers(1, &id);
        alBufferData(id, format, data, bytes, frequency);
        EXPECT_EQ(alGetError(), AL_NO_ERROR);
        return id;
    }
    // A playing source on the buffer, heard alike on every channel at gain 1.
    int32_t PlayFlat(int32_t buffer) {
        const int32_t source = NewSource();
        alSourcei(source, kMixerNonPositional, 1);
        alSourcei(source, AL_BUFFER, buffer);
        alSourcePlay(source);
        return source;
    }
    // A playing source on a queue of the buffers, heard alike on every channel at gain 1.
    int32_t PlayQueued(const int32_t* buffers, int32_t count) {
        const int32_t source = NewSource();
        alSourceQueueBuffers(source, count, buffers);
        alSourcei(source, kMixerNonPositional, 1);
        alSourcePlay(source);
        return source;
    }
    MixerSource* Source(int32_t id) { return context->FindSource(id); }

    // One pass of the given frames, as 16-bit samples (the device's default format).
    std::vector<int16_t> Mix16(int32_t frames) {
        const void* block = device->MixBlock(frames);
        std::vector<int16_t> out(static_cast<size_t>(frames) * static_cast<size_t>(device->channelCount));
        std::memcpy(out.data(), block, out.size() * sizeof(int16_t));
        return out;
    }
    // One pass in a float format.
    std::vector<float> MixFloat(int32_t frames) {
        const void* block = device->MixBlock(frames);
        std::vector<float> out(static_cast<size_t>(frames) * static_cast<size_t>(device->channelCount));
        std::memcpy(out.data(), block, out.size() * sizeof(float));
        return out;
    }

    MixerContext* context = nullptr;
    ALCdevice_null* device = nullptr;
};

// Every debug and output console line while alive.
class AudioLog {
public:
    AudioLog() {
        Lines().clear();
        Console_EnableDebugConsole(true);
        Console_SetCapture([](const char* text) { Lines().emplace_back(text); });
    }
    ~AudioLog() {
        Console_SetCapture(nullptr);
        Console_EnableDebugConsole(false);
    }
    bool Has(const std::string& line) const {
        for (const std::string& l : Lines())
            if (l == line) return true;
        return false;
    }
    bool Contains(const std::string& part) const {
        for (const std::string& l : Lines())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    int Count(const std::string& line) const {
        int n = 0;
        for (const std::string& l : Lines()) n += l == line ? 1 : 0;
        return n;
    }

private:
    static std::vector<std::string>& Lines() {
        static std::vector<std::string> lines;
        return lines;
    }
};

// Hands a built file's "SOND", "AGRP" or "AUDO" (group 0) chunk to its loader; false when the file
// has no such chunk or the loader refuses it.
inline bool LoadSoundChunk(const BuiltGameData& data, const char (&tag)[5]) {
    const DataChunk* chunk = data.Find(tag);
    if (chunk == nullptr) return false;
    const uint8_t* image = data.bytes.data();
    const uint8_t* payload = image + chunk->payloadOffset;
    const std::string which = tag;
    if (which == "SOND") return Audio_Load(payload, chunk->size, image, data.bytes.size());
    if (which == "AGRP") return AudioGroup_Load(payload, chunk->size, image, data.bytes.size());
    return Audio_WAVs(payload, chunk->size, image, data.bytes.size(), 0);
}

// The script errors raised while alive, in order; the handler before it comes back at the end.
class ScriptErrorCapture {
public:
    ScriptErrorCapture() {
        s_current = this;
        m_previous = Error_SetHandler([](const char* text) { s_current->errors.emplace_back(text); });
    }
    ~ScriptErrorCapture() {
        Error_SetHandler(m_previous);
        s_current = nullptr;
    }
    ScriptErrorCapture(const ScriptErrorCapture&) = delete;
    ScriptErrorCapture& operator=(const ScriptErrorCapture&) = delete;

    std::vector<std::string> errors;

private:
    static inline ScriptErrorCapture* s_current = nullptr;
    ScriptErrorHandler m_previous = nullptr;
};
