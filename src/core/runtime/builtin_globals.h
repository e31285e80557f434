// Game-wide state that the built-in variables own: score, lives and health with their display
// switches and captions, the transition kind and the cursor sprite. The variables (above, in the
// runner) read and write it; game preparation and the runner's global initialisation reset it.
#pragma once

#include <cstdint>

struct ScriptString;

// The captions hold one reference each (null: none).
struct BuiltinGameGlobals {
    int32_t score = 0;
    int32_t lives = -1;
    double health = 100.0;
    bool showScore = true;
    bool showLives = false;
    bool showHealth = false;
    bool showScoreSetByGame = false;
    ScriptString* captionScore = nullptr;
    ScriptString* captionLives = nullptr;
    ScriptString* captionHealth = nullptr;
    int32_t transitionKind = 0;
    int32_t cursorSprite = -1;
};
BuiltinGameGlobals& BuiltinVars_Globals();
// Back to the start values (score 0, lives -1, health 100, show_score 1, the others 0, the health
// caption "Health: " and no score or lives caption, cursor -1), releasing the old captions. The
// runner's global initialisation (every pass) and tests.
void BuiltinVars_ResetGlobals();
