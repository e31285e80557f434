// Gamepads: the pad model (dead zone, threshold, resolved codes), the two back ends on the fake pad
// layer, and the gamepad built-ins' neutral answers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/runtime/builtin_registry.h"
#include "files/async_request.h"
#include "core/runtime/script_string.h"
#include "input/gamepad.h"
#include "input/gamepad_backends.h"
#include "input/gamepad_mapping.h"
#include "input_fixture.h"
#include "platform/pad/fake_pad.h"

namespace {

// Walks one pad with four axes through its read path without a back end: UpdateValues stores raw
// values, and the getters apply dead zone and threshold when asked. That is why SetDeadZone
// changes what GetAxisValue returns with no new update in between.
TEST(GamepadModel, DeadZoneAndThreshold) {
    CGamepad pad(16, 4);
    pad.Resize(16, 4, 1);
    pad.SetConnected(true);
    float buttons[16] = {};
    float axes[4] = {0.1f, 0.6f, -0.6f, 1.0f};
    pad.UpdateValues(buttons, axes);
    EXPECT_FLOAT_EQ(pad.GetAxisValue(0), 0.1f) << "no dead zone: the raw value";
    pad.SetDeadZone(0.2f);
    EXPECT_FLOAT_EQ(pad.GetAxisValue(0), 0.0f);
    // Past the dead zone the rest of the range is stretched back to 0..1: (0.6 - 0.2) / (1 - 0.2)
    // = 0.5. A plain cut-off would return 0.6 and make the value jump at the edge of the zone.
    EXPECT_FLOAT_EQ(pad.GetAxisValue(1), 0.5f);
    EXPECT_FLOAT_EQ(pad.GetAxisValue(2), -0.5f);
    // The inverted flag travels in the axis number and turns the sign after the dead zone is
    // applied, so 0.6 becomes 0.5 and then -0.5.
    EXPECT_FLOAT_EQ(pad.GetAxisValue(1 | kGamepadAxisInverted), -0.5f);
    EXPECT_FLOAT_EQ(pad.GetAxisValue(4), 0.0f) << "an axis the pad lacks";
    // A dead zone of 1 leaves a range of 1 - 1 = 0 to stretch over; full deflection must still
    // read 1, not the result of 0 / 0.
    pad.SetDeadZone(1.0f);
    EXPECT_FLOAT_EQ(pad.GetAxisValue(3), 1.0f);

    // Threshold 0.5: a trigger at 0.5 is held; 0.4 -> 0.5 in one step is a press.
    buttons[10] = 0.4f;
    pad.UpdateValues(buttons, axes);
    EXPECT_FALSE(pad.IsButtonDown(10));
    buttons[10] = 0.5f;
    pad.UpdateValues(buttons, axes);
    EXPECT_TRUE(pad.IsButtonDown(10));
    EXPECT_TRUE(pad.IsButtonPressed(10));
    // A press is the step between two updates. Feeding the same 0.5 again ends the press although
    // the button is still held.
    pad.UpdateValues(buttons, axes);
    EXPECT_FALSE(pad.IsButtonPressed(10));
    buttons[10] = 0;
    pad.UpdateValues(buttons, axes);
    EXPECT_TRUE(pad.IsButtonReleased(10));

    // Axes as buttons: each half past the dead zone; an axis the pad lacks reads 0.
    pad.SetDeadZone(0.2f);
    // An axis read as a button gives the raw 0.6, not the stretched 0.5 that GetAxisValue returns
    // for the same dead zone.
    EXPECT_FLOAT_EQ(pad.GetButtonValue(kGamepadAxisAsButton | 1), 0.6f);
    // Axis 2 stands at -0.6; its negative half reads as a positive 0.6. The next line asks for the
    // negative half of axis 1, which stands at +0.6, and gets 0.
    EXPECT_FLOAT_EQ(pad.GetButtonValue(kGamepadAxisAsButton | kGamepadNegativeHalf | 2), 0.6f);
    EXPECT_FLOAT_EQ(pad.GetButtonValue(kGamepadAxisAsButton | kGamepadNegativeHalf | 1), 0.0f);
    EXPECT_FLOAT_EQ(pad.GetButtonValue(kGamepadAxisAsButton | 40), 0.0f);
    // -1 has all its bits set, the flag bits too, so it must not be taken for a very high axis
    // read as a button.
    EXPECT_FLOAT_EQ(pad.GetButtonValue(-1), 0.0f);

    // A disconnected pad reads 0 and counts nothing.
    pad.SetConnected(false);
    // Axis 1 was last updated to 0.6, so this 0 comes from the connection state and not from the
    // stored value.
    EXPECT_FLOAT_EQ(pad.GetAxisValue(1), 0.0f);
    EXPECT_EQ(pad.ButtonCount(), 0);
    // Motor strengths are limited to 0..1 when they are set, here even on a disconnected pad: 2
    // becomes 1 and -1 becomes 0.
    pad.SetVibration(2.0f, -1.0f);
    EXPECT_FLOAT_EQ(pad.VibrationLeft(), 1.0f);
    EXPECT_FLOAT_EQ(pad.VibrationRight(), 0.0f);
    // A plain TEST has no TearDown, so it empties the shared async request list itself;
    // GamepadBackEndTest does the same in its TearDown.
    AsyncRequest_FreeAll();
}

// Resolves the same script code for slot 0, an Xbox-style slot, and slot 4, a raw one, and expects
// different native numbers: 0x8009 becomes button 5 in the first and 8 in the second. A small
// number such as 7 passes through both unchanged, while 0x8100 becomes 0 in slot 0 and stays as it
// is in slot 4.
TEST(GamepadModel, ConstantsResolvePerSlotKind) {
    const struct {
        int32_t code;
        int32_t xbox, raw;
    } cases[] = {
        {kGamepadFace1, 12, 0},   {0x8009, 5, 8},           {0x800D, 0, 12},          {kGamepadPadRight, 3, 15},
        {kGamepadAxisLH, 0, 0},   {0x8012, 0x8001, 1},      {kGamepadAxisRV, 0x8003, 3}, {7, 7, 7},
        {0x8100, 0, 0x8100},
    };
    for (const auto& c : cases) {
        // The codes from kGamepadAxisLH to kGamepadAxisRV go through the axis resolver, the others
        // through the button resolver; the table's expected values rely on this split.
        const bool axis = c.code >= kGamepadAxisLH && c.code <= kGamepadAxisRV;
        EXPECT_EQ(axis ? Gamepad_ResolveAxis(0, c.code) : Gamepad_ResolveButton(0, c.code), c.xbox) << std::hex << c.code;
        EXPECT_EQ(axis ? Gamepad_ResolveAxis(4, c.code) : Gamepad_ResolveButton(4, c.code), c.raw) << std::hex << c.code;
    }
}

// Runs the real back ends against a FakePad. A test fills pad.slots or pad.joysticks, brings the
// back ends up, changes the fake's state and calls Step() to have it polled, then reads the result
// through the built-ins or the CGamepad.
class GamepadBackEndTest : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        IO_Shutdown();  // the fixture's window came up with the SDL pads; start again on the fake
        // The previous pad layer is kept so that TearDown can put it back; the mappings and
        // built-ins are then cleared so that nothing from an earlier test is found.
        m_previousPad = Platform_SetPad(&pad);
        GamepadMapping_FreeAll();
        Builtin_FreeAll();
        Gamepad_Configure(false, ~0ull);
    }
    void TearDown() override {
        // The back ends shut down while the fake is still installed, since their devices came from
        // it. The old layer must be back before the fixture's pad member is destroyed, or the
        // platform would keep a pointer to a dead object.
        Gamepad_Shutdown();
        Platform_SetPad(m_previousPad);
        GamepadMapping_FreeAll();
        Builtin_FreeAll();
        AsyncRequest_FreeAll();
        InputTest::TearDown();
    }

    // Start-up as the runner does it: the built-ins, the database, then the window's back-end steps.
    void Start() {
        Gamepad_Init();
        Gamepad_PrepareBackEnds();
        Gamepad_AttachToWindow();
    }

    // Adds a raw device whose instance number is 100 plus its position, so a test can name it
    // later: the first is 100, the tenth 109. The reference points into pad.joysticks, so do not
    // rely on it after another AddJoystick or after that entry is removed.
    FakePad::Joystick& AddJoystick(uint16_t vendor, uint16_t product, int buttons, int axes, int hats) {
        FakePad::Joystick joystick;
        joystick.info.instance = 100 + pad.joysticks.size();
        joystick.info.bus = 3;
        joystick.info.vendor = vendor;
        joystick.info.product = product;
        joystick.info.instanceName = joystick.info.productName = "Pad " + std::to_string(pad.joysticks.size());
        // The table has four types, so a joystick made here can have at most four axes; a fifth
        // would read past its end.
        static const PadAxisType kTypes[] = {PadAxisType::X, PadAxisType::Y, PadAxisType::Z, PadAxisType::RotationX};
        for (int a = 0; a < axes; ++a) joystick.objects.push_back({PadObjectKind::Axis, kTypes[a]});
        for (int h = 0; h < hats; ++h) joystick.objects.push_back({PadObjectKind::Hat, PadAxisType::Other});
        for (int b = 0; b < buttons; ++b) joystick.objects.push_back({PadObjectKind::Button, PadAxisType::Other});
        pad.joysticks.push_back(joystick);
        return pad.joysticks.back();
    }

    // Calls a built-in by its script name with real arguments. The result starts as -99, so a
    // function that writes nothing shows up as -99, and a result that is not a real comes back as
    // -1, which a real -1 cannot be told apart from.
    double Call(const char* name, std::vector<double> args) {
        int32_t id = -1;
        EXPECT_TRUE(Builtin_FindId(name, &id)) << name;
        BuiltinFn function = nullptr;
        Builtin_GetInfo(id, nullptr, &function, nullptr);
        std::vector<RValue> values(args.size());
        for (size_t i = 0; i < args.size(); ++i) RValue_FromReal(values[i], args[i]);
        RValue result;
        RValue_FromReal(result, -99);
        function(result, nullptr, nullptr, static_cast<int>(values.size()), values.data());
        return RValue_Kind(result) == VALUE_REAL ? result.real : -1;
    }
    // Like Call, for built-ins that take a pad index and return a string. The result starts as a
    // real, so a function that writes nothing yields "(not a text)".
    std::string CallText(const char* name, double padIndex) {
        int32_t id = -1;
        EXPECT_TRUE(Builtin_FindId(name, &id)) << name;
        BuiltinFn function = nullptr;
        Builtin_GetInfo(id, nullptr, &function, nullptr);
        RValue arg;
        RValue_FromReal(arg, padIndex);
        RValue result;
        RValue_FromReal(result, 0);
        function(result, nullptr, nullptr, 1, &arg);
        std::string text = RValue_Kind(result) == VALUE_STRING ? result.str->text : "(not a text)";
        // The text has been copied into a std::string above, so the result's reference can be
        // dropped here without losing it.
        RValue_ReleaseIfCounted(result);
        return text;
    }

    FakePad pad;

