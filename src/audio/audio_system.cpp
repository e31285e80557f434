/*
 * Holds the one audio state, turns the game file's chunks into sound records, and brings the mixer
 * up and down around them. Audio_Load makes the records, binding then points each at its bytes in
 * the file image, and Audio_LoadSoundData chooses by the record's flags whether those bytes become
 * a mixer buffer or stay in place for the Ogg player. Records keep pointers into the image, so it
 * must stay in memory while they are in use. Sources and buffers need the mixer context, so
 * Audio_Init creates it first and Audio_Quit destroys it only after the tables are emptied.
 */
#include "audio/audio_system.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_bus.h"
#include "audio/audio_effect_structs.h"
#include "audio/audio_services.h"
#include "audio/mixer_context.h"
#include "audio/ogg_audio.h"
#include "audio/output_devices.h"
#include "audio/audio_buffer_sounds.h"
#include "audio/software_mixer.h"
#include "core/base/console.h"
#include "core/base/memory_manager.h"
#include "core/runtime/script_string.h"
#include "platform/os/os_clock.h"

namespace {

AudioState g_audio;
// Points at a word owned by the caller of Audio_SetDebugFlagWord. While it is null, flag writes
// are dropped and reads give 0.
int* g_debugFlagWord = nullptr;

// Assembles the value byte by byte, lowest byte first, so the address needs no alignment and the
// host's byte order does not matter: 10 01 00 00 in hex gives 272.
uint32_t ReadU32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// Reads a chunk's fields and the records it points at inside the image, keeping the first fault.
class ChunkCursor {
public:
    // The payload must point into the same image, because ChunkOffset takes the difference of the
    // two pointers. Nothing is copied except the error text.
    ChunkCursor(const char* tag, const uint8_t* payload, uint32_t size, const uint8_t* image,
                size_t imageSize)
        : m_tag(tag), m_payload(payload), m_size(size), m_image(image), m_imageSize(imageSize) {}

    bool Ok() const { return m_error.empty(); }
    const std::string& Error() const { return m_error; }

    // The u32 at a position of the payload.
    uint32_t PayloadU32(uint32_t position, const char* what) {
        // After a fault every read answers 0 or null, so a caller can make several reads in a row
        // and test Ok once at the end.
        if (!Ok()) return 0;
        // Written as a subtraction so that a huge position cannot wrap: with a size of 10,
        // position 8 leaves 2 bytes and fails, position 6 leaves 4 and passes.
        if (position > m_size || m_size - position < 4) {
            Fail(what, ChunkOffset() + position);
            return 0;
        }
        return ReadU32(m_payload + position);
    }
    // A count of u32 entries that must fit in the payload after the count.
    uint32_t Count(const char* what) {
        const uint32_t count = PayloadU32(0, what);
        // A successful first read proves that m_size is at least 4, so the subtraction cannot
        // wrap. A 20-byte payload admits at most 4 entries, which also bounds the vectors that
        // callers size by this count.
        if (Ok() && count > (m_size - 4) / 4) Fail(what, ChunkOffset());
        return Ok() ? count : 0;
    }
    // True when bytes bytes at an image offset lie inside the image.
    bool Fits(uint32_t offset, uint64_t bytes, const char* what) {
        if (!Ok()) return false;
        // The byte count is 64 bits wide so that a length word plus its header cannot wrap. In a
        // 100-byte image, offset 90 leaves 10 bytes, so a request for 12 fails.
        if (offset > m_imageSize || m_imageSize - offset < bytes) {
            Fail(what, offset);
            return false;
        }
        return true;
    }
    uint32_t ImageU32(uint32_t offset, const char* what) {
        return Fits(offset, 4, what) ? ReadU32(m_image + offset) : 0;
    }
    // A zero-terminated text at an image offset; null for offset 0 when allowed.
    const char* Text(uint32_t offset, bool zeroIsNone, const char* what) {
        if (!Ok()) return nullptr;
        if (offset == 0 && zeroIsNone) return nullptr;
        // The search for the terminator stops at the end of the image, so a later strlen on the
        // returned text stays inside it too. The pointer refers to the image itself and is no
        // copy.
        if (offset == 0 || offset >= m_imageSize ||
            std::memchr(m_image + offset, 0, m_imageSize - offset) == nullptr) {
            Fail(what, offset);
            return nullptr;
        }
        return reinterpret_cast<const char*>(m_image + offset);
    }
    // Makes no check of its own: call Fits for the whole range first.
    const uint8_t* At(uint32_t offset) const { return m_image + offset; }

private:
    uint32_t ChunkOffset() const { return static_cast<uint32_t>(m_payload - m_image); }
    void Fail(const char* what, uint64_t offset) {
        // Later faults are usually consequences of the first, so the first message is kept.
        if (!Ok()) return;
        m_error = std::string(m_tag) + ": " + what + " at offset " + std::to_string(offset) +
                  " lies outside the file";
    }

