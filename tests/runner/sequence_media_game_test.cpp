// Media and nested tracks in a running game: a builder-made data file whose room plays a sequence
// with a graphic track (two sprites in turn), an audio track, a particle track and a nested sequence
// track, its head moving one frame a game frame. Each Step reads the element's evaluation nodes, the
// voice the audio key plays and the particle system the particle key made, through the test entry.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/audio_emitters.h"
#include "audio/audio_voices.h"
#include "compiled_game_support.h"
#include "draw/particles.h"
#include "particle_records.h"
#include "rooms/layers.h"
#include "rooms/room.h"
#include "runner/test_entry.h"
#include "sequence_records.h"
#include "sequences/sequence_manager.h"
#include "sound_records.h"
#include "sprite_records.h"

using namespace gamedata;

namespace {

// The head's frames at which the keys start, and how long the audio and nested keys last.
constexpr float kSecondSprite = 5, kSoundKey = 2, kSoundLength = 10, kNestedKey = 3, kNestedLength = 8;
constexpr int kFrames = 16;

struct Frame {
    float head = -1;
    int32_t sprite = -2;         // the graphic node's sprite
    int32_t voice = -2;          // the audio node's voice (-1 none)
    bool playing = false;        // that voice plays
    double trackPosition = -1;   // its position in seconds, read in the frame it started
    int32_t particles = -2;      // the particle system the particle track made (-1 none yet)
    bool particlesExist = false;
    int32_t nested = -2;         // the nested sequence the sequence node evaluates (-1 none)
    float nestedHead = -1;       // the nested graphic node's head
    int32_t nestedSprite = -2;
    int32_t voiceAtStart = -1;   // the first voice seen: kept to check it stops after its key
    bool firstVoiceStillPlaying = false;
};
std::vector<Frame> g_frames;
int32_t g_firstVoice = -1;
// The audio of the played instance released near the end of the run: the entries it kept after, and
// whether the emitter it had still exists.
int32_t g_entriesAfterRelease = -1;
bool g_emitterAfterRelease = true;
int g_emitters = -1;  // whether the audio system makes emitters (1) or only stands in for them (0)

TrackEvalNode* NodeNamed(TrackEvalNode* first, const char* name) {
    for (TrackEvalNode* n = first; n != nullptr; n = n->nextSibling) {
        if (n->track != nullptr && n->track->name && *n->track->name == name) return n;
    }
    return nullptr;
}

CSequenceInstance* PlayedInstance() {
    CRoom* room = Room_Current();
    if (room == nullptr) return nullptr;
    for (const int32_t id : room->sequenceElementIds) {
        LayerElement* e = Layer_FindElement(room, id, nullptr);
        if (e != nullptr && e->type == kElementSequence)
            return SequenceManager::GetInstance(static_cast<LayerElementSequence*>(e)->instanceId);
    }
    return nullptr;
}

// A second element plays a sequence timed in frames per game frame, entered 30 frames into its
// audio key: its voice starts half a second into the sound (60 steps a second).
constexpr float kEnteredAt = 30;
int32_t g_perStepElement = -1;
double g_perStepPosition = -1, g_perStepHead = -1;
void WatchPerStepSequence(CInstance* self) {
    if (g_perStepElement < 0) {
        g_perStepElement = int32_t(CallBuiltinReal(
            self, "layer_sequence_create", {ScriptText("Instances"), ScriptReal(0), ScriptReal(0), ScriptReal(2)}));
        CallBuiltin(self, "layer_sequence_headpos", {ScriptReal(g_perStepElement), ScriptReal(kEnteredAt)});
        return;
    }
    if (g_perStepPosition >= 0) return;
    LayerElement* e = Layer_FindElement(Room_Current(), g_perStepElement, nullptr);
    CSequenceInstance* played = e != nullptr && e->type == kElementSequence
                                    ? SequenceManager::GetInstance(static_cast<LayerElementSequence*>(e)->instanceId)
                                    : nullptr;
    TrackEvalNode* n = played != nullptr ? NodeNamed(played->evalTree, "per step sound") : nullptr;
    if (n != nullptr && n->soundIndex >= 0) {
        g_perStepPosition = Audio_GetTrackPosition(n->soundIndex);
        g_perStepHead = played->headPosition;
    }
}

void WatchStep(CInstance* self, CInstance*) {
    WatchPerStepSequence(self);
    if (g_emitters < 0) {
        const int32_t emitter = Audio_CreateEmitter();
        g_emitters = Audio_EmitterExists(emitter) ? 1 : 0;
        if (g_emitters == 1) Audio_FreeEmitter(emitter);
    }
    CSequenceInstance* instance = PlayedInstance();
    if (instance == nullptr) return;
    Frame f;
    f.head = instance->headPosition;
    if (TrackEvalNode* n = NodeNamed(instance->evalTree, "picture")) f.sprite = n->spriteIndex;
    if (TrackEvalNode* n = NodeNamed(instance->evalTree, "sound")) {
        f.voice = n->soundIndex;
        f.playing = f.voice >= 0 && Audio_IsPlaying(f.voice);
        if (f.voice >= 0 && g_firstVoice < 0) {
            g_firstVoice = f.voice;
            f.trackPosition = Audio_GetTrackPosition(f.voice);
        }
    }
    f.firstVoiceStillPlaying = g_firstVoice >= 0 && Audio_IsPlaying(g_firstVoice);
    if (TrackEvalNode* n = NodeNamed(instance->evalTree, "sparks")) {
        const IntIntMap::Entry* system = instance->particleMap.Find(n->track->trackId);
        f.particles = system != nullptr ? system->value : -1;
        f.particlesExist = system != nullptr && ParticleSystem_Exists(system->value);
    }
    if (TrackEvalNode* n = NodeNamed(instance->evalTree, "inner")) {
        f.nested = n->nestedSequence != nullptr ? n->nestedSequence->index : -1;
        if (TrackEvalNode* child = NodeNamed(n->firstChild, "inner picture")) {
            f.nestedHead = child->lastHead;
            f.nestedSprite = child->spriteIndex;
        }
    }
    g_frames.push_back(f);
    if (g_frames.size() == size_t(kFrames - 2)) {
        const int32_t emitter = instance->audioMap.Count() > 0 ? instance->audioMap.entries[0].value.emitterId : -1;
        instance->ReleaseAudio();
        g_entriesAfterRelease = instance->audioMap.Count();
        g_emitterAfterRelease = emitter < 0 || Audio_EmitterExists(emitter);
    }
}

KeyframeRecord KeyAt(float frame, float length, std::vector<KeyChannelRecord> channels) {
    KeyframeRecord k;
    k.key = frame;
    k.length = length;
    k.channels = std::move(channels);
    return k;
}

KeyChannelRecord Number(int32_t number) {
    KeyChannelRecord c;
    c.number = number;
    return c;
}

SequenceTrackRecord Track(const char* model, const char* name, std::vector<KeyframeRecord> keys) {
    SequenceTrackRecord t;
    t.model = model;
    t.name = name;
    t.keys = std::move(keys);
    return t;
}

struct MediaRun {
    RunnerTestResult result;
    std::vector<Frame> frames;
    bool emitters = false;
    int32_t entriesAfterRelease = -1;
    bool emitterAfterRelease = true;
    double perStepPosition = -1, perStepHead = -1;
};

// The game is built and run once; each test reads the frames it recorded.
const MediaRun& RunMediaGame() {
    static const MediaRun run = [] {
        MediaRun made;
        const std::string dir = (std::filesystem::temp_directory_path() / "sequence-media-game").string();
        std::filesystem::remove_all(dir);
        CompiledTestModule module({{"watch_step", WatchStep}});
        const CodeNameTable code = module.CodeNames();
        std::string error;
        AssetTable<ObjectRecord> objects{"object"};
        ObjectRecord watch;
        watch.events = {Event(3, 0, "watch_step")};
        EXPECT_TRUE(objects.Add("obj_watch", watch, std::nullopt, &error)) << error;
        AssetTable<RoomSourceRecord> rooms{"room"};
        RoomSourceRecord room;
        room.width = room.height = 64;
        room.speed = 60;
        room.dataLevel = 3;
        room.sequences = {0};
        RoomLayerRecord instances;
        instances.name = "Instances";
        instances.id = 1;
        room.layers = {instances};
        room.instances = {Place("obj_watch", 0, 0, "Instances")};
        EXPECT_TRUE(rooms.Add("rm_media", room, std::nullopt, &error)) << error;
        HeaderRecord header;
        header.name = header.projectName = header.displayName = "media";
        header.windowWidth = header.windowHeight = 64;
        header.roomOrder = {0};
        const std::vector<uint8_t> wav = MakeWav(SynthesizeTone16(44100, 1, 44100, 440.0, 0.5), 1, 16, 44100);
        OptionsRecord gameOptions;
        gameOptions.flags = (1ull << 2) | (1ull << 4);  // audio on
        const std::string path = WriteObjectRoomGame(dir, header, gameOptions, objects, rooms, code, [&](GameDataBuilder& builder) {
            // 60 frames a second in a 60-step room: the head moves one frame a game frame.
            SequenceRecord outer;
            outer.name = "seq_media";
            outer.playbackSpeed = 60;
            outer.playbackSpeedType = 0;
            outer.length = 60;
            outer.tracks = {
                Track("QPGraphicTrack", "picture",
                      {KeyAt(0, kSecondSprite, {Number(0)}), KeyAt(kSecondSprite, 55, {Number(1)})}),
                Track("QPAudioTrack", "sound", {KeyAt(kSoundKey, kSoundLength, {Number(0)})}),
                Track("QPParticleTrack", "sparks", {KeyAt(0, 60, {Number(0)})}),
                Track("QPSequenceTrack", "inner", {KeyAt(kNestedKey, kNestedLength, {Number(1)})}),
            };
            SequenceRecord inner;
            inner.name = "seq_inner";
            inner.playbackSpeed = 60;
            inner.length = 20;
            inner.tracks = {Track("QPGraphicTrack", "inner picture", {KeyAt(0, 20, {Number(1)})})};
            SequenceRecord perStep;
            perStep.name = "seq_per_step";
            perStep.playbackSpeed = 1;
            perStep.playbackSpeedType = 1;
            perStep.length = 60;
            perStep.tracks = {Track("QPAudioTrack", "per step sound", {KeyAt(0, 60, {Number(0)})})};
            WriteSequences(builder, {outer, inner, perStep});
            SpriteRecord red, green;
            red.name = "spr_red";
            green.name = "spr_green";
            red.width = red.height = green.width = green.height = 4;
            WriteSprites(builder, {red, green});
            WriteSounds(builder, {MakeSound("snd_tone", kSoundUncompressed, 0)});
            WriteAudioEntries(builder, {{wav}});
            std::vector<ParticleEmitterRecord> emitters(1);
            emitters[0].number = 2;
            WriteParticleEmitters(builder, emitters);
            ParticleSystemRecord system;
            system.name = "ps_sparks";
            system.emitters = {0};
            WriteParticleSystems(builder, {system});
        });
        g_frames.clear();
        g_firstVoice = -1;
        g_perStepElement = -1;
        g_perStepPosition = g_perStepHead = -1;
        g_emitters = -1;
        RunnerTestOptions options;
        options.dataFile = path;
        options.frames = kFrames;
        made.result = Runner_RunForTest(options);
        made.frames = g_frames;
        made.emitters = g_emitters == 1;
        made.entriesAfterRelease = g_entriesAfterRelease;
        made.perStepPosition = g_perStepPosition;
        made.perStepHead = g_perStepHead;
        made.emitterAfterRelease = g_emitterAfterRelease;
        std::filesystem::remove_all(dir);
        return made;
    }();
    return run;
}

class SequenceMediaGame : public GameRunTest {
protected:
    void SetUp() override {
        const MediaRun& run = RunMediaGame();
        ASSERT_EQ(run.result.exitStatus, 0) << run.result.Text();
        ASSERT_GE(run.frames.size(), size_t(kFrames - 1)) << run.result.Text();
    }
    static const std::vector<Frame>& Frames() { return RunMediaGame().frames; }
};

TEST_F(SequenceMediaGame, GraphicParticleAndNestedKeysActAsTheHeadPasses) {
    const std::vector<Frame>& frames = Frames();
    bool sawNested = false;
    for (size_t i = 0; i < frames.size(); ++i) {
        const Frame& f = frames[i];
        const float h = f.head;
        SCOPED_TRACE("frame " + std::to_string(i) + " head " + std::to_string(h));
        // Graphic: the key whose span holds the head picks the sprite.
        EXPECT_EQ(f.sprite, h < kSecondSprite ? 0 : 1);
        // Particles: the system is made when the track first draws and lives on. The Step runs before
        // the frame's draw, so the first frame has none yet.
        if (i > 0) {
            EXPECT_GE(f.particles, 0);
            EXPECT_TRUE(f.particlesExist);
            if (i > 1) EXPECT_EQ(f.particles, frames[1].particles);
        }
        // Nested: the inner sequence plays from its own head 0 while the outer head is in the key.
        const bool inNested = std::trunc(h) >= kNestedKey && std::trunc(h) < kNestedKey + kNestedLength;
        if (inNested) {
            sawNested = true;
            EXPECT_EQ(f.nested, 1);
            EXPECT_FLOAT_EQ(f.nestedHead, h - kNestedKey);
            EXPECT_EQ(f.nestedSprite, 1);
        } else if (h < kNestedKey) {
            EXPECT_NE(f.nested, 1);
        }
    }
    EXPECT_TRUE(sawNested);
}

TEST_F(SequenceMediaGame, AnAudioKeyPlaysAVoiceWhileTheHeadIsInsideIt) {
    // An audio key plays on an emitter of its own.
    ASSERT_TRUE(RunMediaGame().emitters) << "the audio system made no emitter";
    const std::vector<Frame>& frames = Frames();
    bool sawVoice = false;
    for (size_t i = 0; i < frames.size(); ++i) {
        const Frame& f = frames[i];
        const float h = f.head;
        SCOPED_TRACE("frame " + std::to_string(i) + " head " + std::to_string(h));
        const bool inSound = std::trunc(h) >= kSoundKey && std::trunc(h) < kSoundKey + kSoundLength;
        if (inSound) {
            EXPECT_GE(f.voice, 0);
            EXPECT_TRUE(f.playing);
            if (f.trackPosition >= 0) {
                // Started as far into the sound as the head is into the key.
                sawVoice = true;
                EXPECT_NEAR(f.trackPosition, (h - kSoundKey) / 60.0, 1.0 / 60.0);
            }
        } else {
            EXPECT_EQ(f.voice, -1);
            if (h >= kSoundKey + kSoundLength) EXPECT_FALSE(f.firstVoiceStillPlaying);
        }
    }
    EXPECT_TRUE(sawVoice);
    EXPECT_GE(frames.back().head, kSoundKey + kSoundLength) << "the run passed the audio key's end";
    // Entered mid-key, a sequence timed in frames per game frame starts its sound as many seconds in
    // as the head is frames into the key.
    EXPECT_GE(RunMediaGame().perStepPosition, kEnteredAt / 60.0 - 1e-6);
    EXPECT_LE(RunMediaGame().perStepPosition, RunMediaGame().perStepHead / 60.0 + 1e-6);
    // Releasing the instance's audio frees its emitters and forgets its entries.
    EXPECT_EQ(RunMediaGame().entriesAfterRelease, 0);
    EXPECT_FALSE(RunMediaGame().emitterAfterRelease);
}

}  // namespace
