// The record of an asynchronous dialog: one entry of the async request list (async_request.h)
// holding the texts the dialog opens with. The runner's dialogs queue these records, open one at a
// time and fill in the answer; the list then runs the record's completion on the main thread,
// which builds the Dialog event's async_load map.
//
// The answer lives in the base record: status in httpStatus, the text in data, its total size
// (terminator included) in contentLength and its data length in received.
#pragma once

#include <cstdint>

#include "files/async_request.h"

enum DialogRequestKind : int32_t {
    kDialogKindInput = 0,
    kDialogKindQuestion = 1,
    kDialogKindMessage = 2,
    kDialogKindLogin = 3
};

struct DIALOG_REQ_CONTEXT : HTTP_REQ_CONTEXT {
    // Copies the texts (null stays none) and links the record into the async request list.
    DIALOG_REQ_CONTEXT(DialogRequestKind kind, const char* title, const char* second, const char* third,
                       AsyncResultFn complete);
    // Frees the three texts; the base then frees the answer.
    ~DIALOG_REQ_CONTEXT() override;

    char* title = nullptr;
    char* second = nullptr;                      // the prompt, message, question or default password
    char* third = nullptr;                       // the default value of an input dialog
    DIALOG_REQ_CONTEXT* queuedBefore = nullptr;  // the dialog queue runs from the newest to the oldest
    DialogRequestKind dialogKind;
};

// Called as a dialog record is destroyed, whether delivered or dropped at shutdown (the runner's
// dialog queue forgets it there).
using DialogRequestDestroyFn = void (*)(DIALOG_REQ_CONTEXT* request);
void DialogRequest_SetDestroyHook(DialogRequestDestroyFn hook);

// The answer, under "HttpMutex", on the record with that id (nothing when there is none): state 7
// (finished), status and a copy of the text with both sizes its length + 1.
void DialogRequest_SetResult(int32_t id, int32_t status, const char* text);
// The login answer: the text "user#password" with the user name's length L: total size length + 1,
// data length L; when L > 0 the '#' at L becomes 0 and the status L + 1, else the status is L.
void DialogRequest_SetResultData(int32_t id, int32_t length, const char* text);