private:
    PadBackend* m_previousPad = nullptr;
};

TEST_F(GamepadBackEndTest, XboxSlotsReadTheirFamilysRanges) {
    pad.slots[0].connected = true;
    Start();
    // Four Xbox-style slots come first, then the pool of eight for raw devices.
    EXPECT_EQ(Gamepad_GetCount(), 12);
    CGamepad* first = Gamepad_Get(0);
    ASSERT_TRUE(first->Connected());
    EXPECT_EQ(first->Description(), "XInput STANDARD GAMEPAD");

    pad.slots[0].state.buttons = kPadA;
    pad.slots[0].state.thumbLY = 32767;  // pushed up
    pad.slots[0].state.rightTrigger = 128;
    Step();
    EXPECT_EQ(Call("gamepad_button_check", {0, kGamepadFace1}), 1);
    EXPECT_LT(Call("gamepad_axis_value", {0, 0x8012}), -0.99) << "up reads negative on the left vertical axis";
    // 128 must read exactly 0.5, which is 128 / 256; dividing by 255 would give about 0.502 and
    // fail.
    EXPECT_DOUBLE_EQ(Call("gamepad_button_value", {0, 0x8008}), 0.5);

    // Vibration goes out with each poll, as motor speeds.
    Call("gamepad_set_vibration", {0, 0.5, 2});
    Step();
    // 0.5 of 65535 is 32767.5, cut to 32767. The right strength of 2 was limited to 1 and gives
    // the full 65535.
    EXPECT_EQ(pad.slots[0].leftMotor, 32767);
    EXPECT_EQ(pad.slots[0].rightMotor, 65535);

    // While another window is active the values do not change.
    window.focused = false;
    pad.slots[0].state.buttons = 0;
    Step();
    EXPECT_EQ(Call("gamepad_button_check", {0, kGamepadFace1}), 1);

    // Unplugged: lost once, then 0.
    window.focused = true;
    pad.slots[0].connected = false;
    Step();
    EXPECT_FALSE(first->Connected());
    // The fake's stick still stands at 32767, so the 0 shows that a lost pad's old values are not
    // read.
    EXPECT_EQ(Call("gamepad_axis_value", {0, 0x8012}), 0);
    EXPECT_EQ(Call("gamepad_is_connected", {0}), 0);
}

