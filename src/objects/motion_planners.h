// The linear and potential-field planners' settings and helpers; the steps and walks themselves are
// CInstance's (LinearStep, PotentialStep, LinearPath, PotentialPath, motion_planners.cpp).
//
// Every planner tests a place as the instance moved there: with target -3 (all), free of every
// instance when checkall is set, else of solid instances; with any other target, free of the
// target's instances. A planner's move sets the direction of the motion, then the position.
#pragma once

#include <cstdint>

class CInstance;

struct PotentialSettings {
    float maxRotation = 30.0f;   // the largest turn per step, degrees
    float rotationStep = 10.0f;  // the angle between tried directions, degrees
    float ahead = 3.0f;          // the look-ahead, in steps
    bool onSpot = true;          // turn on the spot by maxRotation when every direction is blocked
};

// The points a potential-field walk may add before it gives up, whatever its length factor.
constexpr int32_t kPotentialPathDefaultPointLimit = 100000;

// The direction from the first point to the second in degrees (0 right, 90 up), without snapping.
float Motion_PointDirection(float x1, float y1, float x2, float y2);
// Sets the potential-field settings; the angles and the look-ahead are at least 1.
void MPPotential_Settings(float maxRotation, float rotationStep, float ahead, bool onSpot);
const PotentialSettings& MPPotential_GetSettings();
// Sets the potential walk's point limit (at least 2).
void MPPotential_SetPathPointLimit(int32_t points);
// Steps the instance by stepSize along dir when the turn from its direction stays within the
// maximum and both the step point and the look-ahead point are free; false (nothing changes) else.
bool MPPotential_TryDirection(CInstance* self, float dir, float stepSize, int32_t target, bool checkAll);
