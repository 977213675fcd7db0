/*
 * Copies number arrays out of a shader value sheet into managed memory as one block, and exposes a
 * managed list's items as a raw address and count. The two by-category functions do the copying,
 * and the float, vector and matrix entry points only fix the category. That category selects both
 * the element class and the byte size, so the two must agree in layout. The list reader copies
 * nothing: its caller gets an address inside the list's own items.
 */
#include "scripting/bindings/sheet_array_values.h"

#include <cstring>

#include "render/pipeline/shaders/global_shader_values.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting/classes/common_managed_types.h"
#include "scripting/classes/engine_managed_names.h"
#include "scripting/classes/managed_class_lookup.h"
#include "scripting/managed_list_fill.h"
#include "scripting/managed_strings.h"

namespace {

// A range test, so it relies on the float, vector and matrix categories being numbered in a row
// with no other category between them.
bool IsArrayCategory(int32_t category) { return category >= kSheetFloat && category <= kSheetMatrix; }

// asColors matters for vectors alone; floats and matrices are matched first and ignore it. The
// result can be null when the class lookup fails, so both callers test it.
ManagedClass* ElementClassOf(int32_t category, bool asColors) {
  const CommonManagedTypes& types = GetCommonManagedTypes();
  return category == kSheetFloat    ? FindManagedClass(kCoreLibraryName, "System", "Single")
         : category == kSheetMatrix ? types.matrixClass
         : asColors                 ? types.colorClass
                                    : types.vector4Class;
}

}  // namespace

ManagedObject* NewManagedArrayFromSheet(const ShaderValueSheet* sheet, int32_t id, int32_t category, bool asColors) {
  if (sheet == nullptr || !IsArrayCategory(category)) return nullptr;
  int32_t count = 0;
  const uint8_t* values = GetSheetArrayValues(*sheet, id, category, &count);
  if (values == nullptr || count <= 0) return nullptr;
  ManagedClass* elementClass = ElementClassOf(category, asColors);
  if (elementClass == nullptr) return nullptr;
  // The size comes from the category alone, so a vector array takes the same bytes whether its
  // class is the vector or the colour one.
  const uint32_t elementSize = ShaderValueSheet::ElementSize(category);
  ManagedObject* array = NewManagedArray(elementClass, elementSize, static_cast<uintptr_t>(count));
  // Number records hold no references: a plain copy needs no write barrier.
  if (array != nullptr) {
    std::memcpy(ManagedArrayElementAddress(array, 0, elementSize), values, static_cast<size_t>(count) * elementSize);
  }
  return array;
}

bool FillManagedListFromSheet(ManagedObject* list, const ShaderValueSheet* sheet, int32_t id, int32_t category,
                              bool asColors) {
  if (list == nullptr || !IsArrayCategory(category)) return false;
  int32_t count = 0;
  const uint8_t* values = sheet != nullptr ? GetSheetArrayValues(*sheet, id, category, &count) : nullptr;
  // A missing array is not a failure here, unlike in the array maker: the list still goes through
  // prepare and finish, and ends up empty.
  if (values == nullptr || count < 0) count = 0;
  ManagedClass* elementClass = ElementClassOf(category, asColors);
  const uint32_t elementSize = ShaderValueSheet::ElementSize(category);
  ManagedObject* items = elementClass != nullptr
                             ? PrepareManagedListItems(list, elementClass, elementSize, static_cast<size_t>(count))
                             : nullptr;
  // Leaving before the finishing call keeps the list's size from being set for items that were
  // never made.
  if (items == nullptr) return false;
  // With a count of zero, values may be null and there may be no element 0 to address, so the copy
  // is skipped.
  if (count > 0) {
    std::memcpy(ManagedArrayElementAddress(items, 0, elementSize), values, static_cast<size_t>(count) * elementSize);
  }
  FinishManagedListFill(list, static_cast<size_t>(count));
  return true;
}

ManagedObject* NewManagedFloatArrayFromSheet(const ShaderValueSheet* sheet, int32_t id) {
  return NewManagedArrayFromSheet(sheet, id, kSheetFloat, false);
}
ManagedObject* NewManagedVectorArrayFromSheet(const ShaderValueSheet* sheet, int32_t id, bool asColors) {
  return NewManagedArrayFromSheet(sheet, id, kSheetVector, asColors);
}
ManagedObject* NewManagedMatrixArrayFromSheet(const ShaderValueSheet* sheet, int32_t id) {
  return NewManagedArrayFromSheet(sheet, id, kSheetMatrix, false);
}
bool FillManagedListFromSheetFloats(ManagedObject* list, const ShaderValueSheet* sheet, int32_t id) {
  return FillManagedListFromSheet(list, sheet, id, kSheetFloat, false);
}
bool FillManagedListFromSheetVectors(ManagedObject* list, const ShaderValueSheet* sheet, int32_t id, bool asColors) {
  return FillManagedListFromSheet(list, sheet, id, kSheetVector, asColors);
}
bool FillManagedListFromSheetMatrices(ManagedObject* list, const ShaderValueSheet* sheet, int32_t id) {
  return FillManagedListFromSheet(list, sheet, id, kSheetMatrix, false);
}

// The outputs are written only on success, so a caller must not read them after false. The address
// points into the managed items array and is good only while the list keeps that array.
bool ReadSheetListElements(ManagedObject* list, int32_t category, const void** elements, int32_t* count) {
  ManagedObject* items = nullptr;
  size_t size = 0;
  if (!IsArrayCategory(category) || !ReadManagedListItems(list, &items, &size)) return false;
  *count = static_cast<int32_t>(size);
  *elements = size > 0 ? ManagedArrayElementAddress(items, 0, ShaderValueSheet::ElementSize(category)) : nullptr;
  return true;
}

bool ReadSheetListElementsOrRaise(ManagedObject* list, int32_t category, const void** elements, int32_t* count) {
  if (ReadSheetListElements(list, category, elements, count)) return true;
  SetPendingBindingException(kBindingRaiseArgument, "%s", "The values are not a list");
  return false;
}
