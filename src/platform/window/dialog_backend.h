// Dialogs shown to the user: message, question and error boxes, text and login input, and file
// choosers. Engine code describes a dialog (DialogSpec), opens it through the installed back end and
// polls it until it is answered; a modal dialog is the same loop run to its end.
//
// The system back end shows message, question and error boxes that are modal through SDL's message
// box. Everything SDL lacks (text input, login, file choosers) and every dialog that must not block
// runs a dialog program as a child ("zenity", else "kdialog", found on PATH and started with an
// argument vector, never through a shell); its answer is read from a pipe, bounded in length and made
// valid UTF-8. With neither program installed such a dialog answers Cancel after one log line. Tests
// install a ScriptedDialogs (scripted_dialogs.h) with Platform_SetDialogs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum class DialogKind : uint8_t { Message, Question, Input, Login, OpenFile, SaveFile, Error };

// The error box's choices, as the error dialog's buttons number them.
enum : int32_t { kDialogChoiceAbort = 3, kDialogChoiceIgnore = 4, kDialogChoiceCopy = 1063 };

// Buffer sizes of the dialogs: the entered text (UTF-16 units, then bytes with the terminator)
// and the chosen file name (bytes with the terminator).
constexpr size_t kDialogTextUnits = 4097;
constexpr size_t kDialogTextBytes = 8194;
constexpr size_t kDialogFileBytes = 260;
// Filter texts longer than this are cut, and at most this many filter pairs are used.
constexpr size_t kDialogFilterBytes = 4096;
constexpr size_t kDialogFilterPairs = 64;

struct DialogSpec {
    DialogKind kind = DialogKind::Message;
    bool modal = true;             // false: opened for an asynchronous request; it must never block
    std::string title;             // UTF-8
    std::string text;              // the message, question, prompt or error text
    std::string value;             // the default text, default user name or default file name
    std::string second;            // the default password
    std::string filter;            // file choosers: "Text|*.txt|All|*.*"
    std::string directory;         // file choosers: the folder to start in (empty: the current one)
    std::string defaultExtension;  // save chooser: appended to a chosen name that has none
    bool showIgnore = false;       // error box: offer Ignore
};

struct DialogAnswer {
    bool ok = false;     // OK, Yes, a file was chosen; for the error box: a button was pressed
    std::string value;   // the entered text, user name or chosen file (UTF-8)
    std::string second;  // the password
    int32_t choice = kDialogChoiceAbort;  // the error box's button
};

// One dialog on the screen (or in a script). Destroying it closes the dialog unanswered.
class OpenDialog {
public:
    virtual ~OpenDialog() = default;
    // True once the dialog is answered; the answer is given once.
    virtual bool Poll(DialogAnswer& answer) = 0;
};

class DialogBackend {
public:
    virtual ~DialogBackend() = default;
    // Opens a dialog; null when none could be shown, which counts as Cancel.
    virtual std::unique_ptr<OpenDialog> Open(const DialogSpec& spec) = 0;
};

// The system back end, or the one a test installed; Platform_SetDialogs(nullptr) restores the
// system one. Platform_DialogsReplaced tells whether one is installed.
DialogBackend& Platform_Dialogs();
DialogBackend* Platform_SetDialogs(DialogBackend* backend);
bool Platform_DialogsReplaced();

// Runs a dialog to its answer, calling pump (when given) between polls so the game window keeps
// answering its own messages. A dialog that cannot be opened answers Cancel.
DialogAnswer Dialog_RunModal(DialogBackend& backend, const DialogSpec& spec, void (*pump)());

// ---- texts (pure functions, shared with the fuzz target) ----

// Makes a text valid UTF-8 (each byte of a broken sequence becomes U+FFFD) and cuts it on a
// character boundary to at most maxUnits UTF-16 units and maxBytes - 1 bytes.
std::string Dialog_BoundText(std::string_view text, size_t maxUnits, size_t maxBytes);

struct DialogFilterPair {
    std::string name;
    std::vector<std::string> patterns;  // "*.png", "*.jpg"
};
// A filter of the form Text|*.txt;*.text|All|*.* as name and pattern pairs; the text is cut to
// kDialogFilterBytes and at most kDialogFilterPairs pairs are kept. A name without patterns is
// dropped.
std::vector<DialogFilterPair> Dialog_ParseFilter(std::string_view filter);
// The save chooser's default extension: the text after the first '.' that follows the first '|',
// up to the next '|' or ';' ("txt" for Text|*.txt|All|*.*); empty when there is none or it is "*".
std::string Dialog_DefaultExtension(std::string_view filter);

enum class DialogProgram : uint8_t { None, Zenity, Kdialog };
// The argument vectors (program name first) that show the dialog with that program, one per
// step: a kdialog login asks for the user name and then the password.
std::vector<std::vector<std::string>> Dialog_ProgramArguments(DialogProgram program, const DialogSpec& spec);
// The answer of a dialog program: its exit status per step (-1: it was killed or failed to run) and
// each step's standard output. A status other than 0 is Cancel (No for a question). The entered
// texts are bounded as the buffers are; a chosen file that does not fit its buffer counts as none.
DialogAnswer Dialog_ParseProgramAnswer(DialogProgram program, const DialogSpec& spec,
                                       const std::vector<int>& statuses,
                                       const std::vector<std::string>& outputs);

// The dialog program found on PATH (zenity first); looked up once.
DialogProgram Dialog_FindProgram();
// The most bytes read from one dialog program's output; the rest is read and dropped.
constexpr size_t kDialogOutputCap = 2 * kDialogTextBytes + 2;
