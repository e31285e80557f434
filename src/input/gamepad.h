// The engine's model of game controllers: a table of gamepad slots, each holding one CGamepad with its
// buttons, axes and hats, the values of the current and the previous step, a button threshold, an
// axis dead zone, a description, a hardware GUID and an optional mapping (gamepad_mapping.h).
//
// Slots 0 to 3 belong to the Xbox-style back end, slots 4 and up to the raw-joystick back end
// (gamepad_backends.h), which fill the values once per step. Scripts name a button or axis by a raw
// index (below 0x8000) or by a constant from 0x8001 up, which Gamepad_ResolveButton and
// Gamepad_ResolveAxis turn into the pad's own index. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GamepadMapping;

// Input constants.
constexpr int32_t kGamepadFace1 = 0x8001;  // .. 0x8010 the buttons, in the order of the table below
constexpr int32_t kGamepadPadRight = 0x8010;
constexpr int32_t kGamepadAxisLH = 0x8011;  // .. 0x8014: left h, left v, right h, right v
constexpr int32_t kGamepadAxisRV = 0x8014;
// Flags of resolved codes.
constexpr int32_t kGamepadAxisInverted = 0x8000;  // axis codes: the axis reads negated
constexpr int32_t kGamepadAxisAsButton = 0x1000;  // button codes: an axis (index in the low bits)
constexpr int32_t kGamepadNegativeHalf = 0x2000;  // with 0x1000: the axis's negative half
constexpr int32_t kGamepadIgnoredFlag = 0x4000;

constexpr int kXInputSlots = 4;
constexpr int kXInputButtons = 16;
constexpr int kXInputAxes = 4;
constexpr int kRawPadButtons = 128;
constexpr int kRawPadAxes = 40;
constexpr size_t kGamepadDescriptionMax = 512;

struct GamepadOption {
    std::string name;
    double value = 0;
    bool set = false;
};

class CGamepad {
public:
    CGamepad(int buttonCapacity, int axisCapacity);
    ~CGamepad();
    CGamepad(const CGamepad&) = delete;
    CGamepad& operator=(const CGamepad&) = delete;

    // Reallocates the current and previous arrays when a count changes (hats < 0: unchanged).
    void Resize(int buttons, int axes, int hats = -1);
    // previous <- current, then current <- the given arrays (a null array keeps its values).
    void UpdateValues(const float* buttons, const float* axes, const int32_t* hats = nullptr);
    // A change queues "gamepad discovered" or "gamepad lost"; a disconnected pad reads 0 everywhere.
    void SetConnected(bool connected);
    bool Connected() const { return m_connected; }
    // Stores the GUID text and looks its mapping up ("No gamepad mapping found for GUID %s\n").
    void SetGUID(const uint8_t guid[16]);
    const std::string& GUID() const { return m_guid; }
    bool HasGUID() const { return !m_guid.empty(); }
    // Replaces the mapping by the parsed line (none when it does not parse).
    void SetMappingFromString(const char* text);
    void ClearMapping();
    const GamepadMapping* Mapping() const { return m_mapping; }
    void SetDescription(const char* text);
    const std::string& Description() const { return m_description; }
    void SetVibration(float left, float right);
    float VibrationLeft() const { return m_vibration[0]; }
    float VibrationRight() const { return m_vibration[1]; }
    float Threshold() const { return m_threshold; }
    void SetThreshold(float value) { m_threshold = value; }
    float DeadZone() const { return m_deadZone; }
    void SetDeadZone(float value) { m_deadZone = value; }

    bool IsButtonDown(int32_t code) const;
    bool IsButtonPressed(int32_t code) const;
    bool IsButtonReleased(int32_t code) const;
    float GetButtonValue(int32_t code) const;
    float GetAxisValue(int32_t code) const;
    int32_t GetHatValue(int32_t hat) const;
    int ButtonCount() const { return m_connected ? m_buttonCount : 0; }
    int AxisCount() const { return m_connected ? m_axisCount : 0; }
    int HatCount() const { return m_connected ? m_hatCount : 0; }
    // The raw current values (the back ends' mapping evaluation reads them).
    const std::vector<float>& Buttons() const { return m_buttons; }
    const std::vector<float>& Axes() const { return m_axes; }

    std::vector<GamepadOption>& Options() { return m_options; }

private:
    float ButtonValueFrom(int32_t code, const std::vector<float>& buttons, const std::vector<float>& axes) const;

    bool m_connected = false;
    int m_buttonCount = 0;
    int m_axisCount = 0;
    int m_hatCount = 0;
    std::vector<float> m_buttons, m_buttonsPrevious;
    std::vector<float> m_axes, m_axesPrevious;
    std::vector<int32_t> m_hats, m_hatsPrevious;
    GamepadMapping* m_mapping = nullptr;
    bool m_ownsMapping = false;
    std::string m_guid;
    float m_threshold = 0.5f;
    float m_deadZone = 0.0f;
    float m_vibration[2] = {0, 0};
    std::string m_description;
    std::vector<GamepadOption> m_options;
};

// ---- the slot table ----

int Gamepad_GetCount();
// Resizes the slot table ("Attempting to set gamepadcount to %d\n" on the output console); new slots
// start empty. Pads of dropped slots are not freed here (the back ends own them).
void Gamepad_SetCount(int count);
CGamepad* Gamepad_Get(int slot);
void Gamepad_SetSlot(int slot, CGamepad* pad);
// The slot of a pad, -1 when it is not in the table.
int Gamepad_IndexOf(const CGamepad* pad);
// Queues "gamepad discovered" for every connected pad (game restart).
void Gamepad_ReportConnected();

// Constants to the pad's own index (slots 0..3 the Xbox-style layout, others the mapped layout).
int32_t Gamepad_ResolveButton(int slot, int32_t code);
int32_t Gamepad_ResolveAxis(int slot, int32_t code);
