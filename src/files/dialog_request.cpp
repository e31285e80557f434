/*
 * Holds the texts of dialog requests and fills in their answers. A DIALOG_REQ_CONTEXT copies its
 * texts when it is built; later DialogRequest_SetResult or DialogRequest_SetResultData finds it by
 * id under the async list's mutex, swaps in a copy of the answer through StoreAnswer and marks it
 * finished as the last step. The destroy hook is one global pointer, so setting another replaces
 * it.
 */
#include "files/dialog_request.h"

#include <cstring>

#include "core/base/memory_manager.h"
#include "core/runtime/script_string.h"

namespace {

DialogRequestDestroyFn g_destroyHook = nullptr;

char* Copy(const char* text) {
    return text != nullptr ? String_Duplicate(text) : nullptr;
}

DIALOG_REQ_CONTEXT* Find(int32_t id) {
    for (HTTP_REQ_CONTEXT* r = AsyncRequest_Head(); r != nullptr; r = r->next) {
        if (r->id != id) continue;
        // The first record with the id ends the search; when it is not a dialog the cast gives
        // null, and the answer is dropped.
        return dynamic_cast<DIALOG_REQ_CONTEXT*>(r);
    }
    return nullptr;
}

// The record with that id holding a copy of the text (the caller holds "HttpMutex"); null when there
// is no such record. Its total size is the text's length + 1.
DIALOG_REQ_CONTEXT* StoreAnswer(int32_t id, const char* text, size_t* length) {
    DIALOG_REQ_CONTEXT* request = Find(id);
    if (request == nullptr) return nullptr;
    const char* answer = text != nullptr ? text : "";
    *length = std::strlen(answer);
    // A second answer replaces the first, so the old block is released here. A null text has
    // become "", which still stores one byte, the terminator.
    if (request->data != nullptr) QP_FREE(request->data);
    request->data = static_cast<uint8_t*>(QP_ALLOC(*length + 1, false));
    std::memcpy(request->data, answer, *length + 1);
    request->capacity = static_cast<int32_t>(*length + 1);
    request->contentLength = static_cast<int32_t>(*length + 1);
    return request;
}

}  // namespace

DIALOG_REQ_CONTEXT::DIALOG_REQ_CONTEXT(DialogRequestKind kind, const char* titleText, const char* secondText,
                                       const char* thirdText, AsyncResultFn complete)
    : HTTP_REQ_CONTEXT(nullptr, 0, complete, nullptr, nullptr, false),
      title(Copy(titleText)),
      second(Copy(secondText)),
      third(Copy(thirdText)),
      dialogKind(kind) {
    active = 1;
}

DIALOG_REQ_CONTEXT::~DIALOG_REQ_CONTEXT() {
    // The hook runs while the three texts are still allocated, so it can read them.
    if (g_destroyHook != nullptr) g_destroyHook(this);
    if (title != nullptr) QP_FREE(title);
    if (second != nullptr) QP_FREE(second);
    if (third != nullptr) QP_FREE(third);
    title = second = third = nullptr;
}

void DialogRequest_SetDestroyHook(DialogRequestDestroyFn hook) {
    g_destroyHook = hook;
}

void DialogRequest_SetResult(int32_t id, int32_t status, const char* text) {
    MutexLock lock(AsyncRequest_Mutex());
    size_t length = 0;
    DIALOG_REQ_CONTEXT* request = StoreAnswer(id, text, &length);
    if (request == nullptr) return;
    request->received = static_cast<int32_t>(length + 1);
    request->httpStatus = status;
    request->state = kAsyncFinished;
}

void DialogRequest_SetResultData(int32_t id, int32_t userLength, const char* text) {
    MutexLock lock(AsyncRequest_Mutex());
    size_t length = 0;
    DIALOG_REQ_CONTEXT* request = StoreAnswer(id, text, &length);
    if (request == nullptr) return;
    request->received = userLength;
    request->httpStatus = userLength;
    // For "bob#pw" and a userLength of 3, the '#' at index 3 becomes 0, received is 3 and the
    // status 4, the index where the password starts. Testing for a positive length first keeps a
    // negative one out of the unsigned comparison.
    if (userLength > 0 && static_cast<size_t>(userLength) < length) {
        request->data[userLength] = 0;
        request->httpStatus = userLength + 1;
    }
    request->state = kAsyncFinished;
}
