/*
 * Feeds the gamepad slots from two sources: four fixed pads read through the Xbox-style interface,
 * and a pool of pads lent to raw joysticks. Attached joysticks are kept as a linked list of
 * records, each with a table saying where its buttons, axes and hats sit in the polled state
 * block. Polling turns that block into pad values, rearranged by the pad's mapping when it has
 * one. The pool must exist before the window is attached, because that step hands pads to devices
 * and puts them in slots. Device changes rebuild the list while keeping known records and their
 * pads.
 */
#include "input/gamepad_backends.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/base/console.h"
#include "input/gamepad.h"
#include "input/gamepad_mapping.h"
#include "platform/pad/pad_backend.h"
#include "platform/window/platform_window.h"

namespace {

constexpr int kPoolPads = 8;
constexpr int kMaxObjects = 256;
constexpr int kAcquireRetries = 5;

// The pads are owned by xpads and pool; freePads and the device records only borrow pointers into
// the pool. The device records are owned through the devices list and are freed by ReleaseDevice,
// or by a plain delete if never opened.
struct BackEndState {
    bool noRawJoysticks = false;
    uint64_t featureMask = ~0ull;
    bool xinputLoaded = false;
    bool rawLoaded = false;
    bool warned = false;
    std::unique_ptr<CGamepad> xpads[kXInputSlots];
    std::vector<std::unique_ptr<CGamepad>> pool;
    std::vector<CGamepad*> freePads;  // a stack: the back is popped first
    DirectInputDevice* devices = nullptr;
    // Legacy joysticks: bit 0, 1 present; bit 16 a presence check is due.
    uint32_t joystickFlags = 0x10000;
    bool joystickUsed = false;
};

BackEndState g_state;

// Needs both the loaded library and bit 2 of the feature mask, which is set until
// Gamepad_Configure replaces the mask.
bool XInputInUse() {
    return g_state.xinputLoaded && (g_state.featureMask & 4) != 0;
}

bool IsXboxIdentity(uint16_t vendor, uint16_t product) {
    return (vendor == 0x28DE && product == 0x11FF) || (vendor == 0x045E && product == 0x02A1) ||
           (vendor == 0x045E && product == 0x028E);
}

CGamepad* PopFreePad() {
    if (g_state.freePads.empty()) return nullptr;
    CGamepad* pad = g_state.freePads.back();
    g_state.freePads.pop_back();
    return pad;
}

// With the pool exhausted the device stays in the list without a pad and polling skips it. The
// GUID goes first because it selects the mapping whose name is preferred as the description. The
// pad is not marked connected here; the first successful poll does that.
void AssignPad(DirectInputDevice& device) {
    CGamepad* pad = PopFreePad();
    if (pad == nullptr) return;
    device.pad = pad;
    pad->SetGUID(device.hardwareGuid);
    pad->SetDescription(pad->Mapping() != nullptr ? pad->Mapping()->name.c_str() : device.productName.c_str());
}

// Does not return the device's pad to the free stack; a caller that keeps the pool has to do so
// first.
void ReleaseDevice(DirectInputDevice* device) {
    Platform_Pad().CloseJoystick(device->instance);
    delete device;
}

// One attached controller: a new record, or null for the controllers the Xbox-style back end serves
// (three fixed identities, and every pad of that family).
DirectInputDevice* DirectInput_EnumDevice(const PadJoystickInfo& info) {
    if (IsXboxIdentity(info.vendor, info.product) || info.xboxStyle) return nullptr;
    auto* device = new DirectInputDevice;
    device->instance = info.instance;
    GamepadMapping_LinuxGuid(info.bus, info.vendor, info.product, info.version, device->hardwareGuid);
    device->instanceName = info.instanceName;
    device->productName = info.productName;
    return device;
}

// Enumerates the attached controllers the raw back end serves, as new records (head first in the
// reverse of the enumeration order).
DirectInputDevice* EnumerateDevices(bool& ok) {
    std::vector<PadJoystickInfo> found;
    ok = Platform_Pad().EnumerateJoysticks(found);
    DirectInputDevice* list = nullptr;
    if (!ok) return nullptr;
    for (const PadJoystickInfo& info : found) {
        DirectInputDevice* device = DirectInput_EnumDevice(info);
        if (device == nullptr) continue;
        device->next = list;
        list = device;
    }
    return list;
}

bool DirectInput_SetupDevice(DirectInputDevice& device) {
    std::vector<PadObject> objects;
    if (!Platform_Pad().OpenJoystick(device.instance, objects)) return false;
    DirectInput_BuildObjects(device, objects);
    return true;
}

// Sets up every record of a list, dropping (and releasing) those that fail.
DirectInputDevice* SetupAll(DirectInputDevice* list) {
    // The tail pointer keeps the survivors in their original order, which decides who gets which
    // pad. A record dropped here counts as new at the next rescan, which tries it again.
    DirectInputDevice* kept = nullptr;
    DirectInputDevice** tail = &kept;
    while (list != nullptr) {
        DirectInputDevice* next = list->next;
        list->next = nullptr;
        if (DirectInput_SetupDevice(*list)) {
            *tail = list;
            tail = &list->next;
        } else {
            ReleaseDevice(list);
        }
        list = next;
    }
    return kept;
}

int32_t ReadState32(const uint8_t* state, int32_t offset) {
    int32_t value = 0;
    // The state is a plain byte array, so the value is copied out rather than read through a cast
    // pointer.
    std::memcpy(&value, state + offset, 4);
    return value;
}

// Decodes the state block into local arrays through the object table, then passes them on as they
// are or in the mapping's standard layout. Requires a device with a pad.
void UpdateFromState(DirectInputDevice& device) {
    float buttons[kRawPadButtons] = {};
    float axes[kRawPadAxes] = {};
    int32_t hats[4] = {};
    for (const RawPadObject& object : device.objects) {
        switch (object.kind) {
            case 0:
                if (object.index < kRawPadButtons) buttons[object.index] = device.state[object.offset] != 0 ? 1.0f : 0.0f;
                break;
            case 1: {
                // Only the low 16 bits count, read as signed thousandths: 500 becomes 0.5 and
                // 0xFC18 (-1000) becomes -1.0.
                const int16_t raw = static_cast<int16_t>(ReadState32(device.state, object.offset) & 0xFFFF);
                if (object.index < kRawPadAxes) axes[object.index] = static_cast<float>(raw) / 1000.0f;
                break;
            }
            default:
                if (object.index < 4) hats[object.index] = DirectInput_HatMask(static_cast<uint32_t>(ReadState32(device.state, object.offset)));
                break;
        }
    }
    CGamepad& pad = *device.pad;
    const GamepadMapping* mapping = pad.Mapping();
    if (mapping == nullptr) {
        pad.Resize(device.buttons, device.axes, device.hats);
        pad.UpdateValues(buttons, axes, hats);
        return;
    }
    // The standard layout: the mapped inputs first, then the raw parts no mapping input uses.
    float outButtons[kRawPadButtons + 17] = {};
    float outAxes[kRawPadAxes + 4] = {};
    int buttonCount = 0;
    // The order of these outputs is a contract: Gamepad_ResolveButton turns the button constants
    // into positions counted from 0 in this array.
    for (int slot = kMapA; slot <= kMapDpRight; ++slot) {
        outButtons[buttonCount++] = GamepadMapping_Evaluate(*mapping, slot, axes, device.axes, buttons, device.buttons, hats, device.hats);
    }
    outButtons[buttonCount++] = GamepadMapping_Evaluate(*mapping, kMapBack, axes, device.axes, buttons, device.buttons, hats, device.hats);
    bool usedButtons[kRawPadButtons] = {};
    GamepadMapping_MarkUsedButtons(*mapping, usedButtons, kRawPadButtons);
    // Raw buttons the mapping does not use stay reachable by index after the mapped ones, in their
    // raw order.
    for (int b = 0; b < device.buttons; ++b) {
        if (!usedButtons[b]) outButtons[buttonCount++] = buttons[b];
    }
    int axisCount = 0;
    // This order matches Gamepad_ResolveAxis, which turns the axis constants into 0 to 3.
    for (int slot : {kMapLeftX, kMapLeftY, kMapRightX, kMapRightY}) {
        outAxes[axisCount++] = GamepadMapping_Evaluate(*mapping, slot, axes, device.axes, buttons, device.buttons, hats, device.hats);
    }
    bool usedAxes[kRawPadAxes] = {};
    GamepadMapping_MarkUsedAxes(*mapping, usedAxes, kRawPadAxes);
    // If the mapping uses raw axes 0 to 3 of a six-axis device, raw axes 4 and 5 follow as axes 4
    // and 5.
    for (int a = 0; a < device.axes; ++a) {
        if (!usedAxes[a]) outAxes[axisCount++] = axes[a];
    }
    // Resize has to precede UpdateValues, which copies by the pad's counts. Hats are left out of
    // both calls, since the mapping has already taken them as inputs.
    pad.Resize(buttonCount, axisCount);
    pad.UpdateValues(outButtons, outAxes);
}

// A failed read is followed by an attempt to acquire the device and one more read. A device that
// still fails keeps its record and pad, so a later successful poll connects it again.
void PollRawDevices() {
    PadBackend& backend = Platform_Pad();
    for (DirectInputDevice* device = g_state.devices; device != nullptr; device = device->next) {
        if (device->pad == nullptr) continue;
        PadJoyState state;
        int32_t result = backend.PollJoystick(device->instance, state);
        if (result != kPadOk) {
            int32_t acquire = backend.AcquireJoystick(device->instance);
            // Only a lost input is worth retrying, which makes at most six attempts; another error
            // ends the loop at once.
            for (int retry = 0; acquire == kPadInputLost && retry < kAcquireRetries; ++retry) {
                acquire = backend.AcquireJoystick(device->instance);
            }
            if (acquire == kPadOk) result = backend.PollJoystick(device->instance, state);
        }
        // Access denied is not treated as a loss: the pad keeps its last values and its connection
        // state.
        if (result == kPadAccessDenied) continue;
        if (result == kPadOk) {
            std::memcpy(device->state, &state, sizeof device->state);
            // The values go in before the pad is marked connected, so they are already there when
            // the event is queued.
            UpdateFromState(*device);
            device->pad->SetConnected(true);
        } else {
            std::memset(device->state, 0, sizeof device->state);
            device->pad->SetConnected(false);
            OutputConsole().Output("Lost device -> %s - %08x\n", device->instanceName.c_str(), static_cast<uint32_t>(result));
        }
    }
}

void DisconnectXPad(CGamepad* pad) {
    // The description is cleared only on the change from connected to disconnected; SetConnected
    // below clears the values in either case.
    if (pad->Connected()) pad->SetDescription("");
    pad->SetConnected(false);
}

// Without input focus nothing is read, so the pads keep their last values, and no vibration is
// sent. Pads already marked disconnected are passed over; XInput_CheckConnections is what brings
// them back.
void PollXInput() {
    if (!XInputInUse() || !Platform_Window().HasInputFocus()) return;
    PadBackend& backend = Platform_Pad();
    for (int slot = 0; slot < kXInputSlots; ++slot) {
        CGamepad* pad = g_state.xpads[slot].get();
        if (pad == nullptr || !pad->Connected()) continue;
        PadXState state;
        if (backend.XboxGetState(slot, state) != kPadOk) {
            DisconnectXPad(pad);
            continue;
        }
        float buttons[kXInputButtons];
        for (int b = 0; b < kXInputButtons; ++b) buttons[b] = (state.buttons & (1u << b)) != 0 ? 1.0f : 0.0f;
        // The triggers take the places of bits 10 and 11, where the button layout expects them. A
        // reading of 128 gives 0.5, which just reaches the default threshold.
        buttons[10] = static_cast<float>(state.leftTrigger) / 256.0f;
        buttons[11] = static_cast<float>(state.rightTrigger) / 256.0f;
        const float axes[kXInputAxes] = {state.thumbLX / 32768.0f, state.thumbLY / 32768.0f, state.thumbRX / 32768.0f,
                                         state.thumbRY / 32768.0f};
        pad->UpdateValues(buttons, axes);
        // SetVibration keeps both strengths within 0 to 1, so the products fit in 16 bits. Sending
        // them on each poll is what makes a script's new setting take effect.
        backend.XboxSetState(slot, static_cast<uint16_t>(pad->VibrationLeft() * 65535.0f),
                             static_cast<uint16_t>(pad->VibrationRight() * 65535.0f));
    }
}

}  // namespace

