/*
 * Runs HTTP requests on worker threads through libcurl and hands the results back in the request
 * object. The starters open the shared session, build a request and give it to a worker, or mark
 * it as waiting when the worker table is full. On the worker, RunRequest blocks inside libcurl,
 * whose callbacks collect headers, store body bytes and watch the abort flag. Http_ReapThreads has
 * to be called regularly: it joins ended workers, marks their requests finished and starts waiting
 * ones. The worker table has no lock, so the starters, the reaping and the shutdown belong on one
 * thread.
 */
#include "net/http_request.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/base/console.h"
#include "core/base/memory_manager.h"
#include "platform/net/net_socket.h"

namespace {

constexpr const char* kUserAgent = "Corvane HTTP";

// One running worker: its thread, its request and the flag the thread sets as its last act.
struct Worker {
    std::thread thread;
    HTTP_REQ_CONTEXT_WIN32* request = nullptr;
    HttpRoutine routine = nullptr;
    // On the heap because the thread keeps a raw pointer to the flag while Http_ReapThreads moves
    // entries within the table; the flag's address must not change with them.
    std::unique_ptr<std::atomic<bool>> ended;
};
// Entries 0 to g_workerCount - 1 are in use without gaps; reaping fills a hole with the last
// entry.
Worker g_workers[kHttpMaxWorkers];
int32_t g_workerCount = 0;
bool g_errorLog = false;

// libcurl's global start (the session), once, on the main thread before any worker.
bool g_sessionTried = false;
bool g_sessionOpen = false;
// Stays null when libcurl cannot create the share; RunRequest then leaves the cookie engine off
// and requests still run.
CURLSH* g_cookies = nullptr;
std::mutex g_shareLocks[CURL_LOCK_DATA_LAST];

// libcurl names the kind of data it is about to touch, and each kind has its own mutex. The calls
// come from the worker threads, since cookies are read and stored during transfers.
void ShareLock(CURL*, curl_lock_data data, curl_lock_access, void*) {
    g_shareLocks[data].lock();
}
void ShareUnlock(CURL*, curl_lock_data data, void*) {
    g_shareLocks[data].unlock();
}

// Tries the start once and remembers the outcome: after a failure, later calls return false
// without another attempt and the starters answer -1.
bool OpenSession() {
    if (g_sessionTried) return g_sessionOpen;
    g_sessionTried = true;
    // Workers ask libcurl to leave signals alone, so a write to a closed peer must not raise SIGPIPE.
    Net_Startup();
    const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK) {
        WinInet_PrintError(curl_easy_strerror(code), "InternetOpen");
        return false;
    }
    // Cookies live in one jar shared by every request of the run, in memory only.
    g_cookies = curl_share_init();
    if (g_cookies != nullptr) {
        curl_share_setopt(g_cookies, CURLSHOPT_LOCKFUNC, ShareLock);
        curl_share_setopt(g_cookies, CURLSHOPT_UNLOCKFUNC, ShareUnlock);
        curl_share_setopt(g_cookies, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    }
    g_sessionOpen = true;
    return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    // The casts matter: std::tolower is undefined for a negative char, which bytes from 0x80 up
    // can be.
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// The value of a header line "Name: value" when the name matches (ignoring case), trimmed.
bool HeaderValue(std::string_view line, std::string_view name, std::string_view* value) {
    // The size test comes before the index, and the colon must follow the name directly, so
    // "Content-Length2: 5" does not match "Content-Length". On a mismatch *value is left alone. On
    // a match it is a view into the line and lives no longer than the line's text.
    if (!StartsWithNoCase(line, name) || line.size() <= name.size() || line[name.size()] != ':') return false;
    std::string_view v = line.substr(name.size() + 1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == '\r' || v.back() == '\n' || v.back() == ' ' || v.back() == '\t'))
        v.remove_suffix(1);
    *value = v;
    return true;
}

// A decimal length of 64 bits; false for a negative or malformed one.
bool ParseLength(std::string_view text, int64_t* out) {
    if (text.empty()) return false;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be digits: "12" gives 12, while "12abc", "-1", "+5" and a number beyond
    // 64 bits fail and leave *out unchanged.
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return false;
    *out = value;
    return true;
}

// Calls fn with a view of each line that is not empty. A run of CR and LF counts as one break, so
// "a\r\n\r\nb" gives "a" and "b", and a last line without a break is still passed on.
template <typename Fn>
void ForEachLine(std::string_view text, Fn fn) {
    while (!text.empty()) {
        const size_t end = text.find_first_of("\r\n");
        const std::string_view line = text.substr(0, end);
        if (!line.empty()) fn(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end);
        while (!text.empty() && (text.front() == '\r' || text.front() == '\n')) text.remove_prefix(1);
    }
}

// What a transfer keeps between libcurl's callbacks.
struct Transfer {
    // RunRequest keeps the Transfer on its own stack, which is enough because the callbacks run
    // inside its curl_easy_perform.
    HTTP_REQ_CONTEXT_WIN32* request;
    std::string block;  // the header lines of the response being read
    int32_t status = 0;
};

// Must agree with what libcurl follows: a redirect status without a usable Location is a final
// answer. A 302 with "Location: /b" is skipped, while a 302 without one is reported to the script
// as the response.
bool IsFollowedRedirect(int32_t status, const std::string& block) {
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) return false;
    bool location = false;
    ForEachLine(block, [&](std::string_view line) {
        std::string_view value;
        if (HeaderValue(line, "Location", &value) && !value.empty()) location = true;
    });
    return location;
}

