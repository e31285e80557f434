/*
 * Packs the local mouse, keyboard and first pad into a bit string for one player, and decodes a
 * player's bit string into a script struct. The definition comes first, from a script struct or
 * the defaults, and fixes the bit layout and the byte count. RollbackInput_AllocateTables sizes
 * the buffers from that count, so it must run again after the definition changes size. Per frame,
 * RollbackInput_SampleLocal packs the devices, the caller fills the buffer of
 * RollbackInput_FrameInputs, RollbackInput_DistributeFrame splits it by player and
 * RollbackInput_GetStruct decodes it. One InputTables object holds this state; the queue records
 * at the end take the byte count as an argument.
 */
#include "rollback/rollback_input.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>

#include "core/runtime/argument_coercion.h"
#include "core/base/console.h"
#include "core/runtime/object_base.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/variable_names.h"
#include "input/gamepad.h"
#include "input/io_input.h"
#include "rollback/rollback_log.h"
#include "rollback/rollback_values.h"

namespace {

// The definition and inputBytes outlive a session: RollbackInput_ClearTables empties the other
// members and leaves these two alone.
struct InputTables {
    std::vector<RollbackInputBinding> definition;
    // The definition's bits rounded up to whole bytes. It is also the stride between players in
    // frame and lastFrame, so player 2 starts at 2 * inputBytes.
    int32_t inputBytes = 0;
    // Keyed by player id, which is not checked when a mock is defined. An id outside the tables
    // just sits here, because RollbackInput_GetStruct rejects it before the lookup.
    std::unordered_map<int32_t, std::vector<RollbackInputBinding>> mocks;
    std::vector<uint8_t> localBits;
    // One buffer of inputBytes per player. Comparing current with previous is what yields the
    // pressed and released edges.
    std::vector<std::vector<uint8_t>> current;
    std::vector<std::vector<uint8_t>> previous;
    std::vector<uint8_t> lastFrame;
    std::vector<uint8_t> frame;
    int32_t players = 0;
};

// The one set of tables every function here works on, built on first use and kept until the
// process ends.
InputTables& Tables() {
    static InputTables tables;
    return tables;
}

// Null until RollbackInput_SetRoomPositionHook installs a function, so RoomPosition has to test it
// before the call.
RollbackRoomPositionFn g_roomPosition = nullptr;

// The bits that hold a range: the halvings that bring it to at most 1, the last one counted.
int32_t WidthOfRange(int32_t range) {
    // A range of 250 halves through 125, 62, 31, 15, 7, 3 and 1, which gives 8 bits. 500 gives 9
    // and 16000 gives 14. A range of 0 gives 0.
    int32_t bits = 0;
    for (uint32_t v = static_cast<uint32_t>(range); v > 0; v >>= 1) ++bits;
    return bits;
}

// The trigger codes 32775 and 32776 lie inside the pad range but carry an analogue value, so they
// are cut out here and handled by IsTrigger.
bool IsPadButton(int32_t code) {
    return code >= ROLLBACK_INPUT_PAD_FIRST && code <= ROLLBACK_INPUT_PAD_LAST &&
           code != ROLLBACK_INPUT_TRIGGER_LEFT && code != ROLLBACK_INPUT_TRIGGER_RIGHT;
}
bool IsTrigger(int32_t code) {
    return code == ROLLBACK_INPUT_TRIGGER_LEFT || code == ROLLBACK_INPUT_TRIGGER_RIGHT;
}
bool IsAxis(int32_t code) { return code >= ROLLBACK_INPUT_AXIS_FIRST && code <= ROLLBACK_INPUT_AXIS_LAST; }
bool IsMouseButton(int32_t code) { return code >= ROLLBACK_INPUT_MOUSE_FIRST && code <= ROLLBACK_INPUT_MOUSE_LAST; }
bool IsCoordinate(int32_t code) {
    return code >= ROLLBACK_INPUT_MOUSE_ROOM_X && code <= ROLLBACK_INPUT_MOUSE_WINDOW_Y;
}

// Keys are virtual-key codes below 256; other codes are never held.
bool KeyDown(int32_t code) { return code >= 0 && code <= 255 && Keyboard_IsKeyDown(code); }
bool KeyPressed(int32_t code) { return code >= 0 && code <= 255 && Keyboard_IsKeyPressed(code); }
bool KeyReleased(int32_t code) { return code >= 0 && code <= 255 && Keyboard_IsKeyReleased(code); }

// The first pad, when one exists.
CGamepad* FirstPad() { return Gamepad_GetCount() > 0 ? Gamepad_Get(0) : nullptr; }

// Both results are zeroed first, so they are defined even when no hook is installed.
void RoomPosition(int& roomX, int& roomY) {
    roomX = roomY = 0;
    if (g_roomPosition != nullptr) g_roomPosition(Input_GetDeviceRawX(0), Input_GetDeviceRawY(0), roomX, roomY);
}

// The stored value of one binding from the local devices.
uint32_t SampleValue(int32_t code) {
    // Tested before the keyboard fallback, since mouse codes 1 to 5 also lie within the 0 to 255
    // that KeyDown accepts.
    if (IsMouseButton(code)) return Mouse_IsButtonDown(code, 0) ? 1 : 0;
    if (IsPadButton(code) || IsTrigger(code) || IsAxis(code)) {
        CGamepad* pad = FirstPad();
        if (pad == nullptr) return 0;
        if (IsPadButton(code)) return pad->IsButtonDown(Gamepad_ResolveButton(0, code)) ? 1 : 0;
        if (IsTrigger(code)) {
            const float value = pad->GetButtonValue(Gamepad_ResolveButton(0, code));
            // Scales 0..1 to 0..250 and drops the fraction: 0.5 is stored as 125, which
            // RollbackInput_GetStruct turns back into 0.5.
            return static_cast<uint32_t>(static_cast<int32_t>(value * static_cast<float>(kRollbackTriggerRange)));
        }
        const float value = pad->GetAxisValue(Gamepad_ResolveAxis(0, code));
        // Moves -1..1 to 0..500, because the packed bits hold no sign: -1 becomes 0, the centre
        // becomes 250 and 1 becomes 500. The fraction is dropped, so 0.25 is stored as 312 and
        // reads back as 0.248.
        return static_cast<uint32_t>(
            static_cast<int32_t>((value + 1.0f) * static_cast<float>(kRollbackAxisRange) * 0.5f));
    }
    switch (code) {
        case ROLLBACK_INPUT_MOUSE_ROOM_X:
        case ROLLBACK_INPUT_MOUSE_ROOM_Y: {
            int roomX = 0, roomY = 0;
            RoomPosition(roomX, roomY);
            // A negative room coordinate keeps its two's complement pattern in the unsigned value.
            // All 32 bits are packed, so the decoder can restore the sign.
            return static_cast<uint32_t>(code == ROLLBACK_INPUT_MOUSE_ROOM_X ? roomX : roomY);
        }
        case ROLLBACK_INPUT_MOUSE_WINDOW_X: return static_cast<uint32_t>(Input_GetDeviceRawX(0));
        case ROLLBACK_INPUT_MOUSE_WINDOW_Y: return static_cast<uint32_t>(Input_GetDeviceRawY(0));
        case ROLLBACK_INPUT_WHEEL_UP: return Mouse_IsWheelUp(0) ? 1 : 0;
        case ROLLBACK_INPUT_WHEEL_DOWN: return Mouse_IsWheelDown(0) ? 1 : 0;
        default: return KeyDown(code) ? 1 : 0;
    }
}

// A value whose kind word is exactly real (other number kinds do not count).
bool IsPlainReal(const RValue& value) { return value.kind == VALUE_REAL; }

// Sorting makes the bit layout depend on the set of codes and not on the order in which they were
// given. The byte count rounds up: 8 bits take 1 byte, 12 bits take 2.
void SortAndSize(InputTables& t, int32_t bits) {
    std::sort(t.definition.begin(), t.definition.end(),
              [](const RollbackInputBinding& a, const RollbackInputBinding& b) { return a.code < b.code; });
    t.inputBytes = (bits + 7) / 8;
}

// A buffer that already has the right size keeps its contents; a change of size in either
// direction zeroes all of it.
void ResizeZeroed(std::vector<uint8_t>& buffer, size_t size) {
    if (buffer.size() == size) return;
    buffer.assign(size, 0);
}

// The members rollback_get_input writes: the first non-zero value of a label wins.
class SetOnce {
public:
    SetOnce(QPObjectBase* target) : m_target(target) {}
    // Merges several codes bound to one label. If a key and a pad button share "jump", the key's 0
    // is replaced by the button's 1, while a 1 from the key survives the button's 0.
    void Set(const std::string& name, double value) {
        auto it = m_set.find(name);
        if (it != m_set.end() && it->second != 0) return;
        m_set[name] = value;
        QPObjectBase::SetNamedReal(m_target, name.c_str(), value, 7);
    }

private:
    // Borrowed: the object must outlive this helper, which does not delete it.
    QPObjectBase* m_target;
    std::map<std::string, double> m_set;
};

// Writes straight to the struct without SetOnce, so a mock's values replace what was decoded for
// the same label, zeros included.
void SetButtonTriple(QPObjectBase* target, const std::string& label, bool held, bool pressed, bool released) {
    QPObjectBase::SetNamedReal(target, label.c_str(), held ? 1 : 0, 7);
    QPObjectBase::SetNamedReal(target, (label + "_pressed").c_str(), pressed ? 1 : 0, 7);
    QPObjectBase::SetNamedReal(target, (label + "_released").c_str(), released ? 1 : 0, 7);
}

// The sync test's mock members, read from the local devices directly.
void ApplyMock(QPObjectBase* target, const RollbackInputBinding& binding) {
    const int32_t code = binding.code;
    const std::string& label = binding.label;
    if (IsMouseButton(code)) {
        SetButtonTriple(target, label, Mouse_IsButtonDown(code, 0), Mouse_IsButtonPressed(code, 0),
                        Mouse_IsButtonReleased(code, 0));
    } else if (IsPadButton(code)) {
        // With no pad connected nothing is written, and the members decoded from the packed bits
        // stay as they are.
        if (CGamepad* pad = FirstPad()) {
            const int32_t button = Gamepad_ResolveButton(0, code);
            SetButtonTriple(target, label, pad->IsButtonDown(button), pad->IsButtonPressed(button),
                            pad->IsButtonReleased(button));
        }
    } else if (IsTrigger(code)) {
        // The value goes in as the pad reports it, without the rounding to steps of 1/250 that a
        // packed trigger goes through.
        if (CGamepad* pad = FirstPad())
            QPObjectBase::SetNamedReal(target, label.c_str(), pad->GetButtonValue(Gamepad_ResolveButton(0, code)), 7);
    } else if (IsAxis(code)) {
        if (CGamepad* pad = FirstPad())
            QPObjectBase::SetNamedReal(target, label.c_str(), pad->GetAxisValue(Gamepad_ResolveAxis(0, code)), 7);
    } else if (code == ROLLBACK_INPUT_MOUSE_ROOM_X || code == ROLLBACK_INPUT_MOUSE_ROOM_Y) {
        int roomX = 0, roomY = 0;
        RoomPosition(roomX, roomY);
        QPObjectBase::SetNamedReal(target, label.c_str(), code == ROLLBACK_INPUT_MOUSE_ROOM_X ? roomX : roomY, 7);
    } else if (code == ROLLBACK_INPUT_MOUSE_WINDOW_X || code == ROLLBACK_INPUT_MOUSE_WINDOW_Y) {
        QPObjectBase::SetNamedReal(target, label.c_str(),
                                   code == ROLLBACK_INPUT_MOUSE_WINDOW_X ? Input_GetDeviceRawX(0) : Input_GetDeviceRawY(0),
                                   7);
    } else {
        SetButtonTriple(target, label, KeyDown(code), KeyPressed(code), KeyReleased(code));
    }
}

}  // namespace