// Call before Gamepad_AttachToWindow, which decides from the first flag whether raw slots are
// created at all.
void Gamepad_Configure(bool noRawJoysticks, uint64_t featureMask) {
    g_state.noRawJoysticks = noRawJoysticks;
    g_state.featureMask = featureMask;
}

void Gamepad_PrepareBackEnds() {
    DirectInput_CreatePadPool();
}

void Gamepad_AttachToWindow() {
    if (g_state.noRawJoysticks) {
        // Leaves only the four Xbox-style slots.
        Gamepad_CreateSlots(0);
        return;
    }
    DirectInput_Init();
}

void Gamepad_OnDeviceChange() {
    XInput_CheckConnections();
    if (!g_state.noRawJoysticks) DirectInput_Rescan();
    // This only marks a check as due; the legacy sticks are probed by the next Joystick_Read.
    if (g_state.joystickUsed) Joystick_CheckPresence();
}

// Replaces the whole pool, destroying the pads in it, so it must not run while slots or device
// records still point at them.
void DirectInput_CreatePadPool() {
    g_state.freePads.clear();
    g_state.pool.clear();
    for (int i = 0; i < kPoolPads; ++i) g_state.pool.push_back(std::make_unique<CGamepad>(kRawPadButtons, kRawPadAxes));
    // The first pad of the pool is handed out first.
    for (int i = kPoolPads - 1; i >= 0; --i) g_state.freePads.push_back(g_state.pool[static_cast<size_t>(i)].get());
}

