// GameEngine.SphereGroup: a script's sphere visibility group, made and ended by the script, with its
// spheres held in the script's own array; and the reports of changed spheres, which reach the
// group's managed object through the notifier installed here. Indices are checked before the group
// is asked, and a raise happens only before anything native is held.
#include <mutex>
#include <new>
#include <vector>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/transforms/transform.h"
#include "render/lighting/cameras/camera.h"
#include "render/pipeline/culling/sphere_visibility_group.h"
#include "objects/interfaces/managed_method_call.h"
#include "scripting_bindings.gen.h"
#include "scripting/bindings/render_value_bindings.h"
#include "scripting/exceptions/managed_exceptions.h"
#include "scripting/managed_class_helpers.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

constexpr size_t kSphereSize = sizeof(Sphere);
constexpr size_t kFloatSize = sizeof(float);
constexpr size_t kIntSize = sizeof(int32_t);
static_assert(kSphereSize == 16, "a managed sphere is four floats");
// The managed group's instance method that takes (events, count).
constexpr const char* kSphereGroupReportMethod = "OnStateChanged";

SphereVisibilityGroup& GroupOf(void* group) {
  if (group == nullptr) RaiseNullObjectException();
  return *static_cast<SphereVisibilityGroup*>(group);
}

void CheckIndex(const SphereVisibilityGroup& group, int32_t index) {
  if (index < 0 || index >= group.count) {
    RaiseExceptionClassC("Sphere index %d is outside the group's %d spheres", index, group.count);
  }
}

// Groups their finalisers queued for the main thread.
std::mutex gFinalizedLock;
std::vector<void*> gFinalizedGroups;

template <class T>
T* NativeOfWrapper(ManagedObject* wrapper) {
  Object* object = GetNativeObjectOfWrapper(wrapper);
  return object != nullptr && IsA(object, &T::typeInfo) ? static_cast<T*>(object) : nullptr;
}

}  // namespace

void* Body_SphereGroup_Create(ManagedObject* self) {
  void* memory = AllocateAligned(sizeof(SphereVisibilityGroup), kMemoryTagSphereGroups, alignof(SphereVisibilityGroup),
                                 __FILE__, __LINE__);
  if (memory == nullptr) RaiseExceptionFromScriptImage("A sphere group could not be made");
  auto* group = new (memory) SphereVisibilityGroup();
  // A weak handle: a strong one would keep the group's managed object alive for ever, so a group its
  // script dropped without Dispose would never be collected and its finaliser never run.
  group->managedHandle = CreateScriptObjectHandleKind2(self);
  return group;
}

void Body_SphereGroup_Destroy(void* group) {
  if (group == nullptr) return;
  static_cast<SphereVisibilityGroup*>(group)->~SphereVisibilityGroup();
  FreeTagged(group, kMemoryTagSphereGroups);
}

bool Body_SphereGroup_GetEnabled(void* group) { return GroupOf(group).IsEnabled(); }

void Body_SphereGroup_SetEnabled(void* group, bool value) { GroupOf(group).SetEnabled(value); }

void Body_SphereGroup_SetTargetCamera(void* group, ManagedObject* camera) {
  SphereVisibilityGroup& target = GroupOf(group);
  target.targetCamera = NativeOfWrapper<Camera>(camera);
  target.targetCameraId = target.targetCamera != nullptr ? target.targetCamera->GetObjectId() : 0;
}

// By the id: a camera destroyed since gives null rather than a stale object.
ManagedObject* Body_SphereGroup_GetTargetCamera(void* group) {
  const GlobalObjectId id = GroupOf(group).targetCameraId;
  return id != 0 ? GetScriptObjectForObjectId(id) : nullptr;
}

void Body_SphereGroup_SetSpheres(void* group, ManagedObject* spheres) {
  SphereVisibilityGroup& target = GroupOf(group);
  const uintptr_t length = spheres != nullptr ? GetManagedArrayLength(spheres) : 0;
  if (length > static_cast<uintptr_t>(INT32_MAX)) RaiseExceptionClassB("A sphere group holds at most %d spheres", INT32_MAX);
  auto* elements = spheres != nullptr ? reinterpret_cast<Sphere*>(ManagedArrayElementAddress(spheres, 0, kSphereSize)) : nullptr;
  target.SetSpheres(spheres, elements, static_cast<int32_t>(length));
}

void Body_SphereGroup_SetSphereCount(void* group, int32_t count) { GroupOf(group).SetSphereCount(count); }

void Body_SphereGroup_EraseSwapBack(void* group, int32_t index) {
  SphereVisibilityGroup& target = GroupOf(group);
  // Compared unsigned: a negative index is one past the end too, and the erase is only reported.
  if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(target.count < 0 ? 0 : target.count)) {
    ENGINE_ERROR("Sphere index %d is outside the group's %d spheres; nothing is erased", index, target.count);
    return;
  }
  target.EraseSwapBack(index);
}

