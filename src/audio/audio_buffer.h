// Interleaved single-precision sample blocks: sample (channel c, frame f) lies at c + f x channels.
// The bus buffers, the mixer's scratch block and the delay effect's memory are AudioBuffers.
#pragma once

#include <cstdint>

class AudioBuffer {
public:
    AudioBuffer() = default;
    virtual ~AudioBuffer();
    AudioBuffer(const AudioBuffer&) = delete;
    AudioBuffer& operator=(const AudioBuffer&) = delete;

    // Sets the size (counts below 1 become 1) and zeroes channels x frames samples. The block is
    // reallocated only when a dimension grows beyond what was ever held, so a mixing pass allocates
    // nothing once its buffers reached their largest size.
    virtual void Resize(uint64_t channels, uint64_t frames);
    // 0 outside the current size; a write outside it is ignored.
    float GetSample(uint64_t channel, uint64_t frame) const;
    void SetSample(uint64_t channel, uint64_t frame, float value);

    float* Samples() { return m_samples; }
    const float* Samples() const { return m_samples; }
    uint64_t Channels() const { return m_channels; }
    uint64_t Frames() const { return m_frames; }

protected:
    float* m_samples = nullptr;
    uint64_t m_capacityChannels = 0;
    uint64_t m_capacityFrames = 0;
    uint64_t m_channels = 0;
    uint64_t m_frames = 0;
};

// The memory of a delay: an AudioBuffer with a write position per channel and the sample rate it
// was made for. Sized once, when its effect is made.
class DelayLine : public AudioBuffer {
public:
    explicit DelayLine(int64_t sampleRate) : m_sampleRate(sampleRate) {}
    ~DelayLine() override;

    void Resize(uint64_t channels, uint64_t frames) override;
    uint64_t& WritePosition(uint64_t channel) { return m_writePositions[channel]; }
    int64_t SampleRate() const { return m_sampleRate; }

private:
    uint64_t* m_writePositions = nullptr;
    uint64_t m_positionCount = 0;
    int64_t m_sampleRate;
};