void DirectInput_Init() {
    PadBackend& backend = Platform_Pad();
    if (backend.JoysticksLoad()) {
        g_state.rawLoaded = true;
        bool ok = false;
        DirectInputDevice* list = EnumerateDevices(ok);
        if (!ok) return;
        g_state.devices = SetupAll(list);
        // The list is in reverse enumeration order, so of A, B and C the device C gets the first
        // pad of the pool.
        for (DirectInputDevice* device = g_state.devices; device != nullptr; device = device->next) AssignPad(*device);
    }
    // Also reached when the joystick library does not load: the table then still has 4 + 8 = 12
    // slots, with the raw pads unconnected.
    Gamepad_CreateSlots(kPoolPads);
}

// May be called again: existing Xbox-style pads are reused with their state. The raw slots follow
// the pool's order, so pool pad 0 is slot 4.
void Gamepad_CreateSlots(int rawSlots) {
    Gamepad_SetCount(rawSlots + kXInputSlots);
    for (int slot = 0; slot < kXInputSlots; ++slot) {
        if (g_state.xpads[slot] == nullptr) {
            g_state.xpads[slot] = std::make_unique<CGamepad>(kXInputButtons, kXInputAxes);
            g_state.xpads[slot]->Resize(kXInputButtons, kXInputAxes, 0);
        }
        Gamepad_SetSlot(slot, g_state.xpads[slot].get());
    }
    for (int i = 0; i < rawSlots && i < static_cast<int>(g_state.pool.size()); ++i) {
        Gamepad_SetSlot(kXInputSlots + i, g_state.pool[static_cast<size_t>(i)].get());
    }
    // Has to come after the slots are filled, because a newly connected pad looks up its own slot
    // for the event.
    XInput_CheckConnections();
}

