// A pad back end for tests: Xbox-style slots, raw joysticks and legacy joysticks whose state the test
// sets, with a count of the calls that matter.
#pragma once

#include <map>
#include <vector>

#include "platform/pad/pad_backend.h"

// Tests write the public fields directly, then run the code under test through the PadBackend
// interface. The slots and the joystick list are independent: marking a joystick xboxStyle does
// not connect a slot.
class FakePad final : public PadBackend {
public:
    struct XSlot {
        bool connected = false;
        int subtype = 1;
        PadXState state;
        uint16_t leftMotor = 0;
        uint16_t rightMotor = 0;
    };
    struct Joystick {
        PadJoystickInfo info;
        std::vector<PadObject> objects;
        PadJoyState state;
        // The joystick is still enumerated, but OpenJoystick refuses it.
        bool setupFails = false;
        int32_t pollResult = kPadOk;  // what the next polls answer
        int lostPolls = 0;            // polls that answer input-lost before pollResult
    };

    bool xboxAvailable = true;
    bool joysticksAvailable = true;
    XSlot slots[4];
    std::vector<Joystick> joysticks;
    bool legacyPresent[2] = {false, false};
    PadLegacyPosition legacy[2];
    int legacyReads = 0;
    int enumerations = 0;
    // Counts only calls that reach a connected slot, whereas legacyReads and enumerations also
    // count failed or empty ones.
    int setStateCalls = 0;
    std::vector<uint64_t> closed;

    // The pointer goes into the vector, so it is valid only until joysticks is resized.
    Joystick* Find(uint64_t instance) {
        for (Joystick& j : joysticks) {
            if (j.info.instance == instance) return &j;
        }
        return nullptr;
    }

    bool XboxLoad() override { return xboxAvailable; }
    const char* XboxLibraryName() const override { return "fake pads"; }
    int32_t XboxGetState(int slot, PadXState& state) override {
        if (slot < 0 || slot > 3 || !slots[slot].connected) return kPadNotConnected;
        state = slots[slot].state;
        return kPadOk;
    }
    int32_t XboxGetCapabilities(int slot, int& subtype) override {
        if (slot < 0 || slot > 3 || !slots[slot].connected) return kPadNotConnected;
        subtype = slots[slot].subtype;
        return kPadOk;
    }
    int32_t XboxSetState(int slot, uint16_t leftMotor, uint16_t rightMotor) override {
        if (slot < 0 || slot > 3 || !slots[slot].connected) return kPadNotConnected;
        ++setStateCalls;
        slots[slot].leftMotor = leftMotor;
        slots[slot].rightMotor = rightMotor;
        return kPadOk;
    }
    bool JoysticksLoad() override { return joysticksAvailable; }
    // Succeeds whatever joysticksAvailable says; that flag is answered by JoysticksLoad alone.
    bool EnumerateJoysticks(std::vector<PadJoystickInfo>& out) override {
        ++enumerations;
        out.clear();
        for (const Joystick& j : joysticks) out.push_back(j.info);
        return true;
    }
    bool OpenJoystick(uint64_t instance, std::vector<PadObject>& objects) override {
        Joystick* j = Find(instance);
        if (j == nullptr || j->setupFails) return false;
        objects = j->objects;
        return true;
    }
    // The lost countdown comes first, then a failing pollResult, and state is written only on
    // success.
    int32_t PollJoystick(uint64_t instance, PadJoyState& state) override {
        Joystick* j = Find(instance);
        if (j == nullptr) return kPadUnplugged;
        if (j->lostPolls > 0) {
            --j->lostPolls;
            return kPadInputLost;
        }
        if (j->pollResult != kPadOk) return j->pollResult;
        state = j->state;
        return kPadOk;
    }
    int32_t AcquireJoystick(uint64_t instance) override {
        Joystick* j = Find(instance);
        if (j == nullptr) return kPadUnplugged;
        // Shares the countdown with PollJoystick: with lostPolls at 2, one poll and one acquire
        // both answer input-lost and the next call gets through. pollResult plays no part here, so
        // a device can acquire well and still fail its polls.
        if (j->lostPolls > 0) {
            --j->lostPolls;
            return kPadInputLost;
        }
        return kPadOk;
    }
    // Only records the id, unknown or repeated ones included; the joystick stays in the list and
    // can still be polled.
    void CloseJoystick(uint64_t instance) override { closed.push_back(instance); }
    void JoysticksShutdown() override {}
    bool LegacyJoystickRead(int id, PadLegacyPosition& position) override {
        ++legacyReads;
        if (id < 0 || id > 1 || !legacyPresent[id]) return false;
        position = legacy[id];
        return true;
    }
};
