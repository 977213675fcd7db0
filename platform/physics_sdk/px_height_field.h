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

// The sample format: 16-bit signed heights with two triangle material bytes (the only one).
enum class PxHeightFieldFormat : uint32_t { eS16_TM = 1 };
// The tessellation bit of a sample's first material byte.
constexpr uint8_t kPxHeightFieldTessellationBit = 0x80;

struct PxHeightFieldDesc {
  uint32_t nbRows = 0;
  uint32_t nbColumns = 0;
  PxHeightFieldFormat format = PxHeightFieldFormat::eS16_TM;
  // nbRows * nbColumns samples, row after row; stride 0 means sizeof(PxHeightFieldSample).
  const void* samples = nullptr;
  uint32_t sampleStride = 0;
  // Kept with the field for those who ask; the Bullet shape has no thickness and no convex-edge test.
  float thickness = -1.0f;
  float convexEdgeThreshold = 0.0f;
  uint32_t flags = 0;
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
  float getThickness() const { return thickness_; }
  float getConvexEdgeThreshold() const { return convexEdgeThreshold_; }
  uint32_t getFlags() const { return flags_; }
  void acquireReference() { ++references_; }
  uint32_t getReferenceCount() const { return references_; }
  virtual void release();

  // Writes the description's nbRows x nbColumns samples (row after row) at (startRow, startColumn)
  // on; the part outside the field is left out. The minimum and maximum grow to the new heights, and
  // are computed afresh over the whole field when shrinkBounds is set. Shapes made before keep their
  // old bounds until they are made again. False (reported, nothing written) for a description
  // without samples or a start outside the field. Virtual so that a recording layer can stand in.
  virtual bool modifySamples(int32_t startColumn, int32_t startRow, const PxHeightFieldDesc& description,
                             bool shrinkBounds);

  // Null (reported) for a description with fewer than 2 rows or columns, more than
  // kMaxHeightFieldSide, no samples, or no memory.
  static PxHeightField* Create(const PxHeightFieldDesc& description);

  // Through Create and release only.
  PxHeightField() = default;
  virtual ~PxHeightField();

 private:
  int16_t* heights_ = nullptr;
  uint32_t rows_ = 0;
  uint32_t columns_ = 0;
  int16_t minimum_ = 0;
  int16_t maximum_ = 0;
  float thickness_ = -1.0f;
  float convexEdgeThreshold_ = 0.0f;
  uint32_t flags_ = 0;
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
