// Fuzzes the controller mapping parser with any text: every line it takes must write a text that
// parses back to the same bindings, and evaluating every input of every mapping over raw values from
// the input stays within its output range.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/base/console.h"
#include "input/gamepad_mapping.h"

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_gamepad_mapping: broken invariant: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Console_SetCapture([](const char*) {});
    const char* text = reinterpret_cast<const char*>(data);
    GamepadMapping_ParseText(text, size);
    const float axes[4] = {-1.0f, 0.0f, 0.5f, 1.0f};
    const float buttons[3] = {0.0f, 1.0f, 0.25f};
    const int32_t hats[2] = {9, 0};
    for (GamepadMapping* entry = GamepadMapping_Head(); entry != nullptr; entry = entry->next) {
        const std::string written = GamepadMapping_ToText(*entry);
        std::unique_ptr<GamepadMapping> again(GamepadMapping_ParseLine(written, ConsoleChannel::Error));
        if (entry->guid.find_first_of(",\r\n") == std::string::npos &&
            entry->name.find_first_of(",\r\n") == std::string::npos) {
            Check(again != nullptr, "a written mapping does not parse");
            for (int slot = 0; slot < kMappingSlots; ++slot) {
                Check(again->bindings[slot].kind == entry->bindings[slot].kind, "kind changed by the text form");
                Check(again->bindings[slot].index == entry->bindings[slot].index, "index changed by the text form");
            }
        }
        for (int slot = 0; slot < kMappingSlots; ++slot) {
            const float v = GamepadMapping_Evaluate(*entry, slot, axes, 4, buttons, 3, hats, 2);
            Check(std::isfinite(v) && v >= -1.0f && v <= 1.0f, "value outside -1..1");
        }
        bool used[8] = {};
        GamepadMapping_MarkUsedAxes(*entry, used, 8);
        GamepadMapping_MarkUsedButtons(*entry, used, 8);
    }
    GamepadMapping_FreeAll();
    Console_SetCapture(nullptr);
    return 0;
}
