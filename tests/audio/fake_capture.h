// A capture back end for tests: a fixed list of device names, an obtained format of the test's
// choosing, and packets that the test feeds by hand on its own thread.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "platform/audio_device/audio_capture.h"

class FakeCapture final : public AudioCaptureBackend {
public:
    FakeCapture() { m_previous = AudioCapture_SetBackend(this); }
    ~FakeCapture() override { AudioCapture_SetBackend(m_previous); }
    FakeCapture(const FakeCapture&) = delete;
    FakeCapture& operator=(const FakeCapture&) = delete;

    std::vector<std::string> DeviceNames() override { return names; }
    uint32_t Open(const char* name, const AudioCaptureFormat&, AudioCaptureFn fn, void* user,
                  AudioCaptureFormat* obtained, std::string* error) override {
        for (const std::string& n : names) {
            if (n != name) continue;
            m_fn = fn;
            m_user = user;
            *obtained = format;
            return ++opened;
        }
        *error = "no such device";
        return 0;
    }
    void Start(uint32_t) override { started = true; }
    void Close(uint32_t) override {
        m_fn = nullptr;
        ++closed;
    }

    // One packet of float frames (interleaved) in the obtained format.
    void FeedFloats(const std::vector<float>& samples) {
        if (m_fn != nullptr)
            m_fn(m_user, reinterpret_cast<const uint8_t*>(samples.data()), static_cast<int>(samples.size() * 4));
    }
    void FeedBytes(const std::vector<uint8_t>& bytes) {
        if (m_fn != nullptr) m_fn(m_user, bytes.data(), static_cast<int>(bytes.size()));
    }
    bool IsOpen() const { return m_fn != nullptr; }

    std::vector<std::string> names = {"Fake Microphone", "Fake Line In"};
    AudioCaptureFormat format;  // 16 kHz mono float unless a test changes it
    uint32_t opened = 0;
    int closed = 0;
    bool started = false;

private:
    AudioCaptureBackend* m_previous = nullptr;
    AudioCaptureFn m_fn = nullptr;
    void* m_user = nullptr;
};
