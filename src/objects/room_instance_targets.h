// The instance targets of the running game: the current room's instance list, the object table and
// the frame's pending object-change and activation lists. The runner installs this source as the
// default of core/runtime/instance_targets.h at start-up.
#pragma once

#include "core/runtime/instance_targets.h"

InstanceTargetSource& RoomInstanceTargets();
