// The native object behind a managed wrapper argument, of the class the binding expects: a wrapper
// whose object is gone, or an object of another class, raises the null-object exception (and does
// not return), so bindings call this before they hold anything native.
#pragma once

#include "objects/core/object.h"
#include "scripting/exceptions/managed_exceptions.h"
#include "scripting/wrappers/script_object_wrappers.h"

template <class T>
T& GetNativeArgumentOrRaise(ManagedObject* wrapper) {
  Object* object = GetNativeObjectOrRaise(wrapper);
  if (!IsA(object, &T::typeInfo)) RaiseNullObjectException();
  return *static_cast<T*>(object);
}
