/*
 * Links engine objects and managed wrappers in both directions: the object caches its wrapper, and
 * a field in the wrapper holds the object's address. To make a wrapper, the code climbs the engine
 * class tree to a registered managed class, allocates an instance and binds it under the
 * object-table lock, so racing threads agree on one. The offset of that field is shared state
 * filled by a class-cache callback; while it is 0, reading the link gives null and writing it does
 * nothing. Type searches, component look-up and destruction from script build on these links.
 */
#include "scripting/wrappers/script_object_wrappers.h"

#include <atomic>

#include "foundation/reporting/report.h"
#include "foundation/reporting/report_once.h"
#include "foundation/threads/mutex.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "objects/core/type_registry.h"
#include "objects/entities/component.h"
#include "objects/entities/enableable_component.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/component_script_interface.h"
#include "objects/interfaces/global_slots.h"
#include "objects/transforms/transform.h"
#include "objects/updates/timed_call_scheduler.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/classes/script_class_caches.h"
#include "scripting/exceptions/managed_exceptions.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting/manager/script_manager.h"
#include "scripting/script_runtime_api.h"

std::atomic<size_t> gWrapperNativeFieldOffset{0};

namespace {

constexpr const char* kConstructorName = ".ctor";
// The engine class a script-component class stands for in the type registry.
constexpr const char* kScriptComponentEngineClassName = "ScriptComponent";
// Class id 142 (content packages) is never destroyed from script.
constexpr ClassId kClassIdNotDestroyableFromScript = 142;
// A wrapper list below this size lives on the stack.
constexpr size_t kStackListBytes = 2000;

// Runs as the load half of the cache pair registered below. A missing base class or field stores
// 0, which the accessors treat as no layout, so they never touch memory at a guessed offset.
void LoadWrapperLayout() {
  ManagedClass* base = GetCommonManagedTypes().engineObjectClass;
  ManagedField* field = base != nullptr ? gScriptRuntimeApi.RuntimeClassGetFieldByName(base, kWrapperNativeFieldName) : nullptr;
  gWrapperNativeFieldOffset.store(field != nullptr ? gScriptRuntimeApi.RuntimeFieldGetOffset(field) : 0);
}
void ForgetWrapperLayout() { gWrapperNativeFieldOffset.store(0); }

bool IsScriptComponentType(const TypeInfo* type) { return type != nullptr && type->classId == kClassIdScriptComponent; }

const TypeInfo* ScriptComponentType() { return FindTypeById(kClassIdScriptComponent); }

bool IsComponentObject(Object* object) { return IsA(object, &Component::typeInfo); }

// A script component that lives without an entity.
bool IsStandaloneScript(Object* object) {
  return IsScriptComponentType(GetTypeInfoOfObject(object)) && static_cast<Component*>(object)->GetOwner() == nullptr;
}

// Starts at the object's own class and climbs through the parents, so a class without a managed
// counterpart takes that of its nearest base. The climb stops before the root class, so a managed
// class registered for the root alone is not used.
ManagedClass* ManagedClassOfObject(Object* object) {
  ScriptManager* manager = GetScriptManager();
  if (manager == nullptr) return nullptr;
  for (const TypeInfo* type = GetTypeInfoOfObject(object); type != nullptr && type != Object::GetRootTypeInfo();
       type = type->parent) {
    if (ManagedClass* found = manager->GetManagedClassOfTreeIndex(static_cast<uint32_t>(type->firstTreeIndex))) return found;
  }
  return nullptr;
}

bool IsSameOrDerived(ManagedClass* klass, ManagedClass* base) {
  return klass != nullptr && base != nullptr && (klass == base || IsClassSubclassOf(klass, base));
}

// Objects that cannot be enabled or disabled pass through untouched, so callers may hand over any
// component.
void SwitchOff(Object* object) {
  if (object != nullptr && IsA(object, &EnableableComponent::typeInfo)) static_cast<EnableableComponent*>(object)->SetEnabled(false);
}

void SwitchOffComponents(Entity* entity) {
  for (size_t i = 0; i < entity->GetComponentCount(); ++i) SwitchOff(entity->GetComponentAt(i));
}

}  // namespace

