// Height fields: a grid of rows (along local x) and columns (along local z) of 16-bit height
// samples, shared by reference count, and the geometry that places one on a shape with a height
// scale and the spacing of its rows and columns. The grid starts at the shape's origin: sample
// (row r, column c) sits at (r * rowScale, height * heightScale, c * columnScale).
#pragma once

#include <cstdint>

#include "platform/physics_sdk/px_math.h"
#include "platform/physics_sdk/px_shape.h"

// One sample: its height; the material and tessellation bytes are kept for the description's
// layout and not read.
struct PxHeightFieldSample {
  int16_t height;
  uint8_t materialIndex0;
  uint8_t materialIndex1;
};

struct PxHeightFieldDesc {
  uint32_t nbRows = 0;
  uint32_t nbColumns = 0;
  // nbRows * nbColumns samples, row after row; stride 0 means sizeof(PxHeightFieldSample).
  const void* samples = nullptr;
  uint32_t sampleStride = 0;
};

// At most this many samples along a side (a grid of 65,536 x 65,536 is far past any terrain).
constexpr uint32_t kMaxHeightFieldSide = 8193;

class PxHeightField {
 public:
  uint32_t getNbRows() const { return rows_; }
  uint32_t getNbColumns() const { return columns_; }
  int16_t getHeight(uint32_t row, uint32_t column) const { return heights_[column * rows_ + row]; }
  int16_t getMinHeight() const { return minimum_; }
  int16_t getMaxHeight() const { return maximum_; }
  // The heights column after column (rows vary fastest), as the Bullet shape reads them.
  const int16_t* getHeightsByColumn() const { return heights_; }
  void acquireReference() { ++references_; }
  uint32_t getReferenceCount() const { return references_; }
  void release();

  // Null (reported) for a description with fewer than 2 rows or columns, more than
  // kMaxHeightFieldSide, no samples, or no memory.
  static PxHeightField* Create(const PxHeightFieldDesc& description);

  // Through Create and release only.
  PxHeightField() = default;
  ~PxHeightField();

 private:
  int16_t* heights_ = nullptr;
  uint32_t rows_ = 0;
  uint32_t columns_ = 0;
  int16_t minimum_ = 0;
  int16_t maximum_ = 0;
  uint32_t references_ = 1;
};

// The shape holds a reference to the height field while it lives. Only on static actors and
// kinematic bodies.
struct PxHeightFieldGeometry : PxGeometry {
  PxHeightFieldGeometry(PxHeightField* field, uint32_t flags, float height, float row, float column)
      : PxGeometry{PxGeometryType::eHEIGHTFIELD},
        heightField(field),
        heightScale(height),
        rowScale(row),
        columnScale(column),
        heightFieldFlags(flags) {}
  PxHeightField* heightField;
  float heightScale;
  float rowScale;
  float columnScale;
  uint32_t heightFieldFlags;
};

// Where the Bullet shape (centred on its grid and height range) sits in the shape's frame.
PxVec3 HeightFieldCentreOffset(const PxHeightFieldGeometry& geometry);
