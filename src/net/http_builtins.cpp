/*
 * Starts HTTP requests for scripts and turns each finished one into a result map for the script
 * event. The request built-ins set their result to -1, check the URL and pass a completion
 * function to Http_Get, Http_Post or Http_Request, whose return value becomes the result. The
 * completion function later stores the id of a new map in outMap and returns the event number.
 * What it needs by then travels in the user pointer: a heap copy of the target path, or the index
 * of a buffer whose reference count stays raised until completion.
 */
#include "net/http_builtins.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "collections/collections_entry.h"
#include "collections/ds_map.h"
#include "collections/ds_pools.h"
#include "core/runtime/argument_coercion.h"
#include "core/base/console.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_string.h"
#include "files/buffer.h"
#include "files/buffer_table.h"
#include "files/load_save.h"
#include "net/http_request.h"
#include "net/net_entry.h"

namespace {

constexpr int32_t kHttpEvent = 62;
// DsMap_CreateWith is given triples of key, number and text; numeric entries pass this null as
// their text.
constexpr const char* kNoText = nullptr;

// The old value is released before it is overwritten, so a built-in can store -1 first and the
// real id later.
void SetReal(RValue& result, double value) {
    RValue_ReleaseIfCounted(result);
    RValue_FromReal(result, value);
}

bool IsHttpUrl(const char* url) {
    return url != nullptr && (std::strncmp(url, "http://", 7) == 0 || std::strncmp(url, "https://", 8) == 0);
}

// The loop stops at the shorter text's end, and the last comparison then demands that both ended:
// "Cookie" against "Cookies" compares 0 with 's' and fails.
bool EqualsNoCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

// Header lines are separated by line breaks, so one inside a name or value would begin another
// line.
bool HasLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

// A Content-Length value: decimal digits (spaces around allowed); false for anything else.
bool ParseContentLength(const char* text, int32_t* out) {
    std::string_view v(text);
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    // from_chars would accept a minus sign, so negative lengths have to be turned away here.
    if (v.empty() || v.front() == '-' || v.front() == '+') return false;
    int32_t value = 0;
    const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), value);
    // A value beyond 32 bits sets the error, and "12a" stops at the 'a' short of the end; both are
    // rejected.
    if (error != std::errc() || end != v.data() + v.size()) return false;
    *out = value;
    return true;
}

// The bytes a finished request received, never more than its block holds.
size_t ReceivedBytes(const HTTP_REQ_CONTEXT* request) {
    if (request->data == nullptr) return 0;
    // With 5000 received and a capacity of 4096 this answers 4096, so callers can read that many
    // bytes from data.
    return size_t(std::clamp(request->received.load(), 0, request->capacity));
}

// Frees the path that F_HttpGetFile made with strdup; it is handed to Http_Get along with that
// path.
void FreeText(void* user) {
    std::free(user);
}

// ---- the built-ins

void F_HttpGet(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1);
    Http_SetErrorLog(true);
    const char* url = Arg_GetString(args, 0);
    if (!IsHttpUrl(url)) return;
    SetReal(result, Http_Get(url, 0, &Http_OnTextResult, nullptr, nullptr));
}

void F_HttpGetFile(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1);
    Http_SetErrorLog(true);
    const std::string url = Arg_GetString(args, 0);
    const char* target = Arg_GetString(args, 1);
    if (!IsHttpUrl(url.c_str())) return;
    char mapped[1024];
    // A target that cannot be mapped, or maps to an empty path, leaves the result at -1 and starts
    // no request.
    if (LoadSave_MapSavePath(mapped, sizeof(mapped), target) != 0 || mapped[0] == '\0') return;
    File_CreateParentDirectories(mapped);
    // The completion function uses the path after this call has returned, when the local array is
    // gone, so it needs a heap copy.
    char* path = strdup(mapped);
    const int32_t id = Http_Get(url.c_str(), 0, &Http_OnFileResult, &FreeText, path);
    // With a negative id no request took over the path, so it is freed here.
    if (id < 0) std::free(path);
    SetReal(result, id);
}

void F_HttpPostString(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1);
    Http_SetErrorLog(true);
    const std::string url = Arg_GetString(args, 0);
    const std::string text = Arg_GetString(args, 1);
    if (!IsHttpUrl(url.c_str())) return;
    // The text is passed without a length, as a C string, so it ends at its first zero byte.
    SetReal(result, Http_Post(url.c_str(), text.c_str(), &Http_OnTextResult, nullptr, nullptr));
}

