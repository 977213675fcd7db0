// Culling the objects of a cell whose coverage is final: each object of the cell's run stream not
// yet decided is tested against its distance band, the view's planes and the cell's coverage (or
// an earlier depth raster), and written once; the cell's far depth goes to the output raster and
// its ids to the visible-cell list. Occluded objects stay undecided: a later node may see them.
#pragma once

#include <cstdint>

#include "culling/query/cell_traversal.h"
#include "render/pipeline/culling/culling_records.h"

// Where the object pass writes; any output may be absent (null).
struct CellObjectOutputs {
  VisibleIndexList* objects;
  uint32_t* objectBits;     // one bit per static object
  float* objectDistances;   // squared, beside each visible object
  float* objectAreas;       // projected areas, beside each visible object
  VisibleIndexList* cells;  // global cell numbers
  DepthRasterBinding depth;       // output raster (raster null: none)
  DepthRasterBinding inputDepth;  // an earlier view's raster (raster null: none)
};

// A field of width bits (0..31) at bit position of a packed stream of count bits; false beyond it.
bool ReadStreamField(const uint8_t* words, uint64_t bitCount, uint64_t position, uint32_t width, uint32_t* value);

class CellObjectCuller : public TraversedCellSink {
 public:
  // Takes the decided-object and visible-cell bitsets from the scratch (status 2 without room).
  CellObjectCuller(QueryScratch* scratch, const ViewState* view, const CellObjectOutputs& outputs);
  void CullCell(const TraversedCell& cell) override;
  bool Ready() const { return decided_ != nullptr && cellBits_ != nullptr; }

 private:
  void CullObject(uint32_t object, const TraversedCell& cell);
  void WriteCellDepth(const TraversedCell& cell);
  void WriteCellIds(const TraversedCell& cell);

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
};
