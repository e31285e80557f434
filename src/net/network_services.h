// What the frame needs from networking: the socket service and the async stage, which delivers
// every finished async request of the engine (HTTP, dialogs, buffer groups, queued events).
#pragma once

#include <cstdint>

// Networking work, once per frame under "SocketMutex": every socket ticks its pending connects and
// handshakes and reads, every server polls, and reliable datagrams get their acknowledgements and
// resends. What arrives is queued as networking async events for the frame's async stage.
void Network_Process();
// The frame's async stage: reaps the finished HTTP threads, then walks the async request list
// (files/async_request.h), delivering its events through AsyncEvent_DispatchAll.
void AsyncRequest_ProcessAll();
// Marks the requests whose worker threads have ended as finished (printing "HttpError:%s\n" for a
// failed one once scripts used HTTP) and starts the oldest waiting request for a freed worker.
void Http_ReapThreads();

// Performs async "other" event subtypes 60 to 75 (except 65) on every instance whose object has the
// handler, with async_load set; other subtypes return at once. The instances live above this
// layer: the objects code installs the routine that reaches them (null removes it).
using AsyncEventDispatcher = void (*)(int32_t subtype);
void AsyncEvent_SetDispatcher(AsyncEventDispatcher dispatcher);
void AsyncEvent_DispatchAll(int32_t subtype);
