// The native path record behind a managed NavigationPath: its pointer word holds the record from its
// creation until it is destroyed (null after that).
#pragma once

#include "navigation/navigation_query_results.h"
#include "scripting/wrappers/script_object_wrappers.h"

inline NavigationPath* NativePathOfScriptObject(ManagedObject* path) {
  return path != nullptr ? reinterpret_cast<NavigationPath*>(GetNativeObjectOfWrapper(path)) : nullptr;
}
