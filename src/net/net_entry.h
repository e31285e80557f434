// Entry points of the networking subsystem that the runner calls: sockets and servers
// (socket_table.h) and HTTP requests (http_request.h). Rollback games have their own folder
// (rollback/rollback_builtins.h).
#pragma once

#include <cstdint>

// Shutdown: frees every slot of the socket table.
void Network_FreeAllSockets();
// Built-in group "Networking..".
void Network_RegisterFunctions();

// Asynchronous HTTP requests on worker threads (net/http_request.h). Each answers the request id, or
// -1 when no request could be made. When a request ends the completion routine builds the event's
// map and answers the event kind; the clean-up routine frees the context. Http_Request's length is
// the body's size, or negative for a text body; its last argument leaves the shared cookies out.
struct HTTP_REQ_CONTEXT;
using HttpCompletionFn = int32_t (*)(HTTP_REQ_CONTEXT* request, void* context, int32_t* outMap);
using HttpCleanupFn = void (*)(void* context);
int32_t Http_Get(const char* url, int32_t flags, HttpCompletionFn completion, HttpCleanupFn cleanup,
                 void* context);
int32_t Http_Post(const char* url, const char* body, HttpCompletionFn completion, HttpCleanupFn cleanup,
                  void* context);
int32_t Http_Request(const char* url, const char* method, const char* headers, const void* body,
                     HttpCompletionFn completion, HttpCleanupFn cleanup, void* context, int32_t length,
                     int32_t noCookies);
