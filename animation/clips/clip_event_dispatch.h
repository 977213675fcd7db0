// Dispatching a clip event to the scripts of the animated entity: every script component of the
// receiver's entity whose script class has the event's method receives the call, in component
// order, with the one argument the method's parameter asks for. Main thread only.
#pragma once

#include "animation/clips/clip_event.h"

class Component;
class ScriptComponent;
struct ManagedMethodRef;

// False when the receiver's entity is not effectively active.
bool DispatchClipEvent(ClipEvent& event, Component* receiver, ClipState* state, const void* stateInfo,
                       const void* clipInfo);
