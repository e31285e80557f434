// The dialogs scripts and the runner show: modal text input, questions and message boxes, the
// asynchronous dialogs that answer later with a Dialog event (async "other" event 63), and the file
// choosers. Only one asynchronous dialog is open at a time; the others wait in the dialog queue in
// the order they were asked for.
//
// The dialogs themselves come from the platform's dialog back end (platform/window/dialog_backend.h).
// A test's back end, installed with Platform_SetDialogs, answers every dialog, also in runs with
// dialogs off. Otherwise runs with dialogs off (-nodialogs, -headless, the test entry) show none:
// each dialog logs its text on the error console and answers Cancel (a message OK, a question No).
#pragma once

#include <cstdint>
#include <string>

// The caption every script dialog carries: the game's display name at registration ("Made with
// Corvane" when it has none), then the window's caption whenever that is set.
void Dialog_SetCaption(const char* text);
const std::string& Dialog_Caption();

// Whether dialogs are shown (or answered by a test's back end) in this run, and the back end that
// answers them (one that logs and cancels when they are not shown).
bool Dialog_Available();
class DialogBackend;
DialogBackend& Dialog_Backend();

// Modal text input: true on OK with the entered text in *result (its old text replaced); false on
// Cancel, *result untouched. The default is cut to 8,193 bytes and the entered text to 4,097 UTF-16
// units, each on a character boundary.
bool InputQuery_Show(const char* title, const char* prompt, const char* defaultText, std::string* result);
// Modal question: true for Yes.
bool Question_Show(const char* title, const char* question);
// Shows a modal message box; returns its result (1: OK).
int Dialog_MessageBox(const char* title, const char* text);

// Asynchronous dialogs: each queues a request and answers its id; its answer comes as a Dialog event.
int32_t InputQuery_ShowAsync(const char* title, const char* prompt, const char* defaultText);
int32_t QuestionDialog_ShowAsync(const char* title, const char* question);
int32_t MessageDialog_ShowAsync(const char* title, const char* message);
int32_t LoginDialog_ShowAsync(const char* defaultUser, const char* defaultPassword);
// Opens the oldest queued request's dialog (nothing when the queue is empty).
void DialogQueue_ShowNext();
// The requests waiting or open.
int32_t DialogQueue_Count();
// Shutdown: closes an open dialog and forgets the queue (the async list deletes the records).
void DialogQueue_Reset();

// File choosers (filter "Text|*.txt|All|*.*", default name, directory, title; null or empty for
// none): true with the chosen file's path (UTF-8, at most 259 bytes) in *result; false when none was
// chosen. The working directory is the same afterwards.
bool Dialog_GetOpenFilename(const char* filter, const char* name, const char* directory, const char* title,
                            std::string* result);
bool Dialog_GetSaveFilename(const char* filter, const char* name, const char* directory, const char* title,
                            std::string* result);
// The open-file chooser with a filter only; the chosen file, or empty when none was chosen.
std::string Dialog_OpenFile(const char* filter);
// Asks for the game file at start-up: the open-file dialog with the single filter "All Files (*.*)".
// The chosen path as UTF-8 (names outside ASCII kept whole), or empty when none was chosen.
std::string Runner_AskGameFile();
