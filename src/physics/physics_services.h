// What the instance record needs from the physics subsystem.
//
// The physics subsystem is not built yet; these are its entry points, placed where its code will go.
// Until it arrives no instance has a physics object.
#pragma once

class CPhysicsObject;
class CRoom;

// Physics work: deletes an instance's physics object, taking its body out of the room's world when a
// room is given. Empty until physics exists.
void Physics_DeleteObject(CPhysicsObject* object, CRoom* room);
