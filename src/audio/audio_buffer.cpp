/*
 * Stores sample blocks that are reshaped often but reallocated rarely, and adds a write position
 * per channel for delays. Resize has to run before samples or write positions are touched, because
 * both arrays start out null.
 */
#include "audio/audio_buffer.h"

#include <cstring>

#include "core/base/memory_manager.h"

AudioBuffer::~AudioBuffer() {
    QP_FREE(m_samples);
}

void AudioBuffer::Resize(uint64_t channels, uint64_t frames) {
    if (channels < 1) channels = 1;
    if (frames < 1) frames = 1;
    // Old samples are not kept. After 2 x 512, a request for 1 x 1024 allocates 2 x 1024 floats,
    // and both shapes then fit.
    if (m_capacityChannels < channels || m_capacityFrames < frames) {
        // Each dimension keeps the largest it was, so alternating shapes do not reallocate again.
        const uint64_t capacityChannels = m_capacityChannels > channels ? m_capacityChannels : channels;
        const uint64_t capacityFrames = m_capacityFrames > frames ? m_capacityFrames : frames;
        QP_FREE(m_samples);
        m_samples = static_cast<float*>(QP_ALLOC(capacityChannels * capacityFrames * sizeof(float), false));
        m_capacityChannels = capacityChannels;
        m_capacityFrames = capacityFrames;
    }
    m_channels = channels;
    m_frames = frames;
    std::memset(m_samples, 0, channels * frames * sizeof(float));
}

float AudioBuffer::GetSample(uint64_t channel, uint64_t frame) const {
    if (channel >= m_channels || frame >= m_frames) return 0.0f;
    return m_samples[channel + frame * m_channels];
}

void AudioBuffer::SetSample(uint64_t channel, uint64_t frame, float value) {
    if (channel >= m_channels || frame >= m_frames) return;
    m_samples[channel + frame * m_channels] = value;
}

DelayLine::~DelayLine() {
    // Only the positions go here; the base destructor frees the samples.
    QP_FREE(m_writePositions);
}

void DelayLine::Resize(uint64_t channels, uint64_t frames) {
    if (channels < 1) channels = 1;
    if (m_positionCount < channels) {
        QP_FREE(m_writePositions);
        m_writePositions = static_cast<uint64_t*>(QP_ALLOC(channels * sizeof(uint64_t), true));
        m_positionCount = channels;
    }
    // The qualified call runs the base version; an unqualified one would call this override again
    // without end.
    AudioBuffer::Resize(channels, frames);
}