// The packer and the decoder both advance by this width, so a code must give the same answer in
// both. A changed width moves every binding that follows it in the definition.
int32_t RollbackInput_BitsOf(int32_t code) {
    if (IsTrigger(code)) return WidthOfRange(kRollbackTriggerRange);
    if (IsAxis(code)) return WidthOfRange(kRollbackAxisRange);
    if (code == ROLLBACK_INPUT_MOUSE_ROOM_X || code == ROLLBACK_INPUT_MOUSE_ROOM_Y) return 32;
    if (code == ROLLBACK_INPUT_MOUSE_WINDOW_X || code == ROLLBACK_INPUT_MOUSE_WINDOW_Y)
        return WidthOfRange(kRollbackWindowRange);
    return 1;
}

// Touches only the bits from position to position + width - 1. Writing 6 (binary 110) with width 3
// at position 7 sets bit 7 of byte 0 and bit 0 of byte 1, then clears bit 1 of byte 1. Bits of
// value above the width are dropped, and width may be at most 32.
void RollbackInput_WriteBits(uint8_t* bytes, int32_t position, int32_t width, uint32_t value) {
    for (int32_t i = 0; i < width; ++i) {
        const int32_t p = position + i;
        const uint32_t bit = (value >> (width - 1 - i)) & 1u;
        const uint8_t mask = static_cast<uint8_t>(1u << (p % 8));
        if (bit != 0) {
            bytes[p / 8] |= mask;
        } else {
            // Zeros are written explicitly, so the result does not depend on what the buffer held
            // before.
            bytes[p / 8] &= static_cast<uint8_t>(~mask);
        }
    }
}

