/*
 * Connects engine code that knows only abstract interfaces to the managed runtime. One object
 * answers calls about handles, method invocation, strings and exceptions, a second answers
 * questions about script components and script assets, and a third wraps the background queue's
 * services to attach its worker to the runtime. InstallScriptRuntimeBridge registers all three
 * along with several hooks, and UninstallScriptRuntimeBridge takes them out again. Most answers go
 * straight to gScriptRuntimeApi, whose slots are not tested for null, so the runtime library must
 * be loaded before they are asked for.
 */
#include "scripting/script_runtime_bridge.h"

#include <atomic>
#include <cstring>

#include "foundation/reporting/report.h"
#include "foundation/reporting/report_once.h"
#include "foundation/threads/background_operation_queue.h"
#include "objects/interfaces/component_script_interface.h"
#include "objects/interfaces/managed_method_call.h"
#include "objects/core/object_table.h"
#include "scripting/assets/script_asset.h"
#include "scripting/camera_script_hooks.h"
#include "scripting/classes/script_class_record.h"
#include "scripting/components/script_component.h"
#include "scripting/exceptions/managed_code_address.h"
#include "scripting/exceptions/script_exception_info.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/manager/managed_heap_walk.h"
#include "scripting/manager/script_manager.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/script_runtime_startup.h"
#include "scripting/serialization/class_order_table.h"
#include "scripting/wrappers/builtin_asset_bindings.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

class ScriptRuntimeBridge final : public ScriptRuntimeInterface {
 public:
  // Handle 0 stands for no object throughout the handle methods: a null object yields 0, releasing
  // 0 does nothing, and looking up 0 gives null.
  uint32_t CreateScriptObjectHandle(ManagedObject* wrapper) override {
    return wrapper != nullptr ? gScriptRuntimeApi.RuntimeHandleNew(wrapper, 1) : 0;
  }
  uint32_t CreatePinnedScriptObjectHandle(ManagedObject* object) override {
    return object != nullptr ? gScriptRuntimeApi.RuntimeHandleNew(object, 1) : 0;
  }
  void ReleaseScriptObjectHandle(uint32_t handle) override {
    if (handle != 0) gScriptRuntimeApi.RuntimeHandleFree(handle);
  }
  ManagedObject* GetScriptObjectFromHandle(uint32_t handle) override {
    return handle != 0 ? gScriptRuntimeApi.RuntimeHandleGetTarget(handle) : nullptr;
  }
  void ClearWrapperNativeObject(ManagedObject* wrapper) override { SetWrapperNativeObject(wrapper, nullptr); }

  // The result says whether the call was made, not whether it succeeded: a method that threw still
  // returns true, with the exception in the out parameter.
  bool InvokeManagedMethod(const ManagedMethodCall& call, ManagedObject** exception) override {
    *exception = nullptr;
    if (call.method.IsEmpty()) return false;
    // InvokeManagedCall makes the same test but answers only with null, so it is made here first
    // to tell a refused call from one that returned nothing.
    if (!CanRunManagedCode()) return false;
    InvokeManagedCall(call, exception);
    return true;
  }

  // A null result is ambiguous: the call may have been refused, the method may have thrown, or it
  // may have returned null. Callers that need to know whether it ran use InvokeManagedMethod.
  ManagedObject* InvokeManagedCall(const ManagedMethodCall& call, ManagedObject** exception) override {
    *exception = nullptr;
    if (call.method.IsEmpty() || !CanRunManagedCode()) return nullptr;
    // The explicit target wins over the fallback. With neither set, the runtime receives a null
    // object, which is the form a static method call takes.
    ManagedObject* object = call.target != nullptr ? call.target : call.fallbackTarget;
    return gScriptRuntimeApi.RuntimeInvokeMethod(call.method.method, object, const_cast<void**>(call.GetArgumentArray()),
                                                 exception);
  }

  void LogScriptException(ManagedObject* exception) override { ReportScriptException(exception, 0); }

  // Objects of a file are ordered by the class order table, made on the first question (every class is
  // registered by then).
  int32_t GetScriptExecutionOrder(GlobalObjectId id, const TypeInfo* type) override {
    if (GetClassOrderTable() == nullptr) CreateClassOrderTable();
    const ClassOrderTable* table = GetClassOrderTable();
    // If the table could not be made, every object gets order 0.
    return table != nullptr ? table->GetSortOrder(id, type) : 0;
  }

