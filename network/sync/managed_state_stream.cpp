/*
 * Connects managed scripts to the native state stream and to the synchronised component.
 * CallBehaviourStateMethod puts the stream's address into a fresh managed wrapper, invokes the
 * script's method and clears the address again. While that method runs, its serialize calls come
 * back through the stream bodies here, which fetch the address with StreamOf. The component bodies
 * are independent of this and resolve their object with ViewOf on each call.
 */
#include "network/sync/managed_state_stream.h"

#include <cstdint>
#include <cstring>

#include "foundation/reporting/report.h"
#include "network/session/state_stream.h"
#include "network/sync/network_sync_component.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/managed_method_call.h"
#include "network_sync_bindings.gen.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/components/script_component.h"
#include "scripting/exceptions/managed_exceptions.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// The managed message info: the time stamp, the sender as a player of one index, the identifier.
struct ManagedStateInfo {
  // The order and widths of these fields are a contract with the managed side, which receives the
  // address of this struct. The double comes first, so the four 32-bit words follow without
  // padding.
  double timestamp;
  int32_t sender;
  int32_t viewPrefix;
  int32_t viewNumber;
  int32_t viewKind;
};
// 8 bytes for the time stamp plus four words of 4 bytes. A field added on this side alone stops
// the build here.
static_assert(sizeof(ManagedStateInfo) == 24);

// The native stream sits in the first field after the managed object header.
StateStream* NativeOf(ManagedObject* wrapper) {
  // A null wrapper and a cleared one give the same answer, so StreamOf needs a single test for
  // both.
  if (wrapper == nullptr) return nullptr;
  StateStream* native;
  std::memcpy(&native, reinterpret_cast<const char*>(wrapper) + kManagedObjectHeaderSize, sizeof native);
  return native;
}

void SetNative(ManagedObject* wrapper, StateStream* native) {
  std::memcpy(reinterpret_cast<char*>(wrapper) + kManagedObjectHeaderSize, &native, sizeof native);
}

// The raise must not return, because the line after it dereferences the pointer. Each stream body
// relies on this and makes no check of its own.
StateStream& StreamOf(ManagedObject* self) {
  StateStream* stream = NativeOf(self);
  if (stream == nullptr) RaiseNullObjectExceptionFormatted("%s", kStateStreamGoneText);
  return *stream;
}

}  // namespace

bool Body_NetworkStateStream_get_isReading(ManagedObject* self) { return StreamOf(self).IsReading(); }

// A managed bool is one byte.
void Body_NetworkStateStream_SerializeBool(ManagedObject* self, uint8_t* value) {
  // The byte goes through a native bool and is written back, so one body serves both directions of
  // the stream. Any non-zero byte counts as true: a 5 that the stream leaves as true comes back as
  // 1.
  bool flag = *value != 0;
  StreamOf(self).SerializeBool(flag);
  *value = flag ? 1 : 0;
}

void Body_NetworkStateStream_SerializeByte(ManagedObject* self, uint8_t* value) { StreamOf(self).SerializeChar(*value); }

void Body_NetworkStateStream_SerializeShort(ManagedObject* self, int16_t* value) { StreamOf(self).SerializeShort(*value); }

void Body_NetworkStateStream_SerializeInt(ManagedObject* self, int32_t* value) { StreamOf(self).SerializeInt(*value); }

void Body_NetworkStateStream_SerializeFloat(ManagedObject* self, float* value, float maximumDifference) {
  StreamOf(self).SerializeFloat(*value, maximumDifference);
}

// The pointer is passed on as it is, so the stream works directly on the script's own floats and
// nothing has to be copied back.
void Body_NetworkStateStream_SerializeVector3(ManagedObject* self, float* xyz, float maximumDifference) {
  StreamOf(self).SerializeVector3(xyz, maximumDifference);
}

void Body_NetworkStateStream_SerializeQuaternion(ManagedObject* self, float* xyzw, float maximumDifference) {
  StreamOf(self).SerializeQuaternion(xyzw, maximumDifference);
}

