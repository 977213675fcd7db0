// The sweep's generic reference walk: an object's reference-remapping transfer visits every object
// reference it holds, and each one is reported to the collector, unchanged (no write-back).
#include "objects/sweep/unreferenced_object_sweep.h"
#include "serialization/archives/archives.h"

namespace {

constexpr ArchiveFlags kSweepArchiveFlags = kArchiveOmitEmptyOptional | kArchiveCompareLayout;

class CollectorFunctor final : public RemapperFunctor {
 public:
  explicit CollectorFunctor(ObjectReferenceCollector& collector) : collector_(collector) {}
  GlobalObjectId Remap(GlobalObjectId reference, uint32_t) override {
    collector_.AddReference(reference);
    return reference;
  }

 private:
  ObjectReferenceCollector& collector_;
};

}  // namespace

void ReportReferencesThroughTransfer(Object* object, ObjectReferenceCollector& collector) {
  CollectorFunctor functor(collector);
  ReferenceRemapper remapper;
  remapper.Init(kSweepArchiveFlags, false);
  remapper.functor = &functor;
  object->RemapReferences(remapper);
}