  // With a script manager the report carries the script's file and line; before it exists, the
  // exception's class and message.
  void ReportScriptException(ManagedObject* exception, int32_t contextObjectId) override {
    if (exception == nullptr) return;
    // The leading :: on the call below selects the free function; the plain name would find this
    // class's own LogScriptException.
    if (GetScriptManager() != nullptr) {
      ::LogScriptException(exception, contextObjectId, nullptr);
      return;
    }
    ManagedClass* klass = gScriptRuntimeApi.RuntimeObjectGetClass(exception);
    CoreString message = ManagedStringToUtf8(ReadExceptionMessage(exception));
    ReportFormatted(kReportManagedException, __FILE__, __LINE__, contextObjectId, "%s.%s: %s",
                    gScriptRuntimeApi.RuntimeClassGetNamespace(klass), gScriptRuntimeApi.RuntimeClassGetName(klass),
                    message.CStr());
  }

  // The text comes from the runtime's allocator and has to go back through FreeRuntimeText, not
  // free or delete.
  char* CopyManagedStringToUtf8(ManagedObject* string) override {
    return string != nullptr ? gScriptRuntimeApi.RuntimeStringToUtf8(string) : nullptr;
  }
  void FreeRuntimeText(char* text) override { gScriptRuntimeApi.RuntimeFree(text); }

  ManagedObject* NewManagedStringFromText(const char* text) override { return NewManagedStringFromCString(text); }

  // The target goes to the runtime untested, so callers must pass an actual object.
  ManagedMethodRef FindManagedMethodOfObject(ManagedObject* target, const char* methodName) override {
    return FindMethodInClass(gScriptRuntimeApi.RuntimeObjectGetClass(target), methodName, -1, 0);
  }
  ManagedMethodRef FindManagedMethodInAssembly(const char* assemblyName, const char* nameSpace, const char* className,
                                               const char* methodName) override {
    ManagedClass* klass = FindClassInAssemblyByText(assemblyName, nameSpace, className);
    // An unknown class gives an empty reference, which the invoke methods above refuse through
    // IsEmpty.
    return klass != nullptr ? FindMethodInClass(klass, methodName, -1, 0) : ManagedMethodRef{};
  }
  int32_t GetManagedMethodParameterCount(ManagedMethod* method) override { return GetMethodParameterCount(method); }
  bool IsManagedInstanceMethod(ManagedMethod* method) override {
    ManagedSignature* signature = gScriptRuntimeApi.RuntimeMethodGetSignature(method);
    // A method without a signature counts as static.
    return signature != nullptr && gScriptRuntimeApi.RuntimeSignatureIsInstance(signature) != 0;
  }
  const char* GetManagedMethodName(ManagedMethod* method) override { return gScriptRuntimeApi.RuntimeMethodGetName(method); }
  // A null reference fits every reference parameter.
  bool ManagedArgumentFitsParameter(ManagedMethod* method, int32_t index, ManagedObject* argument) override {
    ManagedType* type = GetMethodParameterType(method, nullptr, index);
    // Tested before the null argument, so that even null does not fit when the method has no
    // parameter at this index.
    if (type == nullptr) return false;
    if (argument == nullptr) return true;
    ManagedClass* parameterClass = gScriptRuntimeApi.RuntimeTypeGetClass(type);
    ManagedClass* argumentClass = gScriptRuntimeApi.RuntimeObjectGetClass(argument);
    return argumentClass == parameterClass || IsClassSubclassOfNoInterfaces(argumentClass, parameterClass);
  }

 private:
  // Managed code runs only on threads attached to the runtime; anything else would crash it. An
  // attached thread has a current domain: asking for that costs a thread-local read, where asking
  // for the thread object would look it up on every call.
  static bool CanRunManagedCode() {
    // The invoke methods ask this before each call, so the usual path has to stay cheap. A refusal
    // is reported once and not per call, since a stray thread could otherwise flood the log.
    if (IsCurrentThreadAttachedToScriptRuntime()) return true;
    ReportMessageOnce("A managed method was not called: this thread is not attached to the script runtime",
                      kReportError, 0);
    return false;
  }