// A class and its descendants hold consecutive tree indices, so one unsigned comparison tests both
// ends of the range. With a base at index 10 and a subtree of 5, type 12 gives 2, which is below
// 5, and matches. Type 9 gives -1, which becomes 4294967295 as unsigned and fails. A class counts
// as derived from itself.
bool IsTypeDerivedFrom(const TypeInfo* type, const TypeInfo* base) {
  return type != nullptr && base != nullptr &&
         static_cast<uint32_t>(type->firstTreeIndex - base->firstTreeIndex) < static_cast<uint32_t>(base->subtreeCount);
}

void RegisterScriptWrapperCaches() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  RegisterScriptClassCache(&LoadWrapperLayout, &ForgetWrapperLayout);
}

// The exception is raised for a null wrapper, for a wrapper whose link has ended and also while no
// wrapper layout is loaded.
Object* GetNativeObjectOrRaise(ManagedObject* wrapper) {
  Object* object = GetNativeObjectOfWrapper(wrapper);
  if (object == nullptr) RaiseNullObjectException();
  return object;
}

// The offset counts in bytes from the start of the managed object. Without a loaded layout the
// call does nothing and gives no sign of it, so a wrapper bound then has no way back to its
// object.
void SetWrapperNativeObject(ManagedObject* wrapper, Object* object) {
  const size_t offset = GetWrapperNativeFieldOffset();
  if (wrapper == nullptr || offset == 0) return;
  std::memcpy(reinterpret_cast<char*>(wrapper) + offset, &object, sizeof object);
}

// The slow path of GetOrCreateScriptObject, entered without the object-table lock. Two threads can
// both get here for one object; BindScriptObject settles which wrapper stays.
ManagedObject* CreateScriptObjectForObject(Object* object) {
  const TypeInfo* type = GetTypeInfoOfObject(object);
  if (type == nullptr || IsScriptComponentType(type)) return nullptr;
  ManagedClass* managedClass = ManagedClassOfObject(object);
  return managedClass != nullptr ? NewScriptObjectForNative(managedClass, object) : nullptr;
}

ManagedObject* GetScriptObjectForObjectId(GlobalObjectId id) {
  if (id == 0) return nullptr;
  return GetOrCreateScriptObject(ResolveObjectReference(&id));
}

// The constructor is not run here; NewScriptObjectForNativeConstructed is the variant that runs
// it.
ManagedObject* NewScriptObjectForNative(ManagedClass* managedClass, Object* object) {
  ManagedObject* wrapper = NewManagedObject(managedClass);
  return wrapper != nullptr ? BindScriptObject(wrapper, object) : nullptr;
}

ManagedObject* BindScriptObject(ManagedObject* wrapper, Object* object) {
  // The test and both writes share one lock. If two threads each made a wrapper, the second finds
  // the first one's bound and returns that, while its own stays unlinked. Callers must therefore
  // go on with the returned wrapper and not the one they passed in.
  MutexLock lock(GetObjectTableLock());
  if (ManagedObject* bound = object->GetScriptWrapper()) return bound;
  SetWrapperNativeObject(wrapper, object);
  object->SetScriptWrapper(wrapper);
  return wrapper;
}

// Clears the cached wrapper of each collected object, so that a later GetOrCreateScriptObject
// makes a new one instead of returning a wrapper from the old domain.
void DetachAllScriptWrappers() {
  DynamicArray<Object*> objects;
  objects.tag = kMemoryTagThreadTemp;
  CollectObjectsOfClass(Object::GetRootTypeInfo(), objects, 0);
  for (Object* object : objects) {
    if (object->GetScriptWrapper() != nullptr) object->SetScriptWrapper(nullptr);
  }
  objects.FreeStorage();
}

ManagedObject* NewManagedObject(ManagedClass* managedClass) {
  if (managedClass == nullptr) return nullptr;
  return gScriptRuntimeApi.RuntimeObjectNew(gScriptRuntimeApi.RuntimeDomainGetCurrent(), managedClass);
}