// libcurl calls this once per header line, including the status line and the closing blank line.
// Returning anything but the full length makes it stop the transfer with a write error.
size_t OnHeader(char* bytes, size_t size, size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    const size_t length = size * count;
    const std::string_view line(bytes, length);
    // A status line opens a new response, so the lines of an earlier one are thrown away. In
    // "HTTP/1.1 302 Found" the number is read from behind the first space and ends at the next
    // one, giving 302; without a readable number the status is 0.
    if (line.rfind("HTTP/", 0) == 0) {
        transfer->block.clear();
        const size_t space = line.find(' ');
        int32_t status = 0;
        if (space != std::string_view::npos)
            std::from_chars(line.data() + space + 1, line.data() + line.size(), status);
        transfer->status = status;
    }
    // The limit is 1048576 bytes per response, checked before the line is added.
    if (transfer->block.size() + length > 1 << 20) return 0;  // headers without end
    transfer->block.append(line);
    if (line == "\r\n" || line == "\n") {
        // The end of one response's headers: interim answers and followed redirects are not the
        // response the request reads.
        const int32_t status = transfer->status;
        if (status / 100 == 1 || IsFollowedRedirect(status, transfer->block)) {
            transfer->block.clear();
            return length;
        }
        transfer->request->ReadResponse(transfer->block, status);
        if (!transfer->request->errorText.empty()) return 0;  // the body is larger than allowed
    }
    return length;
}

// Appends one piece of the body to the request's buffer. As with the headers, a return value other
// than the length stops the transfer; errorText is set first so that RunRequest keeps this reason
// instead of libcurl's general write error.
size_t OnBody(char* bytes, size_t size, size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    HTTP_REQ_CONTEXT_WIN32* request = transfer->request;
    const size_t length = size * count;
    // Covers a body that arrives before a header block was handed over, so that status and running
    // state are set before the first byte is stored.
    if (!request->headersRead) request->ReadResponse(transfer->block, transfer->status);
    const int64_t received = request->received.load();
    const int64_t end = received + int64_t(length);
    // ReadResponse has already checked a declared length; this check counts the bytes that really
    // arrive, which also covers a response without Content-Length.
    if (end > Http_Config().maxBodyBytes) {
        char text[160];
        std::snprintf(text, sizeof(text), "the body is larger than the limit of %lld bytes",
                      static_cast<long long>(Http_Config().maxBodyBytes));
        WinInet_FormatError(text, "InternetReadFile", request);
        return 0;
    }
    if (end > request->capacity) {
        // Grows by half, or to the needed size if that is more, but not past the limit. With a
        // capacity of 1000 and 1200 bytes needed, 1500 are reserved; the cap cannot fall below
        // end, because end was checked against the same limit above.
        const int64_t grown = std::max<int64_t>(int64_t(request->capacity) + request->capacity / 2, end);
        if (!request->Reserve(std::min<int64_t>(grown, Http_Config().maxBodyBytes))) {
            WinInet_FormatError("out of memory", "InternetReadFile", request);
            return 0;
        }
    }
    std::memcpy(request->data + received, bytes, length);
    // Written after the copy, so the count does not cover bytes that are not there yet. The value
    // fits in 32 bits because Reserve refuses larger buffers.
    request->received = int32_t(end);
    return length;
}

