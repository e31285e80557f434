// The one door to the rigid-body library. Every physics source reaches the library through this
// header, and nothing else in the tree includes the library's own header.
//
// What the library does not offer the way the engine needs it lives here:
// - 32-bit collision filters: the library's filter words are 16 bits wide, so each fixture carries
//   its 32-bit category and mask in its user data and the world's contact filter decides with them
//   (the library's own category and mask are left open; the group index stays the library's).
// - Springs by frequency and damping ratio: the library takes stiffness and damping, so the joint
//   record keeps the frequency and ratio it was given and turns them into stiffness on every write.
// - Checks before calls: the library stops the process on a failed internal check, which the
//   engine's hook cannot intercept. The adapter tests what the library would assert on first
//   (finite numbers, polygon and chain points, non-negative forces, gear joint types), reports a
//   refusal through the assertion hook (Physics_AssertHandler when installed) and never hands a
//   refused value on.
#pragma once

#include <box2d/b2_distance.h>
#include <box2d/box2d.h>

#include <cmath>
#include <cstdint>

namespace physics_adapter {

// A fixture's 32-bit filter words, packed into its user data.
inline void SetFilterWords(b2Fixture* fixture, uint32_t category, uint32_t mask) {
    fixture->GetUserData().pointer = (uintptr_t(category) << 32) | uintptr_t(mask);
}
inline uint32_t FilterCategory(const b2Fixture* fixture) {
    return uint32_t(const_cast<b2Fixture*>(fixture)->GetUserData().pointer >> 32);
}
inline uint32_t FilterMask(const b2Fixture* fixture) {
    return uint32_t(const_cast<b2Fixture*>(fixture)->GetUserData().pointer & 0xFFFFFFFFu);
}

// The library's own filter for a fixture: group index as given, category and mask open so that only
// the contact filter decides.
inline b2Filter OpenFilter(int16_t group) {
    b2Filter filter;
    filter.categoryBits = 0xFFFF;
    filter.maskBits = 0xFFFF;
    filter.groupIndex = group;
    return filter;
}

// The library's rule with the 32-bit words: a shared non-zero group decides alone (collide when
// positive), else both masks must take the other's category.
class ContactFilter : public b2ContactFilter {
public:
    bool ShouldCollide(b2Fixture* a, b2Fixture* b) override {
        const int16_t groupA = a->GetFilterData().groupIndex;
        if (groupA == b->GetFilterData().groupIndex && groupA != 0) return groupA > 0;
        return (FilterMask(a) & FilterCategory(b)) != 0 && (FilterMask(b) & FilterCategory(a)) != 0;
    }
};

// ---- checks; each answers true when the value may go to the library, and reports it otherwise ----

// Reports a refused call through the assertion hook; the text names the check.
void Refuse(const char* expression);

inline bool Finite(float value, const char* what) {
    if (std::isfinite(value)) return true;
    Refuse(what);
    return false;
}
inline bool Finite(float x, float y, const char* what) {
    return Finite(x, what) && Finite(y, what);
}
inline bool NonNegative(float value, const char* what) {
    if (std::isfinite(value) && value >= 0.0f) return true;
    Refuse(what);
    return false;
}

// Points a polygon can be set from: 3 to 8 finite points, no two closer than the library's weld
// distance, enclosing a non-zero area.
bool PolygonPointsValid(const b2Vec2* points, int32_t count);
// Points a chain can be built from: at least 2 (3 for a loop), finite, consecutive points apart.
bool ChainPointsValid(const b2Vec2* points, int32_t count, bool loop);

// Stiffness and damping of a spring of the given frequency and damping ratio between two bodies
// (0 and 0 for a frequency of 0 or below, a rigid link).
void SpringFromFrequency(float frequency, float ratio, const b2Body* a, const b2Body* b, float* stiffness,
                         float* damping, bool angular);

}  // namespace physics_adapter
