// The gamepad group of built-ins ("Gamepad.."), registered by Gamepad_Init with the mapping database
// and the Xbox-style pad support. Pad indices outside the slot table answer a neutral value and do
// nothing; only the threshold and dead-zone setters raise errors.
#include <cstdlib>
#include <string>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/base/console.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "input/gamepad.h"
#include "input/gamepad_backends.h"
#include "input/gamepad_mapping.h"
#include "input/input_entry.h"

namespace {

// Returned to the script as ordinary text by the mapping and GUID getters, so a bad index there
// raises no error.
constexpr const char* kOutOfRange = "device index out of range";

// Reads the pad index from argument 0. An index outside the slot table comes back as null, so each
// caller tests the pointer before using it and supplies its own neutral answer.
CGamepad* PadArg(const RValue* args) {
    return Gamepad_Get(Arg_GetInt32(args, 0));
}

// The built-ins marked W warn once when the Xbox-style support is missing, then answer as usual.
void WarnIfUnsupported() {
    if (!XInput_IsLoaded()) Gamepad_WarnUnsupported();
}

// The old value of the result is released before it is overwritten, since it may hold a counted
// reference that would otherwise be lost. Callers may set the result more than once for the same
// reason.
void ReturnReal(RValue& result, double value) {
    RValue_ReleaseIfCounted(result);
    RValue_FromReal(result, value);
}

// The text goes through as a C string, so it ends at the first zero byte.
void ReturnText(RValue& result, const std::string& text) {
    RValue_AssignText(result, text.c_str());
}

// Follows the same release-then-write order as ReturnReal.
void ReturnUndefined(RValue& result) {
    RValue_ReleaseIfCounted(result);
    RValue_InitUndefined(result);
}

// Answers for the Xbox-style support alone. A raw joystick may still fill a slot when this returns
// 0.
void F_GamepadIsSupported(RValue& result, CInstance*, CInstance*, int, RValue*) {
    ReturnReal(result, XInput_IsLoaded() ? 1.0 : 0.0);
}

void F_GamepadGetDeviceCount(RValue& result, CInstance*, CInstance*, int, RValue*) {
    ReturnReal(result, Gamepad_GetCount());
}

// The null test comes first, so an index outside the table reads as "not connected" and Connected
// is not reached.
void F_GamepadIsConnected(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    CGamepad* pad = PadArg(args);
    ReturnReal(result, pad != nullptr && pad->Connected() ? 1.0 : 0.0);
}

void F_GamepadGetDescription(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    CGamepad* pad = PadArg(args);
    ReturnText(result, pad != nullptr ? pad->Description() : std::string());
}

void F_GamepadGetButtonThreshold(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    CGamepad* pad = PadArg(args);
    ReturnReal(result, pad != nullptr ? pad->Threshold() : 0.0);
}

// Accepts 0 to 1 with both ends included. The result is set to 0 before the checks, so each early
// return leaves a valid number behind. The pad is tested before the range, so a bad index combined
// with a bad value does nothing and raises no error.
void F_GamepadSetButtonThreshold(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    CGamepad* pad = PadArg(args);
    const double value = Arg_GetReal(args, 1);
    ReturnReal(result, 0.0);
    if (pad == nullptr) return;
    // Written as a negated "inside the range" test so that NaN is refused too: both comparisons
    // are false for NaN, and the negation makes the condition true. Testing value < 0 || value > 1
    // instead would let NaN through to the pad.
    if (!(value >= 0.0 && value <= 1.0)) {
        Error_Raise("Button threshold is outside the accepted range");
        return;
    }
    pad->SetThreshold(static_cast<float>(value));
}

void F_GamepadGetAxisDeadzone(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    CGamepad* pad = PadArg(args);
    ReturnReal(result, pad != nullptr ? pad->DeadZone() : 0.0);
}

// Keeps the same order as the button threshold setter: read both arguments, set the result, ignore
// an unknown pad, then refuse values outside 0 to 1.
void F_GamepadSetAxisDeadzone(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    CGamepad* pad = PadArg(args);
    const double value = Arg_GetReal(args, 1);
    ReturnReal(result, 0.0);
    if (pad == nullptr) return;
    // The negated form catches NaN here as well; 0 and 1 pass, 1.01 raises the error.
    if (!(value >= 0.0 && value <= 1.0)) {
        Error_Raise("Axis dead zone is outside the accepted range");
        return;
    }
    pad->SetDeadZone(static_cast<float>(value));
}

void F_GamepadButtonCount(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    CGamepad* pad = PadArg(args);
    ReturnReal(result, pad != nullptr ? pad->ButtonCount() : 0);
}

// One body serves the down, pressed and released checks. The member function to call is a template
// argument, so each instantiation is a separate plain function that the registry can hold.
template <bool (CGamepad::*Test)(int32_t) const>
void F_GamepadButtonTest(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    WarnIfUnsupported();
    const int slot = Arg_GetInt32(args, 0);
    CGamepad* pad = Gamepad_Get(slot);
    const int32_t code = Arg_GetInt32(args, 1);
    // The script's code is resolved for this slot before the pad sees it. The && stops at a null
    // pad, so neither the resolve call nor the test runs for an index outside the table.
    ReturnReal(result, pad != nullptr && (pad->*Test)(Gamepad_ResolveButton(slot, code)) ? 1.0 : 0.0);
}

void F_GamepadButtonValue(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    WarnIfUnsupported();
    const int slot = Arg_GetInt32(args, 0);
    CGamepad* pad = Gamepad_Get(slot);
    const int32_t code = Arg_GetInt32(args, 1);
    ReturnReal(result, pad != nullptr ? pad->GetButtonValue(Gamepad_ResolveButton(slot, code)) : 0.0);
}

void F_GamepadAxisCount(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    CGamepad* pad = PadArg(args);
    ReturnReal(result, pad != nullptr ? pad->AxisCount() : 0);
}

void F_GamepadAxisValue(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    WarnIfUnsupported();
    const int slot = Arg_GetInt32(args, 0);
    CGamepad* pad = Gamepad_Get(slot);
    const int32_t code = Arg_GetInt32(args, 1);
    // Axis codes have their own resolver; the button one must not be used here. It runs only when
    // the pad exists.
    ReturnReal(result, pad != nullptr ? pad->GetAxisValue(Gamepad_ResolveAxis(slot, code)) : 0.0);
}

// The hat number goes to the pad as given, without the resolving step that button and axis codes
// take.
void F_GamepadHatValue(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    WarnIfUnsupported();
    CGamepad* pad = PadArg(args);
    const int32_t hat = Arg_GetInt32(args, 1);
    ReturnReal(result, pad != nullptr ? pad->GetHatValue(hat) : 0);
}

void F_GamepadHatCount(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    CGamepad* pad = PadArg(args);
    ReturnReal(result, pad != nullptr ? pad->HatCount() : 0);
}

// Acts on the one pad only; the entries of the mapping database stay in their list.
void F_GamepadRemoveMapping(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    ReturnReal(result, 0.0);
    if (CGamepad* pad = PadArg(args)) pad->ClearMapping();
}

// Hands the mapping text to a single pad. Nothing is added to the database here, in contrast to
// gamepad_add_hardware_mapping_from_string.
void F_GamepadTestMapping(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    ReturnReal(result, 0.0);
    CGamepad* pad = PadArg(args);
    const char* text = Arg_GetString(args, 1);
    if (pad != nullptr) pad->SetMappingFromString(text);
}

// Has three outcomes, all of them text: the index message, "no mapping" for a pad without one, or
// the mapping written as a database line. Scripts have to compare strings to tell them apart.
void F_GamepadGetMapping(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    CGamepad* pad = PadArg(args);
    if (pad == nullptr) {
        ReturnText(result, kOutOfRange);
    } else if (pad->Mapping() == nullptr) {
        ReturnText(result, "no mapping");
    } else {
        ReturnText(result, GamepadMapping_ToText(*pad->Mapping()));
    }
}

void F_GamepadGetGuid(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    CGamepad* pad = PadArg(args);
    if (pad == nullptr) {
        ReturnText(result, kOutOfRange);
    } else {
        // A pad without a GUID answers "none", which keeps it distinct from the index message
        // above.
        ReturnText(result, pad->HasGUID() ? pad->GUID() : std::string("none"));
    }
}

void F_GamepadSetVibration(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    WarnIfUnsupported();
    ReturnReal(result, 0.0);
    CGamepad* pad = PadArg(args);
    const double left = Arg_GetReal(args, 1);
    const double right = Arg_GetReal(args, 2);
    if (pad != nullptr) pad->SetVibration(static_cast<float>(left), static_cast<float>(right));
}

void F_GamepadAddHardwareMappingFromString(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    ReturnReal(result, 0.0);
    const char* text = Arg_GetString(args, 0);
    // A null argument becomes an empty line, which has no commas, so ParseLine logs it and returns
    // null, and Add ignores null. A parsed entry passes straight into the list, which then owns
    // it. The script gets 0 in either case.
    GamepadMapping_Add(GamepadMapping_ParseLine(text != nullptr ? text : "", ConsoleChannel::Output));
}

// Returns how many entries were added, which is 0 when the name is empty or no such file is found.
void F_GamepadAddHardwareMappingFromFile(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const char* name = Arg_GetString(args, 0);
    ReturnReal(result, GamepadMapping_LoadFile(name));
}

// Writes one line per entry, for every platform and not just the running one. The list is walked
// from its head, so the most recently added mapping comes first.
void F_GamepadGetHardwareMappings(RValue& result, CInstance*, CInstance*, int, RValue*) {
    std::string text;
    for (const GamepadMapping* entry = GamepadMapping_Head(); entry != nullptr; entry = entry->next) {
        text += GamepadMapping_ToText(*entry);
        text += '\n';
    }
    ReturnText(result, text);
}

void F_GamepadSetColour(RValue& result, CInstance*, CInstance*, int, RValue*) {
    WarnIfUnsupported();
    ReturnReal(result, 0.0);
}

// Null stands for three cases alike: no pad, a name that is not a string, and a name the pad does
// not list. The pointer returned leads into the pad's own options, so writing through it changes
// the pad; do not keep it beyond the call.
GamepadOption* FindOption(CGamepad* pad, const RValue& name) {
    if (pad == nullptr || RValue_Kind(name) != VALUE_STRING || name.str == nullptr) return nullptr;
    for (GamepadOption& option : pad->Options()) {
        if (option.name == name.str->text) return &option;
    }
    return nullptr;
}

// Gives the log lines something printable when the name is not a string: a number passed as the
// name is logged as ''.
std::string NameText(const RValue& name) {
    return RValue_Kind(name) == VALUE_STRING && name.str != nullptr ? name.str->text : "";
}

// Returns true when the option was stored, and false with a log line when it was not found. Only
// options the pad already lists can be set; none are created.
void F_GamepadSetOption(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    WarnIfUnsupported();
    const int slot = Arg_GetInt32(args, 0);
    GamepadOption* option = FindOption(Gamepad_Get(slot), args[1]);
    RValue_ReleaseIfCounted(result);
    if (option == nullptr) {
        OutputConsole().Output("Failed to set option '%s' for gamepad %d.\n", NameText(args[1]).c_str(), slot);
        RValue_FromBool(result, 0);
        return;
    }
    option->value = Arg_GetReal(args, 2);
    // Without this mark gamepad_get_option would go on answering undefined, whatever the value
    // holds.
    option->set = true;
    RValue_FromBool(result, 1);
}

// Undefined has two causes: the option was not found, which is logged, or it exists but has not
// been set, which is silent.
void F_GamepadGetOption(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    WarnIfUnsupported();
    const int slot = Arg_GetInt32(args, 0);
    GamepadOption* option = FindOption(Gamepad_Get(slot), args[1]);
    if (option == nullptr) {
        OutputConsole().Output("Could not get option '%s' for gamepad %d.\n", NameText(args[1]).c_str(), slot);
        ReturnUndefined(result);
        return;
    }
    if (option->set) {
        ReturnReal(result, option->value);
    } else {
        ReturnUndefined(result);
    }
}

}  // namespace