// A non-zero result makes libcurl end the transfer; this is how the abort flag set by
// Http_Shutdown reaches a running request.
int OnProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(context)->request->abort.load() ? 1 : 0;
}

// A method must be an HTTP token: anything else could change the request line.
bool IsToken(const std::string& text) {
    if (text.empty()) return false;
    for (unsigned char c : text)
        if (!(std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr)) return false;
    return true;
}

enum class RequestKind { kGet, kPostForm, kGeneral };

// The header lines a general request sends: its own lines, except a Content-Length that disagrees
// with the body actually sent (libcurl then writes the true one); no line may carry CR or LF.
curl_slist* HeaderList(const std::string& text, int64_t bodyLength, bool hasBody, bool* hasContentType) {
    curl_slist* list = nullptr;
    ForEachLine(text, [&](std::string_view line) {
        std::string_view value;
        if (HeaderValue(line, "Content-Length", &value)) {
            // A line that is dropped here is not an error. With a body of 5 bytes,
            // "Content-Length: 5" is kept, while 7, a malformed value or any length without a body
            // is left out.
            int64_t length = -1;
            if (!hasBody || !ParseLength(value, &length) || length != bodyLength) return;
        }
        if (HeaderValue(line, "Content-Type", &value)) *hasContentType = true;
        list = curl_slist_append(list, std::string(line).c_str());
    });
    return list;
}

