/*
 * Shows the runner's input, question, message, login and file dialogs, either blocking or through
 * a queue of requests. The blocking calls fill a DialogSpec, run it on the current backend and
 * return the answer directly. The queued calls return a request id at once; PollRequest later
 * picks up the answer, Report stores it in the request, and the request's completion function
 * turns it into a ds_map and opens the next dialog. Both routes share g_dialogs. A queued request
 * holds its turn until Unqueue removes it, not merely until its dialog closes.
 */
#include "runner/dialogs.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "collections/collections_entry.h"
#include "collections/ds_map.h"
#include "core/base/console.h"
#include "files/dialog_request.h"
#include "platform/window/dialog_backend.h"
#include "runner/command_line.h"
#include "runner/window.h"

namespace {

constexpr size_t kDefaultBytes = 8194;  // the value buffers: 8,193 bytes and the terminator

// The state all dialogs share: only one is open at a time.
struct DialogState {
    std::string caption = "Made with Corvane";
    std::string title;
    std::string prompt;
    std::string value;   // the entered text, answer or user name
    std::string second;  // the password
    // Id of the queued request whose turn it is; -1 while there is none.
    int32_t asyncId = -1;
    bool async = false;
    DIALOG_REQ_CONTEXT* queue = nullptr;  // the newest request; each links to the one before it
    // Set when the request's turn starts and cleared by Unqueue or a reset, so it outlives `open`:
    // between the answer and the completion it still names the request and holds the next one
    // back.
    DIALOG_REQ_CONTEXT* openRequest = nullptr;
    // Owns the dialog on screen; null once it has been answered, which stops PollRequest from
    // reporting twice.
    std::unique_ptr<OpenDialog> open;
};
DialogState g_dialogs;

// Runs with dialogs off: the text goes to the log and the answer is Cancel (a message OK).
class LoggedDialogs final : public DialogBackend {
public:
    // The answer is fixed when the dialog is opened, so the first Poll already succeeds. Apart
    // from `ok` it keeps the defaults of DialogAnswer.
    std::unique_ptr<OpenDialog> Open(const DialogSpec& spec) override {
        ErrorConsole().Output("Dialog \"%s\" (not shown): %s\n", spec.title.c_str(), spec.text.c_str());
        DialogAnswer answer;
        answer.ok = spec.kind == DialogKind::Message;
        return std::make_unique<Answered>(answer);
    }

private:
    class Answered final : public OpenDialog {
    public:
        explicit Answered(DialogAnswer answer) : m_answer(std::move(answer)) {}
        bool Poll(DialogAnswer& answer) override {
            answer = m_answer;
            return true;
        }

