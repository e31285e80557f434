// The pad back end over SDL2: Xbox-family controllers through SDL's game controller interface into
// four slots (y turned up, as that family reports it), every other joystick raw through SDL's
// joystick interface. SDL updates its joysticks while the window's event queue is pumped.
#include <SDL2/SDL.h>

#include <algorithm>
#include <map>

#include "platform/pad/pad_backend.h"

namespace {

// Both the slot filling and the xboxStyle mark in EnumerateJoysticks rely on this test, so a pad
// marked there is one the slots would take.
bool IsXboxType(SDL_GameControllerType type) {
    return type == SDL_CONTROLLER_TYPE_XBOX360 || type == SDL_CONTROLLER_TYPE_XBOXONE;
}

// SDL's hat mask to hundredths of a degree clockwise from up; centred 0xFFFFFFFF.
uint32_t HatToPov(Uint8 hat) {
    switch (hat) {
        case SDL_HAT_UP:
            return 0;
        case SDL_HAT_RIGHTUP:
            return 4500;
        case SDL_HAT_RIGHT:
            return 9000;
        case SDL_HAT_RIGHTDOWN:
            return 13500;
        case SDL_HAT_DOWN:
            return 18000;
        case SDL_HAT_LEFTDOWN:
            return 22500;
        case SDL_HAT_LEFT:
            return 27000;
        case SDL_HAT_LEFTUP:
            return 31500;
        // Takes the centred hat and also contradictory masks such as up with down.
        default:
            return 0xFFFFFFFFu;
    }
}

// -32768 has no positive counterpart in 16 bits: plain negation would wrap back to -32768 and turn
// a stick pushed fully one way into the opposite extreme.
int16_t Negated(Sint16 v) {
    return static_cast<int16_t>(v == -32768 ? 32767 : -v);
}

// Lives for the whole process and is never destroyed: SDL may be gone by then. Shutdown closes the
// devices (JoysticksShutdown).
class SdlPad final : public PadBackend {
public:
    bool XboxLoad() override { return Init(); }
    const char* XboxLibraryName() const override { return "SDL2 game controller support"; }