// Carries out one request from start to end on the calling worker thread. The outcome travels in
// the request (status, headers, body, errorText); the result is 0 or -1. An HTTP error status such
// as 404 is a normal outcome here, because only a failed transfer or a refused URL or method gives
// -1.
int32_t RunRequest(HTTP_REQ_CONTEXT_WIN32* request, RequestKind kind) {
    HttpUrlParts parts;
    std::string urlError;
    if (!Http_CrackUrl(request->url, &parts, &urlError)) {
        WinInet_PrintError(urlError.c_str(), "InternetCanonicalizeUrl");
        WinInet_FormatError(urlError.c_str(), "InternetConnect", request);
        request->httpStatus = 0;
        return -1;
    }
    CURL* curl = curl_easy_init();
    if (curl == nullptr) {
        WinInet_FormatError("out of memory", "InternetConnect", request);
        request->httpStatus = 0;
        return -1;
    }
    // Port 443 means TLS whatever the scheme says.
    std::string url = request->url;
    if (parts.scheme == kHttpSchemeHttp && parts.port == 443) url.replace(0, 4, "https");

    Transfer transfer{request, {}, 0};
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const HttpConfig& config = Http_Config();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects have their own protocol list, so a Location that names another scheme is not
    // followed.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, long(config.maxRedirects));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!config.trustAnchorFile.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, config.trustAnchorFile.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(config.connectTimeoutMillis));
    // Together with the next option this ends a transfer that stays below one byte per second for
    // stallSeconds. No limit is set on the total time, so a long download that keeps moving is not
    // cut off.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(config.stallSeconds));
    // Without this a proxy's answer to CONNECT would reach OnHeader and be taken for the response,
    // since ReadResponse accepts only the first block it gets.
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    // libcurl calls OnProgress only when this is 0; otherwise the abort flag would go unnoticed.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

    // The cast holds only because Http_Request, which creates the full type, is the one starter
    // that uses the general routine. A new starter with kGeneral must create that type too.
    auto* full = kind == RequestKind::kGeneral ? static_cast<HTTP_REQ_CONTEXT_FULL*>(request) : nullptr;
    const bool cookies = full == nullptr || !full->noCookies;
    if (cookies && g_cookies != nullptr) {
        curl_easy_setopt(curl, CURLOPT_SHARE, g_cookies);
        curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");  // the engine on, nothing read from disk
    }

    curl_slist* headers = nullptr;
    const bool hasBody = request->bodyLength > 0;
    const char* bodyBytes = reinterpret_cast<const char*>(request->body.data());
    bool failed = false;
    switch (kind) {
        case RequestKind::kGet:
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
            request->state = 5;
            break;
        case RequestKind::kPostForm:
            curl_easy_setopt(curl, CURLOPT_POST, 1L);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request->bodyLength));
            // libcurl does not copy these bytes, so request->body must stay unchanged until the
            // transfer ends. The explicit size lets a body contain zero bytes. Without a body a
            // non-null pointer is still passed, since null would make libcurl fetch the data from
            // its read callback.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, hasBody ? bodyBytes : "");
            headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
            // A header name with nothing after the colon removes libcurl's own header. Here it
            // prevents "Expect: 100-continue" and the wait for the server's interim answer.
            headers = curl_slist_append(headers, "Expect:");
            request->state = 5;
            break;
        case RequestKind::kGeneral: {
            if (!IsToken(full->method)) {
                WinInet_FormatError("the method is not a valid HTTP token", "HttpOpenRequest", request);
                failed = true;
                break;
            }
            bool hasContentType = false;
            headers = HeaderList(full->headers, request->bodyLength, hasBody, &hasContentType);
            // The branches choose how libcurl treats the bodies; CURLOPT_CUSTOMREQUEST below then
            // puts the script's own word on the request line. A PUT with 5 bytes runs as a POST
            // transfer named PUT, and a DELETE without a body runs as libcurl's default GET
            // transfer named DELETE. The comparisons respect case.
            if (full->method == "HEAD") {
                curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
            } else if (full->method == "GET" && !hasBody) {
                curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
            } else if (hasBody || full->method == "POST") {
                curl_easy_setopt(curl, CURLOPT_POST, 1L);
                curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request->bodyLength));
                curl_easy_setopt(curl, CURLOPT_POSTFIELDS, hasBody ? bodyBytes : "");
                // Only the headers the script gave: no form type of libcurl's own.
                if (!hasContentType) headers = curl_slist_append(headers, "Content-Type:");
                headers = curl_slist_append(headers, "Expect:");
            }
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, full->method.c_str());
            if (full->method == "GET") request->state = 5;
            if (full->method == "POST") request->state = 6;
            break;
        }
    }
    if (headers != nullptr) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    if (!failed) {
        const CURLcode code = curl_easy_perform(curl);
        if (code != CURLE_OK) {
            failed = true;
            // A callback that stopped the transfer has already stored the real reason. Otherwise
            // the detailed buffer text is preferred to the general one for the code, and
            // headersRead tells whether sending or reading failed.
            if (request->errorText.empty()) {
                const std::string message = errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(code);
                WinInet_FormatError(message.c_str(),
                                    request->headersRead ? "InternetReadFile" : "HttpSendRequest", request);
            }
        }
    }
    // No final response was read, so the last status libcurl saw is used: 0 if no server answered,
    // or a 302 if the redirect limit was reached.
    if (!request->headersRead) {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        request->httpStatus = int32_t(status);
    }
    // The list must outlive curl_easy_perform, because libcurl keeps the pointer and does not copy
    // it.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return failed ? -1 : 0;
}

// Given to the base class as its cleanup; passes the user value on to the creator's own function.
// Clearing the pointer makes a second call harmless to that value, so it is released at most once.
void CallUserCleanup(HTTP_REQ_CONTEXT* request) {
    auto* http = static_cast<HTTP_REQ_CONTEXT_WIN32*>(request);
    if (http->userCleanup != nullptr) http->userCleanup(http->user);
    http->userCleanup = nullptr;
}

int32_t Start(HTTP_REQ_CONTEXT_WIN32* request, HttpRoutine routine, int32_t waitingState) {
    // Read before the start, because Http_StartThread deletes the request when the thread cannot
    // be created.
    const int32_t id = request->id;
    if (!Http_StartThread(request, routine)) request->state = waitingState;
    return id;
}

// Recovers the routine from the waiting state, as a waiting request stores no routine. It must
// match the pairs the starters pass to Start.
HttpRoutine RoutineOfWaitingState(int32_t state) {
    if (state == kAsyncWaitingPost) return &Http_PostThread;
    if (state == kAsyncWaitingGet) return &Http_GetThread;
    return &Http_RequestThread;
}

}  // namespace

// One set of settings for all requests. Workers read it without a lock, so it should be filled in
// before the first request starts.
HttpConfig& Http_Config() {
    static HttpConfig config;
    return config;
}

