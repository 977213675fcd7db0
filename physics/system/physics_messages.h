// The messages of 3D physics: a rigid body changed (colliders below rebuild their shapes on it), root
// motion (a body or character controller applies an animation's motion) and a terrain change. Physics appends them
// to the built-in message list before the messages are numbered.
#pragma once

#include "objects/entities/component_messages.h"

extern MessageDescriptor RigidBodyChangedMessage;
extern MessageDescriptor RootMotionMessage;
// The terrain data tells its colliders of a change; the integer payload says which.
extern MessageDescriptor TerrainChangedMessage;
// Once per process, before the message registry numbers the list.
void AppendPhysicsMessages();