// The collector's finaliser thread may not touch the renderer's state, so a group whose script
// dropped it without Dispose is only queued here; the main thread reports and frees it at the start
// of the next frame.
void Body_SphereGroup_ReleaseFromFinalizer(void* group) {
  if (group == nullptr) return;
  std::lock_guard<std::mutex> guard(gFinalizedLock);
  gFinalizedGroups.push_back(group);
}

void ReleaseFinalizedSphereGroups() {
  std::vector<void*> groups;
  {
    std::lock_guard<std::mutex> guard(gFinalizedLock);
    groups.swap(gFinalizedGroups);
  }
  for (void* group : groups) {
    ENGINE_ERROR("A sphere group was collected without Dispose; its native group is released now");
    Body_SphereGroup_Destroy(group);
  }
}

// Entry point for tests' checks: groups whose release is still queued; game has no reader.
int32_t CountSphereGroupsAwaitingRelease() {
  std::lock_guard<std::mutex> guard(gFinalizedLock);
  return static_cast<int32_t>(gFinalizedGroups.size());
}

void Body_SphereGroup_SetBandDistances(void* group, ManagedObject* distances) {
  SphereVisibilityGroup& target = GroupOf(group);
  const uintptr_t length = distances != nullptr ? GetManagedArrayLength(distances) : 0;
  const auto* values =
      distances != nullptr ? reinterpret_cast<const float*>(ManagedArrayElementAddress(distances, 0, kFloatSize)) : nullptr;
  // The group reports and refuses a table longer than it takes.
  target.SetBandDistances(values, length > static_cast<uintptr_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(length));
}

void Body_SphereGroup_SetReferencePoint(void* group, const Float3* point) {
  SphereVisibilityGroup& target = GroupOf(group);
  if (point == nullptr) RaiseArgumentNullException("point");
  target.SetReferencePoint(*point);
}

void Body_SphereGroup_SetReferenceTransform(void* group, ManagedObject* transform) {
  TransformComponent* native = NativeOfWrapper<TransformComponent>(transform);
  GroupOf(group).SetReferenceTransform(native != nullptr ? native->GetObjectId() : 0);
}

bool Body_SphereGroup_IsVisible(void* group, int32_t index) {
  const SphereVisibilityGroup& target = GroupOf(group);
  CheckIndex(target, index);
  return target.IsVisible(index);
}

int32_t Body_SphereGroup_GetDistanceBand(void* group, int32_t index) {
  const SphereVisibilityGroup& target = GroupOf(group);
  CheckIndex(target, index);
  return target.GetDistanceBand(index);
}

int32_t Body_SphereGroup_QueryIndices(void* group, bool visible, int32_t band, int32_t options, ManagedObject* result,
                              int32_t first) {
  const SphereVisibilityGroup& target = GroupOf(group);
  if (first < 0 || (first > target.count && target.count >= 0)) {
    RaiseExceptionClassC("The first sphere %d is outside the group's %d spheres", first, target.count);
  }
  const uintptr_t length = result != nullptr ? GetManagedArrayLength(result) : 0;
  auto* out = result != nullptr ? reinterpret_cast<int32_t*>(ManagedArrayElementAddress(result, 0, kIntSize)) : nullptr;
  const int32_t outLength = length > static_cast<uintptr_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(length);
  return target.QueryIndices(visible, band, static_cast<uint32_t>(options), out, first, outLength);
}

namespace {

// The group's managed object gets the events, even none; a group whose object is gone gets nothing.
void ReportSphereStates(uint32_t managedHandle, const SphereStateEvent* events, int32_t count) {
  if (managedHandle == 0) return;
  ManagedObject* target = GetScriptObjectFromHandle(managedHandle);
  if (target == nullptr) return;
  const ManagedMethodRef method =
      FindMethodInClass(gScriptRuntimeApi.RuntimeObjectGetClass(target), kSphereGroupReportMethod, 2, 0);
  if (method.IsEmpty()) return;
  ManagedMethodCall call;
  call.ConstructForObject(target, method.method, method.IsInstance());
  call.AddInlinePointer(const_cast<SphereStateEvent*>(events));
  call.AddInt(count);
  ManagedObject* exception = nullptr;
  call.Invoke(&exception, 0);
  if (exception != nullptr) GetScriptRuntimeInterface().LogScriptException(exception);
}

}  // namespace

void InstallSphereGroupNotifier() {
  SetSphereGroupNotifier(&ReportSphereStates);
  AddCallbackOnce(GetEngineEventList(kEventListRunFrame), &ReleaseFinalizedSphereGroups);
}