// Splits and checks a URL; parts can be used only when the result is true, since a refusal may
// leave some of them filled in. RunRequest calls it on a worker thread, so it must not touch
// shared state.
bool Http_CrackUrl(const char* url, HttpUrlParts* parts, std::string* error) {
    *parts = HttpUrlParts{};
    if (url == nullptr || *url == '\0') {
        *error = "no URL";
        return false;
    }
    for (const char* p = url; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c <= 0x20 || c == 0x7F) {
            *error = "the URL holds a space or a control character";
            return false;
        }
    }
    CURLU* handle = curl_url();
    if (handle == nullptr) {
        *error = "out of memory";
        return false;
    }
    std::unique_ptr<CURLU, void (*)(CURLU*)> owner(handle, curl_url_cleanup);
    // Without flags libcurl does not guess a scheme, so "example/path" is refused here.
    CURLUcode code = curl_url_set(handle, CURLUPART_URL, url, 0);
    if (code != CURLUE_OK) {
        *error = curl_url_strerror(code);
        return false;
    }
    // Copies one part out and frees libcurl's text. If the part is absent, *out keeps its value
    // and the code says so.
    auto part = [&](CURLUPart which, unsigned flags, std::string* out) {
        char* text = nullptr;
        const CURLUcode result = curl_url_get(handle, which, &text, flags);
        if (result == CURLUE_OK && text != nullptr) *out = text;
        curl_free(text);
        return result;
    };
    std::string scheme, port, query;
    part(CURLUPART_SCHEME, 0, &scheme);
    if (scheme == "http") {
        parts->scheme = kHttpSchemeHttp;
    } else if (scheme == "https") {
        parts->scheme = kHttpSchemeHttps;
    } else {
        *error = "only http and https URLs are fetched";
        return false;
    }
    if (part(CURLUPART_HOST, 0, &parts->host) != CURLUE_OK || parts->host.empty()) {
        *error = "the URL names no host";
        return false;
    }
    part(CURLUPART_PORT, CURLU_DEFAULT_PORT, &port);
    std::from_chars(port.data(), port.data() + port.size(), parts->port);
    if (parts->port <= 0 || parts->port > 65535) {
        *error = "the URL's port is out of range";
        return false;
    }
    part(CURLUPART_PATH, 0, &parts->path);
    // The query goes back onto the path: "/a" and "b=1" become "/a?b=1".
    if (part(CURLUPART_QUERY, 0, &query) == CURLUE_OK) parts->path += "?" + query;
    part(CURLUPART_USER, 0, &parts->userName);
    return true;
}

HTTP_REQ_CONTEXT_WIN32::HTTP_REQ_CONTEXT_WIN32(const char* urlText, HttpCompletionFn completion,
                                               HttpCleanupFn cleanupFn, void* context)
    : HTTP_REQ_CONTEXT(urlText, kHttpDataBlock, completion, &CallUserCleanup, context, false),
      userCleanup(cleanupFn) {}

HTTP_REQ_CONTEXT_WIN32::~HTTP_REQ_CONTEXT_WIN32() = default;

// Makes room for size bytes and does not shrink. Data and capacity change only after success, and
// the block may move, so a data pointer taken earlier is no longer valid.
bool HTTP_REQ_CONTEXT_WIN32::Reserve(int64_t size) {
    if (size <= capacity) return true;
    if (size > INT32_MAX) return false;
    void* grown = QP_REALLOC(data, size_t(size));
    if (grown == nullptr) return false;
    data = static_cast<uint8_t*>(grown);
    capacity = int32_t(size);
    return true;
}