void F_HttpRequest(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1);
    Http_SetErrorLog(true);
    const std::string url = Arg_GetString(args, 0);
    const std::string method = Arg_GetString(args, 1);
    const int32_t map = Arg_GetInt32(args, 2);
    // -1 means no length is known yet. Http_BuildHeaders reads this value and may set or lower it.
    int32_t contentLength = -1;
    std::string bodyText;
    int32_t bufferIndex = -1;
    IBuffer* buffer = nullptr;
    if (RValue_Kind(args[3]) == VALUE_STRING) {
        // A text body; an empty text sends none (it is never read as buffer 0).
        bodyText = Arg_GetString(args, 3);
    } else {
        bufferIndex = Arg_GetInt32(args, 3);
        buffer = Buffer_Get(bufferIndex);
        if (buffer != nullptr && buffer->UsedSize() != 0) contentLength = buffer->UsedSize();
    }
    bool cookie = false;
    // A buffer of 100 bytes with a Content-Length header of 40 comes back as 40, and 40 bytes are
    // sent; a header of 500 leaves it at 100.
    const std::string headers = Http_BuildHeaders(map, &contentLength, &cookie);
    if (!IsHttpUrl(url.c_str())) return;

    HttpCompletionFn builder = &Http_OnTextResult;
    void* user = nullptr;
    const void* body = nullptr;
    int32_t length = -1;
    if (!bodyText.empty()) {
        body = bodyText.c_str();
    } else if (buffer != nullptr && buffer->UsedSize() > 0) {
        // Never past the bytes the buffer holds.
        length = std::clamp(contentLength, 0, buffer->UsedSize());
        body = buffer->Data();
    } else if (buffer != nullptr) {
        // An empty buffer receives the response.
        ++buffer->refCount;
        builder = &Http_OnBufferResult;
        // The index travels instead of the pointer, so the completion function looks the buffer up
        // again and can notice that it is gone.
        user = reinterpret_cast<void*>(intptr_t(bufferIndex));
        length = 0;
    }
    const int32_t id = Http_Request(url.c_str(), method.c_str(), headers.c_str(), body, builder, nullptr,
                                    user, body == nullptr ? 0 : length, cookie ? 1 : 0);
    // If the request did not start, Http_OnBufferResult will not give the reference back, so it is
    // dropped here.
    if (id < 0 && builder == &Http_OnBufferResult) --buffer->refCount;
    SetReal(result, id);
}

void F_HttpGetRequestCrossOrigin(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_ReleaseIfCounted(result);
    RValue_FromText(result, "");
}

void F_HttpSetRequestCrossOrigin(RValue&, CInstance*, CInstance*, int, RValue*) {}

}  // namespace

FileHttpNatives Http_FileNatives() {
    FileHttpNatives natives;
    natives.postString = &F_HttpPostString;
    natives.get = &F_HttpGet;
    natives.getFile = &F_HttpGetFile;
    natives.request = &F_HttpRequest;
    natives.getCrossOrigin = &F_HttpGetRequestCrossOrigin;
    natives.setCrossOrigin = &F_HttpSetRequestCrossOrigin;
    return natives;
}

// Works in two passes under the collections lock: the first gathers the lines and settles the
// length, the second writes the text. An unknown map gives an empty text and leaves contentLength
// and cookie unchanged.
std::string Http_BuildHeaders(int32_t map, int32_t* contentLength, bool* cookie) {
    DsMutexLock ds;
    CDS_Map* headers = DsMap_Find(map);
    if (headers == nullptr) return {};
    struct Line {
        std::string key, value;
        bool exactLength;
    };
    // Lines are held back because a later entry can still lower the length that an earlier
    // Content-Length line must show.
    std::vector<Line> lines;
    for (MapEntry* e = headers->FirstEntry(); e != nullptr; e = headers->NextOf(e)) {
        const bool stringKey = RValue_Kind(e->key) == VALUE_STRING;
        std::string key = stringKey ? std::string(e->key.str->text) : RValue_ToText(e->key);
        const char* valueText = Arg_GetStringOnly(&e->value, 0);
        // A value that yields no string becomes an empty text, and its header is still written.
        std::string value = valueText != nullptr ? valueText : "";
        if (HasLineBreak(key) || HasLineBreak(value)) {
            DebugConsole().Output("http_request: header '%s' dropped: a line break in its name or value\n",
                                  HasLineBreak(key) ? "(name with a line break)" : key.c_str());
            continue;
        }
        if (stringKey && EqualsNoCase(key.c_str(), "Content-Length")) {
            int32_t length = 0;
            if (ParseContentLength(value.c_str(), &length)) {
                // The smallest length wins and a negative one counts as unset: from 100, an entry
                // of 40 gives 40, and a further one of 60 changes nothing.
                if (*contentLength < 0 || length < *contentLength) *contentLength = length;
            } else {
                DebugConsole().Output("http_request: Content-Length '%s' ignored: not a length\n",
                                      value.c_str());
            }
        }
        if (stringKey && EqualsNoCase(key.c_str(), "Cookie")) *cookie = true;
        // The key has already been moved from at this point, so the spelling is checked on the
        // map's own text. Only the exact spelling "Content-Length" gets the settled number; other
        // spellings keep their own value.
        lines.push_back({std::move(key), std::move(value),
                         stringKey && std::strcmp(e->key.str->text, "Content-Length") == 0});
    }
    std::string text;
    for (const Line& line : lines) {
        text += line.key;
        text += ": ";
        if (line.exactLength)
            text += std::to_string(*contentLength);
        else
            text += line.value;
        // Every line ends with a break, the last included, but no blank line is added to close the
        // headers.
        text += "\r\n";
    }
    return text;
}