// The inverse of RollbackInput_WriteBits: the bit at the lowest position becomes the highest bit
// of the result. Reading 1, 1, 0 from position 7 builds 1, then 3, then 6.
uint32_t RollbackInput_ReadBits(const uint8_t* bytes, int32_t position, int32_t width) {
    uint32_t value = 0;
    for (int32_t i = 0; i < width; ++i) {
        const int32_t p = position + i;
        value = (value << 1) | ((bytes[p / 8] >> (p % 8)) & 1u);
    }
    return value;
}

void RollbackInput_DefineFromStruct(QPObjectBase* definition) {
    std::vector<RollbackMember> members;
    RollbackValues_OwnMembers(definition, members);
    // Checked before the tables are touched, so an empty struct leaves the earlier definition in
    // force.
    if (members.empty()) {
        Error_Raise("Empty input definition.");
        return;
    }
    InputTables& t = Tables();
    t.definition.clear();
    t.inputBytes = 0;
    // Spans all members, so a code is refused whether it repeats inside one array or under two
    // different labels.
    std::set<int32_t> used;
    int32_t bits = 0;
    // One code of a member; false when the definition cannot go on.
    auto push = [&](const char* label, const RValue& value) {
        // The fraction is cut off before the duplicate check, so 65 and 65.5 count as the same
        // code.
        const int32_t code = static_cast<int32_t>(value.real);
        if (!used.insert(code).second) {
            Error_Raise("Input definition contains constant %d twice which is not allowed.", code);
            return false;
        }
        // bits is the running total over the definition so far, and the log line below prints that
        // total, not the width of this one code.
        bits += RollbackInput_BitsOf(code);
        DebugConsole().Output("Pushing '%s' with keycode '%d' to input definition, size %d bits.\n", label, code, bits);
        t.definition.push_back({label, code});
        return true;
    };
    for (const RollbackMember& member : members) {
        const char* label = Variable_GetName(-1, member.id);
        const RValue& value = *member.value;
        bool ok = true;
        if (IsPlainReal(value)) {
            ok = push(label, value);
        } else if (value.kind == VALUE_ARRAY) {
            // Every element becomes a binding of its own under the same label; SetOnce later folds
            // them into one set of members. An empty or null array adds nothing.
            RefDynamicArrayOfRValue* array = value.array;
            const int32_t length = array != nullptr ? array->Length() : 0;
            for (int32_t i = 0; i < length && ok; ++i) {
                const RValue& element = *array->ElementAt(i);
                if (!IsPlainReal(element)) {
                    Error_Raise("Input definition with label %s is not a real value or array of reals.", label);
                    ok = false;
                } else {
                    ok = push(label, element);
                }
            }
        } else {
            Error_Raise("Input definition with label %s is not a real value or array of reals.", label);
            ok = false;
        }
        if (!ok) {
            // The bindings accepted before the error stay in the definition, so they still have to
            // be sorted and their bytes counted to keep the two in step.
            SortAndSize(t, bits);
            return;
        }
    }
    SortAndSize(t, bits);
    // The backends carry at most 30 bytes per player: a longer definition could never be sent.
    if (bits > kRollbackMaxInputBits) {
        Error_Raise("Input definition takes %d bits, more than the %d bits a player's input can hold.", bits,
                    kRollbackMaxInputBits);
        // Leaves the state of no definition at all, which RollbackInput_MakeDefault may then fill.
        t.definition.clear();
        t.inputBytes = 0;
    }
}

