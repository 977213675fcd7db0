// The array values of a shader value sheet (a material's, the global one or a script's own) handed
// to scripts: as a new managed array of the category's element class, or into a managed list in
// place. Materials, the global values and free sheets share these.
#pragma once

#include <cstdint>

#include "objects/interfaces/script_runtime_interface.h"
#include "graphics/device/programs/shader_value_sheet.h"

// A new managed array of the property's values; null when the sheet (which may be null) holds no
// such array or it is empty. Vectors come as the vector class or, with asColors, the colour class.
ManagedObject* NewManagedFloatArrayFromSheet(const ShaderValueSheet* sheet, int32_t id);
ManagedObject* NewManagedVectorArrayFromSheet(const ShaderValueSheet* sheet, int32_t id, bool asColors);
ManagedObject* NewManagedMatrixArrayFromSheet(const ShaderValueSheet* sheet, int32_t id);

// The property's values into the list (count 0 when absent, the version moving on either way);
// false, the list unchanged, when the object is no list or its items cannot be made.
bool FillManagedListFromSheetFloats(ManagedObject* list, const ShaderValueSheet* sheet, int32_t id);
bool FillManagedListFromSheetVectors(ManagedObject* list, const ShaderValueSheet* sheet, int32_t id, bool asColors);
bool FillManagedListFromSheetMatrices(ManagedObject* list, const ShaderValueSheet* sheet, int32_t id);

// The same by category (floats, vectors or matrices); other categories give null or false.
ManagedObject* NewManagedArrayFromSheet(const ShaderValueSheet* sheet, int32_t id, int32_t category, bool asColors);
bool FillManagedListFromSheet(ManagedObject* list, const ShaderValueSheet* sheet, int32_t id, int32_t category,
                              bool asColors);

// The elements of a managed list of number records of the category (floats, vectors or matrices):
// element 0's address (null for none) and the count. False when the object is no list.
bool ReadSheetListElements(ManagedObject* list, int32_t category, const void** elements, int32_t* count);
// The same with the argument exception pending when the object is no list.
bool ReadSheetListElementsOrRaise(ManagedObject* list, int32_t category, const void** elements, int32_t* count);
