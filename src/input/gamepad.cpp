/*
 * Keeps the slot table and the per-pad state that scripts read. A back end fills a pad through
 * Resize and then UpdateValues once per step, and the button queries compare the current arrays
 * with the previous ones to find edges. A script's code goes first through Gamepad_ResolveButton
 * or Gamepad_ResolveAxis, whose result may carry flag bits that the value readers decode.
 * Connection changes are queued as asynchronous events carrying the pad's slot, so a pad should be
 * in the table before SetConnected is called on it.
 */
#include "input/gamepad.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "collections/collections_entry.h"
#include "core/base/console.h"
#include "files/async_request.h"
#include "input/gamepad_mapping.h"

namespace {

constexpr int32_t kAsyncSystemEvent = 75;

// Borrowed pointers, null for an empty slot; nothing here deletes a pad.
std::vector<CGamepad*> g_slots;

void QueueConnectionEvent(const char* type, int slot) {
    const int32_t map = DsMap_CreateWith(2, "event_type", 0.0, type, "pad_index", static_cast<double>(slot), nullptr);
    AsyncEvent_Queue(map, kAsyncSystemEvent);
}

// Slots 0..3 by constant (0x8001..0x8014); the axes carry the inversion of the Xbox-style sticks.
constexpr int32_t kXInputLayout[20] = {12, 13, 14, 15, 8, 9, 10, 11, 5, 4, 6, 7, 0, 1, 2, 3,
                                       0,  0x8001, 2, 0x8003};

}  // namespace

// Only reserves memory: the counts stay 0, and reads give 0, until Resize is called. Negative
// capacities are raised to 0 because the cast to size_t would make them huge.
CGamepad::CGamepad(int buttonCapacity, int axisCapacity) {
    m_buttons.reserve(static_cast<size_t>(std::max(buttonCapacity, 0)));
    m_axes.reserve(static_cast<size_t>(std::max(axisCapacity, 0)));
}

CGamepad::~CGamepad() {
    ClearMapping();
}

// Each count and its two arrays must change together, since UpdateValues copies as many elements
// as the count says without checking the array size. An unchanged count keeps its values, so
// calling this every step does not disturb edge detection.
void CGamepad::Resize(int buttons, int axes, int hats) {
    buttons = std::max(buttons, 0);
    axes = std::max(axes, 0);
    if (buttons != m_buttonCount) {
        m_buttonCount = buttons;
        m_buttons.assign(static_cast<size_t>(buttons), 0.0f);
        m_buttonsPrevious.assign(static_cast<size_t>(buttons), 0.0f);
    }
    if (axes != m_axisCount) {
        m_axisCount = axes;
        m_axes.assign(static_cast<size_t>(axes), 0.0f);
        m_axesPrevious.assign(static_cast<size_t>(axes), 0.0f);
    }
    if (hats >= 0 && hats != m_hatCount) {
        m_hatCount = hats;
        m_hats.assign(static_cast<size_t>(hats), 0);
        m_hatsPrevious.assign(static_cast<size_t>(hats), 0);
    }
}

// Call once per step: a second call would overwrite the previous values and lose the edges. The
// arrays passed must hold at least as many elements as the pad's counts. With a null array,
// previous and current become equal, so no edge shows.
void CGamepad::UpdateValues(const float* buttons, const float* axes, const int32_t* hats) {
    m_buttonsPrevious = m_buttons;
    m_axesPrevious = m_axes;
    m_hatsPrevious = m_hats;
    if (buttons != nullptr) std::copy(buttons, buttons + m_buttonCount, m_buttons.begin());
    if (axes != nullptr) std::copy(axes, axes + m_axisCount, m_axes.begin());
    if (hats != nullptr) std::copy(hats, hats + m_hatCount, m_hats.begin());
}