void RollbackInput_DefineMock(int32_t playerId, QPObjectBase* definition) {
    std::vector<RollbackMember> members;
    RollbackValues_OwnMembers(definition, members);
    if (members.empty()) {
        Error_Raise("Empty mock input definition for player_id %d.", playerId);
        return;
    }
    // Collected locally and stored at the end, so a member that is not a real leaves the player's
    // earlier mock untouched.
    std::vector<RollbackInputBinding> bindings;
    for (const RollbackMember& member : members) {
        const char* label = Variable_GetName(-1, member.id);
        const RValue& value = *member.value;
        if (!IsPlainReal(value)) {
            Error_Raise("Mock definition contains non-real value.");
            return;
        }
        const int32_t code = static_cast<int32_t>(value.real);
        DebugConsole().Output("Pushing '%s' with keycode '%d' to mock input definition for player_id %d.\n", label,
                              code, playerId);
        bindings.push_back({label, code});
    }
    // Replaces the player's whole mock; bindings of an earlier call are not merged in.
    Tables().mocks[playerId] = std::move(bindings);
}

void RollbackInput_MakeDefault() {
    InputTables& t = Tables();
    // A definition that is already present wins, so calling this again changes nothing.
    if (!t.definition.empty()) return;
    static const struct {
        const char* label;
        int32_t code;
    } kDefault[] = {{"space", 32}, {"left", 37}, {"up", 38}, {"right", 39}, {"down", 40}, {"a", 65},
                    {"c", 67},     {"d", 68},    {"s", 83},  {"w", 87},     {"x", 88},    {"z", 90}};
    // Twelve keys of one bit each give 12 bits, so the default input takes 2 bytes per player.
    int32_t bits = 0;
    for (const auto& entry : kDefault) {
        t.definition.push_back({entry.label, entry.code});
        bits += RollbackInput_BitsOf(entry.code);
    }
    SortAndSize(t, bits);
}

