// What managed scripts do with a controller animation component: parameter reads and writes by
// name hash on every controller node of its source tree (codes ORed, 64 without a source), layer,
// state and state-request operations through the first node (or all of them for writes), and the
// component's simple settings. No operation here reports parameter errors: callers get the codes.
#pragma once

#include <cstdint>

#include "animation/controller/controller_parameters.h"
#include "animation/controller/state_callback_dispatcher.h"
#include "objects/interfaces/managed_string_ref.h"

class ClipAsset;
class ControllerAnimationComponent;

// 0 for null; the CRC-32 of the low bytes of a 7-bit string's UTF-16 units, else of its UTF-8 text
// (the same value for the same text either way).
uint32_t HashParameterName(ManagedObject* name);

uint32_t SetFloat(ControllerAnimationComponent& component, uint32_t id, float value);
uint32_t SetFloatDamped(ControllerAnimationComponent& component, uint32_t id, float target, float timeConstant,
                        float timeStep);
uint32_t SetInt(ControllerAnimationComponent& component, uint32_t id, int32_t value);
uint32_t SetBool(ControllerAnimationComponent& component, uint32_t id, uint8_t value);
uint32_t SetTrigger(ControllerAnimationComponent& component, uint32_t id);
uint32_t ResetTrigger(ControllerAnimationComponent& component, uint32_t id);
// fromPreview reads the preview memory of the one-clip controller instead of a node.
uint32_t GetFloat(ControllerAnimationComponent& component, uint32_t id, float* out, bool fromPreview);
uint32_t GetInt(ControllerAnimationComponent& component, uint32_t id, int32_t* out);
uint32_t GetBool(ControllerAnimationComponent& component, uint32_t id, uint8_t* out);
uint32_t CheckParameterWritable(ControllerAnimationComponent& component, uint32_t id);
bool GetParameters(ControllerAnimationComponent& component, DynamicArray<ParameterInfo>& out);

int32_t GetLayerCount(ControllerAnimationComponent& component);
int32_t FindLayerByName(ControllerAnimationComponent& component, const char* name);
CoreString GetLayerName(ControllerAnimationComponent& component, int32_t layer);
CoreString FindNameByHash(ControllerAnimationComponent& component, uint32_t hash);
// -1.0 without a node.
float GetLayerWeight(ControllerAnimationComponent& component, int32_t layer);
void SetLayerWeight(ControllerAnimationComponent& component, int32_t layer, float weight);
bool IsInTransition(ControllerAnimationComponent& component, int32_t layer);
int32_t CountActiveClips(ControllerAnimationComponent& component, int32_t layer, bool current);
bool GetActiveClipInfo(ControllerAnimationComponent& component, int32_t layer, bool current,
                       DynamicArray<ActiveClipInfo>& out);
bool GetLayerStateInfo(ControllerAnimationComponent& component, int32_t layer, int32_t which, StateInfo* out);
bool GetTransitionInfo(ControllerAnimationComponent& component, int32_t layer, TransitionInfo* out);
bool HasState(ControllerAnimationComponent& component, int32_t layer, uint32_t stateId);
void RequestStateInSeconds(ControllerAnimationComponent& component, int32_t layer, uint32_t stateId, float offset,
                           float duration, float progress);
void RequestStateNormalized(ControllerAnimationComponent& component, int32_t layer, uint32_t stateId, float offset,
                            float duration, float progress);

// Listeners of the controller nodes gathered afresh from the source tree: the first node's answer
// that is not null / every node's answers appended in order (false, reported, when memory runs out).
Object* FindListenerOfClass(ControllerAnimationComponent& component, ManagedClass* managedClass);
bool FindListenersOfClass(ControllerAnimationComponent& component, ManagedClass* managedClass,
                          DynamicArray<GlobalObjectId>& out);
// The own node's listeners; empty without an own controller.
// entry point for scripts' listener queries (no binding row in game's tables): nothing in game calls it.
StateListenerList GetOwnNodeListeners(const ControllerAnimationComponent& component);

// Settings.
void SetApplyRootMotion(ControllerAnimationComponent& component, uint8_t value);
void SetRigOption(ControllerAnimationComponent& component, uint8_t value);
void SetValueBindingOption(ControllerAnimationComponent& component, uint8_t value);
// Unbinds only when the value changes.
void SetBindToTransforms(ControllerAnimationComponent& component, uint8_t value);
// entry point for scripts' IK-pass query (no binding row in game's tables): nothing in game calls it.
bool IsInLayerIKCallback(const ControllerAnimationComponent& component);

// The clip statistics of a component: binds it first; "No bound values" (15 characters) when it
// still is not bound, else FormatClipStatistics of its clips.
CoreString GetStatistics(ControllerAnimationComponent& component);
// The clip count and the summed binding statistics of the clips (null entries skipped), with the
// constant, sampled and streamed curves also as percentages of the curve outputs (0 without any).
CoreString FormatClipStatistics(const DynamicArray<ClipAsset*>& clips);
