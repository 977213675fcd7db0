// Remote calls of scripts by method name: a synchronised component sends a call of a marked method
// with its arguments encoded by the method's parameter types, and every peer that receives it runs
// the method of that name on each script behaviour of the component's entity. Main thread only.
#pragma once

#include <cstdint>

class BitStream;
class Entity;
class NetworkSyncComponent;
class ScriptComponent;
struct ManagedObject;
struct ManagedMethod;
struct NetworkSyncHooks;
struct RemoteCallParameters;
struct SyncObjectId;
struct SystemAddress;

// Registers the marked methods' names with the session as they are found, and gives the session the
// instantiation callback of new network copies.
void InstallRemoteCallHooks(NetworkSyncHooks& hooks);

// The managed view's call operations, handed to the runtime's internal-call registration.
void RegisterRemoteCallBindings();

// The name of the script method every script of a new network copy has called with the message info.
inline constexpr const char* kInstantiatedMethodName = "OnNetworkCreated";

// Sends a call of method name by mode (audience 2 runs it here first); false when nothing was sent.
// arguments is a managed object array (null for none).
bool SendRemoteCall(NetworkSyncComponent* view, const char* name, int32_t mode, ManagedObject* arguments);
bool SendRemoteCallToPlayer(NetworkSyncComponent* view, const char* name, int32_t playerId, ManagedObject* arguments);
// Registers name with the session manager's peer, its calls handled by ReceiveRemoteCall, and keeps
// it for the peers of managers that start later.
void RegisterRemoteCallName(const char* name);
void ReceiveRemoteCall(RemoteCallParameters* parameters, void* userData);
// Finds the entity's marked methods of name and writes the arguments for the first, checking them
// against every further one.
bool SerializeRemoteCallArguments(Entity* entity, const char* name, BitStream* stream, ManagedObject* arguments,
                                  NetworkSyncComponent* context);
// Runs every behaviour's method of name with the arguments read from stream (from its start each time).
bool InvokeRemoteCall(Entity* entity, const char* name, BitStream* stream, const SystemAddress& sender,
                      uint64_t timeStamp, const SyncObjectId& id, NetworkSyncComponent* context);
bool InvokeRemoteCallMethod(ScriptComponent* behaviour, ManagedMethod* method, BitStream* stream,
                            const SystemAddress& sender, uint64_t timeStamp, const SyncObjectId& id,
                            NetworkSyncComponent* context);