// Until this has succeeded the connection check and the polling of the Xbox-style pads return at
// once, so load before the slots are created to have pads found then.
void XInput_Load() {
    g_state.xinputLoaded = Platform_Pad().XboxLoad();
}

bool XInput_IsLoaded() {
    return g_state.xinputLoaded;
}

const char* XInput_Description(int subtype) {
    switch (subtype) {
        case 1:
            return "XInput STANDARD GAMEPAD";
        case 2:
            return "XInput WHEEL";
        case 3:
            return "XInput ARCADE STICK";
        case 4:
            return "XInput FLIGHT STICK";
        case 5:
            return "XInput DANCE PAD";
        case 6:
        case 7:
        case 11:
            return "XInput GUITAR";
        case 8:
            return "XInput DRUM KIT";
        case 19:
            return "XInput ARCADE PAD";
        default:
            return "XInput device";
    }
}

void XInput_CheckConnections() {
    if (!XInputInUse()) return;
    PadBackend& backend = Platform_Pad();
    for (int slot = 0; slot < kXInputSlots; ++slot) {
        CGamepad* pad = g_state.xpads[slot].get();
        if (pad == nullptr) continue;
        PadXState state;
        if (backend.XboxGetState(slot, state) != kPadOk) {
            DisconnectXPad(pad);
        } else if (!pad->Connected()) {
            // Only a change gets here, so the description is looked up once per connection and
            // later changes by a script are kept.
            pad->SetConnected(true);
            int subtype = 0;
            if (backend.XboxGetCapabilities(slot, subtype) == kPadOk) pad->SetDescription(XInput_Description(subtype));
        }
    }
}

