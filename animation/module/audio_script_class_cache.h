// The managed methods and class that the audio integration and one animation script function look
// up by name: the managed sound asset's sample-reader and position-setter invokers, the static
// handler of audio configuration changes (one bool argument), and the clip-information struct of
// which scripts get arrays. Built on first use and again after each load of the managed assemblies;
// freed before they unload. Main thread only.
#pragma once

#include "objects/interfaces/script_runtime_interface.h"

struct ManagedClass;

struct AudioScriptClassCache {
  ManagedMethodRef firstMethod;   // the sample-reader invoker
  ManagedMethodRef secondMethod;  // the position-setter invoker (same class)
  ManagedMethodRef thirdMethod;   // the configuration-change handler
  ManagedClass* elementClass = nullptr;
};

// Null while no managed runtime is loaded or when the record cannot be allocated (reported).
AudioScriptClassCache* GetAudioScriptClassCache();