void CGamepad::SetConnected(bool connected) {
    if (connected != m_connected) {
        m_connected = connected;
        QueueConnectionEvent(connected ? "gamepad discovered" : "gamepad lost", Gamepad_IndexOf(this));
    }
    // Runs even when the state did not change. The previous values are cleared too, so a button
    // held when the pad was lost does not report a release.
    if (!connected) {
        std::fill(m_buttons.begin(), m_buttons.end(), 0.0f);
        std::fill(m_buttonsPrevious.begin(), m_buttonsPrevious.end(), 0.0f);
        std::fill(m_axes.begin(), m_axes.end(), 0.0f);
        std::fill(m_axesPrevious.begin(), m_axesPrevious.end(), 0.0f);
        std::fill(m_hats.begin(), m_hats.end(), 0);
        std::fill(m_hatsPrevious.begin(), m_hatsPrevious.end(), 0);
        for (GamepadOption& option : m_options) {
            option.value = 0;
            option.set = false;
        }
    }
}

void CGamepad::SetGUID(const uint8_t guid[16]) {
    m_guid = GamepadMapping_GuidText(guid);
    // Must come before the pointer is overwritten, or a mapping this pad owns would leak.
    ClearMapping();
    // A pad's GUID carries its device's version; a line written for every version still serves it.
    m_mapping = GamepadMapping_FindForPad(guid);
    // The mapping found is shared, so ClearMapping must not delete it.
    m_ownsMapping = false;
    if (m_mapping == nullptr) ErrorConsole().Output("No gamepad mapping found for GUID %s\n", m_guid.c_str());
}

void CGamepad::SetMappingFromString(const char* text) {
    ClearMapping();
    m_mapping = GamepadMapping_ParseLine(text != nullptr ? text : "", ConsoleChannel::Error);
    m_ownsMapping = m_mapping != nullptr;
}

void CGamepad::ClearMapping() {
    // A parsed mapping that has since been entered in the database is left alone, even though this
    // pad created it.
    if (m_ownsMapping && m_mapping != nullptr && !m_mapping->inDatabase) delete m_mapping;
    m_mapping = nullptr;
    m_ownsMapping = false;
}

void CGamepad::SetDescription(const char* text) {
    std::string value = text != nullptr ? text : "";
    if (value.size() > kGamepadDescriptionMax) value.resize(kGamepadDescriptionMax);
    if (value != m_description) m_description = value;
}

void CGamepad::SetVibration(float left, float right) {
    // NaN needs its own test because std::clamp would let it through, and the back end converts
    // these values to 16-bit integers.
    auto clamp = [](float v) { return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f); };
    m_vibration[0] = clamp(left);
    m_vibration[1] = clamp(right);
}

// Takes the arrays as parameters so that the pressed and released tests can read either step.
// Example: code 0x3002 is the negative half of axis 2; at -0.7 with a dead zone of 0.2 it gives
// 0.7, at +0.7 it gives 0. Unlike GetAxisValue, the value is not rescaled past the dead zone.
float CGamepad::ButtonValueFrom(int32_t code, const std::vector<float>& buttons, const std::vector<float>& axes) const {
    if (code < 0) return 0.0f;
    if ((code & kGamepadAxisAsButton) == 0) {
        return code < static_cast<int32_t>(buttons.size()) ? buttons[static_cast<size_t>(code)] : 0.0f;
    }
    const bool negative = (code & kGamepadNegativeHalf) != 0;
    const int32_t axis = code & ~(kGamepadAxisAsButton | kGamepadIgnoredFlag | kGamepadNegativeHalf);
    if (axis >= static_cast<int32_t>(axes.size())) return 0.0f;  // an axis the pad lacks reads 0
    const float v = axes[static_cast<size_t>(axis)];
    if (negative) return v < -m_deadZone ? std::fabs(v) : 0.0f;
    return v > m_deadZone ? v : 0.0f;
}

float CGamepad::GetButtonValue(int32_t code) const {
    return ButtonValueFrom(code, m_buttons, m_axes);
}

bool CGamepad::IsButtonDown(int32_t code) const {
    return GetButtonValue(code) >= m_threshold;
}

// True for the one step in which the value crosses the threshold: with 0.5, a trigger going from
// 0.3 to 0.6 is pressed, and staying at 0.6 is not.
bool CGamepad::IsButtonPressed(int32_t code) const {
    return ButtonValueFrom(code, m_buttons, m_axes) >= m_threshold &&
           ButtonValueFrom(code, m_buttonsPrevious, m_axesPrevious) < m_threshold;
}