    private:
        DialogAnswer m_answer;
    };
};
LoggedDialogs g_logged;

// Turns a null argument into an empty string, since building a std::string from a null pointer is
// undefined.
std::string Text(const char* text) {
    return text != nullptr ? text : "";
}

// Bounds what the user typed by two limits at once, text units and bytes, before it is stored or
// handed on.
std::string Entered(const std::string& text) {
    return Dialog_BoundText(text, kDialogTextUnits, kDialogTextBytes);
}

DialogAnswer RunModal(const DialogSpec& spec) {
    return Dialog_RunModal(Dialog_Backend(), spec, &Win32_ProcessMessages);
}

// ---- the queue ----

void Unqueue(DIALOG_REQ_CONTEXT* request) {
    for (DIALOG_REQ_CONTEXT** link = &g_dialogs.queue; *link != nullptr; link = &(*link)->queuedBefore) {
        if (*link == request) {
            *link = request->queuedBefore;
            request->queuedBefore = nullptr;
            break;
        }
    }
    // A request removed while its dialog is still showing takes the dialog down with it. Any other
    // request leaves the open dialog alone.
    if (g_dialogs.openRequest == request) {
        g_dialogs.open.reset();
        g_dialogs.openRequest = nullptr;
        g_dialogs.async = false;
        g_dialogs.asyncId = -1;
    }
}

// The open dialog's answer, reported as each dialog kind's buttons report it.
void Report(DIALOG_REQ_CONTEXT* request, const DialogAnswer& answer) {
    const int32_t id = request->id;
    switch (request->dialogKind) {
        case kDialogKindInput:
            g_dialogs.value = answer.ok ? Entered(answer.value) : std::string();
            DialogRequest_SetResult(id, answer.ok ? 1 : 0, g_dialogs.value.c_str());
            break;
        case kDialogKindQuestion:
            g_dialogs.value = answer.ok ? "1" : "";
            DialogRequest_SetResult(id, answer.ok ? 1 : 0, g_dialogs.value.c_str());
            ErrorConsole().Output(answer.ok ? "Finished dialog - IDOK\n" : "Finished dialog - IDCANCEL\n");
            break;
        case kDialogKindMessage:
            // OK is the box's only way out.
            g_dialogs.value = "OK";
            DialogRequest_SetResult(id, 1, "OK");
            break;
        case kDialogKindLogin:
            if (answer.ok) {
                g_dialogs.value = Entered(answer.value);
                g_dialogs.second = Entered(answer.second);
                // The length of the user name travels beside the joined text, so a '#' inside the
                // name does no harm. For "bob" and "pw" the request gets 3 and "bob#pw".
                const std::string text = g_dialogs.value + "#" + g_dialogs.second;
                DialogRequest_SetResultData(id, static_cast<int32_t>(g_dialogs.value.size()), text.c_str());
            } else {
                g_dialogs.value.clear();
                DialogRequest_SetResultData(id, 0, "");
            }
            break;
    }
}

// Polled by the async request list every frame while the request waits.
void PollRequest(HTTP_REQ_CONTEXT* base) {
    auto* request = static_cast<DIALOG_REQ_CONTEXT*>(base);
    // Requests still waiting their turn, and one already answered, fall out here.
    if (request != g_dialogs.openRequest || g_dialogs.open == nullptr) return;
    DialogAnswer answer;
    if (!g_dialogs.open->Poll(answer)) return;
    g_dialogs.open.reset();
    Report(request, answer);
}

// The end of a completion: the request leaves the queue and the next one opens.
int32_t Finish(DIALOG_REQ_CONTEXT* request) {
    // Unqueue must come first: it clears openRequest, and while that is set DialogQueue_ShowNext
    // returns without opening anything.
    Unqueue(request);
    DialogQueue_ShowNext();
    return 63;
}

// Reads the data up to its terminator; a request without data gives an empty string.
std::string ResultText(const HTTP_REQ_CONTEXT* request) {
    return request->data != nullptr ? std::string(reinterpret_cast<const char*>(request->data))
                                    : std::string();
}

int32_t InputQuery_Complete(HTTP_REQ_CONTEXT* base, void*, int32_t* outMap) {
    auto* request = static_cast<DIALOG_REQ_CONTEXT*>(base);
    const std::string text = ResultText(request);
    const int32_t map = DsMap_Create();
    DsMap_AddReal(map, "id", request->id);
    DsMap_AddString(map, "result", text.c_str());
    // strtod takes the leading number and ignores the rest: "12abc" gives 12, and text with no
    // number gives 0.
    DsMap_AddReal(map, "value", std::strtod(text.c_str(), nullptr));
    DsMap_AddReal(map, "status", request->httpStatus);
    *outMap = map;
    return Finish(request);
}

int32_t QuestionDialog_Complete(HTTP_REQ_CONTEXT* base, void*, int32_t* outMap) {
    auto* request = static_cast<DIALOG_REQ_CONTEXT*>(base);
    const std::string text = ResultText(request);
    const int32_t map = DsMap_Create();
    DsMap_AddReal(map, "id", request->id);
    DsMap_AddString(map, "result", text.c_str());
    // Report stores "1" for yes and an empty string for no, so the comparison recovers the answer
    // as 1 or 0.
    DsMap_AddReal(map, "value", text == "1" ? 1.0 : 0.0);
    DsMap_AddReal(map, "status", request->httpStatus);
    *outMap = map;
    return Finish(request);
}

int32_t MessageDialog_Complete(HTTP_REQ_CONTEXT* base, void*, int32_t* outMap) {
    auto* request = static_cast<DIALOG_REQ_CONTEXT*>(base);
    const int32_t map = DsMap_Create();
    DsMap_AddReal(map, "id", request->id);
    // Fixed at 1, as a message has no cancel to tell apart.
    DsMap_AddReal(map, "status", 1);
    *outMap = map;
    return Finish(request);
}

// Undoes the joining done in Report. `received` is read as the length of the user name and
// `contentLength` as the whole: with "bob#pw" and 3, the name is the first 3 bytes and the
// password starts at offset 4, past the '#'. Missing data or a length outside the total leaves
// both empty.
int32_t LoginDialog_Complete(HTTP_REQ_CONTEXT* base, void*, int32_t* outMap) {
    auto* request = static_cast<DIALOG_REQ_CONTEXT*>(base);
    const auto* data = reinterpret_cast<const char*>(request->data);
    const int32_t total = request->contentLength;
    const int32_t length = request->received;
    std::string user;
    std::string password;
    if (data != nullptr && length >= 0 && length < total) {
        user.assign(data, static_cast<size_t>(length));
        // The password is read up to its terminator, and only when the data goes on past the
        // separator.
        if (total > length + 1) password = std::string(data + length + 1);
    }
    const int32_t map = DsMap_Create();
    DsMap_AddReal(map, "id", request->id);
    DsMap_AddString(map, "username", user.c_str());
    DsMap_AddString(map, "password", password.c_str());
    DsMap_AddReal(map, "status", request->httpStatus);
    *outMap = map;
    return Finish(request);
}

int32_t Queue(DIALOG_REQ_CONTEXT* request) {
    // The static's initialiser runs once, on the first queued dialog, so the hook is registered a
    // single time.
    static const bool hooked = [] {
        DialogRequest_SetDestroyHook(&Unqueue);
        return true;
    }();
    (void)hooked;
    request->poll = &PollRequest;
    // The newest request becomes the head, so the oldest is at the far end of the chain.
    request->queuedBefore = g_dialogs.queue;
    g_dialogs.queue = request;
    const int32_t id = request->id;
    // With nothing queued before it the dialog opens right away; otherwise Finish opens it when
    // its turn comes.
    if (request->queuedBefore == nullptr) DialogQueue_ShowNext();
    return id;
}

std::string Cut(const char* text, size_t bytes) {
    return Dialog_BoundText(Text(text), SIZE_MAX, bytes);
}

// Shared by the open and save dialogs. `*result` is written only on success; cancelling, an empty
// name or a name of kDialogFileBytes or more returns false, so a long path is refused rather than
// cut.
bool FileDialog(DialogKind kind, const char* filter, const char* name, const char* directory,
                const char* title, std::string* result) {
    DialogSpec spec;
    spec.kind = kind;
    spec.title = Text(title);
    spec.value = Cut(name, kDialogFileBytes);
    spec.directory = Text(directory);
    spec.filter = Dialog_BoundText(Text(filter), SIZE_MAX, kDialogFilterBytes + 1);
    if (kind == DialogKind::SaveFile) spec.defaultExtension = Dialog_DefaultExtension(spec.filter);
    // The working directory belongs to the whole process, and relative paths elsewhere would
    // change meaning if the dialog moved it. getcwd allocates the buffer here, so it must be
    // freed; when it returns null there is nothing to restore.
    char* remembered = getcwd(nullptr, 0);
    const DialogAnswer answer = RunModal(spec);
    if (remembered != nullptr) {
        if (chdir(remembered) != 0)
            ErrorConsole().Output("Dialog: the working directory could not be restored\n");
        std::free(remembered);
    }
    if (!answer.ok || answer.value.empty() || answer.value.size() >= kDialogFileBytes) return false;
    *result = answer.value;
    return true;
}

}  // namespace

