// The bodies of the cloth bindings that move lists across: the vertex coefficients copied out, and
// the capsule and sphere-pair collider lists, which the cloth keeps as object ids. Ids are taken from
// the wrappers' native objects (0 for a null wrapper or one whose object is gone) and resolved on
// read; the wrappers go into the new arrays through the collector's barrier.
#include <cstring>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "objects/core/object_table.h"
#include "physics/cloth/cloth_component.h"
#include "physics/cloth/cloth_script_classes.h"
#include "physics/queries/managed_query_results.h"
#include "physics_bindings.gen.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/components/component_type_queries.h"
#include "scripting/managed_strings.h"
#include "scripting/script_runtime_api.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

constexpr MemoryTag kMemoryTagClothScratch = 1;

// The managed collider pair: two references.
struct ManagedColliderPair {
  ManagedObject* first;
  ManagedObject* second;
};

ManagedObject* WrapperOfId(GlobalObjectId id) { return GetOrCreateScriptObject(ResolveObjectReference(&id)); }

// Room for count records of T: the stack for short lists, else a temporary block (null reported).
template <class T, size_t N>
T* Room(T (&stack)[N], size_t count) {
  if (count <= N) return stack;
  auto* block = static_cast<T*>(AllocateAligned(sizeof(T) * count, kMemoryTagClothScratch, 16, __FILE__, __LINE__));
  if (block == nullptr) ENGINE_REPORT(kReportMemoryError, "No memory for the %zu colliders of a cloth", count);
  return block;
}
template <class T, size_t N>
void Release(T (&stack)[N], T* room) {
  if (room != stack) FreeTagged(room, kMemoryTagClothScratch);
}

}  // namespace

ManagedObject* Body_ClothComponent_GetVertexCoefficients(ClothComponent& native) {
  const ClothScriptClassCache* classes = GetClothScriptClassCache();
  if (classes == nullptr || classes->coefficientClass == nullptr) return nullptr;
  DynamicArray<ClothCoefficient> coefficients;
  coefficients.tag = kMemoryTagClothScratch;
  native.GetCoefficients(coefficients);
  ManagedObject* array = NewManagedArray(classes->coefficientClass, sizeof(ClothCoefficient), coefficients.size);
  if (array != nullptr && coefficients.size > 0) {
    std::memcpy(ManagedArrayElementAddress(array, 0, sizeof(ClothCoefficient)), coefficients.data,
                coefficients.size * sizeof(ClothCoefficient));
  }
  coefficients.FreeStorage();
  return array;
}

void Body_ClothComponent_SetCapsuleColliders(ClothComponent& native, ManagedObject* colliders) {
  const size_t count = GetManagedArrayLength(colliders);
  GlobalObjectId stack[kStackListBytes / sizeof(GlobalObjectId)];
  GlobalObjectId* ids = Room(stack, count);
  if (ids == nullptr) return;
  for (size_t i = 0; i < count; ++i) {
    ManagedObject* wrapper = nullptr;
    std::memcpy(&wrapper, ManagedArrayElementAddress(colliders, i, sizeof wrapper), sizeof wrapper);
    ids[i] = wrapper != nullptr ? GetGlobalObjectIdOfManagedObject(wrapper) : 0;
  }
  native.SetCapsuleColliders(ids, count);
  Release(stack, ids);
}

void Body_ClothComponent_SetColliderPairs(ClothComponent& native, ManagedObject* pairs) {
  const size_t count = GetManagedArrayLength(pairs);
  ClothSpherePair stack[kStackListBytes / sizeof(ClothSpherePair)];
  ClothSpherePair* ids = Room(stack, count);
  if (ids == nullptr) return;
  for (size_t i = 0; i < count; ++i) {
    ManagedColliderPair pair;
    std::memcpy(&pair, ManagedArrayElementAddress(pairs, i, sizeof pair), sizeof pair);
    ids[i].first = pair.first != nullptr ? GetGlobalObjectIdOfManagedObject(pair.first) : 0;
    ids[i].second = pair.second != nullptr ? GetGlobalObjectIdOfManagedObject(pair.second) : 0;
  }
  native.SetSphereColliders(ids, count);
  Release(stack, ids);
}

ManagedObject* Body_ClothComponent_GetCapsuleColliders(ClothComponent& native) {
  const ClothScriptClassCache* classes = GetClothScriptClassCache();
  if (classes == nullptr || classes->capsuleClass == nullptr) return nullptr;
  const DynamicArray<GlobalObjectId>& ids = native.GetCapsuleColliders();
  ManagedObject* array = NewManagedArray(classes->capsuleClass, sizeof(ManagedObject*), ids.size);
  if (array != nullptr) FillManagedArrayFromObjectIds(array, ids.data, ids.size);
  return array;
}

ManagedObject* Body_ClothComponent_GetColliderPairs(ClothComponent& native) {
  const ClothScriptClassCache* classes = GetClothScriptClassCache();
  if (classes == nullptr || classes->colliderPairClass == nullptr) return nullptr;
  const DynamicArray<ClothSpherePair>& pairs = native.GetSphereColliders();
  ManagedObject* array = NewManagedArray(classes->colliderPairClass, sizeof(ManagedColliderPair), pairs.size);
  if (array == nullptr) return nullptr;
  for (size_t i = 0; i < pairs.size; ++i) {
    // Wrappers first: making one may run a collection, so the element is addressed afterwards.
    ManagedObject* first = WrapperOfId(pairs[i].first);
    ManagedObject* second = WrapperOfId(pairs[i].second);
    char* element = ManagedArrayElementAddress(array, i, sizeof(ManagedColliderPair));
    StoreManagedReferenceAt(array, element + offsetof(ManagedColliderPair, first), first);
    StoreManagedReferenceAt(array, element + offsetof(ManagedColliderPair, second), second);
  }
  return array;
}

namespace {

// A new array of the common 3D vector class holding a copy of the points.
ManagedObject* VectorsToManagedArray(const DynamicArray<Float3>& points) {
  ManagedClass* vectorClass = GetCommonManagedTypes().vector3Class;
  if (vectorClass == nullptr) return nullptr;
  ManagedObject* array = NewManagedArray(vectorClass, sizeof(Float3), points.size);
  if (array != nullptr && points.size > 0) {
    std::memcpy(ManagedArrayElementAddress(array, 0, sizeof(Float3)), points.data, points.size * sizeof(Float3));
  }
  return array;
}

}  // namespace

ManagedObject* Body_ClothComponent_GetVertices(ClothComponent& native) {
  return VectorsToManagedArray(native.GetParticlePositions());
}

ManagedObject* Body_ClothComponent_GetNormals(ClothComponent& native) {
  return VectorsToManagedArray(native.GetParticleNormals());
}
