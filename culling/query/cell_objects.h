// Culling the objects of a cell whose coverage is final: each object of the cell's run stream not
// yet decided is tested against its distance band, the view's planes and the cell's coverage (or
// an earlier depth raster), and written once; the cell's far depth goes to the output raster and
// its ids to the visible-cell list. Occluded objects stay undecided: a later node may see them.
#pragma once

#include <cstdint>

#include "culling/query/cell_traversal.h"
#include "culling/query/object_direction_tables.h"
#include "render/pipeline/culling/culling_records.h"

// A caller's choices for the object tests of one query.
struct RegionOptions {
  float referencePoint[3] = {0.0f, 0.0f, 0.0f};
  float distanceFactor = 1.0f;  // scales the distances of the distance spheres
  int32_t useReferencePoint = 0;  // distances from referencePoint instead of the eye
  float minimumArea = 0.0f;       // projected area below which an object is rejected
};

// Where the object pass writes; any output may be absent (null).
struct CellObjectOutputs {
  VisibleIndexList* objects;
  uint32_t* objectBits;     // one bit per static object
  float* objectDistances;   // squared, beside each visible object
  float* objectAreas;       // projected areas, beside each visible object
  VisibleIndexList* cells;  // global cell numbers
  DepthRasterBinding depth;       // output raster (raster null: none)
  DepthRasterBinding inputDepth;  // an earlier view's raster (raster null: none)
  const VisibleIndexList* candidates = nullptr;  // only these objects are tested (null: all)
};

// A field of width bits (0..31) at bit position of a packed stream of count bits; false beyond it.
bool ReadStreamField(const uint8_t* words, uint64_t bitCount, uint64_t position, uint32_t width, uint32_t* value);

// The static objects a cell's run stream names, in order: runs of consecutive indices, the last
// run cut to the cell's count, nothing at or beyond the block's object count.
class CellObjectRuns {
 public:
  CellObjectRuns(const VisibilityDataBlock* block, const uint8_t* descriptor, uint32_t objectCount);
  bool Next(uint32_t* object);

 private:
  const uint8_t* stream_ = nullptr;
  uint64_t bitCount_ = 0;
  uint64_t entry_ = 0;
  uint32_t entries_ = 0;
  uint32_t indexWidth_ = 0, runWidth_ = 0;
  uint32_t left_ = 0;
  uint32_t objectCount_ = 0;
  uint32_t next_ = 0, runLeft_ = 0;
};

// An object's box seen from the view: the projected area (on the raster's scale), the nearest
// clip depth (0 when a corner lies behind the viewer: behind) and the clip rectangle of the part
// in front of the viewer, the box's edges clipped at w = 0; low above high when nothing is.
struct ProjectedBox {
  bool behind;
  float area;
  float nearDepth;
  float lowX, lowY, highX, highY;
};
ProjectedBox ProjectBox(const ViewState& view, const float* min, const float* max);

class CellObjectCuller : public TraversedCellSink {
 public:
  // Takes the decided-object and visible-cell bitsets from the scratch (status 2 without room).
  CellObjectCuller(QueryScratch* scratch, const ViewState* view, const CellObjectOutputs& outputs);
  // The camera query's settings: the options' reference point, distance factor and minimum area;
  // the per-object direction tables when enabled, the view has no expansion and the block has
  // them, with the viewer's distance to the near plane added to their distances.
  void Configure(const RegionOptions* options, bool directionTables, float nearDistance);
  void CullCell(const TraversedCell& cell) override;
  bool Ready() const { return decided_ != nullptr && cellBits_ != nullptr; }
  const CellObjectOutputs& Outputs() const { return out_; }
  uint32_t ObjectCount() const { return objectCount_; }

  // The pieces the ray-cast mode shares. Decided objects are never tested again.
  bool Decided(uint32_t object) const;
  // The object's box grown by the view's expansion.
  void ObjectBox(uint32_t object, float* min, float* max) const;
  // The distance band (its squared distance times the squared distance factor of Configure), the
  // region and the planes: true (and decided) when one of them culls the object; distanceSquared is
  // the reference point's to the box. Both query modes cull by it, so they agree on every distance.
  // planeMask: the planes tested (bit p: plane p); none: neither the planes nor the region box.
  bool Rejected(uint32_t object, const float* min, const float* max, float* distanceSquared, uint32_t planeMask = ~0u);
  // Visible: decided, listed with its distance and area, its bit set (and its box drawn on request).
  void Accept(uint32_t object, float distanceSquared, float area);
  // The cell's global ids to the visible-cell list, each once.
  void WriteCellIds(const uint8_t* descriptor);

 private:
  void CullObject(uint32_t object, const TraversedCell& cell);
  // Hidden by static geometry from the eye's direction, by the object's direction table.
  bool HiddenFromDirection(uint32_t object) const;
  void WriteCellDepth(const TraversedCell& cell);

  QueryScratch* scratch_;
  const ViewState* view_;
  const VisibilityDataBlock* block_;
  CellObjectOutputs out_;
  uint32_t* decided_ = nullptr;
  uint32_t* cellBits_ = nullptr;
  uint32_t objectCount_ = 0;
  uint32_t cellCount_ = 0;
  const uint8_t* boxes_ = nullptr;
  const uint8_t* bands_ = nullptr;
  float reference_[3];
  float distanceFactor_ = 1.0f;
  float minimumArea_ = 0.0f;
  float nearDistance_ = 0.0f;
  bool useDirections_ = false;
  ObjectDirectionTables directions_;
};