void Dialog_SetCaption(const char* text) {
    g_dialogs.caption = Text(text);
}

const std::string& Dialog_Caption() {
    return g_dialogs.caption;
}

DialogBackend& Dialog_Backend() {
    return Dialog_Available() ? Platform_Dialogs() : g_logged;
}

bool Dialog_Available() {
    const RunnerSettings& settings = Runner_Settings();
    // Replaced platform dialogs win over the settings: a headless run with a replacement still
    // uses it, while a headless run without one gets the logged dialogs.
    return Platform_DialogsReplaced() || !(settings.noDialogs || settings.headless);
}

// Blocks until answered. On cancel the shared value is emptied and `*result` is left as the caller
// had it; `result` may be null.
bool InputQuery_Show(const char* title, const char* prompt, const char* defaultText, std::string* result) {
    g_dialogs.title = Text(title);
    g_dialogs.prompt = Text(prompt);
    g_dialogs.value = Cut(defaultText, kDefaultBytes);
    g_dialogs.async = false;
    DialogSpec spec;
    spec.kind = DialogKind::Input;
    spec.title = g_dialogs.title;
    spec.text = g_dialogs.prompt;
    spec.value = g_dialogs.value;
    const DialogAnswer answer = RunModal(spec);
    if (!answer.ok) {
        g_dialogs.value.clear();
        return false;
    }
    g_dialogs.value = Entered(answer.value);
    if (result != nullptr) *result = g_dialogs.value;
    return true;
}

bool Question_Show(const char* title, const char* question) {
    g_dialogs.title = Text(title);
    g_dialogs.prompt = Text(question);
    g_dialogs.async = false;
    DialogSpec spec;
    spec.kind = DialogKind::Question;
    spec.title = g_dialogs.title;
    spec.text = g_dialogs.prompt;
    const bool yes = RunModal(spec).ok;
    // The same "1" or empty text that Report stores for a queued question.
    g_dialogs.value = yes ? "1" : "";
    ErrorConsole().Output(yes ? "Finished dialog - IDOK\n" : "Finished dialog - IDCANCEL\n");
    return yes;
}

