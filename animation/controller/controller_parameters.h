// What scripts and the controller component read and change of a running controller node: its
// parameters by id, its layers (weights, names, the state-machine memory behind each), the states
// and the running transition of a layer, and state requests. Parameter operations answer a bit code;
// layer reads of a node that is not live or of a layer out of range answer a neutral value.
#pragma once

#include <cstdint>
#include <limits>

#include "animation/controller/state_info.h"
#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"
#include "objects/core/object_ids.h"

class ControllerNode;
class Object;
struct ManagedClass;
struct StateMachineMemory;
struct ControllerDefinition;

// Parameter result codes; a component ORs the codes of its nodes and adds kParameterNoSource.
constexpr uint32_t kParameterDone = 1;
constexpr uint32_t kParameterOtherKind = 2;
constexpr uint32_t kParameterUnknown = 4;
constexpr uint32_t kParameterNotLive = 8;
constexpr uint32_t kParameterCurveDriven = 16;
constexpr uint32_t kParameterNoSource = 64;

struct ParameterInfo {
  CoreString name;
  int32_t kind = 1;
  float defaultFloat = 0.0f;
  int32_t defaultInt = 0;
  uint8_t defaultBool = 0;
  uint32_t reserved = 0;
};

// Layers.
bool CheckLayerIndex(const ControllerNode* node, int32_t layer);
int32_t FindLayerByName(const ControllerNode* node, const char* name);
CoreString GetLayerName(const ControllerNode* node, int32_t layer);
CoreString FindNameByHash(const ControllerNode* node, uint32_t hash);
float GetLayerWeight(const ControllerNode* node, int32_t layer);
void SetLayerWeight(ControllerNode* node, int32_t layer, float weight);
// The memory of the layer's state machine; null for a node that is not live, a layer out of range
// or a machine index the memory does not hold (a controller of no layers reads nothing).
StateMachineMemory* GetLayerStateMemory(const ControllerNode* node, int32_t layer);
bool IsInTransition(const ControllerNode* node, int32_t layer);

// A clip a layer plays: its object and its weight in the layer (the side's weight times the slot's).
struct ActiveClipInfo {
  GlobalObjectId clipId;
  float weight;
};

// The clips of one side of a layer: the destination state when current is false or the source
// state has just been left, else the source state. 0 / false for an invalid layer; GetActiveClipInfo
// also answers false for the current side while the source is frozen. False (reported, the list as
// it was) when memory runs out.
int32_t CountActiveClips(const ControllerNode* node, int32_t layer, bool current);
bool GetActiveClipInfo(const ControllerNode* node, int32_t layer, bool current, DynamicArray<ActiveClipInfo>& out);

// States and transitions.
bool GetLayerStateInfo(const ControllerNode* node, int32_t layer, int32_t which, StateInfo* out);
bool GetTransitionInfo(const ControllerNode* node, int32_t layer, TransitionInfo* out);
bool HasState(const ControllerNode* node, int32_t layer, uint32_t stateId);
bool FindLayerOfState(const ControllerDefinition* definition, uint32_t stateId, int32_t* layer, int32_t* stateIndex);
bool ResolveStateRequest(const ControllerNode* node, int32_t* layer, uint32_t* stateId);
// The start time a script passes for "none": a request for the current state with it is dropped.
constexpr float kNoStartTime = -std::numeric_limits<float>::infinity();
void RequestState(ControllerNode* node, int32_t layer, uint32_t stateId, float offset, float duration, float progress,
                  bool inSeconds);
inline void RequestStateInSeconds(ControllerNode* node, int32_t layer, uint32_t stateId, float offset, float duration,
                                  float progress) {
  RequestState(node, layer, stateId, offset, duration, progress, true);
}
inline void RequestStateNormalized(ControllerNode* node, int32_t layer, uint32_t stateId, float offset, float duration,
                                   float progress) {
  RequestState(node, layer, stateId, offset, duration, progress, false);
}

// Parameters.
uint32_t CheckParameterWritable(const ControllerNode* node, uint32_t id);
uint32_t SetFloat(ControllerNode* node, uint32_t id, float value);
uint32_t SetInt(ControllerNode* node, uint32_t id, int32_t value);
uint32_t SetBool(ControllerNode* node, uint32_t id, uint8_t value);
uint32_t GetFloat(const ControllerNode* node, uint32_t id, float* out);
uint32_t GetInt(const ControllerNode* node, uint32_t id, int32_t* out);
uint32_t GetBool(const ControllerNode* node, uint32_t id, uint8_t* out);
inline uint32_t SetTrigger(ControllerNode* node, uint32_t id) { return SetBool(node, id, 1); }
inline uint32_t ResetTrigger(ControllerNode* node, uint32_t id) { return SetBool(node, id, 0); }
void ReportParameterError(const ControllerNode* node, uint32_t code, const char* name);
void ReportParameterErrorById(const ControllerNode* node, uint32_t code, uint32_t id);
// One entry per parameter binding in order; empty when the node is not live. False (reported, out
// unchanged) when memory runs out.
bool GetParameters(const ControllerNode* node, DynamicArray<ParameterInfo>& out);

// Listeners: the first listener (resolved, else loaded; unresolved ones skipped) whose script class
// is the class or derives from it; null when none. The plural form appends the ids of all of them in
// order to out (false, reported, when memory runs out).
Object* FindListenerOfClass(const ControllerNode* node, ManagedClass* managedClass);
bool FindListenersOfClass(const ControllerNode* node, ManagedClass* managedClass, DynamicArray<GlobalObjectId>& out);

