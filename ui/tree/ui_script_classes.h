// The UI tree's managed side: the engine assembly's frame-event class and its method that raises
// the scripts' event once per UI frame, before the roots build their batches. The method is found on
// first use while the managed assemblies are loaded and forgotten before they unload; without it
// (no runtime, or the class missing) the call does nothing. Main thread.
#pragma once

struct ManagedClass;
struct ManagedMethod;

// Where the managed side keeps the event, and the static method that raises it.
constexpr const char* kUiFrameEventsClassName = "UiFrameEvents";
constexpr const char* kUiRaiseBeforeBatchesName = "RaiseBeforeBatches";

struct UiScriptClasses {
  ManagedClass* frameEvents;
  ManagedMethod* raiseBeforeBatches;  // static, no arguments
};

// The cache, looked up on first use while the assemblies are loaded; null otherwise.
const UiScriptClasses* GetUiBindingClassCache();
// Registers the cache with the runtime bridge (once), so that it follows the assemblies.
void RegisterUiScriptClasses();
// Forgets the cached classes; the next use after a load looks them up again.
void ReleaseUiScriptClasses();
// Raises the scripts' event through the cached method; managed exceptions are logged and dropped.
void CallUiManagedPreRender();
