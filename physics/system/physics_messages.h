// The messages of 3D physics: a rigid body changed (colliders below rebuild their shapes on it), the
// velocity of a simulated body, and a terrain change. Physics appends them, and the root motion of objects/ that its bodies and character
// controllers apply, to the built-in message list before the messages are numbered.
#pragma once

#include "objects/entities/component_messages.h"

extern MessageDescriptor RigidBodyChangedMessage;
// After each step every entity whose body was simulated learns the body's linear velocity; the
// payload's value points at a Float3 that lives only while the message is delivered.
extern MessageDescriptor RigidBodyVelocityMessage;
// The terrain data tells its colliders of a change; the integer payload says which.
extern MessageDescriptor TerrainChangedMessage;
// Once per process, before the message registry numbers the list.
void AppendPhysicsMessages();