// Searches the class's methods for one named .ctor without parameters and runs the first match. If
// there is none, the object stays as allocated and exception stays null, just as after a
// constructor that succeeded.
void InvokeDefaultConstructor(ManagedObject* object, ManagedObject** exception) {
  *exception = nullptr;
  ManagedClass* klass = gScriptRuntimeApi.RuntimeObjectGetClass(object);
  void* iterator = nullptr;
  while (ManagedMethod* method = gScriptRuntimeApi.RuntimeClassNextMethod(klass, &iterator)) {
    ManagedSignature* signature = gScriptRuntimeApi.RuntimeMethodGetSignature(method);
    if (signature == nullptr) {
      ENGINE_ERROR("The signature of %s.%s cannot be read", gScriptRuntimeApi.RuntimeClassGetName(klass),
                   gScriptRuntimeApi.RuntimeMethodGetName(method));
      // One unreadable signature skips that method alone; the constructor may still follow.
      continue;
    }
    if (std::strcmp(gScriptRuntimeApi.RuntimeMethodGetName(method), kConstructorName) != 0 ||
        gScriptRuntimeApi.RuntimeSignatureGetParamCount(signature) != 0) {
      continue;
    }
    // Managed code cannot run on a thread the runtime does not know. The object is then left
    // unconstructed, and the report is the only sign, since exception stays null.
    if (gScriptRuntimeApi.RuntimeThreadCurrent() == nullptr) {
      ReportFormatted(kReportError | kReportNoStackTrace, __FILE__, __LINE__, 0,
                      "The constructor of %s was not run: this thread is not attached to the script runtime",
                      gScriptRuntimeApi.RuntimeClassGetName(klass));
      return;
    }
    gScriptRuntimeApi.RuntimeInvokeMethod(method, object, nullptr, exception);
    return;
  }
}

// The object is returned even when its constructor threw, so callers that care must look at
// exception as well as the result.
ManagedObject* NewManagedObjectConstructed(ManagedClass* managedClass, ManagedObject** exception) {
  *exception = nullptr;
  ManagedObject* object = NewManagedObject(managedClass);
  if (object != nullptr) InvokeDefaultConstructor(object, exception);
  return object;
}

ManagedObject* NewScriptObjectForNativeConstructed(ManagedClass* managedClass, Object* object, ManagedObject** exception) {
  *exception = nullptr;
  ManagedObject* created = NewManagedObject(managedClass);
  if (created == nullptr) return nullptr;
  // Binding comes before the constructor so that constructor code can already reach the engine
  // object through the wrapper.
  ManagedObject* bound = BindScriptObject(created, object);
  InvokeDefaultConstructor(bound, exception);
  return bound;
}

// For callers with no use for the exception: it goes to the script log and the object is still
// returned, perhaps only partly constructed.
ManagedObject* NewManagedObjectConstructedLogged(ManagedClass* managedClass) {
  ManagedObject* exception = nullptr;
  ManagedObject* object = NewManagedObjectConstructed(managedClass, &exception);
  if (exception != nullptr) GetScriptRuntimeInterface().LogScriptException(exception);
  return object;
}

void RunDefaultConstructorLogged(ManagedObject* object) {
  if (object == nullptr) return;
  ManagedObject* exception = nullptr;
  InvokeDefaultConstructor(object, &exception);
  if (exception != nullptr) GetScriptRuntimeInterface().LogScriptException(exception);
}

uint32_t CreateScriptObjectHandle(ManagedObject* object) {
  return object != nullptr ? gScriptRuntimeApi.RuntimeHandleNew(object, 1) : kNoScriptObjectHandle;
}
uint32_t CreateScriptObjectHandleKind2(ManagedObject* object) {
  return object != nullptr ? gScriptRuntimeApi.RuntimeHandleNewKind2(object, 1) : kNoScriptObjectHandle;
}
void ReleaseScriptObjectHandle(uint32_t handle) {
  if (handle != kNoScriptObjectHandle) gScriptRuntimeApi.RuntimeHandleFree(handle);
}
ManagedObject* GetScriptObjectFromHandle(uint32_t handle) {
  return handle != kNoScriptObjectHandle ? gScriptRuntimeApi.RuntimeHandleGetTarget(handle) : nullptr;
}

