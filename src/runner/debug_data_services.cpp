// What the interpreter's debugging aids read from the runner's data: the source text of a code
// entry in the debug-data image, and the texts of the data file's string table; and how a run's
// stack overflow ends a game with a window.
#include "runner/debug_data_services.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "datafile/game_data_container.h"
#include "core/vm/bytecode_listing.h"
#include "core/vm/source_lines.h"
#include "core/vm/vm.h"
#include "runner/command_line.h"
#include "runner/dialogs.h"
#include "runner/game_data.h"
#include "runner/window.h"

namespace {

const uint8_t* RecordForCode(int32_t codeIndex, size_t* available) {
    const uint8_t* record = DebugInfo_GetForCode(codeIndex);
    if (record == nullptr) return nullptr;
    const GameDataState& state = GameData_State();
    *available = state.debugSize - size_t(record - state.debugImage);
    return record;
}

// The text of string `index`: its table entry points at a u32 length prefix, the text follows.
const char* DataString(int32_t index) {
    const GameDataState& state = GameData_State();
    if (state.image == nullptr || index < 0 || uint32_t(index) >= state.stringCount) return nullptr;
    const size_t entry = size_t(state.stringTableOffset) + size_t(index) * 4;
    if (entry + 4 > state.size) return nullptr;
    const size_t prefix = ReadLE32(state.image + entry);
    if (prefix + 4 >= state.size) return nullptr;
    const auto* text = reinterpret_cast<const char*>(state.image + prefix + 4);
    if (memchr(text, '\0', state.size - prefix - 4) == nullptr) return nullptr;
    return text;
}

// A bytecode run's stack overflow in a game with a window: a message box, then the game ends with
// status 1. Headless, the interpreter raises the script error instead.
void StackOverflowBox(const char* name) {
    if (Runner_Settings().headless) return;
    Dialog_MessageBox("Stack overflow...", name);
    std::fflush(nullptr);
    std::exit(1);
}

}  // namespace

void DebugData_InstallHooks() {
    DebugDataHooks debug;
    debug.forCode = &RecordForCode;
    DebugInfo_SetHooks(debug);
    ListingHooks listing;
    listing.dataString = &DataString;
    VM_SetListingHooks(listing);
    VMHostHooks host = VM_HostHooks();
    host.dataString = &DataString;
    host.processMessages = &Win32_ProcessMessages;
    host.stackOverflow = &StackOverflowBox;
    VM_SetHostHooks(host);
}
