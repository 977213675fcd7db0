// Standalone script objects as scripts make them: from a type object, from a class name, and the
// native object of a managed object that was made with `new`. Failures are reported and give null.
#pragma once

#include "foundation/text/core_string.h"
#include "scripting/managed_strings.h"

// Null for a null type or a type without a runtime class.
ManagedObject* CreateScriptObjectOfType(ManagedObject* type);
// The standalone script class of that name among the script manager's assets; an error naming the
// class when there is none, it is of another kind or has no managed class.
ManagedObject* CreateScriptObjectByName(const CoreString& className);
// Nothing when the object has its native object already; otherwise a warning that such objects are
// made through the creation binding, then a native object bound to this one.
void CreateNativeForScriptObject(ManagedObject* object);
