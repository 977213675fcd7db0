#include "gi/data/gi_slot_fit.h"

#include "gi/data/gi_blob_walk.h"
#include "gi/runtime/platform/gi_report.h"

namespace {

// Walks a blob without changing it; the cursor notes the first field or read that leaves the slot.
class FitCheck : public gi_blob_walk::BlobCursor {
 public:
  FitCheck(const GiDataSlot& slot, bool foreign) : BlobCursor(slot.blob, uint64_t(slot.byteSize), foreign) {}
  void Fields(uint64_t pos, int width, uint64_t count) { Covers(pos, uint64_t(width) * count); }
  template <typename F>
  void First(F f) {
    f();
  }
  template <typename F>
  void Last(F) {}
};

}  // namespace

bool GiCheckSlotFits(const GiDataSlot& slot, bool foreignOrder) {
  if (!GiSlotFilled(slot)) return true;
  FitCheck check(slot, foreignOrder);
  if (!gi_blob_walk::WalkKind(check, slot.kind) || check.Ok()) return true;
  GiReport(kGiSeverityError, "GI data: a blob of kind %u addresses bytes from %llu on, outside its %d-byte slot",
           unsigned(slot.kind), static_cast<unsigned long long>(check.FirstOutside()), slot.byteSize);
  return false;
}
