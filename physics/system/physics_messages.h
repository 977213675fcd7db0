// The messages of 3D physics: a rigid body changed (colliders below rebuild their shapes on it) and
// root motion (a body or character controller applies an animation's motion). Physics appends them
// to the built-in message list before the messages are numbered.
#pragma once

#include "objects/entities/component_messages.h"

extern MessageDescriptor RigidBodyChangedMessage;
extern MessageDescriptor RootMotionMessage;
// Once per process, before the message registry numbers the list.
void AppendPhysicsMessages();