// Returns 1 whatever the answer, and leaves the shared dialog state untouched.
int Dialog_MessageBox(const char* title, const char* text) {
    DialogSpec spec;
    spec.kind = DialogKind::Message;
    spec.title = Text(title);
    spec.text = Text(text);
    RunModal(spec);
    return 1;
}

// Returns the request id; the completion's map carries the same id, which is how a caller matches
// the answer to its question.
int32_t InputQuery_ShowAsync(const char* title, const char* prompt, const char* defaultText) {
    return Queue(new DIALOG_REQ_CONTEXT(kDialogKindInput, title, prompt, defaultText, &InputQuery_Complete));
}

int32_t QuestionDialog_ShowAsync(const char* title, const char* question) {
    return Queue(
        new DIALOG_REQ_CONTEXT(kDialogKindQuestion, title, question, nullptr, &QuestionDialog_Complete));
}

int32_t MessageDialog_ShowAsync(const char* title, const char* message) {
    return Queue(
        new DIALOG_REQ_CONTEXT(kDialogKindMessage, title, message, nullptr, &MessageDialog_Complete));
}

int32_t LoginDialog_ShowAsync(const char* defaultUser, const char* defaultPassword) {
    // The login record carries the default user name where the others carry their title.
    return Queue(new DIALOG_REQ_CONTEXT(kDialogKindLogin, defaultUser, defaultPassword, nullptr,
                                        &LoginDialog_Complete));
}

// Opens the oldest request, so dialogs appear in the order they were asked for. After requests 1,
// 2 and 3 the chain runs 3, 2, 1 and the walk ends at 1; once that is unqueued it ends at 2. Does
// nothing while another request has its turn.
void DialogQueue_ShowNext() {
    DIALOG_REQ_CONTEXT* oldest = g_dialogs.queue;
    if (oldest == nullptr || g_dialogs.openRequest != nullptr) return;
    while (oldest->queuedBefore != nullptr) oldest = oldest->queuedBefore;
    DialogSpec spec;
    spec.modal = false;
    spec.title = Text(oldest->title);
    switch (oldest->dialogKind) {
        case kDialogKindInput:
            spec.kind = DialogKind::Input;
            spec.text = Text(oldest->second);
            g_dialogs.value = Cut(oldest->third, kDefaultBytes);
            spec.value = g_dialogs.value;
            break;
        case kDialogKindQuestion:
            spec.kind = DialogKind::Question;
            spec.text = Text(oldest->second);
            break;
        case kDialogKindMessage:
            spec.kind = DialogKind::Message;
            spec.text = Text(oldest->second);
            g_dialogs.value.clear();
            break;
        case kDialogKindLogin:
            spec.kind = DialogKind::Login;
            // Replaces the title set above, which for a login is the default user name.
            spec.title = "Login";
            g_dialogs.value = Cut(oldest->title, kDefaultBytes);
            g_dialogs.second = Cut(oldest->second, kDefaultBytes);
            spec.value = g_dialogs.value;
            spec.second = g_dialogs.second;
            break;
    }
    g_dialogs.asyncId = oldest->id;
    g_dialogs.async = true;
    g_dialogs.openRequest = oldest;
    g_dialogs.open = Dialog_Backend().Open(spec);
    // A dialog that could not be shown answers Cancel, so the queue moves on.
    if (g_dialogs.open == nullptr) Report(oldest, DialogAnswer{});
}

// Counts the request whose dialog is open, and one answered but not yet completed, along with
// those waiting.
int32_t DialogQueue_Count() {
    int32_t count = 0;
    for (DIALOG_REQ_CONTEXT* r = g_dialogs.queue; r != nullptr; r = r->queuedBefore) ++count;
    return count;
}

// Closes the open dialog without reporting an answer and forgets the queue. The requests are not
// freed here; one that is polled afterwards returns early because openRequest is null.
void DialogQueue_Reset() {
    g_dialogs.open.reset();
    g_dialogs.openRequest = nullptr;
    g_dialogs.queue = nullptr;
    g_dialogs.async = false;
    g_dialogs.asyncId = -1;
}

bool Dialog_GetOpenFilename(const char* filter, const char* name, const char* directory, const char* title,
                            std::string* result) {
    return FileDialog(DialogKind::OpenFile, filter, name, directory, title, result);
}

bool Dialog_GetSaveFilename(const char* filter, const char* name, const char* directory, const char* title,
                            std::string* result) {
    return FileDialog(DialogKind::SaveFile, filter, name, directory, title, result);
}

// Blocks until answered; an empty string means no file was chosen.
std::string Dialog_OpenFile(const char* filter) {
    std::string chosen;
    if (!Dialog_GetOpenFilename(filter, nullptr, nullptr, nullptr, &chosen)) return {};
    return chosen;
}

std::string Runner_AskGameFile() {
    return Dialog_OpenFile("All Files (*.*)");
}