// Takes over the final response's status and headers, once per request; later calls return at
// once. An oversized declared length is reported through errorText, which OnHeader checks right
// after the call.
void HTTP_REQ_CONTEXT_WIN32::ReadResponse(const std::string& rawHeaders, int32_t status) {
    if (headersRead) return;
    headersRead = true;
    httpStatus = status;
    ParseResponseHeaders(rawHeaders.c_str());
    // Running (progress is reported) only once the length is known, so no progress map shows a
    // length the response has.
    struct Running {
        HTTP_REQ_CONTEXT_WIN32* request;
        // A destructor sets the state so that the early returns below, for a missing or too large
        // length, do it as well.
        ~Running() { request->state = kAsyncRunning; }
    } running{this};
    int64_t length = -1;
    ForEachLine(rawHeaders, [&](std::string_view line) {
        std::string_view value;
        // The first length that parses wins; a malformed line leaves -1, and the next one is
        // tried.
        if (length < 0 && HeaderValue(line, "Content-Length", &value)) ParseLength(value, &length);
    });
    if (length < 0) return;
    if (length > Http_Config().maxBodyBytes) {
        char text[160];
        std::snprintf(text, sizeof(text), "the body of %lld bytes is larger than the limit of %lld bytes",
                      static_cast<long long>(length), static_cast<long long>(Http_Config().maxBodyBytes));
        WinInet_FormatError(text, "InternetReadFile", this);
        return;
    }
    contentLength = int32_t(length);
    // Saves OnBody from growing the buffer step by step. A failure can be ignored, because OnBody
    // tries again for the bytes it needs and reports the error.
    if (capacity < length) Reserve(length + 1);
}

// Keeps the first error and ignores later ones, so the text names the original cause. Text that is
// too long is cut to the buffer.
void WinInet_FormatError(const char* message, const char* callName, HTTP_REQ_CONTEXT_WIN32* request) {
    if (request == nullptr || !request->errorText.empty()) return;
    char text[kHttpErrorTextSize];
    std::snprintf(text, sizeof(text), "%s: %s\n", callName, message != nullptr ? message : "");
    request->errorText = text;
}

void WinInet_PrintError(const char* message, const char* callName) {
    DebugConsole().Output("%s: %s\n", callName, message != nullptr ? message : "");
}

int32_t Http_GetThread(HTTP_REQ_CONTEXT_WIN32* request) {
    return RunRequest(request, RequestKind::kGet);
}
int32_t Http_PostThread(HTTP_REQ_CONTEXT_WIN32* request) {
    return RunRequest(request, RequestKind::kPostForm);
}
int32_t Http_RequestThread(HTTP_REQ_CONTEXT_WIN32* request) {
    return RunRequest(request, RequestKind::kGeneral);
}

// False means that the table is full and the request is untouched, so the caller may mark it as
// waiting. True means that the request was dealt with: it is running, or its thread could not be
// created and it has been deleted. Callers must not use the request after true without allowing
// for that.
bool Http_StartThread(HTTP_REQ_CONTEXT_WIN32* request, HttpRoutine routine) {
    if (g_workerCount >= kHttpMaxWorkers) return false;
    Worker& worker = g_workers[g_workerCount];
    worker.request = request;
    worker.routine = routine;
    worker.ended = std::make_unique<std::atomic<bool>>(false);
    std::atomic<bool>* ended = worker.ended.get();
    try {
        worker.thread = std::thread([request, routine, ended] {
            routine(request);
            // Release pairs with the acquire load in Http_ReapThreads, so what the worker wrote to
            // the request is visible there.
            ended->store(true, std::memory_order_release);
        });
    } catch (const std::system_error& error) {
        WinInet_PrintError(error.what(), "Create Http Thread");
        worker = Worker{};
        CallUserCleanup(request);  // the creator's value is freed with the request
        AsyncRequest_Delete(request);
        return true;
    }
    // Counted only after the thread exists, so a failed start leaves the slot free for the next
    // request.
    ++g_workerCount;
    return true;
}

int32_t Http_WorkerCount() {
    return g_workerCount;
}

// Read when a request is reaped, so a change also affects requests already running; errorText is
// filled in either way.
void Http_SetErrorLog(bool on) {
    g_errorLog = on;
}
bool Http_ErrorLog() {
    return g_errorLog;
}