// The functions ignore their argument count and index args directly, so the number registered here
// has to cover the highest index they read: gamepad_set_vibration reads args[0] to args[2] and is
// registered with 3.
void Gamepad_Init() {
    Builtin_Register("gamepad_is_supported", F_GamepadIsSupported, 0, 0);
    Builtin_Register("gamepad_get_device_count", F_GamepadGetDeviceCount, 0, 0);
    Builtin_Register("gamepad_is_connected", F_GamepadIsConnected, 1, 0);
    Builtin_Register("gamepad_get_description", F_GamepadGetDescription, 1, 0);
    Builtin_Register("gamepad_get_button_threshold", F_GamepadGetButtonThreshold, 1, 0);
    Builtin_Register("gamepad_set_button_threshold", F_GamepadSetButtonThreshold, 2, 0);
    Builtin_Register("gamepad_get_axis_deadzone", F_GamepadGetAxisDeadzone, 1, 0);
    Builtin_Register("gamepad_set_axis_deadzone", F_GamepadSetAxisDeadzone, 2, 0);
    Builtin_Register("gamepad_button_count", F_GamepadButtonCount, 1, 0);
    Builtin_Register("gamepad_button_check", F_GamepadButtonTest<&CGamepad::IsButtonDown>, 2, 0);
    Builtin_Register("gamepad_button_check_pressed", F_GamepadButtonTest<&CGamepad::IsButtonPressed>, 2, 0);
    Builtin_Register("gamepad_button_check_released", F_GamepadButtonTest<&CGamepad::IsButtonReleased>, 2, 0);
    Builtin_Register("gamepad_button_value", F_GamepadButtonValue, 2, 0);
    Builtin_Register("gamepad_axis_count", F_GamepadAxisCount, 1, 0);
    Builtin_Register("gamepad_axis_value", F_GamepadAxisValue, 2, 0);
    Builtin_Register("gamepad_hat_value", F_GamepadHatValue, 2, 0);
    Builtin_Register("gamepad_hat_count", F_GamepadHatCount, 1, 0);
    Builtin_Register("gamepad_remove_mapping", F_GamepadRemoveMapping, 1, 0);
    Builtin_Register("gamepad_test_mapping", F_GamepadTestMapping, 2, 0);
    Builtin_Register("gamepad_get_mapping", F_GamepadGetMapping, 1, 0);
    Builtin_Register("gamepad_get_guid", F_GamepadGetGuid, 1, 0);
    Builtin_Register("gamepad_set_vibration", F_GamepadSetVibration, 3, 0);
    Builtin_Register("gamepad_add_hardware_mapping_from_string", F_GamepadAddHardwareMappingFromString, 1, 0);
    Builtin_Register("gamepad_add_hardware_mapping_from_file", F_GamepadAddHardwareMappingFromFile, 1, 0);
    Builtin_Register("gamepad_get_hardware_mappings", F_GamepadGetHardwareMappings, 0, 0);
    // Both spellings lead to the same function.
    Builtin_Register("gamepad_set_color", F_GamepadSetColour, 2, 0);
    Builtin_Register("gamepad_set_colour", F_GamepadSetColour, 2, 0);
    Builtin_Register("gamepad_set_option", F_GamepadSetOption, 3, 0);
    Builtin_Register("gamepad_get_option", F_GamepadGetOption, 2, 0);

    // The database is built afresh for each game the process runs.
    GamepadMapping_FreeAll();
    // The order of the three sources sets their priority. Each entry goes to the front of the list
    // and lookups take the first match, so for the same GUID and platform the environment variable
    // beats the file, and the file beats the built-in text. Mappings added later by scripts beat
    // all three.
    const char* builtin = GamepadMapping_BuiltinText();
    GamepadMapping_ParseText(builtin, std::char_traits<char>::length(builtin));
    // The file is optional: when it is missing, LoadFile adds nothing and start-up goes on.
    GamepadMapping_LoadFile("gamecontrollerdb.txt");
    // getenv returns null when the variable is not set, and the step is then skipped.
    if (const char* environment = std::getenv("SDL_GAMECONTROLLERCONFIG")) {
        GamepadMapping_ParseText(environment, std::char_traits<char>::length(environment));
    }
    XInput_Load();
}