TEST_F(GamepadBackEndTest, RawPadsGetLinuxGuidsMappingsAndPoolSlots) {
    // Devices are listed newest first and take the pool's pads in list order: the first device
    // enumerated is the ninth in line and finds none.
    AddJoystick(0x2000, 0, 4, 2, 0);
    AddJoystick(0x045E, 0x028E, 10, 2, 1);  // an Xbox 360 pad: the Xbox-style slots serve it
    // With these seven and the one below there are ten devices, instances 100 to 109. Leaving out
    // the Xbox pad, 101, nine compete for eight pads; listed newest first, 109 down to 102 take
    // them and 100 is left over.
    for (int i = 1; i < 8; ++i) AddJoystick(0x2000, static_cast<uint16_t>(i), 4, 2, 0);
    FakePad::Joystick& known = AddJoystick(0x1234, 0x5678, 12, 4, 1);
    // -1000 is the axis at its negative end, read back below as -1.
    known.state.axes[1] = -1000;
    known.state.hats[0] = 4500;  // up-right
    known.state.buttons[1] = 0x80;
    // The steps of Start() are written out here because the mapping line has to be in the database
    // after Gamepad_Init and before the devices are attached.
    Gamepad_Init();
    const std::string line = "03000000341200007856000000000000,Test Pad,a:b1,b:b2,leftx:a0,lefty:a1,dpup:h0.1,"
                             "dpright:h0.2,platform:Linux,";
    ASSERT_EQ(GamepadMapping_ParseText(line.c_str(), line.size()), 1);
    Gamepad_PrepareBackEnds();
    Gamepad_AttachToWindow();

    int assigned = 0;
    DirectInputDevice* testPad = nullptr;
    for (DirectInputDevice* d = DirectInput_Devices(); d != nullptr; d = d->next) {
        EXPECT_NE(d->instance, 101u) << "the Xbox 360 pad is left to its own slots";
        if (d->pad != nullptr) ++assigned;
        if (d->instance == 100) EXPECT_EQ(d->pad, nullptr);
        if (d->instance == 109) testPad = d;
    }
    EXPECT_EQ(assigned, 8) << "the ninth device finds no free pad";
    ASSERT_NE(testPad, nullptr);
    ASSERT_NE(testPad->pad, nullptr);
    // Built from bus 3, vendor 0x1234 and product 0x5678, each with its low byte first: 0300 0000
    // 3412 0000 7856 0000, then zeros. It has to equal the GUID in the mapping line for the lookup
    // to succeed.
    EXPECT_EQ(testPad->pad->GUID(), "03000000341200007856000000000000");
    // The mapping's name replaces the device's own, which is "Pad 9".
    EXPECT_EQ(testPad->pad->Description(), "Test Pad");
    Step();
    const int slot = Gamepad_IndexOf(testPad->pad);
    ASSERT_GE(slot, 4);
    EXPECT_EQ(Call("gamepad_button_check", {double(slot), kGamepadFace1}), 1) << "a is raw button 1";
    EXPECT_EQ(Call("gamepad_axis_value", {double(slot), 0x8012}), -1);
    EXPECT_EQ(Call("gamepad_button_check", {double(slot), 0x800D}), 1) << "up-right holds up";
    EXPECT_EQ(Call("gamepad_button_check", {double(slot), 0x8010}), 1) << "and right";
    // Unmapped raw buttons follow the mapped ones (17 of them) in raw order.
    EXPECT_EQ(Call("gamepad_button_count", {double(slot)}), 17 + 10);

    // A pad without a mapping reads raw: the centred hat is 0, up-right 3.
    testPad->pad->ClearMapping();
    Step();
    // The hat stands at 4500, hundredths of a degree clockwise from up: up is 1 and right is 2,
    // together 3.
    EXPECT_EQ(Call("gamepad_hat_value", {double(slot), 0}), 3);
    known.state.hats[0] = 0xFFFFFFFFu;
    Step();
    EXPECT_EQ(Call("gamepad_hat_value", {double(slot), 0}), 0);

    // The device goes away: its pad is lost and free again; the waiting ninth device may take it
    // at the next re-scan.
    pad.joysticks.pop_back();
    Gamepad_OnDeviceChange();
    EXPECT_FALSE(Gamepad_Get(slot)->Connected());
    Gamepad_OnDeviceChange();
    int assignedAfter = 0;
    for (DirectInputDevice* d = DirectInput_Devices(); d != nullptr; d = d->next) assignedAfter += d->pad != nullptr;
    EXPECT_EQ(assignedAfter, 7) << "a device that had no pad stays without one until it reconnects";
}

