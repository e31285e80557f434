#include "files/async_request.h"

#include <cstring>
#include <string>

#include "collections/async_load.h"
#include "collections/collections_entry.h"
#include "collections/ds_pools.h"
#include "core/base/memory_manager.h"
#include "core/runtime/script_string.h"
#include "files/buffer_table.h"

namespace {

HTTP_REQ_CONTEXT* g_head = nullptr;
HTTP_REQ_CONTEXT* g_tail = nullptr;  // the last record, so that appending is one step
int32_t g_nextId = 0;
uint32_t g_passCounter = 0;  // the number of the pass running, or of the last one
bool g_inPass = false;

constexpr const char* kNoText = nullptr;

// The async_load map of a delivery: current while the event runs, destroyed afterwards (also when a
// handler's error unwinds the pass) unless a handler destroyed it first; a map the handler made
// since, which may have taken its id, is the game's and stays.
struct DeliveredMap {
    explicit DeliveredMap(int32_t id) : map(id), identity(DsMap_Identity(id)) { AsyncEvent_SetCurrentMap(map); }
    ~DeliveredMap() {
        if (map >= 0) DsMap_DestroyIfIdentity(map, identity);
        AsyncEvent_SetCurrentMap(-1);
    }
    int32_t map;
    uint64_t identity;
};

// Runs a delivered record's cleanup and deletes it at the end of its delivery.
struct DeliveredRecord {
    ~DeliveredRecord() {
        if (request->cleanup != nullptr) request->cleanup(request);
        delete request;
    }
    HTTP_REQ_CONTEXT* request;
};

void Unlink(HTTP_REQ_CONTEXT* request) {
    HTTP_REQ_CONTEXT* previous = nullptr;
    for (HTTP_REQ_CONTEXT** link = &g_head; *link != nullptr; link = &(*link)->next) {
        if (*link == request) {
            *link = request->next;
            if (g_tail == request) g_tail = previous;
            request->next = nullptr;
            return;
        }
        previous = *link;
    }
}

// The description a queued event carries to its result builder and cleanup.
struct QueuedEvent {
    int32_t map;
    int32_t kind;
    int32_t buffer;
};

// A queued event's record and its description in one block. Delivered records' blocks are kept
// for the next events (a stream of packets queues and delivers one a packet), up to a few dozen.
// Records are made and deleted only under "HttpMutex" (the queueing, the pass, the list's deletes),
// which guards the kept blocks too.
struct QueuedEventRecord final : HTTP_REQ_CONTEXT {
    QueuedEventRecord(int32_t map, int32_t kind, int32_t buffer);
    QueuedEvent event;

    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);
};

// Builds whose pools are bypassed (the sanitized ones) keep none, so that a record used after its
// delivery is caught there.
#if defined(QP_MEMORY_DIRECT) && QP_MEMORY_DIRECT
constexpr int32_t kKeptRecords = 0;
#else
constexpr int32_t kKeptRecords = 64;
#endif
void* g_keptRecords[kKeptRecords > 0 ? kKeptRecords : 1];
int32_t g_keptRecordCount = 0;

void* QueuedEventRecord::operator new(size_t size) {
    if (kKeptRecords > 0 && g_keptRecordCount > 0) return g_keptRecords[--g_keptRecordCount];
    return ::operator new(size);
}

void QueuedEventRecord::operator delete(void* block, size_t size) {
    if (kKeptRecords > 0 && g_keptRecordCount < kKeptRecords) {
        g_keptRecords[g_keptRecordCount++] = block;
        return;
    }
    ::operator delete(block, size);
}

// Hands the map to the pass, which destroys it after the dispatch: the record no longer owns it, so
// its cleanup never destroys an id that a newer map may have taken meanwhile.
int32_t QueuedEventResult(HTTP_REQ_CONTEXT*, void* user, int32_t* outMap) {
    auto* event = static_cast<QueuedEvent*>(user);
    *outMap = event->map;
    event->map = -1;
    return event->kind;
}

void QueuedEventCleanup(HTTP_REQ_CONTEXT* request) {
    auto* event = static_cast<QueuedEvent*>(request->user);
    if (event == nullptr) return;
    if (event->map >= 0) DsMap_Destroy(event->map);  // never delivered
    if (event->buffer >= 0) Buffer_Delete(event->buffer);
    request->user = nullptr;
}

// The record is linked before its description is set, but only as "created": a pass leaves it
// alone until the queueing marks it finished.
QueuedEventRecord::QueuedEventRecord(int32_t map, int32_t kind, int32_t buffer)
    : HTTP_REQ_CONTEXT(nullptr, 0, &QueuedEventResult, &QueuedEventCleanup, &event, true), event{map, kind, buffer} {}

}  // namespace

Mutex& AsyncRequest_Mutex() {
    static Mutex mutex("HttpMutex");
    return mutex;
}

int32_t& AsyncRequest_NextId() {
    return g_nextId;
}

