/*
 * Pairs a QXIW object with a QXVS blob so that direction-cell values can be blended for it. The
 * three entry points are used in order: ask for the cache's byte size, initialise the layout in
 * memory the caller owns, then combine with the same pair. The object and blob are checked on each
 * call, and combining also refuses a layout whose tag is wrong, so a cache that was not set up is
 * turned away.
 */
#include "gi/data/points/gi_iw_planes.h"

#include "gi/data/gi_data_queries.h"
#include "gi/data/gi_data_validation.h"
#include "gi/data/points/gi_iw_blob_view.h"
#include "gi/runtime/kernels/direction_cell_blend.h"
#include "gi/runtime/platform/gi_report.h"

namespace {
// The object is tested first, and a refusal there skips the blob test, so the two checks do not
// both report.
bool CheckPair(const GiIwObject* object, const void* vsBlob, const char* name) {
  return ValidateBlobKindIW(object, name, false) && ValidateBlobKindVS(vsBlob, name, false);
}
// Reads the slot without a test, so it is called after CheckPair has accepted the object.
const void* Qxiw(const GiIwObject* object) { return object->slots[kGiIwBlobSlot].blob; }
}  // namespace

int32_t GiIwGetVsBufferSize(const GiIwObject* object, const void* vsBlob) {
  const char* name = "GiIwGetVsBufferSize";
  if (!CheckPair(object, vsBlob, name)) return -1;
  return GiFitSize(DirectionBlockCache::SizeForQxiw(Qxiw(object), vsBlob), name);
}

DirectionBlockCache* GiIwInitVsBufferLayout(DirectionBlockCache* layout, const GiIwObject* object, const void* vsBlob) {
  const char* name = "GiIwInitVsBufferLayout";
  if (!CheckPair(object, vsBlob, name) || !GiRequireArgument(layout, "layout", name)) return nullptr;
  DirectionBlockCache::InitQxiw(layout, Qxiw(object), vsBlob);
  return layout;
}

bool GiIwCombineVsPlanes(const float value[4], const GiIwObject* object, const void* vsBlob,
                         DirectionBlockCache* layout, uint8_t* output) {
  const char* name = "GiIwCombineVsPlanes";
  // The null test must come before the tag test below, which reads through the layout.
  if (!CheckPair(object, vsBlob, name) || !GiRequireArgument(layout, "layout", name)) return false;
  // The tag sits in the cache's own member: its header holds a pointer, so it is not at the 32-bit
  // layout's offset that ValidateVsTaggedRecord reads.
  if (layout->blobTag != kGiTagQxvs) {
    GiReport(kGiSeverityError, "%s: the layout does not carry the QXVS tag", name);
    return false;
  }
  if (!GiRequireArgument(output, "output", name)) return false;
  BlendDirectionCellValues(vsBlob, GiIwBlobView::Of(*object).elements, layout, output, value);
  return true;
}