// Keeps one managed object per native record, using the record's handle word as the cache. A null
// result leaves the word empty, so the next call tries again.
ManagedObject* GetOrCreateHandleHeldObject(uint32_t* handleWord, ManagedClass* managedClass) {
  if (handleWord == nullptr) return nullptr;
  // Both 0 and kNoScriptObjectHandle count as empty, so a zero-filled record needs no setup before
  // its first use.
  if (*handleWord != kNoScriptObjectHandle && *handleWord != 0) {
    if (ManagedObject* target = GetScriptObjectFromHandle(*handleWord)) return target;
    // The handle still exists although its target is gone. It has to be freed before the word is
    // overwritten, or it could never be released.
    ReleaseScriptObjectHandle(*handleWord);
    *handleWord = kNoScriptObjectHandle;
  }
  ManagedObject* object = NewManagedObject(managedClass);
  if (object == nullptr) return nullptr;
  *handleWord = CreateScriptObjectHandle(object);
  // Only a class with the native-object field has a place for the record.
  if (IsSameOrDerived(managedClass, GetCommonManagedTypes().engineObjectClass)) {
    // The field receives the address of the handle word, not of an engine object. What
    // GetNativeObjectOfWrapper returns for such an object must be cast back to the record, and the
    // record must not move while the object is in use.
    SetWrapperNativeObject(object, reinterpret_cast<Object*>(handleWord));
  }
  return object;
}

// Climbs from the managed class through its parents and takes the first level whose name is also
// that of an engine class of the same kind, script or not script. Classes outside the engine
// object hierarchy give null at once.
TypeInfo* FindNativeTypeForScriptClass(ManagedClass* managedClass) {
  const CommonManagedTypes& types = GetCommonManagedTypes();
  if (!IsSameOrDerived(managedClass, types.engineObjectClass)) return nullptr;
  const bool managedIsScript = IsSameOrDerived(managedClass, types.componentScriptBaseClass) ||
                               IsSameOrDerived(managedClass, types.specialScriptBaseClass);
  const TypeInfo* scriptComponent = ScriptComponentType();
  for (ManagedClass* level = managedClass; level != nullptr; level = gScriptRuntimeApi.RuntimeClassGetParent(level)) {
    // The script base classes stand for the engine's script component under its own name.
    const bool scriptBase = level == types.componentScriptBaseClass || level == types.specialScriptBaseClass;
    const char* name = scriptBase ? kScriptComponentEngineClassName : gScriptRuntimeApi.RuntimeClassGetName(level);
    TypeInfo* type = FindTypeByName(name, 0);
    if (type == nullptr) continue;
    const bool engineIsScript = IsTypeDerivedFrom(type, scriptComponent);
    // Guards against chance name matches. A script class named like an engine component, say
    // Light, finds that engine type first, but one side is a script and the other is not, so the
    // climb goes on to the script base class and ends at ScriptComponent.
    if (managedIsScript == engineIsScript) return type;
  }
  return nullptr;
}

// Unlike ManagedClassOfObject, this does not climb to base classes, so a class without its own
// registration gives null.
ManagedClass* GetRegisteredScriptClass(const TypeInfo* type) {
  ScriptManager* manager = GetScriptManager();
  if (type == nullptr || manager == nullptr) return nullptr;
  return manager->GetManagedClassOfTreeIndex(static_cast<uint32_t>(type->firstTreeIndex));
}

