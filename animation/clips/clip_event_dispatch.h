// Dispatching a clip event to the scripts of the animated entity: every script component of the
// receiver's entity whose script class has the event's method receives the call, in component
// order, with the one argument the method's parameter asks for. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "animation/clips/clip_event.h"

class Component;
class ScriptComponent;
struct ManagedClass;
struct ManagedObject;
struct ManagedMethodRef;
class ManagedMethodCall;

// The field block of the managed event class (the engine assembly's clip-event class, sequential
// layout): what follows the runtime's object header.
struct ManagedClipEvent {
  float time;
  ManagedObject* functionName;
  ManagedObject* stringParameter;
  ManagedObject* objectReferenceParameter;
  float floatParameter;
  int32_t intParameter;
  int32_t messageOptions;
  int32_t source;  // 0 none, 1 a clip player, 2 the controller path
  ManagedObject* playbackState;
  uint8_t stateInfo[kClipStateInfoSize];
  uint8_t clipInfo[kClipInfoSize];
};
constexpr int32_t kClipEventSourceNone = 0;
constexpr int32_t kClipEventSourcePlayer = 1;
constexpr int32_t kClipEventSourceController = 2;

// The managed wrapper of a playback record; null until the clip player installs its conversion.
using PlaybackStateWrapper = ManagedObject* (*)(ClipState* state);
void SetPlaybackStateWrapper(PlaybackStateWrapper wrapper);

// False when the receiver's entity is not effectively active.
bool DispatchClipEvent(ClipEvent& event, Component* receiver, ClipState* state, const void* stateInfo,
                       const void* clipInfo);
// Calls method on the component's instance with the event's argument; a parameter the event cannot
// fill is reported and the method not called.
void InvokeClipEventMethod(ClipEvent& event, ClipState* state, ScriptComponent* component, const void* stateInfo,
                           const void* clipInfo, const ManagedMethodRef& method);
// The caller zeroes out first.
void ClipEventToManaged(const ClipEvent& event, ManagedClipEvent& out);
void ClipEventFromManaged(const ManagedClipEvent& managed, ClipEvent& out);
// A new object of the managed event class holding a copy of the block; null when the class is
// missing or its fields do not lie where the block puts them (reported once).
ManagedObject* BoxManagedClipEvent(ManagedClass* eventClass, const ManagedClipEvent& managed);
// The managed block of an object of the managed event class; null for another object.
const ManagedClipEvent* UnboxManagedClipEvent(ManagedObject* object);