namespace {

// --- the managed class of the component ---

NetworkSyncComponent& ViewOf(ManagedObject* self) {
  Object* object = GetNativeObjectOrRaise(self);
  // Guards the static_cast below: a live native object of another class raises here, whereas a
  // missing one has already raised in the call above.
  if (!IsA(object, &NetworkSyncComponent::typeInfo)) RaiseNullObjectException();
  return *static_cast<NetworkSyncComponent*>(object);
}

}  // namespace

ManagedObject* Body_NetworkSyncComponent_get_observed(ManagedObject* self) {
  Object* observed = ViewOf(self).GetObserved();
  return observed != nullptr ? GetOrCreateScriptObject(observed) : nullptr;
}

void Body_NetworkSyncComponent_set_observed(ManagedObject* self, ManagedObject* observed) {
  // Only self goes through the class check of ViewOf; the observed object may be of another class
  // than the component.
  ViewOf(self).SetObserved(GetNativeObjectOfWrapper(observed));
}

int32_t Body_NetworkSyncComponent_get_stateSynchronization(ManagedObject* self) { return ViewOf(self).GetStateMode(); }

void Body_NetworkSyncComponent_set_stateSynchronization(ManagedObject* self, int32_t mode) { ViewOf(self).SetStateMode(mode); }

int32_t Body_NetworkSyncComponent_get_group(ManagedObject* self) { return ViewOf(self).GetGroup(); }

void Body_NetworkSyncComponent_set_group(ManagedObject* self, int32_t group) { ViewOf(self).SetGroup(group); }

void Body_NetworkSyncComponent_GetObjectId(ManagedObject* self, ManagedObjectId* out) {
  *out = ToManagedObjectId(ViewOf(self).GetIdentifier());
}

void Body_NetworkSyncComponent_SetObjectId(ManagedObject* self, const ManagedObjectId* in) {
  ViewOf(self).SetIdentifier(ToSyncObjectId(*in));
}

bool Body_NetworkSyncComponent_SetScopeOfPlayer(ManagedObject* self, int32_t playerId, uint8_t inScope) {
  return ViewOf(self).SetScope(playerId, inScope != 0);
}

bool CallBehaviourStateMethod(ScriptComponent* behaviour, StateStream& stream, const NetworkStateInfo& info) {
  Entity* owner = behaviour->GetOwner();
  // The instance must be alive before its method is looked up and called. An inactive entity is
  // skipped quietly, as false only means that nothing was called.
  if (owner == nullptr || !owner->IsEffectivelyActive() || !behaviour->IsInstanceAlive()) return false;
  const ManagedMethodRef method = behaviour->GetSlotMethod(kSlotNetworkState);
  if (method.IsEmpty()) return false;
  // Reported by the table when missing.
  ManagedClass* streamClass = GetCommonManagedTypes().stateStreamClass;
  if (streamClass == nullptr) return false;
  ManagedObject* wrapper = gScriptRuntimeApi.RuntimeObjectNew(gScriptRuntimeApi.RuntimeDomainGetCurrent(), streamClass);
  if (wrapper == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "no managed stream for a behaviour's network state");
    return false;
  }
  // From here until the address is cleared, the script's calls on the wrapper reach the caller's
  // stream.
  SetNative(wrapper, &stream);
  ManagedStateInfo managedInfo{info.timestamp, info.sender, static_cast<int32_t>(info.view.prefix),
                               static_cast<int32_t>(info.view.number), info.view.kind};
  ManagedMethodCall call;
  call.ConstructForObject(behaviour->GetInstance(), method.method, method.IsInstance());
  call.contextObjectId = behaviour->GetObjectId();
  // The order matters: the stream must be the first argument, since truncation drops from the end.
  // A method with one parameter loses the info and keeps the stream.
  call.AddPointerKind5(wrapper);
  call.AddPointerKind6(&managedInfo);
  // The one-parameter form takes the stream alone.
  call.TruncateArguments();
  ManagedObject* exception = nullptr;
  // The exception is not examined here. Control continues either way, so the address below is
  // cleared even when the method threw, and the result is still true.
  call.Invoke(&exception, 0);
  // A script may have stored the wrapper, which then outlives the native stream. With null in it,
  // later use ends in StreamOf's exception and not in a dangling pointer.
  SetNative(wrapper, nullptr);
  return true;
}