// A reference to the live list, not a copy: defining or clearing the input changes what the caller
// sees through it.
const std::vector<RollbackInputBinding>& RollbackInput_Definition() { return Tables().definition; }

void RollbackInput_ClearDefinition() {
    Tables().definition.clear();
    Tables().inputBytes = 0;
}

int32_t RollbackInput_GetInputBytes() { return Tables().inputBytes; }

// Reads inputBytes, so the definition has to be settled before this call.
void RollbackInput_AllocateTables(int32_t players) {
    InputTables& t = Tables();
    if (players < 0) players = 0;
    t.players = players;
    const size_t bytes = static_cast<size_t>(t.inputBytes);
    ResizeZeroed(t.localBits, bytes);
    t.current.resize(static_cast<size_t>(players));
    t.previous.resize(static_cast<size_t>(players));
    for (int32_t i = 0; i < players; ++i) {
        // With the same player count and byte count the old inputs survive this call;
        // RollbackInput_ClearTables beforehand gives a zeroed start.
        ResizeZeroed(t.current[static_cast<size_t>(i)], bytes);
        ResizeZeroed(t.previous[static_cast<size_t>(i)], bytes);
    }
    ResizeZeroed(t.lastFrame, bytes * static_cast<size_t>(players));
    ResizeZeroed(t.frame, bytes * static_cast<size_t>(players));
}

