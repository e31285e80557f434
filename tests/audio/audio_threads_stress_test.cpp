// The audio system under its real threads: a mixing thread that runs passes back to back and the
// Ogg decode threads, while the main thread plays, fades, stops, pauses and resumes voices the way a
// game does between rooms and at a boss. Run under the sanitizers, a race between the threads
// shows as a report (or a damaged heap) here.
#include <atomic>
#include <chrono>
#include <thread>

#include "audio_system_support.h"
#include "core/base/memory_manager.h"

namespace {

class AudioThreadsStress : public AudioSystemTest {
protected:
    bool DecodeThreads() const override { return true; }

    void StartMixer() {
        m_wasDirect = MemoryManager_IsDirect();
        MemoryManager_SetDirect(false);
        m_mixer = std::thread([this] {
            while (!m_stop.load(std::memory_order_relaxed)) {
                device->MixBlock(256);
                std::this_thread::yield();
            }
        });
    }
    void StopMixer() {
        m_stop.store(true);
        if (m_mixer.joinable()) m_mixer.join();
        MemoryManager_SetDirect(m_wasDirect);
    }
    void TearDown() override {
        StopMixer();
        AudioSystemTest::TearDown();
    }
    // A game step: 16 ms of the fake clock and the audio tick.
    void Step() {
        clock.Advance(16667);
        Audio_Tick();
    }

    int PlayingSources() {
        const AudioState& audio = Audio_State();
        int playing = 0;
        for (int32_t i = 0; i < audio.sourceCount; ++i) {
            int32_t state = AL_INITIAL;
            alGetSourcei(audio.sourceIds[i], AL_SOURCE_STATE, &state);
            playing += state == AL_PLAYING ? 1 : 0;
        }
        return playing;
    }

    std::thread m_mixer;
    std::atomic<bool> m_stop{false};
    bool m_wasDirect = true;
};

TEST_F(AudioThreadsStress, SongsAndEffectsChangeWhileTheThreadsRun) {
    StartMixer();
    int32_t song = kSndOgg;
    for (int round = 0; round < 60; ++round) {
        // The song of the room starts once nothing plays it.
        if (!Audio_IsPlaying(song)) Audio_Play(SoundPlayParams_Plain(song, 10.0, true));
        for (int step = 0; step < 12; ++step) {
            Audio_Play(SoundPlayParams_Plain(step % 2 == 0 ? kSndBeep : kSndLong, 10.0, false));
            if (round % 4 == 3) {
                // An alarm: the song fades out over 800 ms and stops once it is quiet.
                Audio_SetGain(song, 0.0f, 800);
                if (Audio_IsPlaying(song) && Audio_GetGain(song) <= 0.01f) Audio_StopSound(song);
            }
            if (step == 6 && round % 3 == 0) Audio_PauseAll();
            if (step == 7 && round % 3 == 0) Audio_ResumeAll();
            if (Audio_IsPaused(song)) Audio_ResumeSound(song);
            Step();
            if (step % 3 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A boss: the room's song stops gently and the other one starts at once.
        Audio_StopSound(song);
        song = song == kSndOgg ? kSndMusic : kSndOgg;
        Audio_Play(SoundPlayParams_Plain(song, 10.0, true));
        if (round % 10 == 9) Audio_StopAll(true);
    }
    // Everything stopped at once: the decode threads let their channels go within a few steps,
    // and then no source plays on. The wait is generous: a loaded machine may not run the decode
    // threads for a long while, and it ends as soon as everything has stopped.
    Audio_StopAll(true);
    for (int i = 0;
         i < 2000 && (PlayingSources() > 0 || Audio_IsPlaying(kSndOgg) || Audio_IsPlaying(kSndMusic)); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Step();
    }
    StopMixer();
    EXPECT_EQ(PlayingSources(), 0);
    EXPECT_FALSE(Audio_IsPlaying(kSndOgg));
    EXPECT_FALSE(Audio_IsPlaying(kSndMusic));
}

}  // namespace
