// Small engine services that entity, animation-graph and terrain-collider script bindings share:
// adding components by name or by managed type, creating an Entity for a script, the two checks
// that guard script access to graph-node handles, and the terrain collider's object reference.
// Main thread only. Functions that raise do not return into native code.
#pragma once

#include "animation/graphs/graph_node.h"
#include "objects/interfaces/script_runtime_interface.h"

class Entity;

// The name a script's new Entity gets when it gives none (15 characters).
constexpr char kScriptEntityDefaultName[] = "Scripted Entity";
static_assert(sizeof(kScriptEntityDefaultName) - 1 == 15);

// The wrapper of a new component of the named engine or script class (the engine's namespace prefix
// may lead the name); null after the add service's text is reported (as a log, with the Entity as
// context).
ManagedObject* AddComponentByNameForScript(Entity* entity, const char* className);
// A new active Entity without components, named name or the default name for null.
Entity* CreateEntityFromScript(const char* name);
// The binding of a script's new Entity (its constructor with a name): the Entity, named by the managed
// name (null for the default), bound to the calling managed object.
void CreateEntityForScriptObject(ManagedObject* self, ManagedObject* name);
// The wrapper of a new component of the class the type object stands for: a script class adds a
// script component of it, any other class the engine class of its name. Null, reported, for a type
// without a class, for the script base class itself and for a class the engine does not know.
ManagedObject* AddComponentByManagedType(Entity* entity, ManagedObject* typeObject);

// The managed Entity's AddComponent by class name and by type: the services above for the Entity of
// self, or the null-object exception for a wrapper without its Entity.
ManagedObject* EntityAddComponentByName(ManagedObject* self, ManagedObject* className);
ManagedObject* EntityAddComponentOfType(ManagedObject* self, ManagedObject* componentType);

// The managed graph-node handle's changes: each checks its handle (a connection's source allows
// null), then asks the graph (queued while a stage runs); the answer is the graph's.
bool GraphHandleConnect(GraphNodeHandleRecord* source, int32_t sourceVersion, GraphNodeHandleRecord* destination,
                        int32_t destinationVersion, int32_t outputPort, int32_t inputPort);
bool GraphHandleDisconnectInput(GraphNodeHandleRecord* record, int32_t version, int32_t input);
bool GraphHandleSetInputWeight(GraphNodeHandleRecord* record, int32_t version, int32_t input, float weight);
bool GraphHandleSetPlayState(GraphNodeHandleRecord* record, int32_t version, int32_t state);
bool GraphHandleDestroy(GraphNodeHandleRecord* record, int32_t version);

// The terrain collider's terrain data as a wrapper (null for none), and its setter from a wrapper
// (null clears it); both raise the null-object exception for a wrapper without its collider.
ManagedObject* TerrainColliderGetTerrainData(ManagedObject* collider);
void TerrainColliderSetTerrainData(ManagedObject* collider, ManagedObject* terrainData);
// Registers the bindings (generated from their table).
void RegisterScriptEngineServiceBindings();
