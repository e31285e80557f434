#include "files/dialog_request.h"

#include <cstring>

#include "core/memory_manager.h"
#include "core/script_string.h"

namespace {

DialogRequestDestroyFn g_destroyHook = nullptr;

char* Copy(const char* text) {
    return text != nullptr ? String_Duplicate(text) : nullptr;
}

DIALOG_REQ_CONTEXT* Find(int32_t id) {
    for (HTTP_REQ_CONTEXT* r = AsyncRequest_Head(); r != nullptr; r = r->next) {
        if (r->id != id) continue;
        return dynamic_cast<DIALOG_REQ_CONTEXT*>(r);
    }
    return nullptr;
}

void SetAnswer(DIALOG_REQ_CONTEXT* request, const char* text, size_t length) {
    if (request->data != nullptr) QP_FREE(request->data);
    request->data = static_cast<uint8_t*>(QP_ALLOC(length + 1, false));
    std::memcpy(request->data, text, length);
    request->data[length] = 0;
    request->capacity = static_cast<int32_t>(length + 1);
    request->contentLength = static_cast<int32_t>(length + 1);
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
    DIALOG_REQ_CONTEXT* request = Find(id);
    if (request == nullptr) return;
    const char* answer = text != nullptr ? text : "";
    const size_t length = std::strlen(answer);
    SetAnswer(request, answer, length);
    request->received = static_cast<int32_t>(length + 1);
    request->httpStatus = status;
    request->state = kAsyncFinished;
}

void DialogRequest_SetResultData(int32_t id, int32_t length, const char* text) {
    MutexLock lock(AsyncRequest_Mutex());
    DIALOG_REQ_CONTEXT* request = Find(id);
    if (request == nullptr) return;
    const char* answer = text != nullptr ? text : "";
    const size_t size = std::strlen(answer);
    SetAnswer(request, answer, size);
    request->received = length;
    request->httpStatus = length;
    if (length > 0 && static_cast<size_t>(length) < size) {
        request->data[length] = 0;
        request->httpStatus = length + 1;
    }
    request->state = kAsyncFinished;
}
