// What the object model asks of the managed-runtime bridge: strong handles that keep a managed
// wrapper alive and the wrapper's pointer back to its native object. The bridge installs itself when
// the runtime starts; until then the default stands for "no runtime".
#pragma once

#include <cstdint>

#include "objects/core/object_ids.h"

struct TypeInfo;

// A managed object of the script runtime; only the bridge knows its layout.
struct ManagedObject;
struct ManagedMethod;
class ManagedMethodCall;

// A managed method and whether it is an instance method (its signature has an implicit target).
// Empty when the method is null; every test for a method is a test of the handle.
struct ManagedMethodRef {
  ManagedMethod* method = nullptr;
  uint8_t isInstance = 0;

  bool IsEmpty() const { return method == nullptr; }
  bool IsInstance() const { return isInstance != 0; }
};

class ScriptRuntimeInterface {
 public:
  virtual ~ScriptRuntimeInterface() = default;

  // A strong handle for the wrapper (0 without a runtime).
  virtual uint32_t CreateScriptObjectHandle(ManagedObject* wrapper);
  // A strong handle that also keeps the object where it is, for native code that reads its elements
  // through a pointer (0 without a runtime); released as the others.
  virtual uint32_t CreatePinnedScriptObjectHandle(ManagedObject* object);
  virtual void ReleaseScriptObjectHandle(uint32_t handle);
  virtual ManagedObject* GetScriptObjectFromHandle(uint32_t handle);
  // Clears the wrapper's pointer to its native object when the two are detached.
  virtual void ClearWrapperNativeObject(ManagedObject* wrapper);

  // Runs a prepared call; a managed exception that comes back is returned through exception. False
  // when nothing could be called (no runtime, no such method).
  virtual bool InvokeManagedMethod(const ManagedMethodCall& call, ManagedObject** exception);
  // Reports a managed exception through the report path (flags 0x20104).
  virtual void LogScriptException(ManagedObject* exception);
  // A new zero-terminated UTF-8 copy of a managed string, made by the runtime (null without one), and
  // the runtime's free function for it.
  virtual char* CopyManagedStringToUtf8(ManagedObject* string);
  virtual void FreeRuntimeText(char* text);

  // What a prepared call needs of the runtime (managed_method_call.h). Without a runtime nothing is
  // found, nothing is invoked and no argument matches.
  // Runs the call's method on its target (or fallback target) with its argument array; the result
  // object, null for none or when the method threw (the exception then comes back through exception).
  virtual ManagedObject* InvokeManagedCall(const ManagedMethodCall& call, ManagedObject** exception);
  // Reports a managed exception with the engine object it concerns (0 = none).
  virtual void ReportScriptException(ManagedObject* exception, int32_t contextObjectId);
  // A managed string of a UTF-8 text; the empty managed string when the runtime rejects the text.
  virtual ManagedObject* NewManagedStringFromText(const char* text);
  // The method of that name (any parameter count) of the object's class or its bases.
  virtual ManagedMethodRef FindManagedMethodOfObject(ManagedObject* target, const char* methodName);
  // The method of that name in a class found by assembly name, namespace and class name.
  virtual ManagedMethodRef FindManagedMethodInAssembly(const char* assemblyName, const char* nameSpace,
                                                       const char* className, const char* methodName);
  // The method's parameter count; -1 when its signature cannot be read.
  virtual int32_t GetManagedMethodParameterCount(ManagedMethod* method);
  virtual bool IsManagedInstanceMethod(ManagedMethod* method);
  virtual const char* GetManagedMethodName(ManagedMethod* method);
  // Whether the object (null allowed) may be passed as parameter index of the method: its class is
  // the parameter's class or derives from it.
  virtual bool ManagedArgumentFitsParameter(ManagedMethod* method, int32_t index, ManagedObject* argument);
  // The bucket (0..13) in which newly live objects of the class are finished, from the runtime's
  // per-class activation table; kNoActivationBucket when the table has no entry (always without a
  // runtime).
  virtual int32_t GetActivationBucket(const TypeInfo* type);
  // The execution order of a script component's script; 0 without a runtime.
  virtual int32_t GetScriptExecutionOrder(GlobalObjectId id, const TypeInfo* type);
};

constexpr int32_t kNoActivationBucket = 14;

// The thread's managed-call context: set while managed code calls into the engine, cleared around
// engine callbacks that must not be taken for such calls.
void* GetManagedCallContext();
void SetManagedCallContext(void* context);

// The installed bridge, or the default one; installing null restores the default.
void SetScriptRuntimeInterface(ScriptRuntimeInterface* runtime);
ScriptRuntimeInterface& GetScriptRuntimeInterface();