TEST_F(GamepadBackEndTest, FailingPollsLoseTheDevice) {
    FakePad::Joystick& joystick = AddJoystick(0x1111, 0x2222, 2, 2, 0);
    joystick.lostPolls = 3;  // lost input recovers through the acquisition retries
    Start();
    Step();
    DirectInputDevice* device = DirectInput_Devices();
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->pad->Connected());
    pad.joysticks[0].pollResult = kPadAccessDenied;
    Step();
    // The two poll failures are tried in this order because only a device that is still connected
    // can show that access denied does not drop it.
    EXPECT_TRUE(device->pad->Connected()) << "access denied leaves the device alone";
    pad.joysticks[0].pollResult = kPadUnplugged;
    Step();
    EXPECT_FALSE(device->pad->Connected());
    EXPECT_NE(console.find("Lost device -> Pad 0 - 8007048f\n"), std::string::npos) << console;
}

TEST_F(GamepadBackEndTest, BuiltinsAnswerNeutrallyForBadPads) {
    pad.xboxAvailable = false;
    Start();
    // One below the range, the first index past the twelve slots, and one far outside.
    for (double index : {-1.0, 12.0, 99.0}) {
        EXPECT_EQ(Call("gamepad_is_connected", {index}), 0);
        EXPECT_EQ(Call("gamepad_button_check", {index, kGamepadFace1}), 0);
        EXPECT_EQ(Call("gamepad_axis_value", {index, kGamepadAxisLH}), 0);
        EXPECT_EQ(Call("gamepad_button_count", {index}), 0);
        EXPECT_EQ(CallText("gamepad_get_guid", index), "device index out of range");
        EXPECT_EQ(CallText("gamepad_get_mapping", index), "device index out of range");
        EXPECT_EQ(CallText("gamepad_get_description", index), "");
    }
    EXPECT_EQ(Call("gamepad_is_supported", {}), 0);
    // Index 0 is a valid slot with nothing connected, so its texts differ from the out-of-range
    // ones above.
    EXPECT_EQ(CallText("gamepad_get_guid", 0), "none");
    EXPECT_EQ(CallText("gamepad_get_mapping", 0), "no mapping");
    // The warning comes once however many W built-ins are called.
    size_t first = console.find("not found. Gamepad support disabled");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(console.find("not found. Gamepad support disabled", first + 1), std::string::npos);
    // The -1 is made by Call, because the built-in's result is not a real.
    EXPECT_EQ(Call("gamepad_get_option", {0, 0}), -1) << "undefined";
    EXPECT_NE(console.find("Could not get option"), std::string::npos);
}

}  // namespace
