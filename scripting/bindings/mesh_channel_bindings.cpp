// GameEngine.Mesh's vertex channels and indices from and into managed arrays. Elements are read and
// written in place; the index lists are gathered into a temporary list that is freed before the
// managed array is handed back, and every check that raises comes before anything native is held.
#include <cstring>
#include <vector>

#include "objects/core/object.h"
#include "render/geometry/meshes/editing/mesh_script_channels.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "scripting_bindings.gen.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/bindings/native_object_arguments.h"
#include "scripting/bindings/render_value_bindings.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/exceptions/managed_exceptions.h"
#include "scripting/managed_strings.h"
#include "scripting/wrappers/script_object_wrappers.h"

namespace {

// The managed element class of a channel's form; null for a form the channel does not have.
ManagedClass* ElementClassOf(int32_t channel, bool colors32, int32_t dimension) {
  const CommonManagedTypes& types = GetCommonManagedTypes();
  // The same size function guards the rows below, so a form refused here has size 0 there too, and
  // class and element size are chosen from the same three values.
  if (GetScriptChannelElementSize(channel, colors32, dimension) == 0) return nullptr;
  if (channel == kScriptChannelColors) return colors32 ? types.color32Class : types.colorClass;
  if (channel == kScriptChannelPositions || channel == kScriptChannelNormals) return types.vector3Class;
  if (channel == kScriptChannelTangents) return types.vector4Class;
  // The channels left over take their class from the dimension: 2 gives Vector2, 3 gives Vector3,
  // anything else that passed the size test gives Vector4.
  return dimension == 2 ? types.vector2Class : dimension == 3 ? types.vector3Class : types.vector4Class;
}

}  // namespace

void Body_Mesh_SetChannelData(ManagedObject* self, int32_t channel, bool colors32, int32_t dimension,
                          ManagedObject* values, int32_t count) {
  Mesh& mesh = GetNativeArgumentOrRaise<Mesh>(self);
  const size_t elementSize = GetScriptChannelElementSize(channel, colors32, dimension);
  // A form the channel does not have is ignored without a raise, before the array is looked at.
  if (elementSize == 0) return;
  if (count < 0 || static_cast<uintptr_t>(count) > GetManagedArrayLength(values)) {
    if (values != nullptr || count > 0) RaiseExceptionClassB("The count %d is not within the array", count);
  }
  // A null array with a count of 0 gets this far and is passed on as null elements.
  const void* elements = values != nullptr ? ManagedArrayElementAddress(values, 0, elementSize) : nullptr;
  SetMeshChannelFromScript(mesh, channel, colors32, dimension, elements, static_cast<uint32_t>(count));
}

void Body_Mesh_GetChannelDataIntoArray(ManagedObject* self, int32_t channel, bool colors32, int32_t dimension,
                         ManagedObject* values) {
  const Mesh& mesh = GetNativeArgumentOrRaise<Mesh>(self);
  const size_t elementSize = GetScriptChannelElementSize(channel, colors32, dimension);
  if (elementSize == 0) return;
  if (values == nullptr) RaiseArgumentNullException("values");
  // A longer array is accepted. With 100 vertices, 99 elements raise while 100 or 150 pass.
  if (GetManagedArrayLength(values) < mesh.GetVertexCount()) {
    RaiseExceptionClassB("The array holds fewer elements than the mesh's %u vertices", mesh.GetVertexCount());
  }
  // A mesh without vertices accepts an empty array, whose first element has no address to take.
  if (mesh.GetVertexCount() != 0) {
    GetMeshChannelValues(mesh, channel, colors32, dimension, ManagedArrayElementAddress(values, 0, elementSize));
  }
}

ManagedObject* Body_Mesh_GetChannelData(ManagedObject* self, int32_t channel, bool colors32, int32_t dimension) {
  const Mesh& mesh = GetNativeArgumentOrRaise<Mesh>(self);
  ManagedClass* elementClass = ElementClassOf(channel, colors32, dimension);
  // Null means the form does not exist; a mesh without vertices gives an empty array instead.
  if (elementClass == nullptr) return nullptr;
  const size_t elementSize = GetScriptChannelElementSize(channel, colors32, dimension);
  ManagedObject* array = NewManagedArray(elementClass, elementSize, mesh.GetVertexCount());
  if (array != nullptr && mesh.GetVertexCount() != 0) {
    GetMeshChannelValues(mesh, channel, colors32, dimension, ManagedArrayElementAddress(array, 0, elementSize));
  }
  return array;
}

