// The managed side of synchronised components: the bindings of the managed class of the component
// (observed object, mode, group, identifier, a player's scope) and of the stream of a behaviour's
// network state method, and the call of that method with a stream over the native StateStream and
// the message info. The managed stream
// lives only for the call; its native pointer is cleared afterwards, so a stream a script kept
// raises instead of reaching a stream that is gone. Main thread only.
#pragma once

#include <cstdint>

#include "network/session/sync_object_id.h"

class ScriptComponent;
class StateStream;
struct NetworkStateInfo;

// What a managed stream used after its state method returned raises with.
constexpr const char* kStateStreamGoneText = "The network state stream is only usable inside the state method it was given to";

// The component's and the stream's binding functions, handed to the runtime's internal-call
// registration.
void RegisterStateStreamBindings();

// Calls the behaviour's state method with a managed stream over stream and the message info. False
// (nothing called) when its entity is inactive, it has no managed instance, its class has no state
// method or the stream class is missing; an exception of the method is reported and counts as a call.
bool CallBehaviourStateMethod(ScriptComponent* behaviour, StateStream& stream, const NetworkStateInfo& info);

// The managed identifier of a synchronised object as its bindings pass it: prefix, number and kind
// as 32-bit words.
struct ManagedObjectId {
  int32_t prefix;
  int32_t number;
  int32_t kind;
};

inline SyncObjectId ToSyncObjectId(const ManagedObjectId& key) {
  SyncObjectId id;
  id.prefix = static_cast<uint32_t>(key.prefix);
  id.number = static_cast<uint32_t>(key.number);
  id.kind = key.kind;
  return id;
}
inline ManagedObjectId ToManagedObjectId(const SyncObjectId& id) {
  return {static_cast<int32_t>(id.prefix), static_cast<int32_t>(id.number), id.kind};
}
