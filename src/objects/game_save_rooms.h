// The rooms' part of a saved game: the run-time room table with every stored room and its
// instances, and rebuilding the world from it on load. Installed into the saved-game stream by the
// runner (files/game_load_services.h).
#pragma once

#include <cstdint>

class ValueBuffer;

// Writes the room count, the next instance id, the next tile id and, per room index, a present flag
// (1 when the run-time table holds a room there) followed by the room's state.
void Game_SaveRooms(ValueBuffer& buffer);
// Deletes the current world without events (the current room's instances, every instance still in
// the instance-id table, every stored room after its clean-up), reads the table back and makes the
// room at `room` current with its instances in the id table, the collision tree and their layers.
// A count below 0 or larger than the bytes left can hold fails before anything changes; a room
// record that cannot be read fails the load part-way (the rooms read so far stay).
bool Game_LoadRooms(ValueBuffer& buffer, int32_t room);
