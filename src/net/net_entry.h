// Entry points of the networking subsystem that the runner calls. Sockets and servers
// (socket_table.h) and HTTP requests (http_request.h) are built; rollback sessions are not yet: their
// entry points are placed where their code will go and are empty until they arrive.
#pragma once

#include <cstdint>

// Shutdown: frees every slot of the socket table.
void Network_FreeAllSockets();
// Built-in groups "Networking.." and "Multiplayer..".
void Network_RegisterFunctions();
void Rollback_RegisterFunctions();
// The multiplayer list of built-in variables (rollback sessions), registered last. Not built yet:
// registers nothing until it arrives.
void BuiltinVars_RegisterMultiplayerVariables();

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