    const char* m_tag;
    const uint8_t* m_payload;
    uint32_t m_size;
    const uint8_t* m_image;
    size_t m_imageSize;
    std::string m_error;
};

bool Report(const ChunkCursor& cursor) {
    if (cursor.Ok()) return true;
    ErrorConsole().Output("%s\n", cursor.Error().c_str());
    return false;
}


// Expects a fresh record, since the kinds from 100 up only set flags and clear none. Kind 0 or
// below means a plain mixer buffer, 1 to 99 and 100 set both Ogg flags, 102 keeps compressed data
// in memory, and 103 decodes at load. Other kinds, such as 101, leave the flags at zero.
void SetKindFlags(cAudio_Sound* sound, int32_t kind) {
    if (kind < 100) {
        sound->streamed = sound->compressed = kind > 0 ? 1 : 0;
        return;
    }
    switch (kind) {
        case 100:
            sound->streamed = 1;
            sound->compressed = 1;
            break;
        case 102:
            sound->compressed = 1;
            break;
        case 103:
            sound->decompressOnLoad = 1;
            break;
        default:
            break;
    }
}

// The copy comes from QP_ALLOC because its owner releases it with QP_FREE, as the sound's
// destructor does with fileName. Null stays null, which marks a sound without a file name.
char* CopyName(const char* text) {
    if (text == nullptr) return nullptr;
    const size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(QP_ALLOC(length + 1, false));
    std::memcpy(copy, text, length + 1);
    return copy;
}

// Empties every table the chunks and the game filled.
void ClearTables() {
    // Groups and voices are not emptied here; Audio_Quit clears them itself, on either side of
    // this call.
    g_audio.emitters.Resize(0);
    g_audio.sounds.Resize(0);
    g_audio.bufferSounds.Resize(0);
    g_audio.playQueues.Resize(0);
    g_audio.streams.Resize(0);
    g_audio.soundNames.Resize(0);
    // The falloff model and the default listener mask are the game's settings: the next start of
    // the audio system begins from the defaults.
    g_audio.falloffModel = 0;
    g_audio.defaultListenerMask = 1;
}

}  // namespace

// ---------------------------------------------------------------- the sound record

cAudio_Sound::~cAudio_Sound() {
    QP_FREE(fileName);
    QP_FREE(path);
    // Both -1 and 0 mean no buffer. The alIsBuffer test skips an id the mixer no longer knows. The
    // data pointers are left alone because they refer to memory the record does not own.
    if (mixerBuffer > 0 && alIsBuffer(mixerBuffer)) alDeleteBuffers(1, &mixerBuffer);
    mixerBuffer = -1;
    queueVoice = nullptr;
}

// ---------------------------------------------------------------- state and switches

AudioState& Audio_State() {
    return g_audio;
}

