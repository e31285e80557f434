// Texture groups and the texture load manager. A group of load type 0 has its textures inside the
// data file; any other group keeps them in external files beside the game, loaded when needed and
// unloaded on request. The load manager turns the need for a texture into file reads, decodes and
// GPU texture creation spread over frames: requests advance one step per frame (Update, at the start
// of the Draw stage), files are read and images decoded on the job worker threads, and meanwhile a
// waiting texture borrows the fallback texture so drawing never stalls. This module also owns the
// group table (TGIN), the embedded images (EMBI) the fallback image comes from, and the readiness
// test of every texture draw.
//
// Threads: the main thread creates, steps, cancels and deletes requests and alone touches the texture
// table, the groups and GPU textures; worker completions take "TextureLoadMutex", find their request
// by id and store their result and the new state.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "gfx/texture_page_entry.h"
#include "gfx/texture_table.h"
#include "platform/os/os_thread.h"

struct TextureGroup {
    std::string name;
    std::string directory;
    std::string extension;
    int loadType = 0;  // 0 in the data file, 1 loads as a whole, other: texture by texture
    uint8_t loaded = 0;
    uint8_t fetched = 0;
    uint8_t failed = 0;
    std::vector<int> textures;  // texture indices once remapped; negative list entries are left out
    std::vector<int32_t> sprites, fonts, tilesets;
    bool Internal() const { return name.rfind("__QP__", 0) == 0; }
};

// Texture request states.
enum TextureRequestState : int {
    kTexReqNew = 0,
    kTexReqQueued = 1,
    kTexReqReading = 2,
    kTexReqReadDecodeOnWorker = 3,
    kTexReqDecoding = 4,
    kTexReqReadMakeHere = 5,
    kTexReqDecoded = 6,
    kTexReqPrefetch = 7,
    kTexReqDone = 8,
    kTexReqCancelled = 9,
    kTexReqFinished = 10,
    kTexReqInvalid = 11,
    kTexReqFileError = 12,
    kTexReqDecodeError = 13,
};

struct TextureLoadRequest {
    int id = 0;
    int textureIndex = -1;
    bool prefetch = false;
    std::string fileName;
    uint8_t* data = nullptr;
    uint32_t dataSize = 0;
    uint8_t* pixels = nullptr;
    int decodedWidth = 0;
    int decodedHeight = 0;
    int decoder = -1;  // 1 PNG, 2 "fioq"/"2zoq"
    std::atomic<int> state{kTexReqNew};
    bool cancelled = false;
    TextureRecord* record = nullptr;
};

struct TextureGroupRequest {
    int id = 0;
    int group = -1;
    bool prefetch = false;
    std::atomic<int> state{0};
    bool cancelled = false;
};

class TextureLoadManager {
public:
    TextureLoadManager();
    ~TextureLoadManager();
    void Init();

    bool LoadGroup(int group, bool prefetch, bool asynchronous);
    bool UnloadGroup(int group);
    void CancelGroupRequests(int group, bool alsoTextures);
    void CancelTextureRequests(int texture, bool alsoGroup);
    // Marks one request cancelled (under the lock).
    void CancelGroupRequest(TextureLoadRequest* request);
    // One step for every request (the frame's Draw stage).
    void Update();

    // One state step (asynchronous) or to the end (synchronous).
    bool StepTextureRequest(TextureLoadRequest* request, bool asynchronous);
    bool StepGroupRequest(TextureGroupRequest* request, bool asynchronous);
    TextureLoadRequest* FindTextureRequest(int id);
    // A pending group request of the group; prefetch clear matches either kind.
    TextureGroupRequest* FindGroupRequest(int group, bool prefetch);
    TextureLoadRequest* FindTextureRequestFor(int texture, bool prefetch);

    int TextureRequestCount() const { return static_cast<int>(m_textureRequests.size()); }
    int GroupRequestCount() const { return static_cast<int>(m_groupRequests.size()); }
    Mutex& Lock() { return m_lock; }
    // Request ids: one counter per kind, from 0, back to 0 after the largest positive value.
    int NextTextureId();
    int NextGroupId();

