// What the application binding blocks share beyond the binding frame: the fixed answers' out
// words, the content manifest's switches, the build's scene list, the command-line option value,
// and forwarding reports to the managed receiver.
#pragma once

#include <cstdint>

#include "foundation/text/core_string.h"
#include "objects/interfaces/script_runtime_interface.h"

// Writes 0 through a managed out address (nothing at a null one).
inline void StoreZero(int32_t* out) {
  if (out != nullptr) *out = 0;
}

// A switch of the content manifest (1..14); false while there is no manifest.
bool ReadManifestSwitch(int32_t number);
// Gives the engine's build-information flag the manifest's byte (0 without a manifest).
void SetBuildInfoFlagFromManifest();

// The background operation worker's thread priority; nothing while there is no queue.
void SetBackgroundLoadingPriority(int32_t priority);

// Whether 0 <= index < the number of scenes in the build's list.
bool IsBuildSceneIndex(int32_t index);
// A scene of the build's list or of an open object file answers to the name or path.
bool CanLoadSceneNamed(const CoreString& name);
// The program's data folder.
CoreString GetApplicationDataFolder();
// The first value after the option (its name with or without the leading '-') up to the next
// option; empty when the option is absent or has none.
CoreString GetFirstCommandLineOptionValue(const CoreString& name);

// Whether the start-up screen is still in its first two states (not started, or showing its logos
// before the fade); false when the program shows none.
bool IsStartupScreenInFirstPhase();

// Calls each method of the list on the target with the argument block: the handle's target is an
// array of method handles (the runtime's method pointers, as MethodInfo.MethodHandle.Value gives
// them). A method that throws is logged and the next one runs. Nothing for a null target or a handle
// that holds no array.
void InvokeMethodsOnTarget(ManagedObject* target, uint32_t methodListHandle, void* arguments);

// The authorisation request of the bits as a script's request handle; null when none could be made.
ManagedObject* RequestAuthorizationForScript(uint32_t bits);
// Whether the request a handle's pointer holds is answered (true for null).
bool IsAuthorizationRequestDone(void* request);
// The request handle's finaliser: gives back its reference (the count is atomic, on any thread).
void ReleaseAuthorizationRequestFromManaged(void* request);

// Adds the forwarding listener (once) or removes it. While it is in place, a report on the main
// thread or on a thread the runtime knows reaches the managed receiver at once; a report of any
// other thread waits for the main thread's next frame phase. A report raised while the receiver
// runs on the same thread is dropped.
void SetReportForwarding(bool enable);
bool IsReportForwardingEnabled();
// Hands the waiting reports of other threads to the receiver, in their order (main thread).
void DeliverQueuedReports();