// Objects with a file identity count as assets and are never in the scene. Entities answer for
// themselves and components through their owner; a component without an owner is outside the scene
// unless it is a standalone script. Objects that are neither entity nor component count as inside.
bool IsObjectInActiveScene(Object* object) {
  if (object == nullptr || object->HasFileIdentity()) return false;
  if (IsA(object, &Entity::typeInfo)) return static_cast<Entity*>(object)->IsEffectivelyActive();
  if (!IsComponentObject(object)) return true;
  if (IsStandaloneScript(object)) return true;
  Entity* owner = static_cast<Component*>(object)->GetOwner();
  return owner != nullptr && owner->IsEffectivelyActive();
}

// Collects by engine class first, then filters by flags, scene and managed class. Wrappers are
// made along the way for objects that had none, so the search has a lasting effect on the objects
// it keeps.
ManagedObject* FindObjectsOfManagedType(ManagedObject* typeObject, int32_t mode) {
  ManagedClass* requested = GetClassOfTypeObject(typeObject);
  if (requested == nullptr) {
    ENGINE_ERROR("Objects of a type were asked for, but the type has no class");
    return nullptr;
  }
  TypeInfo* type = FindNativeTypeForScriptClass(requested);
  if (type == nullptr) {
    ENGINE_ERROR("The managed type %s stands for no engine class, so no objects of it can be found",
                 gScriptRuntimeApi.RuntimeClassGetName(requested));
    return nullptr;
  }
  DynamicArray<Object*> objects;
  objects.tag = kMemoryTagThreadTemp;
  CollectObjectsOfClass(type, objects, 1);
  // The kept wrappers: on the stack while they fit, else in temporary memory.
  ManagedObject* stackList[kStackListBytes / sizeof(ManagedObject*)];
  DynamicArray<ManagedObject*> heapList;
  heapList.tag = kMemoryTagThreadTemp;
  // With 8-byte pointers the stack list has 250 places. 249 objects need 1992 bytes and stay on
  // the stack; 250 need exactly 2000 and go to the temporary list. Sizing by all collected objects
  // means the filtered ones always fit, so the loop needs no bounds check.
  const bool onStack = objects.size * sizeof(ManagedObject*) < kStackListBytes;
  if (!onStack && !heapList.ReserveElements(objects.size)) {
    objects.FreeStorage();
    ENGINE_REPORT(kReportMemoryError, "The list of %zu objects could not be made", objects.size);
    return nullptr;
  }
  ManagedObject** kept = onStack ? stackList : heapList.data;
  size_t count = 0;
  for (Object* object : objects) {
    // Hidden objects are dropped in every mode but kFindObjectsAll; the scene test comes on top of
    // that in its own mode.
    if (mode != kFindObjectsAll && (object->GetObjectFlags() & kObjectFlagHiddenFromScripts) != 0) continue;
    if (mode == kFindObjectsInActiveScene && !IsObjectInActiveScene(object)) continue;
    ManagedObject* wrapper = GetOrCreateScriptObject(object);
    // The engine class can be broader than the request: all script classes map to ScriptComponent,
    // for example. Checking the wrapper's actual class narrows the result to the requested type
    // and its subclasses.
    if (wrapper == nullptr || !IsSameOrDerived(gScriptRuntimeApi.RuntimeObjectGetClass(wrapper), requested)) continue;
    kept[count++] = wrapper;
  }
  objects.FreeStorage();
  // The kept list must outlive this call, so heapList is freed after it. When nothing passed the
  // filters the count is 0, which is still handed on, so no matches is not treated as a failure.
  ManagedObject* array = NewManagedPointerArray(kept, count, requested);
  heapList.FreeStorage();
  return array;
}