  // System.Exception keeps its text in a string field; it is looked up by name once (any thread
  // may report, and every thread finds the same field).
  ManagedObject* ReadExceptionMessage(ManagedObject* exception) {
    // The acquire load pairs with the release store below. Threads that race here each do the
    // lookup and store the same pointer, so no lock is needed.
    ManagedField* field = messageField_.load(std::memory_order_acquire);
    if (field == nullptr) {
      ManagedClass* base = gScriptRuntimeApi.RuntimeClassFromName(gScriptRuntimeApi.RuntimeGetCoreImage(), "System",
                                                                  "Exception");
      if (base == nullptr) return nullptr;
      field = gScriptRuntimeApi.RuntimeClassGetFieldByName(base, "_message");
      // Failures are not remembered: the next report tries the lookup again.
      if (field == nullptr) return nullptr;
      messageField_.store(field, std::memory_order_release);
    }
    ManagedObject* message;
    // Reads the reference straight out of the object at the field's byte offset. With an offset of
    // 16 and 8-byte pointers, bytes 16 to 23 are copied. The memcpy avoids reading through a
    // pointer of another type.
    std::memcpy(&message, reinterpret_cast<char*>(exception) + gScriptRuntimeApi.RuntimeFieldGetOffset(field),
                sizeof message);
    return message;
  }

  std::atomic<ManagedField*> messageField_{nullptr};
};

// The class-level questions of the component rules, and the script components' and assets' own.
class ComponentScriptBridge final : public ComponentScriptInterface {
 public:
  ManagedClass* GetComponentScriptClass(const Component* component) override {
    // The const_cast is there only because the type test takes a non-const object; the component
    // is not modified here.
    auto* script = IsScriptComponentObject(const_cast<Component*>(component));
    return script != nullptr ? script->GetScriptClass() : nullptr;
  }
  Object* FindScriptAssetOfClass(ManagedClass* managedClass) override { return FindScriptAssetForClass(managedClass); }
  Object* FindScriptAssetByClassName(const char* className) override {
    ScriptManager* manager = GetScriptManager();
    if (manager == nullptr || className == nullptr) return nullptr;
    for (GlobalObjectId id : manager->scripts) {
      ScriptAsset* asset = AsScriptAsset(FindRegisteredObjectById(id));
      // Ids that no longer resolve to a script asset are passed over.
      if (asset == nullptr) continue;
      CoreString full;
      asset->GetFullClassName(full);
      // Either the class name alone or the full name matches. If two assets share a class name,
      // the one listed first by the manager wins, so only the full name can tell them apart.
      if (std::strcmp(asset->className.CStr(), className) == 0 || std::strcmp(full.CStr(), className) == 0) return asset;
    }
    return nullptr;
  }
  ManagedClass* GetScriptAssetClass(Object* scriptAsset) override {
    ScriptAsset* asset = AsScriptAsset(scriptAsset);
    return asset != nullptr ? asset->GetManagedClass() : nullptr;
  }
  int32_t GetScriptAssetStatus(Object* scriptAsset) override {
    ScriptAsset* asset = AsScriptAsset(scriptAsset);
    if (asset == nullptr) return kScriptClassMissing;
    // A valid kind is folded into the single usable status, while any other kind is returned
    // unchanged as the reason. An object that is not a script asset counts as a missing class.
    return IsValidScriptClassKind(asset->GetKind()) ? kScriptAssetUsable : asset->GetKind();
  }
  void CopyScriptToClone(Object* clone, Object* source) override {
    ScriptComponent* target = IsScriptComponentObject(clone);
    ScriptComponent* original = IsScriptComponentObject(source);
    // Does nothing unless both objects are script components.
    if (target != nullptr && original != nullptr) target->CopyScriptFrom(*original);
  }
  void JoinNewCameraImageEffects(Component* component) override {
    if (ScriptComponent* script = IsScriptComponentObject(component)) script->JoinCameraImageEffects(true);
  }
  bool AssignScript(Component* component, Object* scriptAsset, ManagedClass* managedClass) override {
    ScriptComponent* script = IsScriptComponentObject(component);
    if (script == nullptr) return false;
    // Kept because the pointer alone cannot show, after the binding, whether the component still
    // exists.
    const GlobalObjectId id = script->GetObjectId();
    // A script asset takes precedence, and managedClass is then ignored. The class is used only
    // when scriptAsset is not a script asset.
    if (ScriptAsset* asset = AsScriptAsset(scriptAsset)) {
      script->SetScriptReference(asset->GetObjectId(), nullptr);
    } else {
      script->SetScriptClass(managedClass, nullptr);
    }
    // The binding may run the script's first activation, which may destroy the component.
    return FindRegisteredObjectById(id) == script && script->GetScriptClass() != nullptr;
  }
  bool IsSameOrSubclass(ManagedClass* managedClass, ManagedClass* base) override {
    // Two nulls do not count as the same class.
    if (managedClass == nullptr || base == nullptr) return false;
    return managedClass == base || IsClassSubclassOfNoInterfaces(managedClass, base);
  }
  bool IsEngineType(ManagedClass* managedClass) override {
    return managedClass != nullptr &&
           std::strcmp(gScriptRuntimeApi.RuntimeClassGetNamespace(managedClass), kEngineManagedNamespace) == 0;
  }
  const char* GetManagedClassName(ManagedClass* managedClass) override {
    return managedClass != nullptr ? gScriptRuntimeApi.RuntimeClassGetName(managedClass) : "";
  }
  // From the script manager's type tables (none before it exists or outside a load).
  ManagedClass* GetManagedClassOfEngineClass(uint32_t classTreeIndex) override {
    ScriptManager* manager = GetScriptManager();
    return manager != nullptr ? manager->GetManagedClassOfTreeIndex(classTreeIndex) : nullptr;
  }
};

