/*
 * Copies caller-supplied height samples into a block the field owns, turning them from row after
 * row to column after column, and tracks the lowest and highest height on the way. Creation and
 * later patching share that index mapping, and the centre offset is worked out from the bounds
 * they leave. The block lives until the last reference is released.
 */
#include "platform/physics_sdk/px_height_field.h"

#include <algorithm>
#include <cstring>

#include "platform/physics_sdk/px_foundation.h"

PxHeightField* PxHeightField::Create(const PxHeightFieldDesc& description) {
  const uint32_t rows = description.nbRows;
  const uint32_t columns = description.nbColumns;
  if (rows < 2 || columns < 2 || rows > kMaxHeightFieldSide || columns > kMaxHeightFieldSide ||
      description.samples == nullptr) {
    PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "a height field of %u x %u samples cannot be made (2 to %u a side)",
              rows, columns, kMaxHeightFieldSide);
    return nullptr;
  }
  const uint32_t stride = description.sampleStride != 0 ? description.sampleStride : sizeof(PxHeightFieldSample);
  // The height is read from the first two bytes of a sample, so tightly packed 16-bit heights with
  // a stride of 2 work too.
  if (stride < sizeof(int16_t)) {
    PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "a height field sample stride of %u bytes holds no height", stride);
    return nullptr;
  }
  PxHeightField* field = PxNewObject<PxHeightField>();
  if (field == nullptr) {
    PX_REPORT(PxErrorCode::eOUT_OF_MEMORY, "no memory for a height field");
    return nullptr;
  }
  const size_t count = static_cast<size_t>(rows) * columns;
  field->heights_ = static_cast<int16_t*>(PxAllocate(count * sizeof(int16_t), "height field samples"));
  if (field->heights_ == nullptr) {
    PX_REPORT(PxErrorCode::eOUT_OF_MEMORY, "no memory for %zu height field samples", count);
    PxDeleteObject(field);
    return nullptr;
  }
  field->rows_ = rows;
  field->columns_ = columns;
  const auto* bytes = static_cast<const uint8_t*>(description.samples);
  // Started inverted so that the first sample sets both; the size check above guarantees at least
  // four.
  int16_t low = INT16_MAX;
  int16_t high = INT16_MIN;
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c < columns; ++c) {
      int16_t height;
      // Copied bytewise because a caller's stride may put a height at an odd address.
      std::memcpy(&height, bytes + (static_cast<size_t>(r) * columns + c) * stride, sizeof height);
      // With 3 rows and 4 columns, row 1, column 2 is read from sample 1 * 4 + 2 = 6 and stored at
      // 2 * 3 + 1 = 7.
      field->heights_[static_cast<size_t>(c) * rows + r] = height;
      low = std::min(low, height);
      high = std::max(high, height);
    }
  }
  field->minimum_ = low;
  field->maximum_ = high;
  field->thickness_ = description.thickness;
  field->convexEdgeThreshold_ = description.convexEdgeThreshold;
  field->flags_ = description.flags;
  return field;
}

bool PxHeightField::modifySamples(int32_t startColumn, int32_t startRow, const PxHeightFieldDesc& description,
                                  bool shrinkBounds) {
  const uint32_t stride = description.sampleStride != 0 ? description.sampleStride : sizeof(PxHeightFieldSample);
  if (description.samples == nullptr || stride < sizeof(int16_t) || startRow < 0 || startColumn < 0 ||
      static_cast<uint32_t>(startRow) >= rows_ || static_cast<uint32_t>(startColumn) >= columns_) {
    PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "height field samples cannot be written at row %d, column %d of %u x %u",
              startRow, startColumn, rows_, columns_);
    return false;
  }
  const auto* bytes = static_cast<const uint8_t*>(description.samples);
  // Summed in 64 bits: start 5 plus a count of 4294967295 would wrap to 4 in 32 bits and write
  // nothing.
  const uint32_t rowEnd = std::min<uint64_t>(rows_, static_cast<uint64_t>(startRow) + description.nbRows);
  const uint32_t columnEnd = std::min<uint64_t>(columns_, static_cast<uint64_t>(startColumn) + description.nbColumns);
  // Without shrinkBounds, lowering a lone peak from 100 to 40 leaves the maximum at 100.
  int16_t low = minimum_;
  int16_t high = maximum_;
  for (uint32_t r = static_cast<uint32_t>(startRow); r < rowEnd; ++r) {
    for (uint32_t c = static_cast<uint32_t>(startColumn); c < columnEnd; ++c) {
      // Steps by the patch's full width even when clipped: 4 columns written at column 8 of 10 use
      // two per row, yet the next row starts at sample 4.
      const size_t source = static_cast<size_t>(r - startRow) * description.nbColumns + (c - startColumn);
      int16_t height;
      std::memcpy(&height, bytes + source * stride, sizeof height);
      heights_[static_cast<size_t>(c) * rows_ + r] = height;
      low = std::min(low, height);
      high = std::max(high, height);
    }
  }
  if (shrinkBounds) {
    // The overwritten samples may have held the old extremes, so only a scan of the whole field
    // can tighten them.
    low = INT16_MAX;
    high = INT16_MIN;
    const size_t count = static_cast<size_t>(rows_) * columns_;
    for (size_t i = 0; i < count; ++i) {
      low = std::min(low, heights_[i]);
      high = std::max(high, heights_[i]);
    }
  }
  minimum_ = low;
  maximum_ = high;
  return true;
}

PxHeightField::~PxHeightField() { PxDeallocate(heights_); }

void PxHeightField::release() {
  if (--references_ == 0) PxDeleteObject(this);
}

// Three rows 2 apart give x = 0.5 * 2 * 2 = 2; heights -100 to 300 at scale 0.01 give y = 1. The
// result follows the field's current bounds, so it can change after modifySamples.
PxVec3 HeightFieldCentreOffset(const PxHeightFieldGeometry& geometry) {
  const PxHeightField* field = geometry.heightField;
  if (field == nullptr) return PxVec3(0.0f, 0.0f, 0.0f);
  const float middle = 0.5f * (static_cast<float>(field->getMinHeight()) + static_cast<float>(field->getMaxHeight()));
  return PxVec3(0.5f * static_cast<float>(field->getNbRows() - 1) * geometry.rowScale, middle * geometry.heightScale,
                0.5f * static_cast<float>(field->getNbColumns() - 1) * geometry.columnScale);
}