    bool loadOnDemand = true;
    bool debug = false;
    bool asynchronous = true;
    int fallbackSprite = -1;

private:
    friend void TextureLoadManager_OnFileLoaded(uint8_t* data, uint32_t size, int64_t id);
    friend void TextureLoadManager_OnImageDecoded(uint8_t* pixels, int width, int height, int64_t id);
    template <typename Apply>
    void Complete(int64_t id, uint8_t* block, Apply apply);
    void StepTextureOnce(TextureLoadRequest* request, bool asynchronous, bool* result);
    void StepGroupOnce(TextureGroupRequest* request, bool asynchronous);
    void FailRequest(TextureLoadRequest* request);
    void MakeTexture(TextureLoadRequest* request);

    std::list<TextureLoadRequest*> m_textureRequests;
    std::list<TextureGroupRequest*> m_groupRequests;
    Mutex m_lock;
    int m_textureIds = 0;
    int m_groupIds = 0;
    bool m_initialised = false;
};

// The one manager (null before start-up made it or after shutdown).
TextureLoadManager* TextureLoadManager_Get();
void TextureLoadManager_Create();
void TextureLoadManager_Destroy();
// Worker completions, keyed by request id.
void TextureLoadManager_OnFileLoaded(uint8_t* data, uint32_t size, int64_t id);
void TextureLoadManager_OnImageDecoded(uint8_t* pixels, int width, int height, int64_t id);

// --- readiness ---
// Whether the slot has a GPU texture of its own; may queue a load (see the flags).
bool GR_Texture_EnsureLoaded(int index, bool queueOnly, bool force, bool synchronous, bool throughGroup);
// The record when ready, else the record lending the fallback's GPU texture, else null.
TextureRecord* GR_Texture_GetLoaded(int index, bool queueOnly, bool force, bool synchronous, bool throughGroup);
// The common flags of the draws: through group only.
inline bool GR_Texture_EnsureLoaded(int index) {
    return GR_Texture_EnsureLoaded(index, false, false, false, true);
}
inline TextureRecord* GR_Texture_GetLoaded(int index) {
    return GR_Texture_GetLoaded(index, false, false, false, true);
}
// The texture of a sprite's first frame (for the fallback sprite); installed by the sprite code.
using SpriteFirstTextureFn = int (*)(int sprite);
void TextureLoadManager_SetSpriteLookup(SpriteFirstTextureFn lookup);

// --- groups ---
int TextureGroup_Count();
TextureGroup* TextureGroup_Get(int index);
TextureGroup* TextureGroup_FindByName(const char* name, int* index);
TextureGroup* TextureGroup_FindByTexture(int texture);
int TextureGroup_GetStatus(int group);
void TextureGroup_UpdateStatus(int group);
// Reads a TGIN chunk; false (nothing changed) with the error console told which offset was bad.
bool TextureGroup_Load(const uint8_t* payload, uint32_t size, const uint8_t* image, size_t imageSize);
void TextureGroup_RemapTextures();
void TextureGroup_AssignTextures();
// After the texture chunk: remap and assign.
void TextureGroup_FinishLoad();
void TextureGroup_FreeAll();
// The external file name of a texture slot; false when none can be formed safely.
bool TextureGroup_FileName(int texture, std::string* name);

// --- embedded images (EMBI) ---
struct EMBIEntry {
    const char* name;
    const TexturePageEntry* entry;
};
bool EMBI_Load(const uint8_t* payload, uint32_t size, const uint8_t* image, size_t imageSize);
const EMBIEntry* EMBI_Find(const char* name, bool contains);
// The first embedded image whose name contains "fallbacktexture", kept as the fallback.
void EMBI_FindFallback();
const EMBIEntry* EMBI_Fallback();
void EMBI_FreeAll();

// The texture-group page of the debug overlay, drawn with the overlay's outlined text.
struct TextureDebugText {
    void (*draw)(float x, float y, uint32_t outline, uint32_t colour, const char* text) = nullptr;
    float (*width)(const char* text) = nullptr;
    float lineHeight = 0.0f;
};
void TextureGroup_DrawDebugInfo(const TextureDebugText& text);

// --- texture debug messages ---
// The level of texture_debug_messages (0 at start): non-zero prints a line on the main console each
// time a texture of a group is put on the GPU or flushed from it, above 1 also for textures of no group.
void Texture_SetDebugMessages(int level);
int Texture_DebugMessages();
void Texture_LogUnpacked(const GRTexture* texture);
void Texture_LogFlushed(const GRTexture* texture);