// The background loading worker attaches to the runtime for its whole life; the queue's other
// services stay with whoever installed them before.
class RuntimeQueueServices final : public BackgroundQueueServices {
 public:
  void* GetCurrentRuntimeDomain() override { return gScriptRuntimeApi.RuntimeDomainGetCurrent(); }
  // The domain current when the worker started; without one, the root domain.
  void AttachWorkerToRuntime(void* domain) override {
    // Without a domain the worker is attached by the start-up code's own function, and the lines
    // below are skipped.
    if (domain == nullptr) return AttachWorkerThreadToScriptRuntime();
    gScriptRuntimeApi.RuntimeThreadAttach(static_cast<ManagedDomain*>(domain));
  }
  void DetachWorkerFromRuntime() override { DetachWorkerThreadFromScriptRuntime(); }
  // This and the four methods after it only forward. They do not test previous for null, so it
  // must be set before this object is installed as the queue's services.
  void ProcessTextureUploadStep() override { previous->ProcessTextureUploadStep(); }
  bool GeneratorHasPendingWork() override { return previous->GeneratorHasPendingWork(); }
  void ProcessGeneratorMainThread(bool stopping) override { previous->ProcessGeneratorMainThread(stopping); }
  void InvokeWorkerWakeCallbacks() override { previous->InvokeWorkerWakeCallbacks(); }
  void SweepUnreferencedObjects(bool includeManagedReferences) override {
    previous->SweepUnreferencedObjects(includeManagedReferences);
  }

  // Not owned. It must outlive the time this object is installed, and uninstalling puts it back.
  BackgroundQueueServices* previous = nullptr;
};

// Non-null exactly while the bridge is installed; UninstallScriptRuntimeBridge relies on it to
// ignore a call with nothing installed.
ScriptRuntimeBridge* gBridge = nullptr;
RuntimeQueueServices gQueueServices;

}  // namespace

void InstallScriptRuntimeBridge() {
  // Function-level statics are built on the first call and stay alive until the process exits, so
  // the raw pointers registered below remain valid after this function returns.
  static ScriptRuntimeBridge bridge;
  static ComponentScriptBridge componentBridge;
  gBridge = &bridge;
  SetScriptRuntimeInterface(gBridge);
  SetComponentScriptInterface(&componentBridge);
  // Must be read before the next line replaces the services; otherwise previous would be
  // gQueueServices itself and each forwarded call would recurse without end.
  gQueueServices.previous = &GetBackgroundQueueServices();
  SetBackgroundQueueServices(&gQueueServices);
  InstallManagedCodeAddressDescriber();
  InstallBuiltinAssetLookup();
  InstallManagedHeapWalk();
  InstallCameraScriptHooks();
}

void UninstallScriptRuntimeBridge() {
  if (gBridge == nullptr) return;
  UninstallManagedCodeAddressDescriber();
  UninstallBuiltinAssetLookup();
  UninstallManagedHeapWalk();
  UninstallCameraScriptHooks();
  SetScriptRuntimeInterface(nullptr);
  SetComponentScriptInterface(nullptr);
  // The old services are restored only if ours are still the current ones. If someone has
  // installed others since, those stay in place.
  if (&GetBackgroundQueueServices() == &gQueueServices) SetBackgroundQueueServices(gQueueServices.previous);
  gBridge = nullptr;
}