int32_t RollbackInput_PlayerCount() { return Tables().players; }

const uint8_t* RollbackInput_SampleLocal() {
    InputTables& t = Tables();
    // Clears the unused bits at the end as well: a 12-bit definition leaves the upper 4 bits of
    // its second byte at 0.
    std::fill(t.localBits.begin(), t.localBits.end(), 0);
    int32_t position = 0;
    const int32_t available = static_cast<int32_t>(t.localBits.size()) * 8;
    for (const RollbackInputBinding& binding : t.definition) {
        const int32_t width = RollbackInput_BitsOf(binding.code);
        // Stops at the end of the allocated buffer, so a definition that has grown since the
        // allocation is cut short and not written past the end. Before any allocation nothing is
        // packed.
        if (position + width > available) break;
        RollbackInput_WriteBits(t.localBits.data(), position, width, SampleValue(binding.code));
        position += width;
    }
    // Points into the shared table: the next sample overwrites the bytes, and a reallocation or
    // clear makes the pointer stale.
    return t.localBits.data();
}

uint8_t* RollbackInput_FrameInputs() { return Tables().frame.data(); }

void RollbackInput_DistributeFrame() {
    InputTables& t = Tables();
    // Used as both stride and copy length, so it must still be the value the tables were allocated
    // with.
    const size_t bytes = static_cast<size_t>(t.inputBytes);
    for (int32_t i = 0; i < t.players; ++i) {
        const size_t at = static_cast<size_t>(i) * bytes;
        // Taken from lastFrame and not from current, so whatever was written through
        // RollbackInput_LastFrameInputs, such as a restored state, becomes the base for the
        // pressed and released edges.
        std::memcpy(t.previous[static_cast<size_t>(i)].data(), t.lastFrame.data() + at, bytes);
        std::memcpy(t.current[static_cast<size_t>(i)].data(), t.frame.data() + at, bytes);
    }
    // Must follow the loop: done earlier, previous would equal current and no button would ever
    // read as pressed or released.
    t.lastFrame = t.frame;
}

uint8_t* RollbackInput_LastFrameInputs() { return Tables().lastFrame.data(); }
int32_t RollbackInput_LastFrameInputsSize() { return static_cast<int32_t>(Tables().lastFrame.size()); }

// Null for a player outside the tables, which covers every player before
// RollbackInput_AllocateTables and after RollbackInput_ClearTables.
const uint8_t* RollbackInput_CurrentInput(int32_t player) {
    InputTables& t = Tables();
    return player >= 0 && player < t.players ? t.current[static_cast<size_t>(player)].data() : nullptr;
}
const uint8_t* RollbackInput_PreviousInput(int32_t player) {
    InputTables& t = Tables();
    return player >= 0 && player < t.players ? t.previous[static_cast<size_t>(player)].data() : nullptr;
}

void RollbackInput_ClearTables() {
    InputTables& t = Tables();
    t.mocks.clear();
    t.localBits.clear();
    t.current.clear();
    t.previous.clear();
    t.lastFrame.clear();
    t.frame.clear();
    // With no players left, RollbackInput_GetStruct raises its range error until the tables are
    // allocated again.
    t.players = 0;
}