void Audio_SetNoAudio(bool noAudio) {
    g_audio.noAudio = noAudio;
}

void Audio_SetEnabled(bool enabled) {
    g_audio.enabled = enabled;
}

bool Audio_Active() {
    return g_audio.enabled && !g_audio.noAudio;
}

void Audio_SetDebugFlagWord(int* word) {
    g_debugFlagWord = word;
}

// Replaces the whole word, so switching the audio page on or off also clears any other overlay
// flags.
void Audio_SetDebug(bool on) {
    Audio_SetDebugFlags(on ? 16 : 0);
}

void Audio_SetDebugFlags(int32_t flags) {
    if (g_debugFlagWord != nullptr) *g_debugFlagWord = flags;
}

int32_t Audio_DebugFlags() {
    return g_debugFlagWord != nullptr ? *g_debugFlagWord : 0;
}

int64_t Audio_TickTime() {
    return g_audio.tickTime;
}

int32_t Audio_CheckALError(const char* label) {
    const int32_t code = alGetError();
    if (code != AL_NO_ERROR) {
        if (label != nullptr) {
            OutputConsole().Output("OpenAL error: %d (%s)\n", code, label);
        } else {
            OutputConsole().Output("OpenAL error: %d\n", code);
        }
    }
    return code;
}

// ---------------------------------------------------------------- chunks

bool Audio_ParseSoundChunk(const uint8_t* payload, uint32_t size, const uint8_t* image, size_t imageSize,
                           std::vector<SoundChunkRecord>* out, std::string* error) {
    // The payload is a count followed by that many image offsets. The result is built in a local
    // vector and moved out only on success, so a faulty chunk leaves the caller's vector
    // untouched. The names in the records point into the image.
    ChunkCursor cursor("SOND", payload, size, image, imageSize);
    const uint32_t count = cursor.Count("sound count");
    std::vector<SoundChunkRecord> records(count);
    for (uint32_t i = 0; i < count && cursor.Ok(); ++i) {
        // The table starts after the count, so record 2 has its offset at position 12. A failed
        // read gives 0 as well and ends the loop through its Ok test.
        const uint32_t offset = cursor.PayloadU32(4 + 4 * i, "sound record offset");
        // A zero offset is an empty slot: it stays in the vector with present unset, so the sounds
        // after it keep their indices.
        if (offset == 0) continue;
        // The fields read below end with the word at offset 32, so 36 bytes cover them all and one
        // check serves every At call.
        if (!cursor.Fits(offset, 36, "sound record")) break;
        SoundChunkRecord& r = records[i];
        r.present = true;
        r.name = cursor.Text(ReadU32(cursor.At(offset)), false, "sound name");
        r.kind = static_cast<int32_t>(ReadU32(cursor.At(offset + 4)));
        r.fileName = cursor.Text(ReadU32(cursor.At(offset + 12)), true, "sound file name");
        const uint32_t volume = ReadU32(cursor.At(offset + 20));
        // The word carries the number's bit pattern, so its bytes are copied; a cast would convert
        // the integer's value instead.
        std::memcpy(&r.volume, &volume, sizeof r.volume);
        const uint32_t pitch = ReadU32(cursor.At(offset + 24));
        std::memcpy(&r.pitch, &pitch, sizeof r.pitch);
        r.group = static_cast<int32_t>(ReadU32(cursor.At(offset + 28)));
        r.audioIndex = static_cast<int32_t>(ReadU32(cursor.At(offset + 32)));
    }
    if (!cursor.Ok()) {
        *error = cursor.Error();
        return false;
    }
    *out = std::move(records);
    return true;
}