    int32_t XboxGetState(int slot, PadXState& state) override {
        SDL_GameController* pad = XSlot(slot);
        if (pad == nullptr) return kPadNotConnected;
        // Cleared only once a pad is found, so the caller's state is untouched on failure. The
        // button loop below depends on starting from 0, since it only sets bits.
        state = PadXState{};
        static const struct {
            SDL_GameControllerButton button;
            uint16_t bit;
        } kButtons[] = {
            {SDL_CONTROLLER_BUTTON_DPAD_UP, kPadDpadUp},
            {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kPadDpadDown},
            {SDL_CONTROLLER_BUTTON_DPAD_LEFT, kPadDpadLeft},
            {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kPadDpadRight},
            {SDL_CONTROLLER_BUTTON_START, kPadStart},
            {SDL_CONTROLLER_BUTTON_BACK, kPadBack},
            {SDL_CONTROLLER_BUTTON_LEFTSTICK, kPadLeftThumb},
            {SDL_CONTROLLER_BUTTON_RIGHTSTICK, kPadRightThumb},
            {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kPadLeftShoulder},
            {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kPadRightShoulder},
            {SDL_CONTROLLER_BUTTON_A, kPadA},
            {SDL_CONTROLLER_BUTTON_B, kPadB},
            {SDL_CONTROLLER_BUTTON_X, kPadX},
            {SDL_CONTROLLER_BUTTON_Y, kPadY},
        };
        for (const auto& b : kButtons) {
            if (SDL_GameControllerGetButton(pad, b.button) != 0) state.buttons |= b.bit;
        }
        // Scales 0..32767 to 0..255, rounding down: 16384 gives 127 and 32767 gives 255. Negative
        // readings are raised to 0 first, because the cast to 8 bits would wrap them into a
        // pressed trigger.
        auto trigger = [pad](SDL_GameControllerAxis axis) {
            const int v = std::max<int>(0, SDL_GameControllerGetAxis(pad, axis));
            return static_cast<uint8_t>(v * 255 / 32767);
        };
        state.leftTrigger = trigger(SDL_CONTROLLER_AXIS_TRIGGERLEFT);
        state.rightTrigger = trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
        state.thumbLX = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
        state.thumbLY = Negated(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY));
        state.thumbRX = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX);
        state.thumbRY = Negated(SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY));
        return kPadOk;
    }

    int32_t XboxGetCapabilities(int slot, int& subtype) override {
        if (XSlot(slot) == nullptr) return kPadNotConnected;
        subtype = 1;
        return kPadOk;
    }

    int32_t XboxSetState(int slot, uint16_t leftMotor, uint16_t rightMotor) override {
        SDL_GameController* pad = XSlot(slot);
        if (pad == nullptr) return kPadNotConnected;
        // Rumble lasts for a while on its own: send changes, and renew a running one now and then.
        Rumble& rumble = m_rumble[slot];
        const Uint32 now = SDL_GetTicks();
        // Each request runs for 60000 ms and is renewed once more than 30000 ms have passed, so a
        // steady rumble continues only while the caller keeps calling. Motors at 0 are sent once
        // and not renewed. The unsigned subtraction stays right when the tick counter wraps.
        if (rumble.left != leftMotor || rumble.right != rightMotor ||
            ((leftMotor | rightMotor) != 0 && now - rumble.sentAt > 30000)) {
            SDL_GameControllerRumble(pad, leftMotor, rightMotor, 60000);
            rumble = Rumble{leftMotor, rightMotor, now};
        }
        return kPadOk;
    }

    bool JoysticksLoad() override { return Init(); }

    bool EnumerateJoysticks(std::vector<PadJoystickInfo>& out) override {
        out.clear();
        // Does not start SDL itself: XboxLoad or JoysticksLoad must have succeeded before.
        if (!m_init) return false;
        RefreshXboxSlots();
        const int count = SDL_NumJoysticks();
        for (int i = 0; i < count; ++i) {
            PadJoystickInfo info;
            info.instance = static_cast<uint64_t>(SDL_JoystickGetDeviceInstanceID(i));
            const SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(i);
            // The first two GUID bytes hold the bus, low byte first: 03 00 gives 3, 05 00 gives 5.
            info.bus = static_cast<uint16_t>(guid.data[0] | guid.data[1] << 8);
            info.vendor = SDL_JoystickGetDeviceVendor(i);
            info.product = SDL_JoystickGetDeviceProduct(i);
            info.version = SDL_JoystickGetDeviceProductVersion(i);
            const char* name = SDL_JoystickNameForIndex(i);
            info.instanceName = name != nullptr ? name : "";
            info.productName = info.instanceName;
            info.xboxStyle = SDL_IsGameController(i) && IsXboxType(SDL_GameControllerTypeForIndex(i));
            out.push_back(info);
        }
        return true;
    }

    // Lists axes, then hats, then buttons, each group in SDL's index order, which is also the
    // order PollJoystick fills its arrays. The list covers everything the device has, even beyond
    // the 8 axes, 4 hats and 128 buttons that a poll can carry.
    bool OpenJoystick(uint64_t instance, std::vector<PadObject>& objects) override {
        objects.clear();
        SDL_Joystick* stick = OpenRaw(instance);
        if (stick == nullptr) return false;
        static const PadAxisType kAxisTypes[8] = {PadAxisType::X,         PadAxisType::Y,         PadAxisType::Z,
                                                  PadAxisType::RotationX, PadAxisType::RotationY, PadAxisType::RotationZ,
                                                  PadAxisType::Slider,    PadAxisType::Slider};
        const int axes = SDL_JoystickNumAxes(stick);
        for (int a = 0; a < axes; ++a) {
            objects.push_back({PadObjectKind::Axis, a < 8 ? kAxisTypes[a] : PadAxisType::Other});
        }
        for (int h = 0; h < SDL_JoystickNumHats(stick); ++h) objects.push_back({PadObjectKind::Hat, PadAxisType::Other});
        for (int b = 0; b < SDL_JoystickNumButtons(stick); ++b) {
            objects.push_back({PadObjectKind::Button, PadAxisType::Other});
        }
        return true;
    }

    // Reads only devices already opened by OpenJoystick or AcquireJoystick; it never opens one.
    // The state is written only when the result is kPadOk.
    int32_t PollJoystick(uint64_t instance, PadJoyState& state) override {
        auto it = m_raw.find(instance);
        if (it == m_raw.end()) return kPadNotAcquired;
        SDL_Joystick* stick = it->second;
        if (SDL_JoystickGetAttached(stick) == SDL_FALSE) return kPadUnplugged;
        // Parts the device lacks keep these defaults: axes at 0, hats centred, buttons up.
        state = PadJoyState{};
        const int axes = std::min(SDL_JoystickNumAxes(stick), 8);
        for (int a = 0; a < axes; ++a) {
            // The product is computed as int, so it cannot overflow: 16384 gives 500, and -32768
            // gives -1000 because the division truncates toward zero.
            state.axes[a] = std::clamp(SDL_JoystickGetAxis(stick, a) * 1000 / 32767, -1000, 1000);
        }
        const int hats = std::min(SDL_JoystickNumHats(stick), 4);
        for (int h = 0; h < hats; ++h) state.hats[h] = HatToPov(SDL_JoystickGetHat(stick, h));
        const int buttons = std::min(SDL_JoystickNumButtons(stick), 128);
        for (int b = 0; b < buttons; ++b) state.buttons[b] = SDL_JoystickGetButton(stick, b) != 0 ? 0x80 : 0;
        return kPadOk;
    }

    // A handle already in m_raw is enough for success, without asking whether the device is still
    // attached; PollJoystick is the one that reports an unplugged device.
    int32_t AcquireJoystick(uint64_t instance) override {
        return m_raw.count(instance) != 0 || OpenRaw(instance) != nullptr ? kPadOk : kPadUnplugged;
    }

    void CloseJoystick(uint64_t instance) override {
        auto it = m_raw.find(instance);
        // An unknown or already closed instance is ignored, so closing twice does no harm.
        if (it == m_raw.end()) return;
        SDL_JoystickClose(it->second);
        m_raw.erase(it);
    }

    void JoysticksShutdown() override { Release(); }

    bool LegacyJoystickRead(int id, PadLegacyPosition& position) override {
        if (!Init() || id < 0 || id > 1) return false;
        // A reference, so that closing and opening below update the stored handle.
        SDL_Joystick*& stick = m_legacy[id];
        // A detached stick is dropped first, so the same call can open whatever device now has
        // this index.
        if (stick != nullptr && SDL_JoystickGetAttached(stick) == SDL_FALSE) {
            SDL_JoystickClose(stick);
            stick = nullptr;
        }
        if (stick == nullptr) {
            if (id >= SDL_NumJoysticks()) return false;
            // The id serves as SDL's device index only at this moment. Afterwards the handle is
            // kept, so the legacy joystick stays the same device even if the indices shift.
            stick = SDL_JoystickOpen(id);
            if (stick == nullptr) return false;
        }
        position = PadLegacyPosition{};
        // Shifts the signed range up: -32768 becomes 0, 0 becomes 32768 and 32767 becomes 65535. A
        // missing axis keeps the default centre of 32767.
        if (SDL_JoystickNumAxes(stick) > 0) position.x = static_cast<uint32_t>(SDL_JoystickGetAxis(stick, 0) + 32768);
        if (SDL_JoystickNumAxes(stick) > 1) position.y = static_cast<uint32_t>(SDL_JoystickGetAxis(stick, 1) + 32768);
        // The limit of 32 also keeps the shift below within the width of the button word.
        const int buttons = std::min(SDL_JoystickNumButtons(stick), 32);
        for (int b = 0; b < buttons; ++b) {
            if (SDL_JoystickGetButton(stick, b) != 0) position.buttons |= 1u << b;
        }
        return true;
    }