int32_t Http_OnTextResult(HTTP_REQ_CONTEXT* request, void*, int32_t* outMap) {
    const size_t count = ReceivedBytes(request);
    const char* bytes = reinterpret_cast<const char*>(request->data);
    // The received bytes need not end in a zero, so the search is bounded by count. Ten bytes with
    // a zero at position 4 give a body of four characters. The status depends on count alone, so
    // an error page with content also reports 0 and the script must look at http_status.
    const std::string body = count > 0 ? std::string(bytes, strnlen(bytes, count)) : std::string();
    *outMap = DsMap_CreateWith(6, "id", double(request->id), kNoText, "url", 0.0, request->url, "result", 0.0,
                               body.c_str(), "http_status", double(request->httpStatus), kNoText,
                               "response_headers", double(request->responseHeaders), kNoText, "status",
                               count > 0 ? 0.0 : -1.0, kNoText);
    return kHttpEvent;
}

int32_t Http_OnFileResult(HTTP_REQ_CONTEXT* request, void* user, int32_t* outMap) {
    const char* path = static_cast<const char*>(user);
    const size_t count = ReceivedBytes(request);
    // An empty response is still handed to the writer, and the status follows the writer's answer.
    // The path is not freed here, because FreeText was registered for that.
    const bool written = path != nullptr && LoadSave_WriteSaveFile(path, request->data, count);
    *outMap = DsMap_CreateWith(6, "id", double(request->id), kNoText, "url", 0.0, request->url, "result", 0.0,
                               path != nullptr ? path : "", "http_status", double(request->httpStatus),
                               kNoText, "response_headers", double(request->responseHeaders), kNoText,
                               "status", written ? 0.0 : -1.0, kNoText);
    return kHttpEvent;
}

int32_t Http_OnBufferResult(HTTP_REQ_CONTEXT* request, void* user, int32_t* outMap) {
    const int32_t index = int32_t(reinterpret_cast<intptr_t>(user));
    const size_t count = ReceivedBytes(request);
    // The buffer may no longer be found; the map is created all the same, with -1 as its result.
    IBuffer* buffer = Buffer_Get(index);
    int32_t position = -1;
    if (buffer != nullptr) {
        int32_t end = -1;
        if (count > 0)
            end = Buffer_CopyMemoryIn(buffer, request->data, int32_t(count), 0, int32_t(count),
                                      buffer->Tell(), buffer->Type() == buffer_grow, false, false);
        // After a copy the position moves to the end that the copy reported; with nothing received
        // or a failed copy it returns to 0.
        position = buffer->Seek(0, end > 0 ? end : 0);
        // Gives back the reference F_HttpRequest took. This happens for an empty response too, or
        // the count would stay raised.
        if (--buffer->refCount < 0)
            OutputConsole().Output("Decrementing buffer ref count to less than zero\n");
    }
    *outMap = DsMap_CreateWith(8, "id", double(request->id), kNoText, "url", 0.0, request->url, "result",
                               double(position), kNoText, "http_status", double(request->httpStatus), kNoText,
                               "response_headers", double(request->responseHeaders), kNoText, "contentLength",
                               double(count), kNoText, "sizeDownloaded", double(count), kNoText, "status",
                               count > 0 ? 0.0 : -1.0, kNoText);
    return kHttpEvent;
}
