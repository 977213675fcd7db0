/*
 * Keeps the settings of a line strip in a counted block that several holders share, and moves them
 * to and from archives. Create hands out a block with one count, Release destroys it with the last
 * one, and Unshare gives a holder that wants to write a block of its own. One Transfer body serves
 * reading and writing; a named-field reader that meets version 1 data goes through an upgrade
 * instead, and whatever was read is then brought into range.
 */
#include "render/geometry/renderers/line_parameters.h"

#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "serialization/archives/archives.h"
#include "render/geometry/renderers/line_strip_constants.h"
#include "serialization/transfers/color_transfers.h"
#include "serialization/transfers/gradient_transfers.h"
#include "serialization/transfers/value_field_transfers.h"

const char* const LineParameters::kTransferTypeName = "LineParameters";

namespace {

// The gradient as one stored record of its members.
struct StoredGradient {
  // A reference, so reading through this wrapper fills the owner's gradient directly with no copy
  // back.
  Gradient& gradient;
  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferGradientMembers(gradient, archive);
  }
};
const char* const StoredGradient::kTransferTypeName = kTypeNameGradient;

// The version-1 fields, in place of the multiplier, the width curve and the gradient: the
// multiplier is the larger width, the curve runs from start to end over it, the gradient from the
// start colour to the end colour.
void UpgradeOldForm(LineParameters& p, NamedFieldReader& reader) {
  float startWidth = line_strip::kOne;
  float endWidth = line_strip::kOne;
  Rgba8Color startColor{255, 255, 255, 255};
  Rgba8Color endColor{255, 255, 255, 255};
  reader.Transfer(startWidth, "startWidth");
  reader.Transfer(endWidth, "endWidth");
  TransferValueField<ByteColorElement>(startColor, "startColor", reader, 0);
  TransferValueField<ByteColorElement>(endColor, "endColor", reader, 0);
  const float larger = startWidth > endWidth ? startWidth : endWidth;
  // Dividing by the larger width keeps the curve at or below 1: widths 0.5 and 2 give multiplier 2
  // and keys 0.25 and 1. Two zero widths take 1 here, which avoids a division by zero and leaves
  // both keys at 0.
  const float m = larger > line_strip::kOldWidthThreshold ? larger : line_strip::kOne;
  p.widthMultiplier = m;
  p.widthCurve.keys.Clear();
  p.widthCurve.InvalidateCache();
  p.widthCurve.AddKey(CurveKey{0.0f, startWidth / m, 0.0f, 0.0f});
  p.widthCurve.AddKey(CurveKey{line_strip::kOne, endWidth / m, 0.0f, 0.0f});
  const float d = line_strip::kOldColorDivisor;
  const ColorKeyRecord colors[2] = {{startColor.r / d, startColor.g / d, startColor.b / d, 1.0f, 0.0f},
                                    {endColor.r / d, endColor.g / d, endColor.b / d, 1.0f, line_strip::kOne}};
  // The stored alpha bytes go into keys of their own, while the colour keys carry a plain 1; a
  // byte of 51 becomes 0.2.
  const AlphaKeyRecord alphas[2] = {{startColor.a / d, 0.0f}, {endColor.a / d, line_strip::kOne}};
  p.colorGradient.SetKeys(colors, 2, alphas, 2);
}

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
  // fetch_sub returns the count before the subtraction, so 1 marks the last holder. The
  // acquire-release order lets that holder see the others' writes before it destroys the block.
  if (references_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // Read first, because the member is gone once the destructor has run.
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
  // The new block starts with its own count of 1. The fields are copied one by one, so a field
  // added to the class needs a line here too.
  auto* copy = new (memory) LineParameters();
  copy->widthMultiplier = block->widthMultiplier;
  copy->widthCurve = block->widthCurve;
  copy->colorGradient = block->colorGradient;
  copy->cornerVertices = block->cornerVertices;
  copy->endCapVertices = block->endCapVertices;
  copy->alignment = block->alignment;
  copy->textureMode = block->textureMode;
  copy->memoryTag = block->memoryTag;
  // Given up only after the copying: other holders may have let go meanwhile, and this call would
  // then free the block.
  block->Release();
  return copy;
}

// Leaves the count and memoryTag alone, so Create can set the tag beforehand.
void LineParameters::Reset() {
  widthMultiplier = 1.0f;
  widthCurve.keys.Clear();
  widthCurve.preWrapMode = kCurveWrapClamp;
  widthCurve.postWrapMode = kCurveWrapClamp;
  widthCurve.auxMode = kCurveDefaultAuxMode;
  widthCurve.InvalidateCache();
  widthCurve.AddKey(CurveKey{0.0f, 1.0f, 0.0f, 0.0f});
  colorGradient.Construct();
  cornerVertices = 0;
  endCapVertices = 0;
  alignment = kLineAlignView;
  textureMode = 0;
}

void LineParameters::Validate() {
  // Written as a negated comparison so that NaN also ends up at the minimum.
  if (!(widthMultiplier >= kMinLineWidthMultiplier)) widthMultiplier = kMinLineWidthMultiplier;
  cornerVertices = ClampLineExtraVertices(cornerVertices);
  endCapVertices = ClampLineExtraVertices(endCapVertices);
}

template <class Archive>
void LineParameters::Transfer(Archive& archive) {
  bool oldForm = false;
  // Compiled only for the named-field reader; every other archive kind takes the current form.
  if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) oldForm = archive.IsStoredVersionAtMost(1);
  if (oldForm) {
    if constexpr (Archive::kKind == ArchiveKind::kNamedFieldReader) UpgradeOldForm(*this, archive);
  } else {
    archive.Transfer(widthMultiplier, "widthMultiplier");
    archive.Transfer(widthCurve, "widthCurve");
    StoredGradient gradient{colorGradient};
    archive.Transfer(gradient, "colorGradient");
  }
  archive.Transfer(cornerVertices, "cornerVertexCount");
  archive.Transfer(endCapVertices, "capVertexCount");
  archive.Transfer(alignment, "alignment");
  archive.Transfer(textureMode, "textureMode");
  if constexpr (IsReadingArchiveKind(Archive::kKind)) Validate();
}
ENGINE_INSTANTIATE_TRANSFERS(LineParameters);

