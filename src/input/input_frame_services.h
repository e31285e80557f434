// What the frame and the room transitions need from the input layer.
#pragma once

// Once per frame before the Update stage: clears the step's pressed and released flags, then replays
// the next -playback record, or latches the window's input, polls the gamepads, updates the virtual
// keys and runs the script recorder; then appends the -record record.
void IO_StartStep();
// End of the frame step: the step's flags stay readable until the next latch clears them.
void IO_EndStep();

// Clears keyboard_string, every key, keyboard_key, keyboard_lastkey, keyboard_lastchar and the
// override flags, and device 0's buttons and wheel (step and pending).
void IO_Clear();
// The per-room input state a room end clears (the virtual keys).
void IO_ClearRoomState();
// Queues a System async event "gamepad discovered" with "pad_index" for each connected pad (game
// restart).
void Gamepad_AnnounceConnected();