bool Audio_Load(const uint8_t* payload, uint32_t size, const uint8_t* image, size_t imageSize) {
    DebugConsole().Output("Audio_Load()\n");
    // Every record is read and checked before the tables change.
    std::vector<SoundChunkRecord> records;
    std::string error;
    if (!Audio_ParseSoundChunk(payload, size, image, imageSize, &records, &error)) {
        ErrorConsole().Output("%s\n", error.c_str());
        return false;
    }
    const uint32_t count = static_cast<uint32_t>(records.size());

    g_audio.sounds.SetLength(count);
    g_audio.soundNames.SetLength(count);
    for (uint32_t i = 0; i < count; ++i) {
        // What an earlier table held at this index goes.
        g_audio.sounds.RemoveAt(i);
        g_audio.soundNames.RemoveAt(i);
        const SoundChunkRecord& r = records[i];
        // The slot was emptied above and stays so, which keeps sound ids equal to chunk positions.
        if (!r.present) continue;
        auto* sound = new cAudio_Sound();
        sound->fileName = CopyName(r.fileName);
        sound->gain.Set(r.volume, 0);
        sound->pitch = 1.0f;
        sound->audioDataIndex = r.audioIndex;
        sound->audioGroup = r.group;
        sound->mixerBuffer = 0;
        // Anything not above zero makes Audio_GetSoundLength measure the sound on first request.
        sound->length = -1.0f;
        SetKindFlags(sound, r.kind);
        g_audio.sounds.Set(i, sound);
        g_audio.soundNames.Set(i, CopyName(r.name));
    }
    return true;
}

bool AudioGroup_Load(const uint8_t* payload, uint32_t size, const uint8_t* image, size_t imageSize) {
    DebugConsole().Output("AudioGroup_Load()\n");
    // With audio off this counts as success and no groups are made, so binding later puts every
    // sound into group 0.
    if (!Audio_Active()) return true;
    ChunkCursor cursor("AGRP", payload, size, image, imageSize);
    const uint32_t count = cursor.Count("group count");
    std::vector<const char*> names(count, nullptr);
    for (uint32_t i = 0; i < count && cursor.Ok(); ++i) {
        const uint32_t record = cursor.PayloadU32(4 + 4 * i, "group record offset");
        // Two steps lead to a name: the payload gives the record's offset, and the record's first
        // word gives the text's offset.
        names[i] = cursor.Text(cursor.ImageU32(record, "group record"), false, "group name");
    }
    // Names are collected before any group is created, so a faulty chunk creates none.
    if (!Report(cursor)) return false;
    if (count > 0) g_audio.groups.Create(static_cast<int32_t>(count));
    for (uint32_t i = 0; i < count; ++i) g_audio.groups.GetGroup(static_cast<int32_t>(i))->SetName(names[i]);
    return true;
}

namespace {

// Points every sound of the group at its entry. Strict (the game data file): one entry outside the
// image fails the chunk and binds nothing. Lenient (a group file): such an entry only leaves its
// sound without data.
bool BindEntries(const char* what, const uint8_t* payload, uint32_t size, const uint8_t* image,
                 size_t imageSize, int32_t group, bool lenient) {
    ChunkCursor cursor("AUDO", payload, size, image, imageSize);
    const uint32_t count = cursor.Count("entry count");
    std::vector<uint32_t> entries(count, 0);
    for (uint32_t i = 0; i < count && cursor.Ok(); ++i) {
        const uint32_t offset = cursor.PayloadU32(4 + 4 * i, "entry offset");
        if (offset == 0 || !cursor.Ok()) continue;
        if (lenient) {
            // The order matters: the length word may be read only once its 4 bytes are known to
            // fit. In a 1000-byte image, an entry at offset 900 leaves 96 bytes after the length
            // word, so a length of 96 passes and 97 does not.
            const bool fits = offset <= imageSize && imageSize - offset >= 4 &&
                              imageSize - offset - 4 >= ReadU32(image + offset);
            if (!fits) {
                ErrorConsole().Output("AUDO of %s: entry %u at offset %u lies outside the file\n", what, i, offset);
                continue;
            }
        } else {
            const uint32_t length = cursor.ImageU32(offset, "entry length");
            // The sum is made in 64 bits, so a length near the 32-bit limit cannot wrap round to a
            // small size and pass.
            if (!cursor.Fits(offset, 4ull + length, "entry")) break;
        }
        entries[i] = offset;
    }
    // Even in lenient mode, a count or offset table that does not fit the payload ends here with
    // nothing bound.
    if (!Report(cursor)) return false;
    for (int64_t i = 0; i < g_audio.sounds.Length(); ++i) {
        cAudio_Sound* sound = g_audio.sounds.Get(i);
        if (sound == nullptr) continue;
        // This overwrites the group read from the sound chunk, so in a game with several groups
        // AudioGroup_Load has to run before any binding.
        if (g_audio.groups.Count() == 0) sound->audioGroup = 0;
        if (sound->audioGroup != group) continue;
        // An index past the entries leaves the sound without data.
        const int32_t index = sound->audioDataIndex;
        const bool known = index >= 0 && static_cast<uint32_t>(index) < count && entries[index] != 0;
        // The pointer refers to the entry's length word, with the sound's bytes 4 further on.
        // Binding a group again also resets sounds that no longer have an entry to null.
        sound->data = known ? image + entries[index] : nullptr;
    }
    return true;
}

}  // namespace

