// Engine event lists: the meaning of each of the 51 lists of the CallbackListTable, and the ways of
// subscribing to and firing them. A module adds a callback to the list of the event it cares about
// (usually from its start or class callbacks) and removes it at its stop; only the phase that owns an
// event fires its list. Lists are changed and fired on the main thread, except list 4 (fired on the
// background worker) and list 46 (fired on whatever thread reports); they have no lock.
//
// Every entry of a list must have the signature its firing form passes: void(Args...) for a plain
// entry, void(void* userData, Args...) for an entry with user data. A callback added while its list
// is being fired is called in the same walk (the count is read again after each call).
#pragma once

#include <cstdint>

#include "foundation/containers/callback_list.h"
#include "foundation/containers/callback_list_table.h"

// The lists and the code that fires them (arguments in brackets). Lists 9, 17-21 and 28-30 have no
// use; lists 27 and 31 only take subscriptions.
constexpr uint32_t kEventListSceneReplacedOthers = 0;         // ActivateSceneReplacingOthers, after activation
constexpr uint32_t kEventListScriptManager = 1;               // the managed runtime bridge's script manager
constexpr uint32_t kEventListSceneUnloaded = 2;               // a scene's content was unloaded (scene handle)
// The objects of the replaced scenes are gone (DestroySceneObjectsForSingleLoad,
// DestroyUnkeptSceneEntities).
constexpr uint32_t kEventListSceneObjectsUnloaded = 3;
constexpr uint32_t kEventListBackgroundWorkerWake = kCallbackListBackgroundWorkerWake;  // worker thread
// FinishSceneActivation, before and after the loaded objects wake (scene handle, load activation
// queue, load mode).
constexpr uint32_t kEventListSceneActivating = 5;
constexpr uint32_t kEventListSceneLoaded = 6;
constexpr uint32_t kEventListSweepMarking = 7;              // the unreferenced-object sweep (reference collector)
constexpr uint32_t kEventListAfterSingleLoad = 8;           // RunPostLoadStep
constexpr uint32_t kEventListEngineStartup = 10;            // InitializeEngine
constexpr uint32_t kEventListMainRenderDeviceCreated = 11;  // CreateMainRenderDevice
constexpr uint32_t kEventListGraphicsReady = 12;            // InitializeEngineSecondPhase
constexpr uint32_t kEventListGraphicsStarted = 13;          // end of StartGraphics
constexpr uint32_t kEventListGraphicsCapabilities = 14;     // the graphics-capabilities code
constexpr uint32_t kEventListBeforeDestroyAllObjects = 15;  // DestroyAllObjects, before
constexpr uint32_t kEventListAfterDestroyAllObjects = 16;   // DestroyAllObjects, after
constexpr uint32_t kEventListAudioIntegration = 22;
constexpr uint32_t kEventListWebServices = 23;
constexpr uint32_t kEventListPauseChanged = 24;      // SetPauseState and the other pause notices (paused)
constexpr uint32_t kEventListRunFrame = 25;          // RunFrame
constexpr uint32_t kEventListQuitRequested = 26;     // RequestQuit
constexpr uint32_t kEventListSubscriptionOnlyA = 27;
constexpr uint32_t kEventListSubscriptionOnlyB = 31;
constexpr uint32_t kEventListRuntimeStarted = 32;        // StartRuntime
constexpr uint32_t kEventListCameraRender = 33;          // Camera::RenderImpl (one)
constexpr uint32_t kEventListCameraRenderCanvases = 34;  // camera rendering (one)
constexpr uint32_t kEventListCameraCulling = 35;         // camera culling, render front end (two)
constexpr uint32_t kEventListFirstCameraEvent = 36;      // 36 + camera event code 0..9 (four)
constexpr uint32_t kCameraEventListCount = 10;
constexpr uint32_t kEventListReport = kCallbackListReport;  // ReportMessageRecord (the report listeners)
constexpr uint32_t kEventListActiveSceneChanged = 47;       // active scene changed (previous, new SceneRecord)
constexpr uint32_t kEventListCameraCullingLights = 48;      // Camera::FinishCulling skips it when empty
constexpr uint32_t kEventListLightingDataChanged = 49;
constexpr uint32_t kEventListGraphicsDeviceEvent = 50;  // NotifyGraphicsDeviceEvent

static_assert(kEventListFirstCameraEvent + kCameraEventListCount == kEventListReport);
static_assert(kEventListGraphicsDeviceEvent + 1 == CallbackListTable::kListCount);

// The list of a fixed index (callers pass the constants above).
inline CallbackList& GetEngineEventList(uint32_t index) { return GetCallbackListTable().lists[index]; }

// The list of a camera event code; null for a code outside 0..9.
// entry point for tests' checks: a camera event's callback list; game's cameras run their command buffer events through
// the render services.
CallbackList* GetCameraEventList(int32_t cameraEventCode);
// Bit c is set when the list of camera event code c has a subscriber. The camera records it before
// rendering and fires only those lists.
// entry point for tests' checks: which camera events have subscribers; game has no reader.
uint32_t GetCameraEventSubscriberMask();

// For subscribers that add themselves only once: whether the list already holds the function, and
// an Add that does nothing (and answers true) when it does.
bool ContainsCallback(const CallbackList& list, CallbackFunction function);
template <typename Function>
bool ContainsCallback(const CallbackList& list, Function* function) {
  return ContainsCallback(list, ToCallbackFunction(function));
}
template <typename Function>
bool AddCallbackOnce(CallbackList& list, Function* function) {
  if (ContainsCallback(list, function)) return true;
  return list.Add(ToCallbackFunction(function), nullptr, nullptr);
}

// Firing forms with one to five arguments (the entry's user data goes first when it has one).
template <typename A>
void RunCallbackList(CallbackList& list, A argument) {
  list.InvokeAllWith<void>(argument);
}
template <typename A, typename B>
void InvokeAllWith2(CallbackList& list, A first, B second) {
  list.InvokeAllWith<void>(first, second);
}
template <typename A, typename B, typename C>
void InvokeAllWith3(CallbackList& list, A first, B second, C third) {
  list.InvokeAllWith<void>(first, second, third);
}
template <typename A, typename B, typename C, typename D>
void InvokeAllWith4(CallbackList& list, A first, B second, C third, D fourth) {
  list.InvokeAllWith<void>(first, second, third, fourth);
}
template <typename A, typename B, typename C, typename D, typename E>
void InvokeAllWith5(CallbackList& list, A first, B second, C third, D fourth, E fifth) {
  list.InvokeAllWith<void>(first, second, third, fourth, fifth);
}