private:
    struct Rumble {
        uint16_t left = 0;
        uint16_t right = 0;
        Uint32 sentAt = 0;
    };

    // Only success is remembered, so a failed start is tried again on the next call. The game
    // controller subsystem brings SDL's joystick subsystem up with it.
    bool Init() {
        if (!m_init) m_init = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
        return m_init;
    }

    // Closes slots whose pad went away and gives newly attached Xbox-family pads the free slots.
    void RefreshXboxSlots() {
        // Closing comes before filling, so a slot freed here can be given to a new pad in the same
        // call.
        for (int s = 0; s < 4; ++s) {
            if (m_xslots[s] != nullptr && SDL_GameControllerGetAttached(m_xslots[s]) == SDL_FALSE) {
                SDL_GameControllerClose(m_xslots[s]);
                m_xslots[s] = nullptr;
                // Forgets what the old pad was sent; otherwise equal motor values for the next pad
                // in this slot would look unchanged and not be sent.
                m_rumble[s] = Rumble{};
            }
        }
        const int count = SDL_NumJoysticks();
        for (int i = 0; i < count; ++i) {
            if (!SDL_IsGameController(i) || !IsXboxType(SDL_GameControllerTypeForIndex(i))) continue;
            // Device indices shift as devices come and go, so pads already in a slot are
            // recognised by instance id. Without this check one pad could fill several slots.
            const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
            bool known = false;
            for (SDL_GameController* pad : m_xslots) {
                if (pad != nullptr && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)) == id) known = true;
            }
            if (known) continue;
            // Takes the lowest free slot. With all four occupied, a fifth pad is left unopened
            // until a later refresh finds room. A failed open leaves the slot null, and so still
            // free.
            for (SDL_GameController*& pad : m_xslots) {
                if (pad != nullptr) continue;
                pad = SDL_GameControllerOpen(i);
                break;
            }
        }
    }

    // The gate for every slot call: null means SDL is not started, the number is out of range or
    // no pad is there.
    SDL_GameController* XSlot(int slot) {
        if (!m_init || slot < 0 || slot > 3) return nullptr;
        // An empty or unplugged slot looks for newly attached pads first.
        SDL_GameController* pad = m_xslots[slot];
        if (pad == nullptr || SDL_GameControllerGetAttached(pad) == SDL_FALSE) {
            RefreshXboxSlots();
            // Read again because the refresh may have closed the old handle or put another pad in
            // this slot.
            pad = m_xslots[slot];
        }
        return pad;
    }

    // SDL opens by device index, so the instance is looked up among the attached devices. An open
    // handle is returned as it is, which keeps one SDL open per entry and matches the single close
    // in CloseJoystick.
    SDL_Joystick* OpenRaw(uint64_t instance) {
        auto it = m_raw.find(instance);
        if (it != m_raw.end()) return it->second;
        const int count = SDL_NumJoysticks();
        for (int i = 0; i < count; ++i) {
            if (static_cast<uint64_t>(SDL_JoystickGetDeviceInstanceID(i)) != instance) continue;
            SDL_Joystick* stick = SDL_JoystickOpen(i);
            // A failed open is not stored, so the next attempt tries the device again.
            if (stick != nullptr) m_raw[instance] = stick;
            return stick;
        }
        return nullptr;
    }

    // SDL counts opens per device, so one held raw, in a slot and as a legacy joystick needs a
    // close for each. Pointers are cleared so that nothing is closed twice. m_init stays set and
    // SDL stays started, so later calls can open devices again.
    void Release() {
        for (auto& [id, stick] : m_raw) SDL_JoystickClose(stick);
        m_raw.clear();
        for (SDL_GameController*& pad : m_xslots) {
            if (pad != nullptr) SDL_GameControllerClose(pad);
            pad = nullptr;
        }
        for (SDL_Joystick*& stick : m_legacy) {
            if (stick != nullptr) SDL_JoystickClose(stick);
            stick = nullptr;
        }
    }

    bool m_init = false;
    SDL_GameController* m_xslots[4] = {};
    Rumble m_rumble[4];
    // Open raw joysticks by instance id; each handle is owned here until CloseJoystick or Release.
    std::map<uint64_t, SDL_Joystick*> m_raw;
    SDL_Joystick* m_legacy[2] = {};
};

// Created on first use. Construction does not touch SDL, which starts only in Init.
SdlPad& SdlInstance() {
    static SdlPad* pad = new SdlPad;
    return *pad;
}

// Not owned: whoever installs a back end keeps it alive while it is installed. Null selects the
// SDL one.
PadBackend* g_pad = nullptr;

}  // namespace

// Looks the back end up on every call, so a reference kept from before Platform_SetPad still means
// the earlier one.
PadBackend& Platform_Pad() {
    return g_pad != nullptr ? *g_pad : SdlInstance();
}

PadBackend* Platform_SetPad(PadBackend* pad) {
    // Null here means the SDL back end was in use, and passing that null back restores it.
    PadBackend* previous = g_pad;
    g_pad = pad;
    return previous;
}
