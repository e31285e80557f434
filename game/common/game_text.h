// The game's string constants: every text literal the game's code passes to the engine is a
// constant string value, built once before the runner's main routine runs and released at exit.
//
// A constant's record points at the literal itself (never copied, never freed) with a reference
// count of 1 held by the constant and the byte length with the constant bit set. Compiled code
// copies the constant into an argument or a variable (the count rises) and never writes it, so the
// count never falls to 0 during the run.
//
// Each source file keeps its own constants (one per distinct text it uses), declared at namespace
// scope so they are built during static initialisation:
//   const game::GameText kBattlefield("battlefield");
#pragma once

#include <cstdint>

#include "core/runtime/rvalue.h"

namespace game {

class GameText {
public:
    explicit GameText(const char* literal);
    ~GameText();
    GameText(const GameText&) = delete;
    GameText& operator=(const GameText&) = delete;

    const RValue& Raw() const { return m_value; }
    const char* Text() const;
    // The record's reference count (1 while only the constant holds it).
    int32_t Count() const;
    // The record's length word, constant bit included.
    uint32_t LengthWord() const;

private:
    RValue m_value;
};

// Constants built so far and not yet released (for the tests and the statistics).
int32_t GameText_LiveCount();

}  // namespace game
