// What the object model asks of the managed-runtime bridge: strong handles that keep a managed
// wrapper alive and the wrapper's pointer back to its native object. The bridge installs itself when
// the runtime starts; until then the default stands for "no runtime".
#pragma once

#include <cstdint>

// A managed object of the script runtime; only the bridge knows its layout.
struct ManagedObject;

class ScriptRuntimeInterface {
 public:
  virtual ~ScriptRuntimeInterface() = default;

  // A strong handle for the wrapper (0 without a runtime).
  virtual uint32_t CreateScriptObjectHandle(ManagedObject* wrapper);
  virtual void ReleaseScriptObjectHandle(uint32_t handle);
  virtual ManagedObject* GetScriptObjectFromHandle(uint32_t handle);
  // Clears the wrapper's pointer to its native object when the two are detached.
  virtual void ClearWrapperNativeObject(ManagedObject* wrapper);
};

// The installed bridge, or the default one; installing null restores the default.
void SetScriptRuntimeInterface(ScriptRuntimeInterface* runtime);
ScriptRuntimeInterface& GetScriptRuntimeInterface();