HTTP_REQ_CONTEXT::HTTP_REQ_CONTEXT(const char* urlText, int32_t capacityBytes, AsyncResultFn resultFn,
                                   AsyncCleanupFn cleanupFn, void* userValue, bool append)
    : user(userValue), result(resultFn), cleanup(cleanupFn), capacity(capacityBytes > 0 ? capacityBytes : 0) {
    if (capacity > 0) {
        data = static_cast<uint8_t*>(QP_ALLOC(static_cast<size_t>(capacity), false));
        std::memset(data, 0xFF, static_cast<size_t>(capacity));
    }
    if (urlText != nullptr) url = String_Duplicate(urlText);
    MutexLock lock(AsyncRequest_Mutex());
    id = g_nextId++;
    bornInPass = g_inPass ? g_passCounter : 0;
    // Queued events carry no url and need no header map; requests do.
    if (url != nullptr) {
        DsMutexLock ds;
        responseHeaders = DsMap_CreateWith(0);
    }
    if (append && g_head != nullptr) {
        g_tail->next = this;
        g_tail = this;
    } else {
        next = g_head;
        g_head = this;
        if (g_tail == nullptr) g_tail = this;
    }
}

HTTP_REQ_CONTEXT::~HTTP_REQ_CONTEXT() {
    if (data == nullptr && url == nullptr && responseHeaders < 0) return;  // a queued event's record
    MutexLock lock(AsyncRequest_Mutex());
    if (data != nullptr) QP_FREE(data);
    data = nullptr;
    if (url != nullptr) QP_FREE(url);
    url = nullptr;
    if (responseHeaders >= 0) {
        DsMutexLock ds;
        DsMap_Destroy(responseHeaders);
        responseHeaders = -1;
    }
}

void AsyncRequest_ForEachHeader(const char* text, HeaderLineFn add, void* context) {
    if (text == nullptr) return;
    const char* p = text;
    while (*p != '\0') {
        const char* end = p;
        while (*end != '\0' && *end != '\r' && *end != '\n') ++end;
        const std::string line(p, static_cast<size_t>(end - p));
        const size_t separator = line.find(": ");
        if (separator != std::string::npos) add(context, line.substr(0, separator), line.substr(separator + 2));
        p = end;
        while (*p == '\r' || *p == '\n') ++p;
    }
}

void HTTP_REQ_CONTEXT::ParseResponseHeaders(const char* text) {
    DsMutexLock ds;
    AsyncRequest_ForEachHeader(
        text,
        [](void* context, const std::string& name, const std::string& value) {
            DsMap_AddString(*static_cast<int32_t*>(context), name.c_str(), value.c_str());
        },
        &responseHeaders);
}

void AsyncRequest_Delete(HTTP_REQ_CONTEXT* request) {
    if (request == nullptr) return;
    MutexLock lock(AsyncRequest_Mutex());
    Unlink(request);
    delete request;
}

HTTP_REQ_CONTEXT* AsyncEvent_Queue(int32_t map, int32_t kind) {
    return AsyncEvent_QueueWithBuffer(map, kind, -1);
}

HTTP_REQ_CONTEXT* AsyncEvent_QueueWithBuffer(int32_t map, int32_t kind, int32_t buffer) {
    // Held across the record's allocation and its linking: one hold of the lock for both.
    MutexLock lock(AsyncRequest_Mutex());
    auto* request = new QueuedEventRecord(map, kind, buffer);
    request->state = kAsyncFinished;
    return request;
}

void AsyncRequest_ProcessList(AsyncDispatchFn dispatch) {
    MutexLock lock(AsyncRequest_Mutex());
    DsMutexLock ds;
    const uint32_t pass = ++g_passCounter == 0 ? ++g_passCounter : g_passCounter;
    g_inPass = true;
    struct PassEnd {
        ~PassEnd() { g_inPass = false; }
    } passEnd;
    for (HTTP_REQ_CONTEXT* request = g_head; request != nullptr;) {
        if (request->active == 0 || request->bornInPass == pass) {
            request = request->next;
            continue;
        }
        if (request->poll != nullptr) request->poll(request);
        const int32_t state = request->state;
        if (state == kAsyncRunning && request->result != nullptr) {
            DeliveredMap progress(DsMap_CreateWith(
                5, "id", double(request->id), kNoText, "status", 1.0, kNoText, "url", 0.0,
                request->url != nullptr ? request->url : "", "contentLength", double(request->contentLength),
                kNoText, "sizeDownloaded", double(request->received), kNoText));
            if (dispatch != nullptr) dispatch(62);
        } else if (state == kAsyncFinished) {
            Unlink(request);
            AsyncEvent_SetCurrentMap(-1);
            {
                DeliveredRecord finished{request};
                if (request->result != nullptr) {
                    int32_t map = -1;
                    const int32_t kind = request->result(request, request->user, &map);
                    DeliveredMap delivered(map);
                    if (kind >= 60 && dispatch != nullptr) dispatch(kind);
                }
            }
            request = g_head;
            continue;
        }
        request = request->next;
    }
}

int32_t AsyncRequest_Count() {
    MutexLock lock(AsyncRequest_Mutex());
    int32_t count = 0;
    for (HTTP_REQ_CONTEXT* request = g_head; request != nullptr; request = request->next) ++count;
    return count;
}

HTTP_REQ_CONTEXT* AsyncRequest_Head() {
    return g_head;
}

void AsyncRequest_FreeAll() {
    MutexLock lock(AsyncRequest_Mutex());
    while (HTTP_REQ_CONTEXT* request = g_head) {
        g_head = request->next;
        if (g_head == nullptr) g_tail = nullptr;
        request->next = nullptr;
        if (request->cleanup != nullptr) request->cleanup(request);
        delete request;
    }
    while (g_keptRecordCount > 0) ::operator delete(g_keptRecords[--g_keptRecordCount]);
}
