// HTTP requests on worker threads. A request is a record of the async request list
// (files/async_request.h): a starter makes it and hands it to a worker, at most eight at a time; the
// others wait in the list (states 8, 9, 10) and start, oldest first, as workers end. Each worker
// drives one libcurl easy handle: TLS verification on (the system trust store, host names
// checked), only http and https (redirects too, a bounded number of them), proxies from the
// environment, cookies shared between requests in memory only. The worker writes its own record's
// status, state, content length, data and received count; the frame's async stage reaps ended
// workers (Http_ReapThreads) and delivers their records.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "files/async_request.h"
#include "net/net_entry.h"

// Limits a request runs under. The body cap bounds what a response may make the engine allocate
// (kept below 2 GiB: the record counts in 32 bits); a larger body ends the request with an error
// text. A server that accepts nothing within the connect timeout, or sends nothing for the stall
// limit, frees its worker the same way.
struct HttpConfig {
    int64_t maxBodyBytes = 256ll << 20;
    int32_t connectTimeoutMillis = 30000;
    int32_t stallSeconds = 60;
    int32_t maxRedirects = 10;
    // A file of PEM certificates trusted instead of the system store (for tests with their own
    // certificate authority); empty for the system store.
    std::string trustAnchorFile;
};
HttpConfig& Http_Config();

constexpr int32_t kHttpMaxWorkers = 8;
constexpr int32_t kHttpDataBlock = 131072;
constexpr size_t kHttpErrorTextSize = 512;

// The split of a URL: scheme 3 (http) or 4 (https); the path carries the query.
struct HttpUrlParts {
    std::string host;
    std::string path;
    std::string userName;
    std::string password;
    int32_t port = 0;
    int32_t scheme = 3;
};
constexpr int32_t kHttpSchemeHttp = 3;
constexpr int32_t kHttpSchemeHttps = 4;
// Splits an http or https URL (libcurl's URL parser); false, with the parser's message in error,
// for anything else. A URL with control characters or spaces is refused.
bool Http_CrackUrl(const char* url, HttpUrlParts* parts, std::string* error);

// The HTTP record: the request's own transfer state besides the list record's fields.
struct HTTP_REQ_CONTEXT_WIN32 : HTTP_REQ_CONTEXT {
    HTTP_REQ_CONTEXT_WIN32(const char* url, HttpCompletionFn completion, HttpCleanupFn cleanup,
                           void* context);
    ~HTTP_REQ_CONTEXT_WIN32() override;

    // Grows the data block to hold at least size bytes (the worker's, while it runs).
    bool Reserve(int64_t size);
    // Reads the response's status and headers once they are complete (a block of raw header
    // lines); the worker calls it when the final response's headers have arrived.
    void ReadResponse(const std::string& rawHeaders, int32_t status);

    HttpCleanupFn userCleanup = nullptr;
    std::vector<uint8_t> body;  // what is sent
    int64_t bodyLength = 0;
    std::string errorText;  // "%s: %s\n", made on the first error
    bool headersRead = false;
    std::atomic<bool> abort{false};
};
// A general request: its own method, header lines and cookie choice.
struct HTTP_REQ_CONTEXT_FULL : HTTP_REQ_CONTEXT_WIN32 {
    using HTTP_REQ_CONTEXT_WIN32::HTTP_REQ_CONTEXT_WIN32;
    std::string method;
    std::string headers;
    bool noCookies = false;
};

// The error text of a failed call: "<call>: <message>\n", at most 512 bytes.
void WinInet_FormatError(const char* message, const char* callName, HTTP_REQ_CONTEXT_WIN32* request);
// The same text on the debug console.
void WinInet_PrintError(const char* message, const char* callName);

// The worker routines: each runs one request on its own thread; 0, or -1 after an error.
int32_t Http_GetThread(HTTP_REQ_CONTEXT_WIN32* request);
int32_t Http_PostThread(HTTP_REQ_CONTEXT_WIN32* request);
int32_t Http_RequestThread(HTTP_REQ_CONTEXT_WIN32* request);
using HttpRoutine = int32_t (*)(HTTP_REQ_CONTEXT_WIN32* request);
// False when eight workers run; otherwise starts the routine on a thread for the request (a thread
// that cannot be made prints "Create Http Thread" and deletes the request) and answers true.
bool Http_StartThread(HTTP_REQ_CONTEXT_WIN32* request, HttpRoutine routine);
// Workers running now.
int32_t Http_WorkerCount();

// The switch that lets the reaper print "HttpError:%s\n" for failed requests: the http built-ins
// set it the first time scripts use HTTP.
void Http_SetErrorLog(bool on);
bool Http_ErrorLog();

// Shutdown: asks every worker to stop, joins them and marks their records finished; waiting
// requests never start.
void Http_Shutdown();