void RollbackInput_GetStruct(RValue& out, int32_t playerId, bool applyMocks) {
    // out is reset first, so it reads as undefined on the error path, whatever it held before.
    RValue_Release(out);
    RValue_InitUndefined(out);
    InputTables& t = Tables();
    RValue result;
    Rollback_NewStruct(result);
    if (playerId < 0 || playerId >= t.players) {
        Error_Raise("Input player_id %d is out of range.", playerId);
        return;
    }
    QPObjectBase* target = result.object;
    const uint8_t* current = t.current[static_cast<size_t>(playerId)].data();
    const uint8_t* previous = t.previous[static_cast<size_t>(playerId)].data();
    const int32_t available = t.inputBytes * 8;
    SetOnce members(target);
    // Walks the definition in the same order and with the same widths as
    // RollbackInput_SampleLocal, which is how each value is found without any stored offsets.
    int32_t position = 0;
    for (const RollbackInputBinding& binding : t.definition) {
        const int32_t code = binding.code;
        const int32_t width = RollbackInput_BitsOf(code);
        if (position + width > available) break;
        const uint32_t bits = RollbackInput_ReadBits(current, position, width);
        if (IsCoordinate(code)) {
            // A 32-bit room coordinate is read as signed again, so 4294967291 becomes -5. A 14-bit
            // window coordinate is taken as the unsigned number it is.
            members.Set(binding.label, width == 32 ? static_cast<double>(static_cast<int32_t>(bits)) : bits);
        } else if (IsTrigger(code)) {
            members.Set(binding.label, static_cast<double>(bits) / kRollbackTriggerRange);
        } else if (IsAxis(code)) {
            // Undoes the shift made when sampling: 0 gives -1, 250 gives 0, 375 gives 0.5 and 500
            // gives 1.
            members.Set(binding.label, static_cast<double>(bits) / kRollbackAxisRange * 2.0 - 1.0);
        } else {
            const bool held = bits != 0;
            // The same position in the previous frame's bytes: 0 before and 1 now is a press, 1
            // before and 0 now is a release, and equal bits are neither.
            const bool before = RollbackInput_ReadBits(previous, position, width) != 0;
            members.Set(binding.label, held ? 1 : 0);
            // Merged separately from the held member, so with two codes on one label, holding the
            // first and newly pressing the second reports both held and pressed.
            members.Set(binding.label + "_pressed", held && !before ? 1 : 0);
            members.Set(binding.label + "_released", before && !held ? 1 : 0);
        }
        position += width;
    }
    // Runs after the decoding, so the mock's members override the packed ones; labels the mock
    // does not name keep their decoded values.
    if (applyMocks) {
        auto mock = t.mocks.find(playerId);
        if (mock != t.mocks.end()) {
            for (const RollbackInputBinding& binding : mock->second) ApplyMock(target, binding);
        }
    }
    out = result;
}

void RollbackInput_SetRoomPositionHook(RollbackRoomPositionFn hook) { g_roomPosition = hook; }

// ---------------------------------------------------------------- the backends' records

// The checks name the size as the library's messages do.
void GameInput::Init(const uint8_t* from, int32_t new_size) {
    ROLLBACK_ASSERT(new_size, "multiplayer/lib/game_input");
    // Has to come before the copy below, as it is what keeps new_size within the 30 bytes of bits.
    ROLLBACK_ASSERT(new_size <= GAMEINPUT_MAX_BYTES * GAMEINPUT_MAX_PLAYERS, "multiplayer/lib/game_input");
    frame = -1;
    size = new_size;
    // Clears the whole array and not just new_size bytes, so nothing of an earlier use remains
    // behind the data.
    std::memset(bits, 0, sizeof(bits));
    if (from != nullptr) std::memcpy(bits, from, static_cast<size_t>(new_size));
}

// Returns the queue to its empty state, so it can be used again. inputBytes must be 1 to 30,
// because each record's Init asserts it.
void PlayerInputQueue::Init(int32_t playerNumber, int32_t inputBytes) {
    player = playerNumber;
    firstFrame = true;
    head = tail = length = 0;
    frameDelay = 0;
    // -1 stands for no frame yet, since frame 0 would be a valid number.
    lastUserAddedFrame = lastAddedFrame = firstIncorrectFrame = lastFrameRequested = -1;
    prediction.Init(nullptr, inputBytes);
    for (GameInput& input : inputs) input.Init(nullptr, inputBytes);
}
