// The mapping text compiled into the engine: a short table of well-known pads that the Linux drivers
// report as plain joysticks. Button and axis numbers follow the order in which the drivers report
// their keys and absolute axes (face buttons first, then shoulders, triggers, select, start, home and
// the stick presses; sticks on the first axes, the d-pad as hat 0). The GUIDs are written for every
// version of the device (version zeroed), so they are found when no line names the pad's own version.
// Pads of the Xbox family never need a line: they take the Xbox-style slots.
#include "input/gamepad_mapping.h"

namespace {

constexpr const char kBuiltinText[] =
    "# Linux\n"
    // Sony DualShock 4 (USB, both models) and DualSense: cross, circle, triangle, square first.
    "030000004c050000c405000000000000,PS4 Controller,a:b0,b:b1,x:b3,y:b2,leftshoulder:b4,rightshoulder:b5,"
    "lefttrigger:a2,righttrigger:a5,back:b8,start:b9,guide:b10,leftstick:b11,rightstick:b12,leftx:a0,lefty:a1,"
    "rightx:a3,righty:a4,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,platform:Linux,\n"
    "050000004c050000c405000000000000,PS4 Controller,a:b0,b:b1,x:b3,y:b2,leftshoulder:b4,rightshoulder:b5,"
    "lefttrigger:a2,righttrigger:a5,back:b8,start:b9,guide:b10,leftstick:b11,rightstick:b12,leftx:a0,lefty:a1,"
    "rightx:a3,righty:a4,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,platform:Linux,\n"
    "030000004c050000cc09000000000000,PS4 Controller,a:b0,b:b1,x:b3,y:b2,leftshoulder:b4,rightshoulder:b5,"
    "lefttrigger:a2,righttrigger:a5,back:b8,start:b9,guide:b10,leftstick:b11,rightstick:b12,leftx:a0,lefty:a1,"
    "rightx:a3,righty:a4,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,platform:Linux,\n"
    "050000004c050000cc09000000000000,PS4 Controller,a:b0,b:b1,x:b3,y:b2,leftshoulder:b4,rightshoulder:b5,"
    "lefttrigger:a2,righttrigger:a5,back:b8,start:b9,guide:b10,leftstick:b11,rightstick:b12,leftx:a0,lefty:a1,"
    "rightx:a3,righty:a4,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,platform:Linux,\n"
    "030000004c050000e60c000000000000,PS5 Controller,a:b0,b:b1,x:b3,y:b2,leftshoulder:b4,rightshoulder:b5,"
    "lefttrigger:a2,righttrigger:a5,back:b8,start:b9,guide:b10,leftstick:b11,rightstick:b12,leftx:a0,lefty:a1,"
    "rightx:a3,righty:a4,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,platform:Linux,\n"
    "050000004c050000e60c000000000000,PS5 Controller,a:b0,b:b1,x:b3,y:b2,leftshoulder:b4,rightshoulder:b5,"
    "lefttrigger:a2,righttrigger:a5,back:b8,start:b9,guide:b10,leftstick:b11,rightstick:b12,leftx:a0,lefty:a1,"
    "rightx:a3,righty:a4,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,platform:Linux,\n"
    // Logitech Dual Action (and the F310/F510 in their joystick mode): buttons 1..12 in print order.
    "030000006d04000016c2000000000000,Logitech Dual Action,a:b1,b:b2,x:b0,y:b3,leftshoulder:b4,rightshoulder:b5,"
    "lefttrigger:b6,righttrigger:b7,back:b8,start:b9,leftstick:b10,rightstick:b11,leftx:a0,lefty:a1,rightx:a2,"
    "righty:a3,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,platform:Linux,\n";

}  // namespace

const char* GamepadMapping_BuiltinText() {
    return kBuiltinText;
}
