// The two gamepad back ends that fill the slots of gamepad.h through the pad layer
// (platform/pad/pad_backend.h): the Xbox-style back end for slots 0 to 3 and the raw-joystick back
// end for slots 4 and up (a pool of 8 pads handed to the attached devices), plus the two legacy
// joysticks of the joystick events.
//
// Life: the pool before the window exists (Gamepad_PrepareBackEnds), the raw devices and the slot
// table once it does (Gamepad_AttachToWindow), a poll every step (Gamepad_Poll, from IO_StartStep),
// a re-scan on every device-change event (Gamepad_OnDeviceChange), and Gamepad_Shutdown from
// IO_Shutdown. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pad/pad_backend.h"

class CGamepad;

// What the run's options and the game header say: -nodirectinput (no raw joysticks, no joystick
// events) and the header's feature mask (bit 2: the Xbox-style pads are used).
void Gamepad_Configure(bool noRawJoysticks, uint64_t featureMask);

// Window-independent preparation: the raw-joystick pad pool.
void Gamepad_PrepareBackEnds();
// After the window exists: the raw back end's devices and the slot table.
void Gamepad_AttachToWindow();
// A pad or joystick was connected or removed: re-check presence and re-scan the back ends.
void Gamepad_OnDeviceChange();

// The steps by name.
void DirectInput_CreatePadPool();
void DirectInput_Init();
void Gamepad_CreateSlots(int rawSlots);
void XInput_Load();
bool XInput_IsLoaded();
void XInput_CheckConnections();
void DirectInput_Rescan();
void Gamepad_Poll();
void Gamepad_Shutdown();
// Logs "!!!!! %s not found. Gamepad support disabled" once per run.
void Gamepad_WarnUnsupported();
// The description of an Xbox-style pad by its capability subtype.
const char* XInput_Description(int subtype);

// A raw device as the back end keeps it (exposed for tests).
struct RawPadObject {
    int32_t offset = 0;  // byte offset in the 272-byte state
    int32_t kind = 0;    // 0 button, 1 axis, 2 hat
    uint8_t index = 0;
};
struct DirectInputDevice {
    DirectInputDevice* next = nullptr;
    uint64_t instance = 0;
    uint8_t hardwareGuid[16] = {};
    std::string instanceName;
    std::string productName;
    CGamepad* pad = nullptr;
    int buttons = 0, hats = 0, axes = 0;
    std::vector<RawPadObject> objects;
    uint8_t state[272] = {};
};
DirectInputDevice* DirectInput_Devices();

// Builds the object table of a device from what the pad layer lists (at most 256 objects: buttons
// at 48 + n, hats at 32 + 4n, axes by type; sorted by offset, indices renumbered per kind).
void DirectInput_BuildObjects(DirectInputDevice& device, const std::vector<PadObject>& objects);
// A raw hat value to its direction mask (0 centred; 1 up, 3 up-right, 2 right, ... 9 up-left).
int32_t DirectInput_HatMask(uint32_t value);

// ---- legacy joysticks ----

// Whether the game uses joystick events (decided by the event pass on its first run).
void Joystick_SetUsed(bool used);
bool Joystick_Used();
// Asks for a presence check before the next read (device change).
void Joystick_CheckPresence();
// Reads joystick 0 or 1 when present (checking presence first when asked); false when it is not.
bool Joystick_Read(int id, uint32_t& x, uint32_t& y, uint32_t& buttons);
// Whether -nodirectinput turned the joystick events off.
bool Joystick_Disabled();
void Joystick_Reset();
