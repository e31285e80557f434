// Rollback inputs: which device inputs a rollback game synchronises, how one player's inputs pack
// into a few bytes, the sampling of the local devices into those bytes, the per-player tables the
// frame fills, the struct rollback_get_input answers, the sync test's mock inputs, and the
// fixed-size input record the backends queue per player.
//
// The definition is an ordered list of bindings (label, input code), sorted by code. Each binding
// takes a fixed number of bits: 1 for buttons, keys and wheel flags, 8 for a trigger, 9 for a stick
// axis, 14 for a window coordinate and 32 for a room coordinate. Bindings occupy consecutive bit
// positions from 0, each value most significant bit first; position p is bit p % 8 of byte p / 8.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/runtime/rvalue.h"

class QPObjectBase;

struct RollbackInputBinding {
    std::string label;
    int32_t code = 0;
};

// Input codes with a device input of their own; every other code is a keyboard key.
enum : int32_t {
    ROLLBACK_INPUT_MOUSE_FIRST = 1,  // mouse buttons 1 to 5 of device 0
    ROLLBACK_INPUT_MOUSE_LAST = 5,
    ROLLBACK_INPUT_PAD_FIRST = 32769,  // pad buttons, except the two triggers
    ROLLBACK_INPUT_TRIGGER_LEFT = 32775,
    ROLLBACK_INPUT_TRIGGER_RIGHT = 32776,
    ROLLBACK_INPUT_PAD_LAST = 32784,
    ROLLBACK_INPUT_AXIS_FIRST = 32785,  // left h, left v, right h, right v
    ROLLBACK_INPUT_AXIS_LAST = 32788,
    ROLLBACK_INPUT_MOUSE_ROOM_X = 40960,
    ROLLBACK_INPUT_MOUSE_ROOM_Y = 40961,
    ROLLBACK_INPUT_MOUSE_WINDOW_X = 40962,
    ROLLBACK_INPUT_MOUSE_WINDOW_Y = 40963,
    ROLLBACK_INPUT_WHEEL_UP = 40964,
    ROLLBACK_INPUT_WHEEL_DOWN = 40965,
};

// The value ranges the analogue inputs are quantised to.
constexpr int32_t kRollbackTriggerRange = 250;
constexpr int32_t kRollbackAxisRange = 500;
constexpr int32_t kRollbackWindowRange = 16000;

// The backends keep 30 bytes of input per player: a definition may take at most 240 bits.
constexpr int32_t GAMEINPUT_MAX_BYTES = 30;
constexpr int32_t GAMEINPUT_MAX_PLAYERS = 1;
constexpr int32_t kRollbackMaxInputBits = GAMEINPUT_MAX_BYTES * GAMEINPUT_MAX_PLAYERS * 8;

// The number of bits a code takes in a player's input.
int32_t RollbackInput_BitsOf(int32_t code);

// rollback_define_input: the struct's members (a real code, or an array of real codes, each) become
// the definition, sorted by code. Raises a script error for an empty struct, a code given twice, a
// member that is not a real or an array of reals, and a definition over 240 bits (which a session
// could not carry).
void RollbackInput_DefineFromStruct(QPObjectBase* definition);
// rollback_define_mock_input: the player's mock bindings (real codes, unsorted, unchecked).
void RollbackInput_DefineMock(int32_t playerId, QPObjectBase* definition);
// The default definition (arrows, WASD, space and a few letters) when none was defined.
void RollbackInput_MakeDefault();
const std::vector<RollbackInputBinding>& RollbackInput_Definition();
// Forgets the definition as well (a new game); the reset of a session keeps it.
void RollbackInput_ClearDefinition();
int32_t RollbackInput_GetInputBytes();

// The game starts running with this many players: (re)allocates the tables, zero-filling every
// buffer whose size changed.
void RollbackInput_AllocateTables(int32_t players);
int32_t RollbackInput_PlayerCount();
// Samples the local devices into the local bits and returns them (input bytes long).
const uint8_t* RollbackInput_SampleLocal();
// The backend's answer for the frame (players times input bytes), which DistributeFrame hands to
// the players: previous := last frame's, current := this frame's, last frame := this frame.
uint8_t* RollbackInput_FrameInputs();
void RollbackInput_DistributeFrame();
// All players' inputs of the last simulated frame (players times input bytes; part of a saved state).
uint8_t* RollbackInput_LastFrameInputs();
int32_t RollbackInput_LastFrameInputsSize();
const uint8_t* RollbackInput_CurrentInput(int32_t player);
const uint8_t* RollbackInput_PreviousInput(int32_t player);
// Empties the mock definitions and the tables; the definition stays.
void RollbackInput_ClearTables();

// rollback_get_input: a new struct with the player's inputs of the frame (held, pressed and
// released for buttons and keys; values for the analogue inputs). With applyMocks and a mock
// definition for the player, the mock members are read from the local devices instead. Raises
// "Input player_id %d is out of range." for a player outside the tables (out stays undefined).
void RollbackInput_GetStruct(RValue& out, int32_t playerId, bool applyMocks);

// The conversion of a room position the rollback inputs need from the window (the runner installs
// it; without it room coordinates read 0).
using RollbackRoomPositionFn = void (*)(int windowX, int windowY, int& roomX, int& roomY);
void RollbackInput_SetRoomPositionHook(RollbackRoomPositionFn hook);

// Bit access in the layout above: n bits of value at a bit position, most significant first.
void RollbackInput_WriteBits(uint8_t* bytes, int32_t position, int32_t width, uint32_t value);
uint32_t RollbackInput_ReadBits(const uint8_t* bytes, int32_t position, int32_t width);

// The backends' fixed-size input record.
struct GameInput {
    int32_t frame = -1;
    int32_t size = 0;
    uint8_t bits[GAMEINPUT_MAX_BYTES * GAMEINPUT_MAX_PLAYERS] = {};

    // A size of 0 or above 30 bytes stops the process (the library's assertion); else frame -1,
    // the size, the bits zeroed and the first size bytes copied from bits when given.
    void Init(const uint8_t* from, int32_t newSize);
};

constexpr int32_t kPlayerInputQueueLength = 128;

// One player's queue of inputs in a backend.
struct PlayerInputQueue {
    int32_t player = 0;
    bool firstFrame = true;
    int32_t head = 0;
    int32_t tail = 0;
    int32_t length = 0;
    int32_t lastUserAddedFrame = -1;
    int32_t lastAddedFrame = -1;
    int32_t firstIncorrectFrame = -1;
    int32_t lastFrameRequested = -1;
    int32_t frameDelay = 0;
    GameInput inputs[kPlayerInputQueueLength];
    GameInput prediction;

    void Init(int32_t playerNumber, int32_t inputBytes);
};