bool Audio_WAVs(const uint8_t* payload, uint32_t size, const uint8_t* image, size_t imageSize,
                int32_t group) {
    DebugConsole().Output("Audio_WAVs()\n");
    return BindEntries("the game data", payload, size, image, imageSize, group, false);
}

void Audio_BindGroupFile(const uint8_t* payload, uint32_t size, const uint8_t* image, size_t imageSize,
                         int32_t g) {
    DebugConsole().Output("Audio_WAVs()\n");
    char what[32];
    std::snprintf(what, sizeof what, "audio group %d", g);
    BindEntries(what, payload, size, image, imageSize, g, true);
}

// ---------------------------------------------------------------- start-up and shutdown

void Audio_CreateSources(int32_t count) {
    // A repeated call, for a new channel count, first gives the old sources back to the mixer and
    // frees their id array.
    if (g_audio.sourceIds != nullptr) {
        alDeleteSources(g_audio.sourceCount, g_audio.sourceIds);
        QP_FREE(g_audio.sourceIds);
        g_audio.sourceIds = nullptr;
    }
    g_audio.sourceCount = count;
    // At least one element is allocated, so the array is non-null even for a count of 0; the null
    // test above and in Audio_Quit relies on that to know sources were made.
    g_audio.sourceIds =
        static_cast<int32_t*>(QP_ALLOC(sizeof(int32_t) * static_cast<size_t>(count > 0 ? count : 1), true));
    alGenSources(count, g_audio.sourceIds);
    Audio_CheckALError("Generating AL sources");
    // Ids 5, 6, 7 keep the flag, while 5, 6, 8 clear it. With no or one source it stays true.
    g_audio.sourceIdsConsecutive = true;
    for (int32_t i = 1; i < count; ++i)
        if (g_audio.sourceIds[i] != g_audio.sourceIds[0] + i) g_audio.sourceIdsConsecutive = false;
    Audio_OggPlayer().Init(4, count);
    g_audio.voiceCap = count;
}

void Audio_Init() {
    if (g_audio.noAudio) {
        // Clearing enabled here lets later code that tests enabled alone, such as Audio_Quit,
        // agree with the switch.
        g_audio.enabled = false;
        return;
    }
    if (!g_audio.enabled) return;
    // The context comes before every other mixer call below: sources, distance model and listener
    // all act on it.
    MixerContext_Create(nullptr, nullptr);
    Audio_CheckALError("Initialising AL");
    AudioBusManager_Create();
    if (g_audio.listener == nullptr) g_audio.listener = new AudioListener();
    Audio_CreateSources(128);
    alDistanceModel(AL_INVERSE_DISTANCE);
    AudioListener& listener = *g_audio.listener;
    listener.position[0] = listener.position[1] = listener.position[2] = 0.0f;
    listener.lookAt[0] = 0.0f;
    listener.lookAt[1] = 0.0f;
    listener.lookAt[2] = 1.0f;
    listener.Apply();
    Audio_CheckALError("Audio_Init");
    // Set last. Audio_Quit stops voices, closes the device and deletes sources only when this is
    // set.
    g_audio.initialised = true;
}