void Body_Mesh_GetChannelDataIntoList(ManagedObject* self, int32_t channel, bool colors32, int32_t dimension,
                                      ManagedObject* values) {
  const Mesh& mesh = GetNativeArgumentOrRaise<Mesh>(self);
  ManagedClass* elementClass = ElementClassOf(channel, colors32, dimension);
  if (elementClass == nullptr) return;
  // Has to stay above the vector: the raise does not return, and the buffer would not be freed.
  if (values == nullptr) RaiseArgumentNullException("values");
  const size_t elementSize = GetScriptChannelElementSize(channel, colors32, dimension);
  // One packed block for all vertices: 100 vertices of 12 bytes take 1200 bytes. It is empty for a
  // mesh without vertices, and the list is then filled from 0 records.
  std::vector<uint8_t> bytes(elementSize * mesh.GetVertexCount());
  if (!bytes.empty()) GetMeshChannelValues(mesh, channel, colors32, dimension, bytes.data());
  const size_t count = mesh.GetVertexCount();
  // A list refused is reported, not raised, so the temporary copy is always freed.
  FillManagedListFromRecords(values, elementClass, bytes.data(), count, elementSize);
}

void Body_Mesh_SetIndices(ManagedObject* self, ManagedObject* indices, int32_t count, int32_t submesh,
                          int32_t topology, bool recalculateBounds) {
  Mesh& mesh = GetNativeArgumentOrRaise<Mesh>(self);
  // A count below the array's length is allowed and uses only the first elements: an array of 12
  // takes any count from 0 to 12.
  if (count < 0 || static_cast<uintptr_t>(count) > GetManagedArrayLength(indices)) {
    RaiseExceptionClassB("The count %d is not within the index array", count);
  }
  // -1 is let through to SetMeshIndicesFromScript. The sign is tested before the cast, so with 3
  // submeshes the accepted values are -1, 0, 1 and 2.
  if (submesh < -1 || (submesh >= 0 && static_cast<uint32_t>(submesh) >= mesh.GetSubMeshCount())) {
    RaiseExceptionClassC("Submesh index %d is out of range", submesh);
  }
  // With a count of 0 the array is never touched, and null is passed in its place.
  const auto* values =
      count > 0 ? reinterpret_cast<const int32_t*>(ManagedArrayElementAddress(indices, 0, sizeof(int32_t))) : nullptr;
  SetMeshIndicesFromScript(mesh, submesh, topology, values, static_cast<uint32_t>(count), recalculateBounds);
}

namespace {

// The list's values as a new managed int array; the list is freed by the caller.
ManagedObject* ToManagedIntArray(const DynamicArray<uint32_t>& list) {
  ManagedClass* intClass = FindManagedClass(kCoreLibraryName, "System", "Int32");
  ManagedObject* array = intClass != nullptr ? NewManagedArray(intClass, sizeof(int32_t), list.size) : nullptr;
  if (array != nullptr && list.size != 0) {
    // The unsigned indices are copied bit for bit into signed elements of the same width, so an
    // index above 2147483647 would read as negative in the script.
    std::memcpy(ManagedArrayElementAddress(array, 0, sizeof(int32_t)), list.data, list.size * sizeof(uint32_t));
  }
  return array;
}

// kind 0: the submesh's triangles (every submesh's for -1); 1: its raw indices.
ManagedObject* CollectIndices(const Mesh& mesh, int32_t submesh, int32_t kind) {
  DynamicArray<uint32_t> list;
  // Set before the list is filled, so that its storage is taken under the temporary label.
  list.tag = kMemoryTagThreadTemp;
  if (kind == 0 && submesh == -1) {
    mesh.GetTriangles(list);
  } else if (kind == 0) {
    // This cast and the one for raw indices rely on CheckSubmesh having run first; a negative
    // number would become a huge submesh index.
    mesh.GetSubMeshTriangles(list, static_cast<uint32_t>(submesh));
  } else {
    mesh.GetIndices(list, static_cast<uint32_t>(submesh));
  }
  ManagedObject* array = ToManagedIntArray(list);
  // The list is freed only after its values are copied, and a failed array takes this path too. An
  // early return added above would have to free the list itself.
  list.FreeStorage();
  return array;
}

// Returns only for a valid submesh, or for -1 when allowAll is set; otherwise it raises. The rows
// call it before CollectIndices, so no list is held when that happens.
void CheckSubmesh(const Mesh& mesh, int32_t submesh, bool allowAll) {
  if ((allowAll && submesh == -1) || (submesh >= 0 && static_cast<uint32_t>(submesh) < mesh.GetSubMeshCount())) return;
  RaiseExceptionClassC("Submesh index %d is out of range", submesh);
}

}  // namespace

ManagedObject* Body_Mesh_GetIndices(ManagedObject* self, int32_t submesh) {
  const Mesh& mesh = GetNativeArgumentOrRaise<Mesh>(self);
  // -1 is allowed here because kind 0 has a branch that gathers the triangles of every submesh.
  CheckSubmesh(mesh, submesh, true);
  return CollectIndices(mesh, submesh, 0);
}

ManagedObject* Body_Mesh_GetIndicesAlternate(ManagedObject* self, int32_t submesh) {
  const Mesh& mesh = GetNativeArgumentOrRaise<Mesh>(self);
  // -1 is refused here: kind 1 has no branch for the whole mesh, and the cast would make it
  // submesh 4294967295.
  CheckSubmesh(mesh, submesh, false);
  return CollectIndices(mesh, submesh, 1);
}

