#include "runner/dialogs.h"

std::string Dialog_OpenFile(const char*) {
    return {};
}
int Dialog_MessageBox(const char*, const char*) {
    return 1;
}