void Audio_PrepareSounds() {
    if (!Audio_Active()) return;
    g_audio.groups.AssignSounds();
    // Only sounds of group 0 load here, because Audio_LoadSoundData returns early for a sound of
    // another group. Empty slots are passed as null, which it accepts.
    for (int64_t i = 0; i < g_audio.sounds.Length(); ++i) Audio_LoadSoundData(g_audio.sounds.Get(i), 0);
}

void Audio_Quit() {
    // The prototypes belong to this game's variable names, whatever the audio state.
    AudioEffect_ResetPrototypes();
    AudioBus_ResetPrototype();
    if (g_audio.enabled && g_audio.initialised) {
        // Everything is stopped while the Ogg player and the sources still exist; the player then
        // shuts down before the device and the sources go.
        Audio_StopAll(true);
        Audio_OggPlayer().Shutdown();
        MixerContext* context = Mixer_GetContext();
        if (context != nullptr && context->device != nullptr) {
            // Only the device closes here. The context stays, since sources and the records' mixer
            // buffers are still to be deleted through it.
            MixerDevice_Close(context->device);
            context->device = nullptr;
        }
        if (g_audio.sourceIds != nullptr) {
            alDeleteSources(g_audio.sourceCount, g_audio.sourceIds);
            Audio_CheckALError("Deleting AL sources");
            QP_FREE(g_audio.sourceIds);
            g_audio.sourceIds = nullptr;
        }
    }
    delete g_audio.listener;
    g_audio.listener = nullptr;
    // Each group joins a load thread that still runs before its record goes.
    g_audio.groups.Clear();
    // Recorders stop; buffer sounds let go of their script buffers.
    Audio_ShutdownBufferSounds();
    // The sound records delete their mixer buffers, so the tables go before the context.
    ClearTables();
    Audio_ClearVoices();
    if (g_audio.enabled) {
        MixerContext_Destroy();
        AudioBusManager_Destroy();
    }
    g_audio.initialised = false;
    g_audio.voiceCap = 0;
    g_audio.sourceCount = 128;
    g_audio.tickTime = 0;
    g_audio.firstTickTime = 0;
    // The first voice id handed out after a restart is 400001 again, so ids kept from before can
    // come to name new voices.
    g_audio.nextVoiceId = kAudioVoiceBase + 1;
}

// ---------------------------------------------------------------- services

void Audio_LoadSoundData(cAudio_Sound* sound, int32_t group) {
    if (g_audio.noAudio || sound == nullptr || sound->data == nullptr) return;
    // Without groups every sound belongs to group 0 and the group argument is ignored; otherwise a
    // sound of another group is skipped until its own group loads.
    if (g_audio.groups.Count() == 0) {
        sound->audioGroup = 0;
    } else if (sound->audioGroup != group) {
        return;
    }
    // A streamed sound takes nothing from its entry here; it only drops a path left from earlier,
    // and the pointer is nulled so the destructor cannot free it twice.
    if (sound->streamed != 0) {
        QP_FREE(sound->path);
        sound->path = nullptr;
        return;
    }
    const uint32_t length = ReadU32(sound->data);
    const uint8_t* bytes = sound->data + 4;
    // Entries were checked against the image when they were bound; a length beyond what a buffer
    // can describe is not sound data.
    if (length > INT32_MAX) return;
    // The compressed fields are filled first because DecompressOgg is given only the record. The
    // compressed flag itself stays 0 for kind 103, so OggPlayed is false and the sound plays from
    // the decoded mixer buffer.
    if (sound->decompressOnLoad != 0) {
        sound->compressedData = bytes;
        sound->compressedSize = static_cast<int32_t>(length);
        const int32_t id = DecompressOgg(sound);
        sound->mixerBuffer = id;
        if (id > 0) Mixer_SetBufferOwnsData(id);
        return;
    }
    // Nothing is decoded or copied: the Ogg player works from these bytes inside the file image.
    if (sound->compressed != 0) {
        sound->compressedData = bytes;
        sound->compressedSize = static_cast<int32_t>(length);
        return;
    }
    const int32_t id = Mixer_BufferFromWAV(bytes, static_cast<int32_t>(length));
    // On failure mixerBuffer keeps its earlier value, which is 0 for a record fresh from
    // Audio_Load.
    if (alGetError() != AL_NO_ERROR || id == 0) return;
    sound->mixerBuffer = id;
}

