/*
 * Checks the texts that event, key, mouse, other and async numbers turn into. Event_GetName goes
 * by the event type and, for many types, joins a prefix to a name or number taken from the
 * subtype. Collision names come from a globally installed InstanceTargetSource, so the first test
 * has to install one. Composed names share one buffer, so a result must be compared or copied
 * before the next call.
 */
#include "runner/event_names.h"

#include <gtest/gtest.h>

#include <string>

#include "core/runtime/instance_targets.h"

namespace {

class NamedObjects : public InstanceTargetSource {
public:
    // Index 12 alone has a name; the null for 13 is what becomes "<undefined>" in the collision
    // case below.
    const char* ObjectName(int32_t index) override { return index == 12 ? "obj_wall" : nullptr; }
};

TEST(EventNames, ComposedAndFixedNames) {
    NamedObjects objects;
    InstanceTargets_Set(&objects);
    struct Case {
        int32_t type, subtype;
        const char* name;
    } cases[] = {
        {0, 0, "Create Event"},
        {1, 0, "Destroy Event"},
        {2, 11, "Alarm Event for alarm 11"},
        {3, 2, " Step Event2"},
        {4, 12, " Step Eventobj_wall"},
        {4, 13, " Step Event<undefined>"},
        {5, 65, "Keyboard Event for A-key Key"},
        {5, 13, "Keyboard Event for <Enter> Key"},
        {6, 61, "Mouse Event for Mouse Wheel Down"},
        {6, 29, "Mouse Event for <unknown>"},
        {7, 59, "Other Event: <unknown>"},
        {7, 10, "Other Event: User Defined 0"},
        {7, 62, "Async Event: HTTP"},
        {7, 64, "Async Event: <unknown>"},
        {8, 0, "Draw Event"},
        {9, 96, "Key Press Event for Keypad-0 Key"},
        {10, 123, "Key Release Event for F12 Key"},
        {11, 0, "<Unknown Event>"},
        {13, 0, "<Unknown Event>"},
        {14, 0, "PreCreate Event"},
    };
    // The text is compared at once, before the next call can overwrite it.
    for (const Case& c : cases) EXPECT_STREQ(Event_GetName(c.type, c.subtype), c.name) << c.type << "/" << c.subtype;
    // The source is a local object, so the global pointer to it is cleared before it goes out of
    // scope.
    InstanceTargets_Set(nullptr);
}

TEST(EventNames, KeysMouseOtherAndAsync) {
    EXPECT_STREQ(Key_GetName(0), "<no key>");
    EXPECT_STREQ(Key_GetName(48), "0-key");
    EXPECT_STREQ(Key_GetName(90), "Z-key");
    EXPECT_STREQ(Key_GetName(106), "Keypad *");
    EXPECT_STREQ(Key_GetName(112), "F1");
    EXPECT_STREQ(Key_GetName(108), "<unknown>");
    EXPECT_STREQ(MouseEvent_GetName(28), "Joystick 1 Button 8");
    EXPECT_STREQ(MouseEvent_GetName(36), "Joystick 2 Button 1");
    EXPECT_STREQ(MouseEvent_GetName(58), "Glob Middle Released");
    // User events count from subtype 10, so 25 is number 15.
    EXPECT_STREQ(OtherEvent_GetName(25), "User Defined 15");
    EXPECT_STREQ(OtherEvent_GetName(47), "Outside View 7");
    EXPECT_STREQ(OtherEvent_GetName(58), "Animation Update");
    EXPECT_STREQ(OtherEvent_GetName(59), "<unknown>");
    EXPECT_STREQ(AsyncEvent_GetName(75), "System Event");
    EXPECT_STREQ(AsyncEvent_GetName(64), "<unknown>");
}

TEST(EventNames, ComposedNamesShareOneBuffer) {
    const char* first = Event_GetName(2, 1);
    const char* second = Event_GetName(3, 0);
    // Same pointer, so the alarm text of the first call is gone and first now reads as the step
    // name.
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::string(first), " Step Event0");
}

}  // namespace