// Sorts a new enumeration against the current list in three steps: devices found again move to the
// kept list, what remains in the old list is gone, and the rest is new. A failed enumeration
// changes nothing, so a passing error does not disconnect the pads.
void DirectInput_Rescan() {
    if (!g_state.rawLoaded) return;
    bool ok = false;
    DirectInputDevice* found = EnumerateDevices(ok);
    if (!ok) return;
    DirectInputDevice* kept = nullptr;
    DirectInputDevice** tail = &kept;
    // Known devices still present keep their record and pad; the new enumeration's twin is dropped.
    DirectInputDevice* fresh = nullptr;
    while (found != nullptr) {
        DirectInputDevice* next = found->next;
        found->next = nullptr;
        // Points at the link rather than the record, so a match can be unlinked without a special
        // case for the head.
        DirectInputDevice** known = &g_state.devices;
        while (*known != nullptr && (*known)->instance != found->instance) known = &(*known)->next;
        if (*known != nullptr) {
            DirectInputDevice* record = *known;
            *known = record->next;
            record->next = nullptr;
            *tail = record;
            tail = &record->next;
            delete found;  // never opened: nothing to close
        } else {
            found->next = fresh;
            // Prepending reverses the already reversed enumeration, so new devices A, B, C end in
            // that order and A is given a pad first.
            fresh = found;
        }
        found = next;
    }
    // Known devices no longer present.
    while (g_state.devices != nullptr) {
        DirectInputDevice* gone = g_state.devices;
        g_state.devices = gone->next;
        if (gone->pad != nullptr) {
            // The event is queued while the pad still sits in its slot. The pad itself stays in
            // the slot table and only its device goes away.
            gone->pad->SetConnected(false);
            gone->pad->SetDescription("");
            // Pads are returned before new devices are served, so one plugged in during the same
            // change can take over a freed pad and its slot.
            g_state.freePads.push_back(gone->pad);
        }
        ReleaseDevice(gone);
    }
    // New devices, set up and given a pad while any is free.
    fresh = SetupAll(fresh);
    *tail = fresh;
    for (DirectInputDevice* device = fresh; device != nullptr; device = device->next) AssignPad(*device);
    g_state.devices = kept;
}

void Gamepad_Poll() {
    PollRawDevices();
    PollXInput();
}

// The slots are emptied before the pads they point at are destroyed, and the devices are closed
// before the joystick library shuts down. No "gamepad lost" events are queued. The configuration
// and the loaded state of the Xbox-style library are kept.
void Gamepad_Shutdown() {
    for (int slot = 0; slot < Gamepad_GetCount(); ++slot) Gamepad_SetSlot(slot, nullptr);
    for (std::unique_ptr<CGamepad>& pad : g_state.xpads) pad.reset();
    Gamepad_SetCount(0);
    while (g_state.devices != nullptr) {
        DirectInputDevice* next = g_state.devices->next;
        ReleaseDevice(g_state.devices);
        g_state.devices = next;
    }
    g_state.freePads.clear();
    g_state.pool.clear();
    if (g_state.rawLoaded) Platform_Pad().JoysticksShutdown();
    g_state.rawLoaded = false;
    g_state.joystickFlags = 0x10000;
    g_state.joystickUsed = false;
}

void Gamepad_WarnUnsupported() {
    if (g_state.warned) return;
    g_state.warned = true;
    ErrorConsole().Output("!!!!! %s not found. Gamepad support disabled", Platform_Pad().XboxLibraryName());
}

// The list stays owned here, and a rescan or shutdown may delete its records, so the pointer
// should not be kept across either.
DirectInputDevice* DirectInput_Devices() {
    return g_state.devices;
}

