// Game controllers as the engine's gamepad back ends expect them, in place of the Windows pad
// interfaces: Xbox-style pads in four slots with that family's value ranges (a button word, 8-bit
// triggers, 16-bit sticks with y up), and every other pad as a raw joystick with a 272-byte state
// record (8 axes in -1000..1000, 4 point-of-view hats in hundredths of a degree, 128 button bytes),
// plus the two-joystick position interface of the legacy joystick events.
//
// Platform_Pad() is the SDL2 implementation (sdl_pad.cpp); tests install a FakePad (fake_pad.h) with
// Platform_SetPad. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Result codes.
constexpr int32_t kPadOk = 0;
constexpr int32_t kPadNotConnected = 1167;  // no pad in that slot
constexpr int32_t kPadInputLost = static_cast<int32_t>(0x8007001Eu);
constexpr int32_t kPadAccessDenied = static_cast<int32_t>(0x80070005u);
constexpr int32_t kPadUnplugged = static_cast<int32_t>(0x8007048Fu);
constexpr int32_t kPadNotAcquired = static_cast<int32_t>(0x8007000Cu);

// Button bits of an Xbox-style pad.
enum : uint16_t {
    kPadDpadUp = 0x0001,
    kPadDpadDown = 0x0002,
    kPadDpadLeft = 0x0004,
    kPadDpadRight = 0x0008,
    kPadStart = 0x0010,
    kPadBack = 0x0020,
    kPadLeftThumb = 0x0040,
    kPadRightThumb = 0x0080,
    kPadLeftShoulder = 0x0100,
    kPadRightShoulder = 0x0200,
    kPadA = 0x1000,
    kPadB = 0x2000,
    kPadX = 0x4000,
    kPadY = 0x8000,
};

struct PadXState {
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0;  // 0..255
    uint8_t rightTrigger = 0;
    int16_t thumbLX = 0;  // -32768..32767, y positive up
    int16_t thumbLY = 0;
    int16_t thumbRX = 0;
    int16_t thumbRY = 0;
};

// The parts of a raw joystick, in the order the device reports them.
enum class PadObjectKind : uint8_t { Button, Axis, Hat };
enum class PadAxisType : uint8_t { X, Y, Z, RotationX, RotationY, RotationZ, Slider, Other };
struct PadObject {
    PadObjectKind kind = PadObjectKind::Button;
    PadAxisType axis = PadAxisType::Other;
};

struct PadJoystickInfo {
    uint64_t instance = 0;  // unique for one connection of one device
    uint16_t bus = 0;       // 3 USB, 5 Bluetooth
    uint16_t vendor = 0;
    uint16_t product = 0;
    uint16_t version = 0;
    std::string instanceName;
    std::string productName;
    bool xboxStyle = false;  // served by the Xbox-style slots
};

// The raw state record: 8 axes (x, y, z, rotation x, y, z, two sliders), 4 hats, 128 buttons, and
// room for the rest of the 272-byte layout.
struct PadJoyState {
    int32_t axes[8] = {};
    uint32_t hats[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};  // 0xFFFF in the low bits: centred
    uint8_t buttons[128] = {};  // bit 7 set: down
    int32_t reserved[24] = {};
};
static_assert(sizeof(PadJoyState) == 272, "the raw joystick state is 272 bytes");

// A legacy joystick position: x, y in 0..65535 (centre near 32767), buttons 1..32 as bits 0..31.
struct PadLegacyPosition {
    uint32_t x = 32767;
    uint32_t y = 32767;
    uint32_t buttons = 0;
};

class PadBackend {
public:
    virtual ~PadBackend() = default;
    // Loads the Xbox-style pad support; false when it is not available here.
    virtual bool XboxLoad() = 0;
    virtual const char* XboxLibraryName() const = 0;
    virtual int32_t XboxGetState(int slot, PadXState& state) = 0;
    // The capability subtype (1 a standard gamepad).
    virtual int32_t XboxGetCapabilities(int slot, int& subtype) = 0;
    virtual int32_t XboxSetState(int slot, uint16_t leftMotor, uint16_t rightMotor) = 0;

    // The raw joystick interface; false when it is not available here.
    virtual bool JoysticksLoad() = 0;
    // Every attached game controller (Xbox-style ones marked).
    virtual bool EnumerateJoysticks(std::vector<PadJoystickInfo>& out) = 0;
    // Opens a device for polling and lists its objects; false when it cannot be set up.
    virtual bool OpenJoystick(uint64_t instance, std::vector<PadObject>& objects) = 0;
    virtual int32_t PollJoystick(uint64_t instance, PadJoyState& state) = 0;
    virtual int32_t AcquireJoystick(uint64_t instance) = 0;
    virtual void CloseJoystick(uint64_t instance) = 0;
    virtual void JoysticksShutdown() = 0;

    // Legacy joysticks 0 and 1: false when that joystick cannot be read.
    virtual bool LegacyJoystickRead(int id, PadLegacyPosition& position) = 0;
};

PadBackend& Platform_Pad();
// Installs a back end (null restores the SDL one); the previous one.
PadBackend* Platform_SetPad(PadBackend* pad);