// Engine classes are tried first, so an engine component's name wins over a script class of the
// same name. Otherwise the name is turned into a managed class, and the entity's script components
// are searched for an instance of it.
ManagedObject* GetComponentByName(Entity* entity, const char* name) {
  if (entity == nullptr || name == nullptr) return nullptr;
  TypeInfo* engineType = FindTypeByName(name, 0);
  if (IsTypeDerivedFrom(engineType, &Component::typeInfo)) {
    return GetOrCreateScriptObject(FindComponentOfType(entity, engineType));
  }
  ComponentScriptInterface& scripts = GetComponentScriptInterface();
  ManagedClass* wanted = nullptr;
  if (Object* asset = scripts.FindScriptAssetByClassName(name)) wanted = scripts.GetScriptAssetClass(asset);
  const TypeInfo* scriptComponent = ScriptComponentType();
  auto isScript = [scriptComponent](Component* component) {
    return component != nullptr && scriptComponent != nullptr && IsA(component, scriptComponent);
  };
  // No script asset gave a class, so the classes of the scripts attached to this entity are
  // compared by full name. Namespace Game and class Door give Game.Door; a class without a
  // namespace is compared as plain Door. An empty name is not searched for.
  if (wanted == nullptr && name[0] != '\0') {
    for (size_t i = 0; i < entity->GetComponentCount(); ++i) {
      Component* component = entity->GetComponentAt(i);
      if (!isScript(component)) continue;
      ManagedClass* klass = scripts.GetComponentScriptClass(component);
      if (klass == nullptr) continue;
      CoreString fullName(gScriptRuntimeApi.RuntimeClassGetNamespace(klass));
      if (!fullName.Empty()) fullName.Append(".");
      fullName.Append(gScriptRuntimeApi.RuntimeClassGetName(klass));
      if (std::strcmp(fullName.CStr(), name) == 0) wanted = klass;
    }
  }
  if (wanted == nullptr) return nullptr;
  for (size_t i = 0; i < entity->GetComponentCount(); ++i) {
    Component* component = entity->GetComponentAt(i);
    if (!isScript(component)) continue;
    ManagedObject* instance = component->GetScriptWrapper();
    // A subclass of the wanted class matches too. Script components whose managed object does not
    // exist yet are passed over, because none is created here.
    if (instance != nullptr && IsSameOrDerived(gScriptRuntimeApi.RuntimeObjectGetClass(instance), wanted)) return instance;
  }
  return nullptr;
}

void DestroyAssetObjectFromScript(Object* object) {
  if (object == nullptr) return;
  const GlobalObjectId id = object->GetObjectId();
  if (!object->HasFileIdentity()) {
    ReportFormatted(kReportError, __FILE__, __LINE__, id,
                    "Only assets can be destroyed at once; this object belongs to no file");
    return;
  }
  const TypeInfo* type = GetTypeInfoOfObject(object);
  // Entities, components that belong to an entity and the one excluded class are refused. A
  // standalone script is a component as well, but it has no owner and so may be destroyed like
  // other assets.
  const bool forbidden = IsA(object, &Entity::typeInfo) ||
                         (type != nullptr && type->classId == kClassIdNotDestroyableFromScript) ||
                         (IsComponentObject(object) && !IsStandaloneScript(object));
  if (forbidden) {
    ReportFormatted(kReportError, __FILE__, __LINE__, id, "The asset %s cannot be destroyed from script",
                    GetObjectClassName(object));
    return;
  }
  // DestroyObjectLocked expects the caller to hold the object-table lock. It is taken after the
  // checks, so the error reports above run without it.
  MutexLock lock(GetObjectTableLock());
  DestroyObjectLocked(object);
}

void DestroyObjectFromScript(GlobalObjectId id, float delaySeconds) {
  // Objects are destroyed from script only while the world runs.
  if (!GetGlobalModeFlag()) {
    ReportFormatted(kReportError, __FILE__, __LINE__, id, "Objects are destroyed from script only while the game runs");
    return;
  }
  // An id that no longer leads to an object is ignored without a report, so destroying something
  // twice does no harm at this point.
  Object* object = ResolveObjectReference(&id);
  if (object == nullptr) return;
  // Destruction is scheduled, not done here, so an object due at once is switched off now to stop
  // it from acting in the meantime. With a delay of 2 seconds it stays enabled until its time
  // comes. A negative delay is treated like zero for this step.
  if (delaySeconds <= 0.0f) {
    if (IsA(object, &Entity::typeInfo)) {
      auto* entity = static_cast<Entity*>(object);
      SwitchOffComponents(entity);
      if (TransformComponent* transform = GetTransformOfEntity(entity)) {
        // Direct children alone are visited; components deeper in the hierarchy are not switched
        // off by this loop.
        for (size_t i = 0; i < transform->GetChildCount(); ++i) {
          if (Entity* child = transform->GetChild(i)->GetOwner()) SwitchOffComponents(child);
        }
      }
    } else {
      SwitchOff(object);
    }
  }
  ScheduleDestroyObject(object, delaySeconds);
}