bool CGamepad::IsButtonReleased(int32_t code) const {
    return ButtonValueFrom(code, m_buttons, m_axes) < m_threshold &&
           ButtonValueFrom(code, m_buttonsPrevious, m_axesPrevious) >= m_threshold;
}

float CGamepad::GetAxisValue(int32_t code) const {
    if (code < 0) return 0.0f;
    if ((code & kGamepadAxisAsButton) != 0) {
        const int32_t button = code & ~kGamepadAxisAsButton;
        return button < m_buttonCount ? m_buttons[static_cast<size_t>(button)] : 0.0f;
    }
    float sign = 1.0f;
    // The flag is removed before the range check, otherwise 0x8001 would count as an axis the pad
    // lacks instead of axis 1 negated.
    if ((code & kGamepadAxisInverted) != 0) {
        sign = -1.0f;
        code &= ~kGamepadAxisInverted;
    }
    if (code >= m_axisCount) return 0.0f;
    const float v = m_axes[static_cast<size_t>(code)];
    const float d = m_deadZone;
    float result = v;
    if (d > 0.0f) {
        if (std::fabs(v) < d) {
            result = 0.0f;
        } else if (d < 1.0f) {
            // Rescales what lies beyond the dead zone so the output starts at 0 instead of
            // jumping: with d = 0.2, a value of 0.6 gives 0.4 / 0.8 = 0.5, and 1.0 still gives
            // 1.0.
            result = std::copysign((std::fabs(v) - d) / (1.0f - d), v);
        } else {
            // With a dead zone of 1 or more the division above would be by zero or a negative
            // number, so only the sign is kept.
            result = std::copysign(1.0f, v);
        }
    }
    return result * sign;
}

int32_t CGamepad::GetHatValue(int32_t hat) const {
    return hat >= 0 && hat < m_hatCount ? m_hats[static_cast<size_t>(hat)] : 0;
}

// ---------------------------------------------------------------- the slot table

int Gamepad_GetCount() {
    return static_cast<int>(g_slots.size());
}

void Gamepad_SetCount(int count) {
    count = std::max(count, 0);
    OutputConsole().Output("Attempting to set gamepadcount to %d\n", count);
    g_slots.resize(static_cast<size_t>(count), nullptr);
}

CGamepad* Gamepad_Get(int slot) {
    return slot >= 0 && slot < Gamepad_GetCount() ? g_slots[static_cast<size_t>(slot)] : nullptr;
}

void Gamepad_SetSlot(int slot, CGamepad* pad) {
    if (slot >= 0 && slot < Gamepad_GetCount()) g_slots[static_cast<size_t>(slot)] = pad;
}

int Gamepad_IndexOf(const CGamepad* pad) {
    for (size_t i = 0; i < g_slots.size(); ++i) {
        if (g_slots[i] == pad) return static_cast<int>(i);
    }
    return -1;
}

void Gamepad_ReportConnected() {
    for (size_t i = 0; i < g_slots.size(); ++i) {
        if (g_slots[i] != nullptr && g_slots[i]->Connected()) QueueConnectionEvent("gamepad discovered", static_cast<int>(i));
    }
}

int32_t Gamepad_ResolveButton(int slot, int32_t code) {
    if (code < kGamepadFace1 || code > kGamepadAxisRV) return slot < kXInputSlots && code >= 0x8000 ? 0 : code;
    // For example 0x8001 becomes button 12 on slot 0, but button 0 on slot 4.
    if (slot < kXInputSlots) return code <= kGamepadPadRight ? kXInputLayout[code - kGamepadFace1] : 0;
    // The mapped layout: buttons 0..15 in constant order.
    return code <= kGamepadPadRight ? code - kGamepadFace1 : code;
}

int32_t Gamepad_ResolveAxis(int slot, int32_t code) {
    if (code < kGamepadAxisLH || code > kGamepadAxisRV) return slot < kXInputSlots && code >= 0x8000 ? 0 : code;
    // 0x8012 gives 0x8001 here, which GetAxisValue reads as axis 1 negated; on slot 4 and up the
    // same constant gives plain axis 1.
    if (slot < kXInputSlots) return kXInputLayout[code - kGamepadFace1];
    return code - kGamepadAxisLH;
}
