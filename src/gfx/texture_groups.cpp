#include "gfx/texture_groups.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

#include "core/base/console.h"
#include "datafile/data_image.h"
#include "core/base/memory_manager.h"
#include "files/load_save.h"
#include "gfx/texture_blob.h"
#include "gfx/vertex_batch.h"

namespace {

// While this is null, completions free the block they were given, Update does nothing, and
// GR_Texture_EnsureLoaded starts no request.
TextureLoadManager* g_manager = nullptr;
std::vector<TextureGroup> g_groups;
std::vector<EMBIEntry> g_embedded;
// Points into g_embedded, so it has to be cleared or looked up again whenever that vector changes.
const EMBIEntry* g_fallback = nullptr;
SpriteFirstTextureFn g_spriteLookup = nullptr;
int g_textureDebugLevel = 0;  // texture_debug_messages: 0 off, 1 grouped textures, 2 and up all

// A borrowed record points at another texture's GRTexture. Counting it as not loaded keeps the
// loader trying for the real texture and keeps the group from reporting itself loaded.
bool HasOwnTexture(const TextureRecord* r) {
    return r != nullptr && r->gpu != nullptr && r->borrowed == 0;
}

TextureRecord* RecordOf(int index) {
    return GR_Texture_Get(index);
}

// Clearing the pointer and size makes a second call harmless, which matters because the state
// steps, Update and the destructor can each call this for one request.
void FreeData(TextureLoadRequest* r) {
    if (r->data != nullptr) MemoryManager_Deallocate(r->data);
    r->data = nullptr;
    r->dataSize = 0;
}
void FreePixels(TextureLoadRequest* r) {
    if (r->pixels != nullptr) MemoryManager_Deallocate(r->pixels);
    r->pixels = nullptr;
}

// A name from the group table must stay a plain relative name inside the game's folders.
bool SafeRelativeName(const char* name) {
    // A leading separator would make the path absolute. The next test rejects a drive prefix such
    // as "C:", with the cast there because isalpha is undefined for negative char values.
    if (name[0] == '/' || name[0] == '\\') return false;
    if (std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') return false;
    const char* p = name;
    while (*p != '\0') {
        const char* end = p;
        while (*end != '\0' && *end != '/' && *end != '\\') ++end;
        // Compares a whole path part, not a substring: "a/../b" is rejected when p reaches the two
        // dots, while "a..b" is one part of four characters and passes.
        if (end - p == 2 && p[0] == '.' && p[1] == '.') return false;
        p = *end != '\0' ? end + 1 : end;
    }
    return true;
}

// Returns the current value and then advances. After INT_MAX the counter restarts at 0, because
// overflowing a signed int is undefined.
int NextId(int& counter) {
    const int id = counter;
    counter = counter == INT_MAX ? 0 : counter + 1;
    return id;
}

}  // namespace

// ------------------------------------------------------------------ the manager

TextureLoadManager::TextureLoadManager() = default;

// Frees what the two lists own. Synchronous requests are not in them: whoever created such a
// request deletes it.
TextureLoadManager::~TextureLoadManager() {
    MutexLock lock(m_lock);
    for (TextureLoadRequest* r : m_textureRequests) {
        FreeData(r);
        FreePixels(r);
        delete r;
    }
    for (TextureGroupRequest* r : m_groupRequests) delete r;
    m_textureRequests.clear();
    m_groupRequests.clear();
}

// The mutex is initialised once, however often this is called. It must happen before the first
// request, since the list functions take the lock.
void TextureLoadManager::Init() {
    if (!m_initialised) m_lock.Init("TextureLoadMutex");
    m_initialised = true;
}

int TextureLoadManager::NextTextureId() {
    return NextId(m_textureIds);
}
int TextureLoadManager::NextGroupId() {
    return NextId(m_groupIds);
}

TextureLoadManager* TextureLoadManager_Get() {
    return g_manager;
}

// Calling it again keeps the existing manager and its queued requests.
void TextureLoadManager_Create() {
    if (g_manager == nullptr) g_manager = new TextureLoadManager;
    g_manager->Init();
}

void TextureLoadManager_Destroy() {
    delete g_manager;
    g_manager = nullptr;
}

void TextureLoadManager_Update() {
    if (g_manager != nullptr) g_manager->Update();
}

// Takes the lock itself although Complete already holds it, so m_lock must allow the same thread
// to enter again. Update relies on this too.
TextureLoadRequest* TextureLoadManager::FindTextureRequest(int id) {
    MutexLock lock(m_lock);
    for (TextureLoadRequest* r : m_textureRequests) {
        if (r->id == id) return r;
    }
    return nullptr;
}

// Matches the prefetch flag exactly, and skips finished requests so that a texture can be asked
// for again.
TextureLoadRequest* TextureLoadManager::FindTextureRequestFor(int texture, bool prefetch) {
    MutexLock lock(m_lock);
    for (TextureLoadRequest* r : m_textureRequests) {
        if (r->textureIndex == texture && r->prefetch == prefetch && r->state.load() != kTexReqFinished) return r;
    }
    return nullptr;
}

// With prefetch false, an unfinished request of either kind matches. With prefetch true a plain
// load does not count, since it would not wait for the fetched flag. State 4 is the finished
// state.
TextureGroupRequest* TextureLoadManager::FindGroupRequest(int group, bool prefetch) {
    MutexLock lock(m_lock);
    for (TextureGroupRequest* r : m_groupRequests) {
        if (r->group == group && r->state.load() != 4 && (!prefetch || r->prefetch)) return r;
    }
    return nullptr;
}

// A worker's result for the request of that id, under the lock; a block for a request that no longer
// exists (or without a manager) is freed.
template <typename Apply>
void TextureLoadManager::Complete(int64_t id, uint8_t* block, Apply apply) {
    // The lock is held across both the lookup and apply, so Update cannot delete the request
    // between them. Apply then has to store the block or free it.
    MutexLock lock(m_lock);
    TextureLoadRequest* r = FindTextureRequest(static_cast<int>(id));
    if (r == nullptr) {
        if (block != nullptr) MemoryManager_Deallocate(block);
        return;
    }
    apply(r);
}

void TextureLoadManager_OnFileLoaded(uint8_t* data, uint32_t size, int64_t id) {
    if (g_manager == nullptr) {
        if (data != nullptr) MemoryManager_Deallocate(data);
        return;
    }
    g_manager->Complete(id, data, [&](TextureLoadRequest* r) {
        if (data != nullptr && size != 0) {
            r->data = data;
            r->dataSize = size;
            // The state changes after data and size are stored, so the next step finds them in
            // place. A prefetch goes on to a worker decode; a plain load has its texture made in
            // Update.
            r->state.exchange(r->prefetch ? kTexReqReadDecodeOnWorker : kTexReqReadMakeHere);
        } else {
            // A block of size 0 counts as a failed read but still has to be freed, because the
            // request did not take it over.
            if (data != nullptr) MemoryManager_Deallocate(data);
            r->state.exchange(kTexReqFileError);
        }
    });
}

// Ownership of the pixels passes to the request, which frees them after the upload step or when it
// is deleted.
void TextureLoadManager_OnImageDecoded(uint8_t* pixels, int width, int height, int64_t id) {
    if (g_manager == nullptr) {
        if (pixels != nullptr) MemoryManager_Deallocate(pixels);
        return;
    }
    g_manager->Complete(id, pixels, [&](TextureLoadRequest* r) {
        if (pixels != nullptr) {
            r->pixels = pixels;
            r->decodedWidth = width;
            r->decodedHeight = height;
            r->state.exchange(kTexReqDecoded);
        } else {
            r->state.exchange(kTexReqDecodeError);
        }
    });
}

namespace {
// A size that does not fit in 32 bits is passed on as 0, which the receiver handles as a file
// error, instead of being cut to a wrong smaller size.
void ReadCompletion(uint8_t* data, size_t size, int64_t id) {
    TextureLoadManager_OnFileLoaded(data, size > UINT32_MAX ? 0 : static_cast<uint32_t>(size), id);
}
}  // namespace

// Setting loadError makes GR_Texture_EnsureLoaded stop asking for this texture until LoadGroup
// clears it, and marks the group failed when TextureGroup_UpdateStatus reaches the record.
void TextureLoadManager::FailRequest(TextureLoadRequest* r) {
    if (r->record != nullptr) r->record->loadError = -1;
    r->state.exchange(kTexReqFileError);
}

// The GPU texture made from the request's file data, which it takes over.
void TextureLoadManager::MakeTexture(TextureLoadRequest* r) {
    DebugConsole().Output("Loaded texture - %s - %d(%08x)\n", r->fileName.c_str(), static_cast<int>(r->dataSize),
                          r->dataSize);
    // The caller must have checked that record and data are set. On success the state is left
    // unchanged, so the caller picks the next one.
    GRTextureInfo info;
    GRTexture* gpu = GR_Texture_DecodeImage(r->data, r->dataSize, &info, kTexFormatRGBA8, false);
    if (gpu == nullptr) {
        // Not an image this runner reads: the data goes and the request ends as a decode error.
        FreeData(r);
        if (r->record != nullptr) r->record->loadError = -1;
        r->state.exchange(kTexReqDecodeError);
        return;
    }
    // From here the GRTexture owns the file block. The request's pointer is cleared without
    // freeing, otherwise FreeData would release memory the texture still uses.
    gpu->ownsBlob = true;
    r->data = nullptr;
    r->dataSize = 0;
    gpu->textureIndex = r->textureIndex;
    TextureRecord* rec = r->record;
    rec->gpu = gpu;
    rec->width = rec->textureWidth = static_cast<int16_t>(info.width);
    rec->height = rec->textureHeight = static_cast<int16_t>(info.height);
    // Size of one texel in texture coordinates: a width of 256 gives 1/256 = 0.00390625. A zero
    // size falls back to 1 to avoid dividing by zero.
    rec->texelWidth = info.width != 0 ? 1.0f / static_cast<float>(info.width) : 1.0f;
    rec->texelHeight = info.height != 0 ? 1.0f / static_cast<float>(info.height) : 1.0f;
    rec->borrowed = 0;
    rec->loadError = 0;
}

// Performs one transition and returns. A prefetched PNG read from the bundle asynchronously goes
// New, Queued, Reading, ReadDecodeOnWorker, Decoding, Decoded, Done, Finished. The result is
// written only in the step that reaches Finished.
void TextureLoadManager::StepTextureOnce(TextureLoadRequest* r, bool asynchronous, bool* result) {
    const int state = r->state.load();
    switch (state) {
        case kTexReqNew: {
            r->record = RecordOf(r->textureIndex);
            r->state.exchange(r->record != nullptr ? kTexReqQueued : kTexReqInvalid);
            if (asynchronous) {
                // Listing the request hands its ownership to Update, even when it is already
                // invalid, so that Update can finish and delete it. Listed requests have left
                // kTexReqNew, so Update's loop never grows the vector it is walking.
                MutexLock lock(m_lock);
                m_textureRequests.push_back(r);
            }
            return;
        }
        case kTexReqQueued: {
            if (r->cancelled) {
                r->state.exchange(kTexReqCancelled);
                return;
            }
            if (r->record == nullptr) {
                r->state.exchange(kTexReqInvalid);
                return;
            }
            // Another request may have made the texture since this one was queued: a plain and a
            // prefetch request for the same texture can exist together. A prefetch still goes
            // through its upload step.
            if (HasOwnTexture(r->record)) {
                r->state.exchange(r->prefetch ? kTexReqPrefetch : kTexReqDone);
                return;
            }
            if (!TextureGroup_FileName(r->textureIndex, &r->fileName)) {
                FailRequest(r);
                return;
            }
            size_t size = 0;
            uint8_t* data = nullptr;
            const char* name = r->fileName.c_str();
            // A file of that name in the save area wins over the bundled one. It is read directly
            // here even for an asynchronous request.
            if (LoadSave_SaveFileExists(name)) {
                data = LoadSave_ReadSaveFile(name, &size);
            } else if (asynchronous) {
                // The state must be Reading before the read starts, because the completion may run
                // first; setting it afterwards would overwrite the result's state and leave the
                // request waiting for good.
                r->state.exchange(kTexReqReading);
                if (!LoadSave_ReadBundleFileAsync(name, ReadCompletion, r->id)) FailRequest(r);
                return;
            } else {
                data = LoadSave_ReadBundleFile(name, &size);
            }
            if (data == nullptr || size == 0 || size > UINT32_MAX) {
                if (data != nullptr) MemoryManager_Deallocate(data);
                FailRequest(r);
                return;
            }
            r->data = data;
            r->dataSize = static_cast<uint32_t>(size);
            // A synchronous request avoids the worker path because nothing would step it again
            // once the decode had finished.
            r->state.exchange(asynchronous && r->prefetch ? kTexReqReadDecodeOnWorker : kTexReqReadMakeHere);
            return;
        }
        // Cancellation is not looked at in these two states. A cancelled request stays listed,
        // with its data, until the completion arrives and the following step sees the flag.
        case kTexReqReading:
        case kTexReqDecoding:
            return;  // a worker's completion moves it on
        case kTexReqReadDecodeOnWorker: {
            if (r->cancelled) {
                FreeData(r);
                r->state.exchange(kTexReqCancelled);
                return;
            }
            if (r->record == nullptr) {
                r->state.exchange(kTexReqInvalid);
                return;
            }
            if (HasOwnTexture(r->record)) {
                FreeData(r);
                r->state.exchange(r->prefetch ? kTexReqPrefetch : kTexReqDone);
                return;
            }
            if (r->data == nullptr) {
                FailRequest(r);
                return;
            }
            const TextureBlobKind kind = TextureBlob_Kind(r->data, r->dataSize);
            if (kind == TextureBlobKind::Png) {
                r->decoder = 1;
                // As with reading, the state is set before the job starts so that an early
                // completion is not overwritten. If no job starts, the code below the branches
                // replaces Decoding with ReadMakeHere.
                r->state.exchange(kTexReqDecoding);
                if (PNGDecodeJob_Start(r->data, r->dataSize, TextureLoadManager_OnImageDecoded, r->id, true)) return;
            } else if (kind == TextureBlobKind::Qoi || kind == TextureBlobKind::Qoz) {
                r->decoder = 2;
                r->state.exchange(kTexReqDecoding);
                if (QOIDecodeJob_Start(r->data, r->dataSize, TextureLoadManager_OnImageDecoded, r->id, true)) return;
            }
            // No job (or not a kind a worker decodes): the texture is made here.
            r->state.exchange(kTexReqReadMakeHere);
            return;
        }
        // Both states build the GRTexture from the file data. Decoded additionally has pixels from
        // a worker, which save decoding the image again for the upload.
        case kTexReqReadMakeHere:
        case kTexReqDecoded: {
            const bool decoded = state == kTexReqDecoded;
            if (r->cancelled) {
                FreeData(r);
                FreePixels(r);
                r->state.exchange(kTexReqCancelled);
                return;
            }
            if (r->record == nullptr) {
                r->state.exchange(kTexReqInvalid);
                return;
            }
            if (HasOwnTexture(r->record)) {
                FreeData(r);
                FreePixels(r);
                // Decoded requests skip the prefetch step here because the texture that already
                // exists was not made from their pixels, which have just been freed.
                r->state.exchange(!decoded && r->prefetch ? kTexReqPrefetch : kTexReqDone);
                return;
            }
            if (r->data == nullptr) {
                FreePixels(r);
                FailRequest(r);
                return;
            }
            MakeTexture(r);
            // MakeTexture reports failure through the state alone. It has already freed the file
            // data by then, so the pixels are what is left to release.
            if (r->state.load() == kTexReqDecodeError) {
                FreePixels(r);
                return;
            }
            // With worker pixels the upload happens in this step and the request is done. Without
            // them a prefetch passes through kTexReqPrefetch, which puts the upload in a step of
            // its own.
            if (decoded) {
                if (r->pixels != nullptr) {
                    GRTexture::PrefetchWithPixels(r->record->gpu, r->pixels, r->decodedWidth, r->decodedHeight);
                    FreePixels(r);
                }
                r->state.exchange(kTexReqDone);
            } else {
                r->state.exchange(r->prefetch ? kTexReqPrefetch : kTexReqDone);
            }
            return;
        }
        case kTexReqPrefetch:
            if (r->cancelled) {
                r->state.exchange(kTexReqCancelled);
                return;
            }
            if (HasOwnTexture(r->record)) GRTexture::Prefetch(r->record->gpu);
            r->state.exchange(kTexReqDone);
            return;
        case kTexReqDone:
        case kTexReqCancelled:
            // The record was changed in an earlier step, so the group flags are recomputed now,
            // before the request finishes. Waiting group requests read those flags.
            if (r->record != nullptr) TextureGroup_UpdateStatus(r->record->group);
            r->state.exchange(kTexReqFinished);
            *result = r->record != nullptr;
            return;
        case kTexReqInvalid:
        case kTexReqFileError:
        case kTexReqDecodeError:
            if (r->record != nullptr) TextureGroup_UpdateStatus(r->record->group);
            r->state.exchange(kTexReqFinished);
            *result = false;
            return;
        default:
            return;
    }
}

// The asynchronous form runs a single step, which for a new request resolves the record and queues
// it; Update does the rest. A synchronous prefetch needs five steps: Queued, ReadMakeHere,
// Prefetch, Done, Finished. The limit of 64 merely bounds the loop.
bool TextureLoadManager::StepTextureRequest(TextureLoadRequest* r, bool asynchronous) {
    bool result = true;
    if (asynchronous) {
        StepTextureOnce(r, true, &result);
        return result;
    }
    for (int guard = 0; guard < 64 && r->state.load() != kTexReqFinished; ++guard) {
        const int before = r->state.load();
        StepTextureOnce(r, false, &result);
        // A synchronous request never waits for a worker; a state that does not move ends it.
        if (r->state.load() == before) break;
    }
    return result;
}

// States: 0 new, 1 waiting for textures, 2 loaded, 3 cancelled, 4 finished, 5 no such group, 6
// failed. A successful request goes 0, 1, 2, 4.
void TextureLoadManager::StepGroupOnce(TextureGroupRequest* r, bool asynchronous) {
    TextureGroup* group = TextureGroup_Get(r->group);
    switch (r->state.load()) {
        case 0:
            if (group != nullptr) {
                for (int texture : group->textures) {
                    // Indices without a texture record get no request, as there would be nowhere
                    // to store the result.
                    if (RecordOf(texture) == nullptr) continue;
                    auto* t = new TextureLoadRequest;
                    t->id = NextTextureId();
                    t->textureIndex = texture;
                    t->prefetch = r->prefetch;
                    StepTextureRequest(t, asynchronous);
                    // An asynchronous texture request now belongs to the manager's list and must
                    // not be deleted here.
                    if (!asynchronous) delete t;
                }
                r->state.exchange(1);
            } else {
                r->state.exchange(5);
            }
            if (asynchronous) {
                MutexLock lock(m_lock);
                m_groupRequests.push_back(r);
            }
            return;
        case 1:
            if (r->cancelled) {
                r->state.exchange(3);
            } else if (group == nullptr) {
                r->state.exchange(5);
            } else if (group->failed != 0) {
                // Failure is tested before success, so a failed texture ends the wait. Texture
                // requests already queued for the group carry on by themselves.
                r->state.exchange(6);
            } else if (group->loaded != 0 && (!r->prefetch || group->fetched != 0)) {
                // A prefetch waits for fetched as well as loaded, meaning that the textures have
                // reached the device and not just been read.
                r->state.exchange(2);
            } else if (!asynchronous) {
                // Every texture request of a synchronous group request has ended: nothing will change.
                r->state.exchange(6);
            }
            return;
        case 2:
        case 3:
        case 5:
        case 6:
            r->state.exchange(4);
            return;
        default:
            return;
    }
}

bool TextureLoadManager::StepGroupRequest(TextureGroupRequest* r, bool asynchronous) {
    if (asynchronous) {
        StepGroupOnce(r, true);
        return true;
    }
    for (int guard = 0; guard < 8 && r->state.load() != 4; ++guard) StepGroupOnce(r, false);
    return true;
}

// Textures are stepped before groups, so a group request sees flags changed in the same call. Each
// request moves at most one state per call, which spreads a load over several updates. Finished
// requests are erased and deleted here, so a request pointer must not be kept across this call.
void TextureLoadManager::Update() {
    {
        MutexLock lock(m_lock);
        for (auto it = m_textureRequests.begin(); it != m_textureRequests.end();) {
            TextureLoadRequest* r = *it;
            bool result = true;
            StepTextureOnce(r, true, &result);
            if (r->state.load() == kTexReqFinished) {
                it = m_textureRequests.erase(it);
                FreeData(r);
                FreePixels(r);
                delete r;
            } else {
                ++it;
            }
        }
    }
    MutexLock lock(m_lock);
    for (auto it = m_groupRequests.begin(); it != m_groupRequests.end();) {
        TextureGroupRequest* r = *it;
        StepGroupOnce(r, true);
        if (r->state.load() == 4) {
            it = m_groupRequests.erase(it);
            delete r;
        } else {
            ++it;
        }
    }
}

// False does not mean failure: it is also returned when the group is already loaded, when a
// matching request is under way, and for a newly queued asynchronous load. Callers follow progress
// through TextureGroup_GetStatus. True means that a synchronous load completed.
bool TextureLoadManager::LoadGroup(int index, bool prefetch, bool asynchronous) {
    TextureGroup* group = TextureGroup_Get(index);
    if (group == nullptr) {
        DebugConsole().Output("TextureLoadManager::LoadGroup(): Texture group with index %d not found\n", index);
        return false;
    }
    if ((group->loaded != 0 && (!prefetch || group->fetched != 0)) || FindGroupRequest(index, prefetch) != nullptr) {
        return false;
    }
    // An explicit load tries the group's failed textures again.
    for (int texture : group->textures) {
        if (TextureRecord* r = RecordOf(texture)) r->loadError = 0;
    }
    // Left set, the old failure would end the new request in state 1 before its textures had been
    // tried.
    group->failed = 0;
    auto* r = new TextureGroupRequest;
    r->id = NextGroupId();
    r->group = index;
    r->prefetch = prefetch;
    if (asynchronous) {
        StepGroupRequest(r, true);
        return false;
    }
    StepGroupRequest(r, false);
    delete r;
    // The flags are current because each synchronous texture request updated the group's status as
    // it finished.
    return group->loaded != 0 && (!prefetch || group->fetched != 0);
}

bool TextureLoadManager::UnloadGroup(int index) {
    TextureGroup* group = TextureGroup_Get(index);
    if (group == nullptr) {
        DebugConsole().Output("TextureLoadManager::UnloadGroup(): Texture group with index %d not found\n", index);
        return false;
    }
    if (group->loadType == 0) {
        DebugConsole().Output("TextureLoadManager::UnloadGroup(): Texture group %s is in WAD and can't be unloaded\n",
                              group->name.c_str());
        return false;
    }
    // Requests are cancelled first so that a queued one does not bring a texture back after the
    // unload. The flush then draws the vertices already batched while their textures still exist.
    CancelGroupRequests(index, true);
    VertexBatch_Flush();
    for (int texture : group->textures) {
        if (RecordOf(texture) != nullptr) GR_Texture_Free(texture);
    }
    TextureGroup_UpdateStatus(index);
    return true;
}

// Cancelling just sets a flag; the state steps notice it and free what the request holds. With
// alsoTextures false the group's texture requests keep running.
void TextureLoadManager::CancelGroupRequests(int index, bool alsoTextures) {
    MutexLock lock(m_lock);
    for (TextureGroupRequest* r : m_groupRequests) {
        if (r->group == index) r->cancelled = true;
    }
    if (!alsoTextures) return;
    const TextureGroup* group = TextureGroup_Get(index);
    if (group == nullptr) return;
    for (int texture : group->textures) {
        for (TextureLoadRequest* r : m_textureRequests) {
            if (r->textureIndex == texture) CancelGroupRequest(r);
        }
    }
}

void TextureLoadManager::CancelGroupRequest(TextureLoadRequest* request) {
    MutexLock lock(m_lock);
    request->cancelled = true;
}

void TextureLoadManager::CancelTextureRequests(int texture, bool alsoGroup) {
    MutexLock lock(m_lock);
    for (TextureLoadRequest* r : m_textureRequests) {
        if (r->textureIndex != texture) continue;
        r->cancelled = true;
        // Passing false cancels the group request alone. The group's other textures still load,
        // and the list being walked here is not searched again for each of them.
        if (alsoGroup && r->record != nullptr && r->record->group >= 0) CancelGroupRequests(r->record->group, false);
    }
}

// ------------------------------------------------------------------ readiness

void TextureLoadManager_SetSpriteLookup(SpriteFirstTextureFn lookup) {
    g_spriteLookup = lookup;
}

// With queueOnly the answer is true for an existing texture even if it is not ready, so true means
// ready only when queueOnly is false. The call starts at most one request, for the texture or for
// its whole group.
bool GR_Texture_EnsureLoaded(int index, bool queueOnly, bool force, bool synchronous, bool throughGroup) {
    TextureRecord* r = RecordOf(index);
    if (r == nullptr) return false;
    const bool ready = HasOwnTexture(r);
    TextureLoadManager* m = g_manager;
    if (ready || m == nullptr) return ready || queueOnly;
    // Without force, loading on first use needs either an internal group or the manager's
    // loadOnDemand setting.
    if (!force && r->internalGroup == 0 && !m->loadOnDemand) return queueOnly;
    // A texture whose file failed is not asked for again each frame; loading its group retries it.
    if (r->loadError != 0) return queueOnly;
    const bool asynchronous = m->asynchronous && !synchronous;
    TextureGroup* group = TextureGroup_Get(r->group);
    if (throughGroup && group != nullptr && group->loadType == 1) {
        if (group->loaded != 0) return true;
        // The whole group is requested once. Later calls for its other textures find that request
        // and add nothing.
        if (m->FindGroupRequest(r->group, true) == nullptr) {
            auto* g = new TextureGroupRequest;
            g->id = m->NextGroupId();
            g->group = r->group;
            g->prefetch = true;
            m->StepGroupRequest(g, asynchronous);
            if (!asynchronous) delete g;
        }
        return queueOnly || HasOwnTexture(r);
    }
    if (m->FindTextureRequestFor(index, true) == nullptr) {
        auto* t = new TextureLoadRequest;
        t->id = m->NextTextureId();
        t->textureIndex = index;
        t->prefetch = true;
        m->StepTextureRequest(t, asynchronous);
        // A synchronous request has run its course and was never listed, so it is deleted here.
        // The return below then reports whether it produced a texture.
        if (!asynchronous) delete t;
    }
    return queueOnly || HasOwnTexture(r);
}

TextureRecord* GR_Texture_GetLoaded(int index, bool queueOnly, bool force, bool synchronous, bool throughGroup) {
    TextureRecord* r = RecordOf(index);
    if (r == nullptr) return nullptr;
    // A texture with its own device objects is ready whatever is asked (every draw asks).
    if (HasOwnTexture(r) || GR_Texture_EnsureLoaded(index, queueOnly, force, synchronous, throughGroup)) return r;
    TextureLoadManager* m = g_manager;
    if (m != nullptr && m->fallbackSprite >= 0 && g_spriteLookup != nullptr) {
        const int page = g_spriteLookup(m->fallbackSprite);
        if (page >= 0 && page != index) {
            // Queues the page and ignores the answer, which queueOnly makes true for an existing
            // texture. HasOwnTexture below decides whether it can be lent out.
            GR_Texture_EnsureLoaded(page, true, true, false, false);
            TextureRecord* p = RecordOf(page);
            if (HasOwnTexture(p)) {
                r->gpu = p->gpu;
                // Marks the pointer as another record's. HasOwnTexture stays false, so the next
                // call asks for the real texture again, and a borrowed texture is not lent on to a
                // third record.
                r->borrowed = 1;
                return r;
            }
        }
    }
    if (g_fallback != nullptr && g_fallback->entry != nullptr) {
        const int page = g_fallback->entry->texture;
        if (page != index && GR_Texture_EnsureLoaded(page, false, true, false, false)) {
            TextureRecord* p = RecordOf(page);
            if (HasOwnTexture(p)) {
                r->gpu = p->gpu;
                r->borrowed = 1;
                return r;
            }
        }
    }
    return nullptr;
}

// ------------------------------------------------------------------ groups

int TextureGroup_Count() {
    return static_cast<int>(g_groups.size());
}

// The pointer refers to an element of g_groups and becomes invalid when the table is replaced or
// cleared.
TextureGroup* TextureGroup_Get(int index) {
    return index >= 0 && static_cast<size_t>(index) < g_groups.size() ? &g_groups[static_cast<size_t>(index)]
                                                                       : nullptr;
}

TextureGroup* TextureGroup_FindByName(const char* name, int* index) {
    if (name == nullptr) return nullptr;
    for (size_t i = 0; i < g_groups.size(); ++i) {
        if (g_groups[i].name == name) {
            if (index != nullptr) *index = static_cast<int>(i);
            return &g_groups[i];
        }
    }
    return nullptr;
}

// Searches the lists of all groups, so the cost grows with the number of textures. Of several
// groups naming the texture, the first is returned.
TextureGroup* TextureGroup_FindByTexture(int texture) {
    for (TextureGroup& g : g_groups) {
        for (int t : g.textures) {
            if (t == texture) return &g;
        }
    }
    return nullptr;
}

// Returns -1 without a group or manager, 0 unloaded, 1 loading, 2 loaded, 3 fetched. Fetched is
// tested first because it implies loaded. Loading means a group request exists; a lone texture
// request still reads as 0.
int TextureGroup_GetStatus(int index) {
    const TextureGroup* g = TextureGroup_Get(index);
    if (g == nullptr || g_manager == nullptr) return -1;
    if (g->fetched != 0) return 3;
    if (g->loaded != 0) return 2;
    return g_manager->FindGroupRequest(index, false) != nullptr ? 1 : 0;
}

void TextureGroup_UpdateStatus(int index) {
    TextureGroup* g = TextureGroup_Get(index);
    if (g == nullptr) return;
    // Starts from fully fetched and lets the records take that away, so a group with no textures
    // counts as loaded and fetched.
    g->loaded = 1;
    g->fetched = 1;
    g->failed = 0;
    for (int texture : g->textures) {
        const TextureRecord* r = RecordOf(texture);
        if (r == nullptr) {
            g->loaded = g->fetched = 0;
            return;
        }
        if (r->loadError != 0) g->failed = 1;
        if (!HasOwnTexture(r)) {
            g->loaded = g->fetched = 0;
            return;
        }
        // The GRTexture exists but has no device texture yet: the group can still be loaded,
        // though not fetched.
        if (r->gpu->gpu == nullptr) g->fetched = 0;
    }
}

// The chunk holds a version, a count and that many entry offsets. Each entry has eight 32-bit
// fields: name, directory, extension, load type, then offsets of the texture, sprite, font and
// tileset lists. Groups are built in a local vector, so a bad chunk leaves the current table as it
// was.
bool TextureGroup_Load(const uint8_t* payload, uint32_t size, const uint8_t* image, size_t imageSize) {
    DataImageReader in(image, imageSize, "TGIN");
    const uint64_t base = in.OffsetOf(payload);
    int32_t version = 0;
    uint32_t count = 0;
    std::vector<TextureGroup> groups;
    if (size < 8 || !in.I32(base, &version, "version") || !in.U32(base + 4, &count, "group count")) {
        in.Fail("chunk header", base, "is shorter than 8 bytes");
    } else if (version > 1) {
        in.Fail("version", base, "is above 1");
    } else if (count > (size - 8) / 4) {
        in.Fail("group count", base + 4, "is larger than the chunk can hold");
    }
    auto readList = [&](uint32_t offset, std::vector<int32_t>* out, bool dropNegative, const char* what) {
        int32_t n = 0;
        if (!in.I32(offset, &n, what)) return false;
        // The full extent is checked before the loop, so a huge count is refused before anything
        // is read. The product is taken in 64 bits so that it cannot wrap.
        if (n < 0 || !in.Contains(offset + 4, static_cast<uint64_t>(n) * 4)) return in.Fail(what, offset, "runs past the end of the file");
        for (int32_t k = 0; k < n; ++k) {
            int32_t v = 0;
            in.I32(offset + 4 + 4ull * static_cast<uint32_t>(k), &v, what);
            if (!dropNegative || v >= 0) out->push_back(v);
        }
        return true;
    };
    for (uint32_t i = 0; in.Ok() && i < count; ++i) {
        uint32_t entry = 0;
        if (!in.U32(base + 8 + 4ull * i, &entry, "group entry offset")) break;
        uint32_t field[8];
        bool ok = true;
        for (int f = 0; f < 8 && ok; ++f) ok = in.U32(entry + 4ull * f, &field[f], "group entry");
        if (!ok) break;
        const char *name = nullptr, *directory = nullptr, *extension = nullptr;
        if (!in.Text(field[0], &name, "group name") || !in.TextOrNull(field[1], &directory, "group directory") ||
            !in.TextOrNull(field[2], &extension, "group extension")) {
            break;
        }
        TextureGroup g;
        g.name = name;
        g.directory = directory != nullptr ? directory : "";
        g.extension = extension != nullptr ? extension : "";
        g.loadType = static_cast<int32_t>(field[3]);
        // Load type 0 starts out loaded. Other groups wait for TextureGroup_UpdateStatus to set
        // the flag.
        g.loaded = g.loadType == 0 ? 1 : 0;
        std::vector<int32_t> textures;
        if (!readList(field[4], &textures, true, "texture list") || !readList(field[5], &g.sprites, false, "sprite list") ||
            !readList(field[6], &g.fonts, false, "font list") || !readList(field[7], &g.tilesets, false, "tileset list")) {
            break;
        }
        g.textures.assign(textures.begin(), textures.end());
        groups.push_back(std::move(g));
    }
    if (!in.Ok()) {
        ErrorConsole().Output("%s\n", in.Error().c_str());
        return false;
    }
    g_groups = std::move(groups);
    return true;
}

// Group lists arrive with texture chunk positions and leave with texture table indices. If chunk
// entry 3 became table texture 5, made[3] is 5 and a listed 3 turns into 5. A second run on the
// same lists would translate the results again, so it must run once per load.
void TextureGroup_RemapTextures() {
    // The texture made for each entry of the data file's texture chunk.
    std::vector<int> made;
    for (int i = 0; i < GR_Texture_Count(); ++i) {
        const TextureRecord* r = GR_Texture_Get(i);
        if (r == nullptr || r->sourceIndex < 0) continue;
        // Gaps are filled with -1, so a chunk entry for which no texture was made turns into -1 in
        // the group lists.
        if (static_cast<size_t>(r->sourceIndex) >= made.size()) made.resize(static_cast<size_t>(r->sourceIndex) + 1, -1);
        made[static_cast<size_t>(r->sourceIndex)] = i;
    }
    for (TextureGroup& g : g_groups) {
        for (int& t : g.textures) {
            if (t >= 0 && static_cast<size_t>(t) < made.size()) t = made[static_cast<size_t>(t)];
        }
    }
}

// Needs the remapped indices, hence its place after the remap in TextureGroup_FinishLoad. A
// texture listed in several groups ends up with the last one.
void TextureGroup_AssignTextures() {
    for (size_t gi = 0; gi < g_groups.size(); ++gi) {
        for (int t : g_groups[gi].textures) {
            TextureRecord* r = RecordOf(t);
            if (r == nullptr) continue;
            r->group = static_cast<int>(gi);
            r->internalGroup = g_groups[gi].Internal() ? 1 : 0;
        }
    }
}

void TextureGroup_FinishLoad() {
    TextureGroup_RemapTextures();
    TextureGroup_AssignTextures();
}

void TextureGroup_FreeAll() {
    g_groups.clear();
}

// Group "level" with directory "tex", extension ".png" and file number 2 gives "tex/level_2.png".
// The extension must bring its own dot. The output string is left untouched on failure.
bool TextureGroup_FileName(int texture, std::string* out) {
    const TextureRecord* r = RecordOf(texture);
    if (r == nullptr) return false;
    const TextureGroup* g = TextureGroup_Get(r->group);
    char name[260];
    int n = 0;
    if (g != nullptr && !g->directory.empty()) {
        n = std::snprintf(name, sizeof name, "%s/%s_%d%s", g->directory.c_str(), g->name.c_str(), r->fileNumber,
                          g->extension.c_str());
    } else if (g != nullptr) {
        n = std::snprintf(name, sizeof name, "%s_%d%s", g->name.c_str(), r->fileNumber, g->extension.c_str());
    } else {
        n = std::snprintf(name, sizeof name, "texture_%d.qptex", r->sourceIndex);
    }
    // snprintf returns the length the full name would have had, so a result of 260 or more means
    // it was cut off. Such a name is refused, as it could match a different file.
    if (n < 0 || static_cast<size_t>(n) >= sizeof name || !SafeRelativeName(name)) {
        DebugConsole().Output("Texture %d: no safe file name can be formed for it\n", texture);
        return false;
    }
    *out = name;
    return true;
}

// ------------------------------------------------------------------ embedded images

bool EMBI_Load(const uint8_t* payload, uint32_t size, const uint8_t* image, size_t imageSize) {
    DataImageReader in(image, imageSize, "EMBI");
    const uint64_t base = in.OffsetOf(payload);
    int32_t version = 0;
    uint32_t count = 0;
    std::vector<EMBIEntry> entries;
    if (size < 8 || !in.I32(base, &version, "version") || !in.U32(base + 4, &count, "image count")) {
        in.Fail("chunk header", base, "is shorter than 8 bytes");
    } else if (version != 1) {
        in.Fail("version", base, "is not 1");
    } else if (count > (size - 8) / 8) {
        in.Fail("image count", base + 4, "is larger than the chunk can hold");
    }
    for (uint32_t i = 0; in.Ok() && i < count; ++i) {
        uint32_t nameOffset = 0, entryOffset = 0;
        const char* name = nullptr;
        if (!in.U32(base + 8 + 8ull * i, &nameOffset, "image name offset") ||
            !in.U32(base + 12 + 8ull * i, &entryOffset, "image entry offset") ||
            !in.Text(nameOffset, &name, "image name")) {
            break;
        }
        // The entry is used in place, so its whole extent must lie in the image and its offset
        // must be even and not 0.
        if (!in.Contains(entryOffset, sizeof(TexturePageEntry)) || entryOffset == 0 || (entryOffset & 1) != 0) {
            in.Fail("texture page entry", entryOffset);
            break;
        }
        // Stores a pointer into the image, not a copy, so the image memory must outlive the table.
        entries.push_back(EMBIEntry{name, reinterpret_cast<const TexturePageEntry*>(image + entryOffset)});
    }
    if (!in.Ok()) {
        ErrorConsole().Output("%s\n", in.Error().c_str());
        return false;
    }
    g_embedded = std::move(entries);
    // The old pointer referred to the replaced vector. EMBI_FindFallback has to run after each
    // load to set it again.
    g_fallback = nullptr;
    return true;
}

// Matching is case-sensitive and returns the first hit. With contains set, the stored name may
// have other text around the one searched for.
const EMBIEntry* EMBI_Find(const char* name, bool contains) {
    if (name == nullptr) return nullptr;
    for (const EMBIEntry& e : g_embedded) {
        if (contains ? std::strstr(e.name, name) != nullptr : std::strcmp(e.name, name) == 0) return &e;
    }
    return nullptr;
}

void EMBI_FindFallback() {
    g_fallback = EMBI_Find("fallbacktexture", true);
}

const EMBIEntry* EMBI_Fallback() {
    return g_fallback;
}

void EMBI_FreeAll() {
    g_embedded.clear();
    g_fallback = nullptr;
}

// ------------------------------------------------------------------ the overlay page

void TextureGroup_DrawDebugInfo(const TextureDebugText& text) {
    if (text.draw == nullptr || text.width == nullptr) return;
    const uint32_t outline = 0xFF000000u, colour = 0xFFFFFFFFu;
    float widest = 0.0f;
    for (const TextureGroup& g : g_groups) widest = std::max(widest, text.width(g.name.c_str()));
    // The status column starts at 210 or further right: a widest name of 100 gives 10 + 200 = 210,
    // one of 250 gives 10 + 270 = 280.
    const float statusX = 10.0f + std::max(200.0f, widest + 20.0f);
    text.draw(10, 100, outline, colour, "Texture Group Info");
    float y = 100 + 2 * text.lineHeight;
    text.draw(10, y, outline, colour, "Name:");
    text.draw(statusX, y, outline, colour, "Status:");
    for (size_t i = 0; i < g_groups.size(); ++i) {
        const TextureGroup& g = g_groups[i];
        // Skipped before y advances, so internal groups leave no blank rows.
        if (g.Internal()) continue;
        y += text.lineHeight;
        const char* status = "Unknown";
        // Without a manager the label stays "Unknown"; the status function would return -1, which
        // the switch shows as "Unloaded".
        if (g_manager != nullptr) {
            switch (TextureGroup_GetStatus(static_cast<int>(i))) {
                case 3:
                    status = "Fetched";
                    break;
                case 2:
                    status = "Loaded";
                    break;
                case 1:
                    status = "Loading";
                    break;
                default:
                    status = "Unloaded";
                    break;
            }
        }
        text.draw(10, y, outline, colour, g.name.c_str());
        text.draw(statusX, y, outline, colour, status);
    }
}

// ------------------------------------------------------------------ debug messages

void Texture_SetDebugMessages(int level) {
    g_textureDebugLevel = level;
}
int Texture_DebugMessages() {
    return g_textureDebugLevel;
}

namespace {
// One line per texture put on or taken off the GPU: textures of a group while the level is set,
// textures of no group only above level 1; a texture without an index says nothing.
void LogTexture(const char* what, const GRTexture* t) {
    // Tested before the group search, so the scan over all groups is not paid for while messages
    // are off.
    if (g_textureDebugLevel == 0 || t == nullptr || t->textureIndex == -1) return;
    if (const TextureGroup* g = TextureGroup_FindByTexture(t->textureIndex)) {
        OutputConsole().Output("Texture %s - Group: \"%s\", Texture ID: %d, Width: %d, Height %d\n", what,
                               g->name.c_str(), t->textureIndex, t->width, t->height);
    } else if (g_textureDebugLevel > 1) {
        OutputConsole().Output("Texture %s - Group: None, Texture ID: %d, Width: %d, Height %d\n", what,
                               t->textureIndex, t->width, t->height);
    }
}
}  // namespace

void Texture_LogUnpacked(const GRTexture* t) {
    LogTexture("unpacked", t);
}
void Texture_LogFlushed(const GRTexture* t) {
    LogTexture("flushed", t);
}
