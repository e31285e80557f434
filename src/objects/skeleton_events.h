// What skeleton poses reach in the objects layer: an instance's animation update (other 58) and
// animation event (other 59) events, event_data, and the frame rates (sprites' SkeletonEventHost).
#pragma once

#include "sprites/skeleton_instance.h"

SkeletonEventHost Objects_SkeletonEventHost();
