// GameEngine.ImpostorAsset's list rows: elements are copied as they are laid out (four floats, two
// floats, 16-bit indices), so the managed element types have the native records' sizes. The asset's
// own setters make a shared card unique before they change it.
#include "scripting/bindings/impostor_bindings.h"

#include <cstring>

#include "foundation/reporting/report.h"
#include "render/pipeline/impostors/impostor_asset.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/managed_list_fill.h"
#include "scripting/managed_strings.h"
#include "scripting/manager/script_manager.h"

namespace {

// Every copy in this file steps by sizeof(T), so padding in either type would misplace each
// element after the first; the build stops instead.
static_assert(sizeof(Float4) == 16 && sizeof(Float2) == 8, "the managed vectors' sizes");

// Hands the array's storage over as raw records with sizeof(T) as the stride, so the element class
// must be a value type of exactly that size: 16 bytes for Float4, 8 for Float2, 2 for uint16_t.
template <class T>
int32_t Fill(const DynamicArray<T>& source, ManagedObject* list, ManagedClass* elementClass) {
  return static_cast<int32_t>(FillManagedListFromRecords(list, elementClass, source.data, source.size, sizeof(T)));
}

// The list's first count elements, or none when the object is no list.
template <class T>
const T* ListElements(ManagedObject* list, int32_t* count) {
  ManagedObject* items = nullptr;
  size_t size = 0;
  *count = 0;
  // An empty list takes the same way out as an object that is no list: null with a count of 0, so
  // element 0 is never addressed in an array that may have none.
  if (!ReadManagedListItems(list, &items, &size) || size == 0) return nullptr;
  *count = size > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(size);
  // Nothing is copied: the pointer leads straight into the managed array, so it must be used at
  // once and not kept beyond the call.
  return reinterpret_cast<const T*>(ManagedArrayElementAddress(items, 0, sizeof(T)));
}

// Null until a script manager exists. NewArray turns that into its reported failure, while Fill
// passes it on to the list helper as it is.
ManagedClass* UInt16Class() {
  ScriptManager* manager = GetScriptManager();
  return manager != nullptr ? manager->coreScriptClasses.uint16Class : nullptr;
}

template <class T>
ManagedObject* NewArray(const DynamicArray<T>& source, ManagedClass* elementClass, const char* what) {
  // A missing element class skips the allocation and ends in the same report as an allocation that
  // failed.
  ManagedObject* array = elementClass != nullptr ? NewManagedArray(elementClass, sizeof(T), source.size) : nullptr;
  if (array == nullptr) {
    ENGINE_ERROR("No managed array of the impostor's %zu %s could be made", source.size, what);
    return nullptr;
  }
  // The guard matters because an empty source may hold a null data pointer, which memcpy must not
  // be given even for zero bytes. A raw copy is enough as the elements are plain numbers without
  // managed references; three Float2 vertices copy 24 bytes.
  if (source.size != 0) std::memcpy(ManagedArrayElementAddress(array, 0, sizeof(T)), source.data, source.size * sizeof(T));
  return array;
}

}  // namespace

ManagedObject* NewImpostorRectangleArray(const ImpostorAsset& asset) {
  return NewArray(asset.GetData().viewRectangles, GetCommonManagedTypes().vector4Class, "rectangles");
}

ManagedObject* NewImpostorVertexArray(const ImpostorAsset& asset) {
  return NewArray(asset.GetData().vertices, GetCommonManagedTypes().vector2Class, "vertices");
}

ManagedObject* NewImpostorIndexArray(const ImpostorAsset& asset) {
  return NewArray(asset.GetData().indices, UInt16Class(), "indices");
}

int32_t FillImpostorRectangles(const ImpostorAsset& asset, ManagedObject* list) {
  return Fill(asset.GetData().viewRectangles, list, GetCommonManagedTypes().vector4Class);
}

int32_t FillImpostorVertices(const ImpostorAsset& asset, ManagedObject* list) {
  return Fill(asset.GetData().vertices, list, GetCommonManagedTypes().vector2Class);
}

int32_t FillImpostorIndices(const ImpostorAsset& asset, ManagedObject* list) {
  return Fill(asset.GetData().indices, list, UInt16Class());
}

// A list without elements reaches the asset's setter as null and 0, so the setter has to accept
// that pair; the same holds for the two setters below.
void SetImpostorRectangles(ImpostorAsset& asset, ManagedObject* list) {
  int32_t count = 0;
  const Float4* elements = ListElements<Float4>(list, &count);
  asset.SetViewRectangles(elements, count);
}

void SetImpostorVertices(ImpostorAsset& asset, ManagedObject* list) {
  int32_t count = 0;
  const Float2* elements = ListElements<Float2>(list, &count);
  asset.SetVertices(elements, count);
}

void SetImpostorIndices(ImpostorAsset& asset, ManagedObject* list) {
  int32_t count = 0;
  const uint16_t* elements = ListElements<uint16_t>(list, &count);
  asset.SetIndices(elements, count);
}