cAudio_Sound* Audio_GetSound(int32_t id) {
    if (id >= 0 && id < g_audio.sounds.Length()) return g_audio.sounds.Get(id);
    // Widened to 64 bits so that subtracting a base from a very negative id cannot overflow. Id
    // 100003, when it is past the assets, becomes slot 3 of the buffer sounds.
    const int64_t n = static_cast<int64_t>(id);
    if (n - kAudioBufferSoundBase >= 0 && n - kAudioBufferSoundBase < g_audio.bufferSounds.Length())
        return g_audio.bufferSounds.Get(n - kAudioBufferSoundBase);
    if (n - kAudioQueueBase >= 0 && n - kAudioQueueBase < g_audio.playQueues.Length())
        return g_audio.playQueues.Get(n - kAudioQueueBase);
    if (n - kAudioStreamBase >= 0 && n - kAudioStreamBase < g_audio.streams.Length()) {
        cAudio_Sound* stream = g_audio.streams.Get(n - kAudioStreamBase);
        // A stream marked destroyed may still have its record, but lookups treat it as gone.
        return stream != nullptr && stream->streamDestroyed == 0 ? stream : nullptr;
    }
    return nullptr;
}

float Audio_GetSoundLength(int32_t id) {
    if (!Audio_Active()) return -1.0f;
    // A voice id is answered with the length of the sound that voice plays.
    cAudio_Sound* sound = id < kAudioVoiceBase ? Audio_GetSound(id) : Audio_GetVoiceSound(id);
    if (sound == nullptr) return -1.0f;
    // Only a positive length counts as known; 0 and -1 are measured again on each call.
    if (sound->length > 0.0f) return sound->length;
    if (sound->OggPlayed()) {
        Audio_OggPlayer().ReadSoundInfo(sound);
    } else if (sound->mixerBuffer > 0) {
        int32_t bytes = 0;
        int32_t bits = 0;
        int32_t channels = 0;
        int32_t frequency = 0;
        alGetBufferi(sound->mixerBuffer, AL_SIZE, &bytes);
        alGetBufferi(sound->mixerBuffer, AL_BITS, &bits);
        alGetBufferi(sound->mixerBuffer, AL_CHANNELS, &channels);
        alGetBufferi(sound->mixerBuffer, AL_FREQUENCY, &frequency);
        if (alGetError() != AL_NO_ERROR) return -1.0f;
        const uint32_t width = static_cast<uint32_t>(bits) / 8;
        // These values are divisors below, and a sample size under 8 bits would give a width of 0.
        if (channels <= 0 || width == 0 || frequency <= 0) return -1.0f;
        // Bytes divided by channels and sample width give frames: 176400 bytes of 16-bit stereo
        // are 44100 frames, which at 44100 Hz last 1 second.
        const uint32_t frames = static_cast<uint32_t>(bytes) / static_cast<uint32_t>(channels) / width;
        sound->length = static_cast<float>(frames) / static_cast<float>(frequency);
    }
    return sound->length;
}

