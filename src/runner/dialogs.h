// The dialogs the runner shows on its own behalf. The dialog work (message boxes with owner and
// caption, file choosers, the modeless dialog) is not built yet; these are its entry points.
#pragma once

#include <string>

// Shows the open-file dialog with a filter text; the chosen file, or empty when none was chosen.
// Empty until the dialog work arrives.
std::string Dialog_OpenFile(const char* filter);
// Asks for the game file at start-up: the open-file dialog with the single filter "All Files (*.*)".
// The chosen path as UTF-8 (names outside ASCII kept whole), or empty when none was chosen.
std::string Runner_AskGameFile();
// Shows a modal message box; returns its result (1: OK). Does nothing until the dialog work
// arrives (Win32_MessageBox has already logged the text).
int Dialog_MessageBox(const char* title, const char* text);
