// The async request list: every piece of work whose answer reaches scripts later as an async event
// (HTTP requests, dialogs, buffer save and load groups, events queued by any subsystem) is a record
// of one list guarded by "HttpMutex". Once per frame the main thread walks the list
// (AsyncRequest_ProcessList, called by the frame's async stage): it polls each record, reports
// progress, and delivers and deletes finished records.
//
// Lock order: "HttpMutex" first, then "DsMutex" (never the other way round on one thread).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/os/os_thread.h"

struct HTTP_REQ_CONTEXT;

// Makes the async_load map of a finished request and answers the event subtype (60 and up are
// dispatched); the map id through outMap (-1 for none).
using AsyncResultFn = int32_t (*)(HTTP_REQ_CONTEXT* request, void* user, int32_t* outMap);
// Frees the creator's resources after delivery.
using AsyncCleanupFn = void (*)(HTTP_REQ_CONTEXT* request);
// Called on every pass while the record is active (derived records set it).
using AsyncPollFn = void (*)(HTTP_REQ_CONTEXT* request);

enum AsyncRequestState : int32_t {
    kAsyncCreated = 1,
    kAsyncRunning = 3,   // progress is reported each pass
    kAsyncFinished = 7,  // delivered and deleted on the next pass
    kAsyncWaitingPost = 8,
    kAsyncWaitingGet = 9,
    kAsyncWaitingRequest = 10,
};

// The base record of every async request. Construction links it into the list (at its tail when
// append is set and the list is not empty, else at its head); deleting it runs the destruction.
// Request threads write state, httpStatus, received and contentLength without the list lock, so
// those fields are atomic; data and capacity belong to the thread until it has finished.
struct HTTP_REQ_CONTEXT {
    HTTP_REQ_CONTEXT(const char* url, int32_t capacity, AsyncResultFn result, AsyncCleanupFn cleanup, void* user,
                     bool append);
    // Frees the data and the url text and destroys the response-header map (under "HttpMutex").
    virtual ~HTTP_REQ_CONTEXT();
    HTTP_REQ_CONTEXT(const HTTP_REQ_CONTEXT&) = delete;
    HTTP_REQ_CONTEXT& operator=(const HTTP_REQ_CONTEXT&) = delete;

    // Adds "Name: value" lines of a response header text to the header map (under "DsMutex"); a
    // name already present keeps its first value; lines without ": " are skipped.
    void ParseResponseHeaders(const char* text);

    HTTP_REQ_CONTEXT* next = nullptr;
    uint8_t* data = nullptr;  // capacity bytes of 0xFF when capacity > 0
    void* user = nullptr;
    char* url = nullptr;
    AsyncResultFn result = nullptr;
    AsyncCleanupFn cleanup = nullptr;
    AsyncPollFn poll = nullptr;
    uint8_t active = 1;
    std::atomic<int32_t> state{kAsyncCreated};
    int32_t id = 0;
    std::atomic<int32_t> httpStatus{200};
    int32_t responseHeaders = -1;
    int32_t capacity = 0;
    std::atomic<int32_t> received{0};
    std::atomic<int32_t> contentLength{-1};
    // The processing pass during which the record was made (0: outside one); a record is first
    // looked at in the pass after the one that made it.
    uint32_t bornInPass = 0;
};

// "HttpMutex", made on first use.
Mutex& AsyncRequest_Mutex();
// The counter new requests take their ids from.
int32_t& AsyncRequest_NextId();

// Unlinks the record (under "HttpMutex") and deletes it.
void AsyncRequest_Delete(HTTP_REQ_CONTEXT* request);
// Queues an async event of that subtype carrying the map: a finished record at the tail of the
// list. After delivery the map is destroyed (and, for the buffer form, the buffer deleted when its
// index is 0 or more).
HTTP_REQ_CONTEXT* AsyncEvent_Queue(int32_t map, int32_t kind);
HTTP_REQ_CONTEXT* AsyncEvent_QueueWithBuffer(int32_t map, int32_t kind, int32_t buffer);

// Performs an async "other" event subtype on the instances that have it, with async_load set.
using AsyncDispatchFn = void (*)(int32_t subtype);
// The processing pass: under "HttpMutex" and then "DsMutex", for each active record that was not
// made during this pass, in list order: its poll; a running record with a result builder gets a
// progress event (subtype 62); a finished record is unlinked, its result builder fills async_load,
// a subtype of 60 or more is dispatched, the map destroyed, its cleanup run and the record deleted,
// and the walk starts again at the head. Records made while the pass runs (by a handler) wait for
// the next pass.
void AsyncRequest_ProcessList(AsyncDispatchFn dispatch);

// Splits a response header text into lines at every carriage return and line feed (empty lines
// vanish) and calls add with the name and value of each line holding ": " (the text before the first
// ": ", and the text after it); other lines are skipped.
using HeaderLineFn = void (*)(void* context, const std::string& name, const std::string& value);
void AsyncRequest_ForEachHeader(const char* text, HeaderLineFn add, void* context);

// The records in the list (for tests and statistics).
int32_t AsyncRequest_Count();
// The first record in list order, or null; the caller holds "HttpMutex" while it looks.
HTTP_REQ_CONTEXT* AsyncRequest_Head();
// Shutdown: deletes every record without delivering it.
void AsyncRequest_FreeAll();
