// The objects layer's answers to what the rooms' own code calls above it (rooms/room_world.h):
// object events and lists, an object's instances, destroying an instance, the run-time rooms and
// the collision tree.
#pragma once

#include "rooms/room_world.h"

RoomWorld Objects_RoomWorld();

// The instances a copy of a room starts with (room_population.cpp): with fromRecords one for each
// placed-instance record of the source's data (not those of persistent instances carried into the
// room), then a copy of each of the source's active and deactivated instances.
void Room_CopyInstances(CRoom* room, const CRoom* source, bool fromRecords);