namespace {

struct ObjectCounts {
    int buttons = 0, hats = 0, sliders = 0;
};

// One object of a device into its table; false for an object the state has no place for.
bool DirectInput_EnumObject(DirectInputDevice& device, const PadObject& object, ObjectCounts& counts) {
    // The offsets lay out the state block: six axes at 0 to 20, two sliders at 24 and 28, four
    // hats at 32 to 44, then one byte per button from 48. A counter advances only for an accepted
    // object, so places are filled without gaps.
    RawPadObject raw;
    switch (object.kind) {
        case PadObjectKind::Button:
            if (counts.buttons >= kRawPadButtons) return false;
            raw.kind = 0;
            raw.offset = 48 + counts.buttons++;
            break;
        case PadObjectKind::Hat:
            if (counts.hats >= 4) return false;
            raw.kind = 2;
            raw.offset = 32 + 4 * counts.hats++;
            break;
        case PadObjectKind::Axis: {
            static const int32_t kOffsets[] = {0, 4, 8, 12, 16, 20};
            raw.kind = 1;
            if (object.axis == PadAxisType::Slider) {
                if (counts.sliders >= 2) return false;  // the state has two slider places
                raw.offset = 24 + 4 * counts.sliders++;
            } else if (object.axis == PadAxisType::Other) {
                return false;
            } else {
                // Sliders and unknown types have been dealt with, so the remaining axis types must
                // have the values 0 to 5 to index this table.
                raw.offset = kOffsets[static_cast<int>(object.axis)];
            }
            // Two axes of one type would share a place: the first keeps it.
            for (const RawPadObject& other : device.objects) {
                if (other.kind == 1 && other.offset == raw.offset) return false;
            }
            break;
        }
    }
    device.objects.push_back(raw);
    return true;
}

}  // namespace

// Indexes are given after sorting by offset, so they follow the place in the state and not the
// order of enumeration: a slider listed before the axes at offsets 0 and 4 still becomes axis 2.
void DirectInput_BuildObjects(DirectInputDevice& device, const std::vector<PadObject>& objects) {
    device.objects.clear();
    ObjectCounts counts;
    int seen = 0;
    for (const PadObject& object : objects) {
        // Refused objects count towards the limit as well.
        if (seen++ >= kMaxObjects) break;
        DirectInput_EnumObject(device, object, counts);
    }
    std::stable_sort(device.objects.begin(), device.objects.end(),
                     [](const RawPadObject& a, const RawPadObject& b) { return a.offset < b.offset; });
    int perKind[3] = {0, 0, 0};
    for (RawPadObject& object : device.objects) object.index = static_cast<uint8_t>(perKind[object.kind]++);
    device.buttons = perKind[0];
    device.axes = perKind[1];
    device.hats = perKind[2];
}

// Turns an angle in hundredths of a degree into direction bits: 1 at 0, 2 at 9000, 4 at 18000, 8
// at 27000, with two bits on the diagonals. Adding half a sector (2250) rounds to the nearest of
// eight: 4500 gives 6750 / 4500 = 1, mask 3, while 34000 wraps to 250 and gives sector 0, mask 1.
// A low word of 0xFFFF means centred.
int32_t DirectInput_HatMask(uint32_t value) {
    if ((value & 0xFFFF) == 0xFFFF) return 0;
    static const int32_t kMasks[8] = {1, 3, 2, 6, 4, 12, 8, 9};
    const uint32_t k = ((value + 2250) % 36000) / 4500;
    return kMasks[k];
}

// ---------------------------------------------------------------- legacy joysticks

void Joystick_SetUsed(bool used) {
    g_state.joystickUsed = used;
}
bool Joystick_Used() {
    return g_state.joystickUsed;
}
void Joystick_CheckPresence() {
    g_state.joystickFlags |= 0x10000;
}
bool Joystick_Disabled() {
    return g_state.noRawJoysticks;
}
void Joystick_Reset() {
    g_state.joystickFlags = 0x10000;
    g_state.joystickUsed = false;
}

// On false the outputs are left untouched. Both sticks are probed only when a check is due, and
// otherwise the remembered presence bits spare a read of an absent stick.
bool Joystick_Read(int id, uint32_t& x, uint32_t& y, uint32_t& buttons) {
    if (id < 0 || id > 1) return false;
    PadBackend& backend = Platform_Pad();
    if ((g_state.joystickFlags & 0x10000) != 0) {
        g_state.joystickFlags &= ~0x10000u;
        for (int j = 0; j < 2; ++j) {
            PadLegacyPosition probe;
            if (backend.LegacyJoystickRead(j, probe)) {
                g_state.joystickFlags |= 1u << j;
            } else {
                g_state.joystickFlags &= ~(1u << j);
            }
        }
    }
    if ((g_state.joystickFlags & (1u << id)) == 0) return false;
    PadLegacyPosition position;
    // A failure here leaves the presence bit set, so the next call tries the stick again.
    if (!backend.LegacyJoystickRead(id, position)) return false;
    x = position.x;
    y = position.y;
    buttons = position.buttons;
    return true;
}
