// What a script-facing look-up of an engine asset by managed type needs of the script runtime: the
// engine class of a managed type object, the wrapper of an engine object, the runtime's subclass
// test and raising a managed exception. The runtime bridge installs its own; the default answers
// "absent": no managed type maps to an engine class and no object has a wrapper.
#pragma once

#include "objects/core/object.h"
#include "objects/interfaces/script_runtime_interface.h"

class ManagedAssetLookup {
 public:
  virtual ~ManagedAssetLookup() = default;
  // The engine class of the managed class of typeObject; null when it has none.
  virtual TypeInfo* FindNativeTypeForManagedType(ManagedObject* typeObject);
  // The object's managed wrapper, created when it has none; null without a runtime.
  virtual ManagedObject* GetOrCreateScriptObject(Object* object);
  // Whether the wrapper's managed class is the class of typeObject or derives from it.
  virtual bool IsInstanceOfManagedType(ManagedObject* wrapper, ManagedObject* typeObject);
  // Raises a managed argument exception with the message (the binding returns right after).
  virtual void RaiseArgumentException(const char* message);
};

ManagedAssetLookup& GetManagedAssetLookup();
// Null restores the default.
void SetManagedAssetLookup(ManagedAssetLookup* lookup);
