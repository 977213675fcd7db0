/*
 * Manages the lifetime of a reference-counted card. Create and CreateCopy hand the caller one
 * reference, and Release destroys the arrays and the object when the last one is given back. The
 * label stored at creation tags the arrays and is needed again for the final free.
 */
#include "render/pipeline/impostors/impostor_data.h"

#include <cstring>
#include <new>

#include "foundation/reporting/report.h"

namespace {

// Copies raw bytes, so T must be trivially copyable, and expects an empty target, whose size an
// empty source leaves alone.
template <class T>
bool CopyArray(const DynamicArray<T>& from, DynamicArray<T>& to) {
  to.tag = from.tag;
  if (from.size == 0) return true;
  if (!to.ReserveElements(from.size)) return false;
  std::memcpy(to.data, from.data, from.size * sizeof(T));
  to.size = from.size;
  return true;
}

}  // namespace

ImpostorData* ImpostorData::Create(MemoryTag label) {
  void* memory = AllocateAligned(sizeof(ImpostorData), label, 16, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No room for an impostor's card");
    return nullptr;
  }
  auto* data = new (memory) ImpostorData;
  data->label = label;
  data->viewRectangles.tag = data->vertices.tag = data->indices.tag = label;
  return data;
}

ImpostorData* ImpostorData::CreateCopy() const {
  ImpostorData* copy = Create(label);
  if (copy == nullptr) return nullptr;
  copy->width = width;
  copy->height = height;
  copy->bottom = bottom;
  if (!CopyArray(viewRectangles, copy->viewRectangles) || !CopyArray(vertices, copy->vertices) ||
      !CopyArray(indices, copy->indices)) {
    ENGINE_REPORT(kReportMemoryError, "No room to copy an impostor's card");
    // Dropping the copy's one reference also frees the arrays copied so far.
    copy->Release();
    return nullptr;
  }
  return copy;
}

void ImpostorData::FreeArrays() {
  viewRectangles.size = vertices.size = indices.size = 0;
  viewRectangles.FreeStorage();
  vertices.FreeStorage();
  indices.FreeStorage();
  viewRectangles.capacity = vertices.capacity = indices.capacity = 0;
}

void ImpostorData::Release() {
  // fetch_sub returns the count before the subtraction: with two holders the first sees 2 and
  // leaves, the second sees 1 and frees.
  if (references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // Read first, since the label is gone once the destructor has run.
  const MemoryTag own = label;
  FreeArrays();
  this->~ImpostorData();
  FreeTagged(this, own);
}