bool Audio_Exists(int32_t id) {
    if (g_audio.noAudio) return false;
    // The ranges are tested from the highest down, so an id that reaches a test is already below
    // the range above it.
    if (id >= kAudioVoiceBase) return Audio_VoiceIsSounding(Audio_FindVoice(id));
    if (id >= kAudioStreamBase) return g_audio.streams.Get(id - kAudioStreamBase) != nullptr;
    if (id >= kAudioQueueBase && id <= 299999) return g_audio.playQueues.Get(id - kAudioQueueBase) != nullptr;
    return id >= 0 && id < g_audio.sounds.Length() && g_audio.sounds.Get(id) != nullptr;
}

int32_t Audio_FindSoundIndex(const char* name) {
    if (name == nullptr) return -1;
    int32_t found = -1;
    for (int64_t i = 0; i < g_audio.soundNames.Length(); ++i) {
        const char* stored = g_audio.soundNames.Get(i);
        // The search runs on after a match, so of two sounds with the same name the one with the
        // higher index is returned. The comparison is case-sensitive.
        if (stored != nullptr && std::strcmp(stored, name) == 0) found = static_cast<int32_t>(i);
    }
    return found;
}

const char* Audio_GetSoundName(int32_t index) {
    // The bound is taken from the sounds table, which Audio_Load gives the same length as the name
    // table. The text belongs to the table and dies when its slot is replaced.
    return index >= 0 && index < g_audio.sounds.Length() ? g_audio.soundNames.Get(index) : nullptr;
}

const char* Audio_GetName(int32_t id) {
    if (!Audio_Active()) return "<undefined>";
    int32_t index = id;
    if (id >= kAudioVoiceBase) {
        const cAudio_Sound* sound = Audio_GetVoiceSound(id);
        index = -1;
        // A voice knows its sound only by pointer, so the asset index is found by comparing
        // records. A voice playing a stream or a queue matches none, keeps -1 and is answered with
        // "<undefined>".
        for (int64_t i = 0; sound != nullptr && i < g_audio.sounds.Length(); ++i)
            if (g_audio.sounds.Get(i) == sound) index = static_cast<int32_t>(i);
    }
    const char* name = Audio_GetSoundName(index);
    return name != nullptr ? name : "<undefined>";
}

int32_t Audio_GetSoundType(int32_t id) {
    const cAudio_Sound* sound = Audio_GetSound(id);
    if (sound == nullptr) return -1;
    // A sound that is compressed in memory but not streamed counts as type 0.
    return sound->streamed != 0 ? 1 : 0;
}

int32_t Audio_IsEnabled() {
    return g_audio.enabled ? 1 : 0;
}

int32_t Audio_GetOutputChannels() {
    const MixerContext* context = Mixer_GetContext();
    // Without an open device, stereo is assumed, and Audio_GetOutputRate likewise assumes 48000,
    // so callers get usable numbers before start-up and after shutdown.
    return context != nullptr && context->device != nullptr ? context->device->channelCount : 2;
}

int32_t Audio_GetOutputRate() {
    const MixerContext* context = Mixer_GetContext();
    return context != nullptr && context->device != nullptr ? context->device->frequency : 48000;
}

const char* Audio_SoundLabel(const cAudio_Sound* sound) {
    for (int64_t i = 0; sound != nullptr && i < g_audio.sounds.Length(); ++i) {
        if (g_audio.sounds.Get(i) != sound) continue;
        const char* name = g_audio.soundNames.Get(i);
        // An asset without a name falls through to its file name, as do sounds outside the asset
        // table, such as streams. A null sound skips both steps.
        if (name != nullptr) return name;
    }
    if (sound != nullptr && sound->fileName != nullptr) return sound->fileName;
    return "<undefined>";
}