ManagedObject* CreateStandaloneScriptByName(const char* className) {
  ENGINE_ERROR("The standalone script %s cannot be made: this build has no script components",
               className != nullptr ? className : "");
  return nullptr;
}

void AdoptManagedScriptObject(ManagedObject* object) {
  if (object == nullptr || GetNativeObjectOfWrapper(object) != nullptr) return;
  ManagedClass* klass = gScriptRuntimeApi.RuntimeObjectGetClass(object);
  const char* nameSpace = gScriptRuntimeApi.RuntimeClassGetNamespace(klass);
  ReportFormatted(kReportWarning, __FILE__, __LINE__, 0,
                  "%s%s%s was made by managed code alone; this build has no script components to hold it", nameSpace,
                  nameSpace[0] != '\0' ? "." : "", gScriptRuntimeApi.RuntimeClassGetName(klass));
}

// Finds the field's address, returns the object already there, or makes one. An object that was
// already present does not have its constructor run again.
ValueLocation GetOrCreateFieldObject(const ValueLocation& holder, ManagedField* field, bool store) {
  // A null holder gives a null location, so a result from a failed call can be passed in as the
  // next holder without a check.
  if (holder.objectOrBase == nullptr) return {1, nullptr, nullptr, -1};
  const uint32_t fieldOffset = gScriptRuntimeApi.RuntimeFieldGetOffset(field);
  // Field offsets count from the start of a boxed object, header included. An unboxed value has no
  // header, so its size is taken off again. With a 16-byte header, a value at offset 40 and a
  // field offset of 24, the field lies at base + 48.
  char* address = holder.isObject != 0 ? holder.objectOrBase + fieldOffset
                                       : holder.objectOrBase + holder.offset + fieldOffset - kManagedObjectHeaderSize;
  ManagedClass* valueClass = gScriptRuntimeApi.RuntimeTypeGetClass(gScriptRuntimeApi.RuntimeFieldGetType(field));
  ManagedObject* value;
  std::memcpy(&value, address, sizeof value);
  if (value == nullptr) {
    value = NewManagedObject(valueClass);
    if (value == nullptr) {
      ReportMessageOnce("A field object could not be made; what would have run on it is skipped", kReportError, 0,
                        __FILE__, __LINE__);
      return {1, nullptr, valueClass, -1};
    }
    // The constructor runs before the object is stored in the field. If it throws, the exception
    // is logged and the object is used all the same.
    RunDefaultConstructorLogged(value);
    // Through the collector's write barrier: the holder may be older than the new object.
    ManagedObject* exception = nullptr;
    if (store) gScriptRuntimeApi.RuntimeEntry046(address, reinterpret_cast<uintptr_t>(holder.objectOrBase),
                                                 reinterpret_cast<uintptr_t>(value), &exception);
  }
  // The result always describes an object, so it carries no base offset; -1 fills that place.
  return {1, reinterpret_cast<char*>(value), valueClass, -1};
}

ManagedObject* NewManagedEntityNameOfWrapper(ManagedObject* componentWrapper) {
  Object* native = componentWrapper != nullptr ? GetNativeObjectOfWrapper(componentWrapper) : nullptr;
  // The type test has to come before the cast, since a wrapper can stand for an engine object that
  // is not a component.
  const Entity* entity =
      native != nullptr && IsA(native, &Component::typeInfo) ? static_cast<const Component*>(native)->GetOwner() : nullptr;
  const char* name = entity != nullptr ? entity->GetName() : nullptr;
  return NewManagedStringFromCString(name != nullptr ? name : "");
}
