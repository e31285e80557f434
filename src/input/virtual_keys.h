// On-screen virtual keys: rectangles in GUI coordinates that act as a key or a mouse button for touch
// input. Every step each live touch contact is tested against the rectangles (VirtualKey_Update,
// from IO_StartStep); a hit sets the pressed, held or released flag of the key code, or of device
// 0's mouse button, that the rectangle stands for. Only records 0 to 31 register hits (one bit each
// of the step's hit mask).
//
// The window-to-GUI matrix the hit test maps touches through is kept here; the drawing code hands it
// over whenever it recomputes the GUI region. Until it does the matrix is the identity (GUI
// coordinates are window pixels).
#pragma once

#include <cstdint>

constexpr int kVirtualKeyCount = 128;
constexpr uint16_t kVirtualKeyInUse = 1;
constexpr uint16_t kVirtualKeyShown = 2;

struct VirtualKey {
    uint16_t flags = 0;  // bit 0 in use, bit 1 shown
    uint16_t index = 0;  // its own position in the table
    int32_t left = 0, top = 0, right = 0, bottom = 0;  // GUI coordinates; right and bottom exclusive
    int32_t width = 0, height = 0;
    int32_t state[2] = {0, 0};
    int32_t keyCode = 0;      // 0 for a mouse key
    int32_t mouseButton = 0;  // 1..5, used when the key code is 0
};

// The table (allocated by IO_Init, freed by IO_Shutdown); null while there is none.
VirtualKey* VirtualKey_Table();
void VirtualKey_Allocate();
void VirtualKey_Free();
// The first record whose flags are 0; null when all 128 are used (or there is no table).
VirtualKey* VirtualKey_FindFree();
// Clears that record's flags; indices outside the table are ignored.
void VirtualKey_Delete(int index);
// Clears every record's flags (room end).
void VirtualKey_ClearAll();
// The per-step hit test (IO_StartStep, after the gamepad poll).
void VirtualKey_Update();
// Whether any key in use is shown (the debug drawing has something to draw).
bool VirtualKey_AnyShown();

// The keys' part of a saved game: the tag 852, the table's key count, then per key its flags and
// slot number (16-bit) and ten 32-bit values (left, top, right, bottom, width, height, the two state
// words, key code, mouse button). Loading reads every record before it changes the table; a wrong
// tag, a count outside 0..128 or one the bytes left cannot hold, or a record cut short fails with
// the table untouched. Slots past a shorter count are cleared. Saving answers how many values the
// buffer refused (a fixed buffer too small).
class IBuffer;
int32_t VirtualKeys_SaveToBuffer(IBuffer& buffer);
bool VirtualKeys_LoadFromBuffer(IBuffer& buffer);

// The window-to-GUI matrix m (16 floats): x' = x·m0 + y·m4 + m12, y' = x·m1 + y·m5 + m13.
void Display_SetWindowToGuiMatrix(const float m[16]);
void Display_WindowToGui(float x, float y, float& guiX, float& guiY);
