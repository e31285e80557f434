#include "runner/dialogs.h"

std::string Dialog_OpenFile(const char*) {
    return {};
}
std::string Runner_AskGameFile() {
    return Dialog_OpenFile("All Files (*.*)");
}
int Dialog_MessageBox(const char*, const char*) {
    return 1;
}