// Does not wait for running transfers: a worker whose flag is not yet set is passed over until a
// later call.
void Http_ReapThreads() {
    for (int32_t i = 0; i < g_workerCount; ++i) {
        Worker& worker = g_workers[i];
        if (!worker.ended->load(std::memory_order_acquire)) continue;
        // Needed before the slot is overwritten, because assigning over a std::thread that is
        // still joinable terminates the program. The wait is short, as the flag is the thread's
        // last act.
        worker.thread.join();
        HTTP_REQ_CONTEXT_WIN32* request = worker.request;
        if (!request->errorText.empty() && g_errorLog)
            DebugConsole().Output("HttpError:%s\n", request->errorText.c_str());
        request->state = kAsyncFinished;
        // Taken before the count drops. Requests are made to wait only when the table is full, so
        // only a slot freed from a full table leads to a search.
        const bool wasFull = g_workerCount == kHttpMaxWorkers;
        // The last entry takes this place; it is looked at in the next frame.
        if (i != g_workerCount - 1) worker = std::move(g_workers[g_workerCount - 1]);
        g_workers[g_workerCount - 1] = Worker{};
        --g_workerCount;
        if (!wasFull) continue;
        // A worker came free: the oldest waiting request (the last in list order) starts.
        HTTP_REQ_CONTEXT_WIN32* waiting = nullptr;
        {
            MutexLock lock(AsyncRequest_Mutex());
            for (HTTP_REQ_CONTEXT* r = AsyncRequest_Head(); r != nullptr; r = r->next) {
                const int32_t state = r->state;
                if (r->active != 0 && (state == kAsyncWaitingPost || state == kAsyncWaitingGet ||
                                       state == kAsyncWaitingRequest))
                    waiting = static_cast<HTTP_REQ_CONTEXT_WIN32*>(r);
            }
        }
        if (waiting == nullptr) continue;
        // The routine must be read before the state is overwritten. The new state is set before
        // the start, since from then on the worker writes the state itself.
        const HttpRoutine routine = RoutineOfWaitingState(waiting->state);
        waiting->state = kAsyncCreated;
        Http_StartThread(waiting, routine);
    }
}

// Raises all abort flags before the first join, so the transfers wind down side by side and the
// wait is about that of the slowest, not the sum.
void Http_Shutdown() {
    for (int32_t i = 0; i < g_workerCount; ++i) g_workers[i].request->abort = true;
    for (int32_t i = 0; i < g_workerCount; ++i) {
        if (g_workers[i].thread.joinable()) g_workers[i].thread.join();
        g_workers[i].request->state = kAsyncFinished;
        g_workers[i] = Worker{};
    }
    g_workerCount = 0;
    // Waiting requests never start.
    MutexLock lock(AsyncRequest_Mutex());
    for (HTTP_REQ_CONTEXT* r = AsyncRequest_Head(); r != nullptr; r = r->next) {
        const int32_t state = r->state;
        if (state == kAsyncWaitingPost || state == kAsyncWaitingGet || state == kAsyncWaitingRequest)
            r->active = 0;
    }
}

// ---- the starters

int32_t Http_Get(const char* url, int32_t, HttpCompletionFn completion, HttpCleanupFn cleanup,
                 void* context) {
    if (!OpenSession()) return -1;
    auto* request = new HTTP_REQ_CONTEXT_WIN32(url, completion, cleanup, context);
    return Start(request, &Http_GetThread, kAsyncWaitingGet);
}

int32_t Http_Post(const char* url, const char* body, HttpCompletionFn completion, HttpCleanupFn cleanup,
                  void* context) {
    if (!OpenSession()) return -1;
    auto* request = new HTTP_REQ_CONTEXT_WIN32(url, completion, cleanup, context);
    const size_t length = body != nullptr ? std::strlen(body) : 0;
    // The body is copied and complete before Start, because the worker may read it at once.
    request->body.assign(body, body + length);
    request->bodyLength = int64_t(length);
    return Start(request, &Http_PostThread, kAsyncWaitingPost);
}

int32_t Http_Request(const char* url, const char* method, const char* headers, const void* body,
                     HttpCompletionFn completion, HttpCleanupFn cleanup, void* context, int32_t length,
                     int32_t noCookies) {
    if (!OpenSession()) return -1;
    auto* request = new HTTP_REQ_CONTEXT_FULL(url, completion, cleanup, context);
    const auto* bytes = static_cast<const uint8_t*>(body);
    size_t count = 0;
    // A negative length means zero-terminated text: "abc" with -1 sends 3 bytes, with 2 it sends
    // 2. A null body sends nothing, whatever the length.
    if (bytes != nullptr) count = length < 0 ? std::strlen(static_cast<const char*>(body)) : size_t(length);
    if (count > 0) request->body.assign(bytes, bytes + count);
    request->bodyLength = int64_t(count);
    request->method = method != nullptr ? method : "GET";
    request->headers = headers != nullptr ? headers : "";
    request->noCookies = noCookies != 0;
    return Start(request, &Http_RequestThread, kAsyncWaitingRequest);
}
