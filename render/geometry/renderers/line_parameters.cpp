#include "render/geometry/renderers/line_parameters.h"

#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/gradient_transfers.h"

const char* const LineParameters::kTransferTypeName = "LineParameters";

namespace {

// The gradient as one stored record of its members.
struct StoredGradient {
  Gradient& gradient;
  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferGradientMembers(gradient, archive);
  }
};
const char* const StoredGradient::kTransferTypeName = kTypeNameGradient;

}  // namespace

LineParameters* LineParameters::Create(MemoryTag tag) {
  void* memory = AllocateTagged(sizeof(LineParameters), alignof(LineParameters), tag, 0, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Out of memory for line settings");
    return nullptr;
  }
  auto* block = new (memory) LineParameters();
  block->memoryTag = tag;
  block->Reset();
  return block;
}

void LineParameters::Release() {
  if (references_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  const MemoryTag tag = memoryTag;
  this->~LineParameters();
  FreeTagged(this, tag);
}

LineParameters* LineParameters::Unshare(LineParameters* block) {
  if (block == nullptr || block->GetReferenceCount() <= 1) return block;
  void* memory = AllocateTagged(sizeof(LineParameters), alignof(LineParameters), block->memoryTag, 0, __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Out of memory for a copy of line settings");
    return block;
  }
  auto* copy = new (memory) LineParameters();
  copy->widthMultiplier = block->widthMultiplier;
  copy->widthCurve = block->widthCurve;
  copy->colorGradient = block->colorGradient;
  copy->cornerVertices = block->cornerVertices;
  copy->endCapVertices = block->endCapVertices;
  copy->alignment = block->alignment;
  copy->textureMode = block->textureMode;
  copy->memoryTag = block->memoryTag;
  block->Release();
  return copy;
}

void LineParameters::Reset() {
  widthMultiplier = 1.0f;
  widthCurve.keys.Clear();
  widthCurve.InvalidateCache();
  widthCurve.AddKey(CurveKey{0.0f, 1.0f, 0.0f, 0.0f});
  colorGradient.Construct();
  cornerVertices = 0;
  endCapVertices = 0;
  alignment = kLineAlignView;
  textureMode = 0;
}

void LineParameters::Validate() {
  if (!(widthMultiplier >= kMinLineWidthMultiplier)) widthMultiplier = kMinLineWidthMultiplier;
  cornerVertices = ClampLineExtraVertices(cornerVertices);
  endCapVertices = ClampLineExtraVertices(endCapVertices);
}

template <class Archive>
void LineParameters::Transfer(Archive& archive) {
  archive.Transfer(widthMultiplier, "widthMultiplier");
  archive.Transfer(widthCurve, "widthCurve");
  StoredGradient gradient{colorGradient};
  archive.Transfer(gradient, "colorGradient");
  archive.Transfer(cornerVertices, "cornerVertexCount");
  archive.Transfer(endCapVertices, "capVertexCount");
  archive.Transfer(alignment, "alignment");
  archive.Transfer(textureMode, "textureMode");
  if constexpr (IsReadingArchiveKind(Archive::kKind)) Validate();
}
ENGINE_INSTANTIATE_TRANSFERS(LineParameters);

