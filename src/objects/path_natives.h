// The natives of paths and motion planning: draw_path (bound by the Graphic group's list) and the
// mp_ family (bound by the Game group's list, game_builtins.cpp). Arguments are read here; the work
// is path.h's, motion_grid.h's and the planners'.
#pragma once

// Forward declarations are enough, because the signatures use these types only by reference and
// pointer; files that include this header are spared the runtime headers.
struct RValue;
class CInstance;

// The natives share one signature so that a binding list can hold them as one function pointer
// type. Keep it even where self, other or argc goes unused.
void F_DrawPath(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

void F_MpGridCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpGridDestroy(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpGridClearAll(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpGridClearCell(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpGridClearRectangle(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpGridAddCell(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpGridGetCell(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpGridAddRectangle(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// The one grid native that uses self and other, which its target may refer to.
void F_MpGridAddInstances(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Fills the path named by argument 1, whereas the walks below take their path as argument 0.
void F_MpGridPath(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpGridDraw(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpGridToDsGrid(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Steps and walks need an instance as self and raise an error otherwise; the Object forms take an
// object where the plain ones take the checkall flag.
void F_MpLinearStep(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpLinearStepObject(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpLinearPath(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpLinearPathObject(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
// Unlike its neighbours, works without a calling instance.
void F_MpPotentialSettings(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpPotentialStep(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpPotentialStepObject(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpPotentialPath(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_MpPotentialPathObject(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
