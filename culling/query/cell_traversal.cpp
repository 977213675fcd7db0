/*
 * Walks the visible space cell by cell, starting from the cells around the eye or a start region,
 * and carries through every passable connection the part of the view that can still be seen. Run
 * clears the output depth and calls Start, which fills the walker's pending lists; Traverse then
 * binds one tile at a time, picks queued cells roughly front to back and spreads each cell's
 * coverage mask to its neighbours. Nodes come from one fixed table and move between the free list,
 * a tile's pending list, the active queue and the finished list, with cellMap_ naming the node and
 * state of each cell of the bound tile. A cell's objects are culled when its node leaves the
 * finished list for good, so its mask can keep growing until then.
 */
#include "culling/query/cell_traversal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "culling/data/block_words.h"
#include "culling/lights/light_culling.h"
#include "culling/query/cell_location.h"
#include "culling/query/cell_objects.h"
#include "culling/query/query_debug_drawing.h"

namespace {

// The top two bits can also hold 3, which names no axis; Oriented rejects it, so an ungated
// connection that got past Passable has an axis of 0 to 2.
uint32_t ConnectionAxis(const uint32_t* words) { return words[0] >> 30; }

// The node table's set-up steps over each of its thousand nodes, the same for every view. Kept out
// of line so that the fuzz build can leave them unrecorded.
[[gnu::noinline]] void ClearNodes(TraversalNode* nodes, int32_t count) {
  std::memset(nodes, 0, sizeof(TraversalNode) * static_cast<size_t>(count));
  // A zeroed maskUnit would name unit 0 of the mask pool, so each node has to be marked as having
  // no mask.
  for (int32_t n = 0; n < count; ++n) nodes[n].maskUnit = kTraversalNoMask;
}
// Nodes 1..count-1 as the free list, in order; 0 ends it.
[[gnu::noinline]] void ChainFreeNodes(TraversalNode* nodes, int32_t count) {
  // Node 0 stays out of the list: its index ends every list, and the node itself is the anchor of
  // the active queue.
  for (int32_t n = 1; n < count; ++n) nodes[n].next = static_cast<uint16_t>(n + 1 < count ? n + 1 : 0);
}

}  // namespace

// Everything is taken from the scratch here except the mask pool, which Start takes. A failure
// sets the scratch's status and leaves walker_ null, and Run returns that status without touching
// the rest. A distance scale that is not finite or not positive becomes 0.
CellTraversal::CellTraversal(QueryScratch* scratch, const ViewState* view, int32_t nodeCapacity, float distanceScale)
    : scratch_(scratch),
      view_(view),
      block_(scratch->header->block),
      capacity_(std::clamp(nodeCapacity, 2, 1024)),
      distanceScale_(std::isfinite(distanceScale) && distanceScale > 0.0f ? distanceScale : 0.0f) {
  walker_ = static_cast<TileWalker*>(ScratchAllocate(scratch, sizeof(TileWalker)));
  nodes_ = static_cast<TraversalNode*>(ScratchAllocate(scratch, sizeof(TraversalNode) * static_cast<size_t>(capacity_)));
  cellMap_ = static_cast<uint16_t*>(ScratchAllocate(scratch, sizeof(uint16_t) * (kTraversalCellMapSize + 1)));
  if (walker_ == nullptr || nodes_ == nullptr || cellMap_ == nullptr) {
    scratch->status = kCullingStatusOutOfScratch;
    walker_ = nullptr;
    return;
  }
  new (walker_) TileWalker();
  if (!walker_->Bind(block_)) {
    // An earlier status is kept; otherwise the walker's own reason is passed on, or not supported
    // when it gives none.
    if (scratch->status == 0) scratch->status = walker_->status != 0 ? walker_->status : kCullingStatusNotSupported;
    walker_ = nullptr;
    return;
  }
  ClearNodes(nodes_, capacity_);
  // Faces are numbered axis * 2, plus 1 for the positive side. For an eye plane normal of (0.2,
  // -0.9, 0.3), axis 0 first gives face 1, axis 1 replaces it with face 2 because 0.9 is larger,
  // and axis 2 changes nothing. A zero component counts as positive, and a tie keeps the lower
  // axis.
  float best = -1.0f;
  for (int32_t axis = 0; axis < 3; ++axis) {
    const float d = view->eyePlane[axis];
    directionSign_[axis] = d >= 0.0f ? 1 : 0;
    if (std::fabs(d) > best) {
      best = std::fabs(d);
      dominantFace_ = axis * 2 + directionSign_[axis];
    }
  }
  BuildCoverageFaceSetup(view->clip, &faces_);
  const CoveragePixelRect job{view->rectangle[0], view->rectangle[1], view->rectangle[2], view->rectangle[3]};
  fullRect_ = CoverageWordRectOf(job);
}

// The returned mask shares the node's bits in the pool rather than copying them, so it must not be
// used after the node's mask is released.
CoverageMask CellTraversal::MaskOf(const TraversalNode& node) const {
  CoverageMask mask{node.rect, nullptr};
  if (node.maskUnit == kTraversalFullMask) {
    mask.bits = pool_->fullMask;
  } else if (node.maskUnit != kTraversalNoMask) {
    mask.bits = pool_->units[node.maskUnit];
  }
  return mask;
}

// The inverse of MaskOf. The null and full masks have to be recognised first, because the index
// computed last holds only for a pointer to the start of one of the pool's units.
void CellTraversal::StoreMask(TraversalNode* node, const CoverageMask& mask) {
  node->rect = mask.rect;
  if (mask.bits == nullptr) {
    node->maskUnit = kTraversalNoMask;
  } else if (mask.bits == pool_->fullMask) {
    node->maskUnit = kTraversalFullMask;
  } else {
    node->maskUnit = static_cast<uint16_t>((mask.bits - &pool_->units[0][0]) / kCoverageUnitWords);
  }
}

void CellTraversal::ReleaseMask(TraversalNode* node) {
  CoverageMask mask = MaskOf(*node);
  // Units at and above the pool's top belong to the tile's transient region, reset as a whole.
  const bool transient = node->maskUnit < kCoveragePoolUnits && node->maskUnit >= pool_->top;
  CoverageMask::Release(pool_, &mask, transient);
  node->maskUnit = kTraversalNoMask;
  node->rect = CoverageWordRect{0, 0, 0, 0};
}

// A zero entry means the cell has no node; otherwise the entry holds the node number together with
// its state flags.
void CellTraversal::ClearCellMap() {
  if (cellMap_ != nullptr) std::memset(cellMap_, 0, sizeof(uint16_t) * (kTraversalCellMapSize + 1));
}

// The node must already be out of its list, since its next link is overwritten here; callers
// walking a list read the link first.
void CellTraversal::FreeNode(int32_t node) {
  ReleaseMask(&nodes_[node]);
  nodes_[node].next = freeHead_;
  freeHead_ = static_cast<uint16_t>(node);
}

// Hands the cell to the sink with everything its mask has gathered. The mask passed is a local
// that lives only for the call, and its bits belong to the node, so the node may be released only
// afterwards.
void CellTraversal::FinishNode(int32_t node) {
  TraversalNode& n = nodes_[node];
  if (sink_ != nullptr && tile_ != nullptr && n.cell < cellCount_) {
    const CoverageMask mask = MaskOf(n);
    const TraversedCell cell{tileIndex_, n.cell, descriptors_ + static_cast<size_t>(n.cell) * kTileCellDescriptorSize,
                             &mask, tilePlanes_};
    sink_->CullCell(cell);
  }
}

// A free node, or the oldest finished one of the bound tile, its objects culled at once.
int32_t CellTraversal::TakeNode() {
  if (freeHead_ != 0) {
    const int32_t node = freeHead_;
    freeHead_ = nodes_[node].next;
    nodes_[node] = TraversalNode{0, 0, 0, {0, 0, 0, 0}, kTraversalNoMask, {0, 0}};
    return node;
  }
  // Node 0 means that neither list has anything left; callers treat it as failure.
  if (finishedHead_ == 0) return 0;
  const int32_t node = finishedHead_;
  finishedHead_ = nodes_[node].next;
  FinishNode(node);
  ReleaseMask(&nodes_[node]);
  // With its flags cleared, the cell counts as unvisited. If more coverage reaches it later it
  // gets a new node and goes to the sink a second time with that node's mask.
  if (nodes_[node].cell < kTraversalCellMapSize) cellMap_[nodes_[node].cell] &= kTraversalNodeMask;
  // Each recycled node uses up budget, which bounds how often a tile's cells can be culled and
  // visited again when nodes are short.
  --budget_;
  CountQueryStatistic(scratch_, 5, 1);
  nodes_[node] = TraversalNode{0, 0, 0, {0, 0, 0, 0}, kTraversalNoMask, {0, 0}};
  return node;
}

// A start cell sees the whole view, so it gets the full mask over the full rectangle. The map
// serves here to drop a cell that is named twice.
bool CellTraversal::AddStartNode(int32_t tile, int32_t cell, uint16_t* head) {
  if (cell < 0 || cell >= kTraversalCellMapSize) return true;
  if ((cellMap_[cell] & (kTraversalQueued | kTraversalFinished)) != 0) return true;
  DrawStartCellLeaves(DebugSinkFor(scratch_, kQueryDrawStartLeaves), block_, tile, cell);
  const int32_t node = TakeNode();
  // The cell is dropped without an error here; Start checks for an empty free list after the
  // search and fails the query then.
  if (node == 0) return true;
  nodes_[node].cell = static_cast<uint16_t>(cell);
  nodes_[node].rect = fullRect_;
  nodes_[node].maskUnit = kTraversalFullMask;
  nodes_[node].next = *head;
  *head = static_cast<uint16_t>(node);
  cellMap_[cell] = static_cast<uint16_t>(node | kTraversalQueued);
  return true;
}

// Sets found to 2 for a node already in the list and to 0 for a new one. A new node is not linked
// yet and has no mask: ProcessNode links it once coverage has reached it, or frees it. Returns -1
// when no node can be had.
int32_t CellTraversal::FindPendingNode(uint16_t* head, int32_t tile, int32_t cell, int32_t* found) {
  (void)tile;
  for (uint16_t n = *head; n != 0; n = nodes_[n].next) {
    if (nodes_[n].cell == cell) {
      *found = 2;
      return n;
    }
  }
  *found = 0;
  const int32_t node = TakeNode();
  if (node == 0) return -1;
  nodes_[node].cell = static_cast<uint16_t>(cell);
  return node;
}

// Answers by reading the cell's run stream from its start until the object turns up, so the cost
// grows with the cell's list. Bad tile, cell or object numbers give false.
bool CellTraversal::CellListsObject(int32_t tile, int32_t cell, int32_t object) {
  const uint8_t* record = BlockTileRecord(block_, static_cast<uint32_t>(tile));
  if (record == nullptr || cell < 0 || object < 0 || static_cast<uint32_t>(cell) >= TileCellCount(record)) return false;
  // The range asked for runs from the first descriptor to the end of this one, for example five
  // descriptors for cell 4, so the advance below stays inside it.
  const uint8_t* descriptor = BlockRange(block_, record, LoadBlockWord(record + kTileWordCellDescriptors),
                                         (static_cast<uint64_t>(cell) + 1) * kTileCellDescriptorSize);
  if (descriptor == nullptr) return false;
  descriptor += static_cast<size_t>(cell) * kTileCellDescriptorSize;
  const uint32_t objectCount = static_cast<uint32_t>(std::max(0, GetBlockStaticObjectCount(block_)));
  CellObjectRuns runs(block_, descriptor, objectCount);
  for (uint32_t listed = 0; runs.Next(&listed);) {
    if (listed == static_cast<uint32_t>(object)) return true;
  }
  return false;
}

// Resets the node lists, takes the mask pool and has the walker search the start cells. Returns
// false with the scratch's status set on failure, and Traverse must not run then.
bool CellTraversal::Start(const StartRegion* startRegion, int32_t startObject) {
  ChainFreeNodes(nodes_, capacity_);
  freeHead_ = 1;
  finishedHead_ = 0;
  pool_ = static_cast<CoverageMaskPool*>(ScratchAllocate(scratch_, sizeof(CoverageMaskPool)));
  if (pool_ == nullptr) {
    scratch_->status = kCullingStatusOutOfScratch;
    return false;
  }
  pool_->Reset();
  // This node gathers the coverage of connections that leave the data. It belongs to no list, so
  // it is never recycled, and Traverse frees it at the end.
  outside_ = static_cast<uint16_t>(TakeNode());
  StartRegion region{};
  if (startRegion != nullptr) {
    region = *startRegion;
  } else {
    region.kind = StartRegionKind::kPoint;
    std::memcpy(region.point, view_->eye, sizeof(region.point));
  }
  float worldMin[3], worldMax[3];
  for (uint32_t axis = 0; axis < 3; ++axis) {
    worldMin[axis] = BlockFloat(block_, kBlockWordWorldMin + 4 * axis);
    worldMax[axis] = BlockFloat(block_, kBlockWordWorldMax + 4 * axis);
  }
  // The world box is convex, so testing a box's two extreme corners or a quadrilateral's four
  // corners proves that the whole region lies inside.
  bool inside = true;
  if (region.kind == StartRegionKind::kPoint) {
    inside = PointInBox(region.point, worldMin, worldMax);
  } else if (region.kind == StartRegionKind::kBox) {
    inside = PointInBox(region.min, worldMin, worldMax) && PointInBox(region.max, worldMin, worldMax);
  } else if (region.kind == StartRegionKind::kQuadrilateral) {
    for (const float* corner : region.corners) inside = inside && PointInBox(corner, worldMin, worldMax);
  }
  if (!inside) {
    scratch_->status = kCullingStatusOutsideData;
    return false;
  }
  std::memcpy(walker_->eye, view_->eye, sizeof(walker_->eye));
  for (int32_t axis = 0; axis < 3; ++axis) walker_->direction[axis] = directionSign_[axis] != 0 ? 1.0f : -1.0f;
  walker_->orthographic = view_->orthographic;
  ClearCellMap();
  // An empty free list after the search counts as failure too, since start cells may have been
  // dropped for want of a node. A walker status other than out of scratch is passed on; every
  // other case reports out of scratch.
  if (!walker_->Search(view_, region, this, startObject, distanceScale_) || freeHead_ == 0) {
    scratch_->status = walker_->status != 0 && walker_->status != kCullingStatusOutOfScratch
                           ? walker_->status
                           : kCullingStatusOutOfScratch;
    return false;
  }
  if (walker_->status != 0) {
    scratch_->status = walker_->status;
    return false;
  }
  if (walker_->top < 0) {
    scratch_->status = kCullingStatusOutsideData;
    return false;
  }
  ClearCellMap();
  return true;
}

// A depth binding, when given, must have both its raster and its farthest pointer, as both are
// written without a check. An input depth is ignored without an output raster, or when it is the
// output raster itself, where taking the minimum would change nothing.
int32_t CellTraversal::Run(TraversedCellSink* sink, const DepthRasterBinding* depth, const StartRegion* startRegion,
                           const DepthRasterBinding* inputDepth, int32_t startObject) {
  if (walker_ == nullptr || scratch_->status != 0) return scratch_->status;
  sink_ = sink;
  depth_ = depth;
  inputDepth_ = depth != nullptr && inputDepth != nullptr && inputDepth->raster != nullptr && inputDepth->raster != depth->raster
                    ? inputDepth
                    : nullptr;
  if (depth_ != nullptr) {
    // Cleared before the traversal because cells are culled while it runs. A pixel that nothing
    // reaches keeps depth 0.
    std::memset(depth_->raster, 0, sizeof(float) * kKitRasterSize * kKitRasterSize);
    *depth_->farthest = 0.0f;
  }
  if (Start(startRegion, startObject)) Traverse();
  return scratch_->status;
}

// Makes a tile current: its tables, its quantised eye position, the planes that still matter and
// its pending nodes, which become the active queue. A tile without a readable record or
// descriptors ends up with no cells, and its pending nodes are freed.
bool CellTraversal::BindTile(int32_t tileIndex, uint16_t* head) {
  CountQueryStatistic(scratch_, 0, 1);
  tileIndex_ = tileIndex;
  tile_ = BlockTileRecord(block_, static_cast<uint32_t>(tileIndex));
  descriptors_ = connections_ = nullptr;
  cellCount_ = 0;
  if (tile_ != nullptr) {
    cellCount_ = std::min<uint32_t>(TileCellCount(tile_), kTraversalCellMapSize);
    descriptors_ = BlockRange(block_, tile_, LoadBlockWord(tile_ + kTileWordCellDescriptors),
                              static_cast<uint64_t>(cellCount_) * kTileCellDescriptorSize);
    const uint32_t connections = LoadBlockWord(tile_ + kTileWordConnections);
    // Only the start of the connections is checked here, with a length of 0; each cell's run is
    // range-checked where it is read.
    if (connections != 0) connections_ = BlockRange(block_, tile_, connections, 0);
    tolerance_ = LoadBlockFloat(tile_ + kTileWordTolerance);
    for (int32_t axis = 0; axis < 3; ++axis) {
      origin_[axis] = LoadBlockFloat(tile_ + kTileWordBoxMin + 4 * axis);
      const float extent = LoadBlockFloat(tile_ + kTileWordBoxMax + 4 * axis) - origin_[axis];
      // A world position is origin + q * scale, so the eye is brought into tile units by the
      // inverse. With origin 10, scale 0.5 and the eye at 14, eyeQ is 8; a tolerance of 0.1 plus
      // an expansion of 0.4 becomes 1 unit. A box without extent on an axis would divide by zero,
      // hence the replacement.
      scale_[axis] = extent * kKitQuantisationScale;
      const float divisor = scale_[axis] != 0.0f ? scale_[axis] : kKitDivisorReplacement;
      eyeQ_[axis] = (view_->eye[axis] - origin_[axis]) / divisor;
      toleranceQ_[axis] = (tolerance_ + view_->expansion[axis]) / divisor;
    }
  }
  // The planes the tile box grown by the tolerance is not wholly inside; a tile whose box cannot
  // be read keeps them all.
  tilePlanes_ = 0;
  const int32_t planeCount = std::clamp(view_->activePlaneCount, 0, kViewMaxPlanes);
  for (int32_t p = 0; p < planeCount; ++p) {
    const float* plane = view_->planes[p];
    // Finds the smallest plane value over the grown box, taking its low side where the normal is
    // positive and its high side where it is negative. For the plane x - 2 and a box from x = 3
    // grown by 0.5, that is 2.5 - 2 = 0.5, so the plane can be skipped; a box from x = 2 gives
    // -0.5 and keeps it. The negated test also keeps a plane whose value is not a number.
    float nearest = plane[3];
    for (int32_t axis = 0; tile_ != nullptr && axis < 3; ++axis) {
      const float grow = tolerance_ + view_->expansion[axis];
      const float low = origin_[axis] - grow, high = LoadBlockFloat(tile_ + kTileWordBoxMax + 4 * axis) + grow;
      nearest += plane[axis] * (plane[axis] >= 0.0f ? low : high);
    }
    if (tile_ == nullptr || !(nearest >= 0.0f)) tilePlanes_ |= 1u << p;
  }
  if (descriptors_ == nullptr) cellCount_ = 0;
  ClearCellMap();
  // The pending list goes to the tail of the active queue.
  uint16_t node = *head;
  *head = 0;
  // The link is read first, because both Enqueue and FreeNode overwrite it.
  while (node != 0) {
    const uint16_t next = nodes_[node].next;
    if (nodes_[node].cell < cellCount_) {
      cellMap_[nodes_[node].cell] = static_cast<uint16_t>(node | kTraversalQueued);
      Enqueue(node);
    } else {
      FreeNode(node);
    }
    node = next;
  }
  // With 10 cells the tile may recycle 20 nodes; the next one takes the budget below zero and
  // Traverse gives up.
  budget_ = static_cast<int32_t>(2 * cellCount_);
  return true;
}

// Appends to a circular list anchored at node 0, whose next is the first entry and previous the
// last. An empty queue has both at 0, so the same assignments work without a special case.
void CellTraversal::Enqueue(int32_t node) {
  const uint16_t last = nodes_[0].previous;
  nodes_[node].previous = last;
  nodes_[node].next = 0;
  nodes_[last].next = static_cast<uint16_t>(node);
  nodes_[0].previous = static_cast<uint16_t>(node);
  ++activeLength_;
}

// The node's own links are left stale, so it must be linked elsewhere before anything follows
// them.
void CellTraversal::Unqueue(int32_t node) {
  nodes_[nodes_[node].previous].next = nodes_[node].next;
  nodes_[nodes_[node].next].previous = nodes_[node].previous;
  --activeLength_;
}

// Whether the connection leads away from the viewer. In perspective the eye must be on the near
// side of its plane, give or take the tolerance: at position 100 with tolerance 2, a positive
// connection passes up to 102 and a negative one from 98, so near the plane both directions are
// open.
bool CellTraversal::Oriented(const uint32_t* words) const {
  const uint32_t axis = ConnectionAxis(words);
  if (axis > 2) return false;
  const bool positive = (words[0] & kTileConnectionPositive) != 0;
  if (view_->orthographic != 0) return positive == (directionSign_[axis] != 0);
  const float position = static_cast<float>(words[1] & 0xFFFFu);
  return positive ? eyeQ_[axis] <= position + toleranceQ_[axis] : eyeQ_[axis] >= position - toleranceQ_[axis];
}

// A gated connection depends on its gate alone and is not tested for direction, so it may also
// lead back towards the eye.
bool CellTraversal::Passable(const uint32_t* words) const {
  if ((words[0] & kTileConnectionGated) == 0) return Oriented(words);
  return ConnectionOpen(scratch_->header, words);
}

// The world box of the opening, grown by the tile's tolerance. A gated connection reads two
// consecutive 12-byte points as minimum and maximum: a words[3] of 0x5000 gives index 5 and byte
// offset 60. Others decode a quantised rectangle through the tile's origin and scale. False when
// the data cannot be read, and the caller then skips the connection.
bool CellTraversal::ConnectionBox(const uint32_t* words, float* min, float* max) const {
  if ((words[0] & kTileConnectionGated) != 0) {
    const uint8_t* vertices = BlockTable(block_, kBlockWordPortalVertices);
    if (vertices == nullptr) return false;
    const uint8_t* box = BlockRange(block_, vertices, static_cast<int64_t>(words[3] >> 12) * 12, 24);
    if (box == nullptr) return false;
    for (int32_t axis = 0; axis < 3; ++axis) {
      min[axis] = LoadBlockFloat(box + 4 * axis) - tolerance_;
      max[axis] = LoadBlockFloat(box + 12 + 4 * axis) + tolerance_;
    }
    return true;
  }
  float q0[3], q1[3];
  if (!QuantisedConnectionRectangle(words, q0, q1)) return false;
  for (int32_t k = 0; k < 3; ++k) {
    min[k] = origin_[k] + q0[k] * scale_[k] - tolerance_;
    max[k] = origin_[k] + q1[k] * scale_[k] + tolerance_;
  }
  return true;
}

// Picks the side of the opening's box to project, numbered like dominantFace_. In perspective it
// is the axis on which the eye lies farthest outside the box: from the origin, a box 2 away in x
// and 5 away in y, both on the positive side, gives face 3. The result is -1 when the eye is
// outside on no axis considered, and the caller then lets the whole source rectangle through.
int32_t CellTraversal::Face(const uint32_t* words, const float* min, const float* max) const {
  const bool gated = (words[0] & kTileConnectionGated) != 0;
  if (view_->orthographic != 0) return gated ? dominantFace_ : static_cast<int32_t>(ConnectionAxis(words) * 2 + ((words[0] & kTileConnectionPositive) != 0 ? 1 : 0));
  uint32_t skipAxis = 3;
  if (!gated) {
    const uint32_t axis = ConnectionAxis(words);
    const float position = static_cast<float>(words[1] & 0xFFFFu);
    if (std::fabs(eyeQ_[axis] - position) > toleranceQ_[axis]) {
      return static_cast<int32_t>(axis * 2 + ((words[0] & kTileConnectionPositive) != 0 ? 1 : 0));
    }
    skipAxis = axis;  // edge-on: chosen from the two in-plane axes
  }
  int32_t face = -1;
  float farthest = 0.0f;
  for (uint32_t axis = 0; axis < 3; ++axis) {
    if (axis == skipAxis) continue;
    const float below = min[axis] - view_->eye[axis];
    const float above = view_->eye[axis] - max[axis];
    if (below > farthest) {
      farthest = below;
      face = static_cast<int32_t>(axis * 2 + 1);
    }
    if (above > farthest) {
      farthest = above;
      face = static_cast<int32_t>(axis * 2);
    }
  }
  // A flat portal's only face with area lies across its thin axis: the face of an in-plane axis is
  // an edge, and its projection would hide the opening however near the eye stands.
  if (gated && face >= 0) {
    for (uint32_t axis = 0; axis < 3; ++axis) {
      // ConnectionBox grew the box by the tolerance on both sides, so a flat portal is two
      // tolerances thick here; the small extra allows for rounding.
      if (max[axis] - min[axis] > 2.0f * tolerance_ + 1e-3f) continue;
      if (min[axis] > view_->eye[axis]) return static_cast<int32_t>(axis * 2 + 1);
      if (view_->eye[axis] > max[axis]) return static_cast<int32_t>(axis * 2);
    }
  }
  return face;
}

// Takes the first queued node, then moves to a neighbour that lies in front of it and is itself
// still queued, repeating from there. With A, B, C queued and C in front of A, A goes back to the
// head as deferred and C is returned. The deferred mark keeps cells that lie in front of each
// other from swapping endlessly, and the step count bounds the search as well.
uint16_t CellTraversal::PickNode() {
  uint16_t candidate = nodes_[0].next;
  if (candidate == 0) return 0;
  Unqueue(candidate);
  // A queued cell in front of the candidate goes first, so masks are complete before culling.
  for (int32_t step = 0; step < activeLength_; ++step) {
    const uint8_t* descriptor = descriptors_ + static_cast<size_t>(nodes_[candidate].cell) * kTileCellDescriptorSize;
    const uint32_t first = LoadBlockWord(descriptor), count = LoadBlockWord(descriptor + 4);
    const uint8_t* run = connections_ == nullptr
                             ? nullptr
                             : BlockRange(block_, connections_, static_cast<int64_t>(first) * kBlockConnectionSize,
                                          static_cast<uint64_t>(count) * kBlockConnectionSize);
    if (run == nullptr) break;
    uint16_t front = 0;
    for (uint32_t c = 0; c < count && front == 0; ++c) {
      uint32_t words[4];
      std::memcpy(words, run + c * kBlockConnectionSize, sizeof(words));
      // The scan stops at the first connection out of the tile, so it relies on those within the
      // tile coming first in the run.
      if ((words[0] & kTileConnectionLeavesData) != 0 || static_cast<int32_t>(words[0] & 0x03FFFFFFu) != tileIndex_) break;
      // An ungated connection facing away from the viewer leads to a cell behind the candidate,
      // which need not go first.
      if ((words[0] & kTileConnectionGated) == 0 && Oriented(words)) continue;
      const uint32_t target = words[1] >> 16;
      if (target >= cellCount_) continue;
      // The deferred value includes the queued bit, so this matches a cell that is queued but not
      // yet deferred in this search.
      if ((cellMap_[target] & kTraversalDeferred) == kTraversalQueued) front = cellMap_[target] & kTraversalNodeMask;
    }
    if (front == 0) break;
    // The candidate goes back to the head, deferred.
    const uint16_t head = nodes_[0].next;
    nodes_[candidate].previous = 0;
    nodes_[candidate].next = head;
    nodes_[head].previous = candidate;
    nodes_[0].next = candidate;
    ++activeLength_;
    cellMap_[nodes_[candidate].cell] = static_cast<uint16_t>(candidate | kTraversalDeferred);
    Unqueue(front);
    candidate = front;
    CountQueryStatistic(scratch_, 4, 1);
  }
  // Deferred nodes were always put back at the head, so they stand together there and the walk can
  // stop at the first one that is not deferred.
  for (uint16_t n = nodes_[0].next; n != 0; n = nodes_[n].next) {
    uint16_t& entry = cellMap_[nodes_[n].cell];
    if ((entry & kTraversalDeferred) != kTraversalDeferred) break;
    entry = static_cast<uint16_t>((entry & kTraversalNodeMask) | kTraversalQueued);
  }
  return candidate;
}

// Passes the node's coverage through each of its connections. Each opening is projected, clipped
// to the source mask and merged into the target's mask; a target that gains coverage is queued,
// reopened or left pending for its tile. Since a target that gains nothing is not queued, loops
// between cells come to an end.
void CellTraversal::ProcessNode(int32_t node) {
  const uint8_t* descriptor = descriptors_ + static_cast<size_t>(nodes_[node].cell) * kTileCellDescriptorSize;
  const uint32_t first = LoadBlockWord(descriptor), count = LoadBlockWord(descriptor + 4);
  const uint8_t* run = connections_ == nullptr || count == 0
                           ? nullptr
                           : BlockRange(block_, connections_, static_cast<int64_t>(first) * kBlockConnectionSize,
                                        static_cast<uint64_t>(count) * kBlockConnectionSize);
  for (uint32_t c = 0; run != nullptr && c < count; ++c) {
    uint32_t words[4];
    std::memcpy(words, run + c * kBlockConnectionSize, sizeof(words));
    if (!Passable(words)) continue;
    const int32_t targetTile = static_cast<int32_t>(words[0] & 0x03FFFFFFu);
    const bool leaves = (words[0] & kTileConnectionLeavesData) != 0;
    const bool sameTile = !leaves && targetTile == tileIndex_;
    // Coverage that leaves the data is used for the depth raster alone.
    if (leaves && depth_ == nullptr) continue;
    if (!leaves && !sameTile && !walker_->TileOpen(targetTile)) continue;
    const uint32_t targetCell = words[1] >> 16;
    if (sameTile && targetCell >= cellCount_) continue;
    float min[3], max[3];
    if (!ConnectionBox(words, min, max)) continue;
    const int32_t face = Face(words, min, max);
    const CoverageWordRect sourceRect = nodes_[node].rect;
    // One mask word covers 8 by 4 pixels: words 2 to 4 across and 1 to 3 down become pixels 16 to
    // 32 and 4 to 12.
    CoveragePixelRect pixels{sourceRect.x0 * 8, sourceRect.y0 * 4, sourceRect.x1 * 8, sourceRect.y1 * 4};
    ConnectionEdges edges;
    bool haveEdges = false;
    if (face >= 0) {
      // The bounds of the face's projected corners.
      const uint32_t axis = static_cast<uint32_t>(face / 2);
      const float* side = (face & 1) != 0 ? max : min;
      const uint32_t a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
      float lowX = 1e30f, lowY = 1e30f, highX = -1e30f, highY = -1e30f;
      int32_t behind = 0;
      for (int32_t k = 0; k < 4; ++k) {
        float p[3];
        p[axis] = side[axis];
        p[a1] = (k & 1) != 0 ? max[a1] : min[a1];
        p[a2] = (k & 2) != 0 ? max[a2] : min[a2];
        const float* m = view_->clip;
        const float x = m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + m[3];
        const float y = m[4] * p[0] + m[5] * p[1] + m[6] * p[2] + m[7];
        const float w = m[12] * p[0] + m[13] * p[1] + m[14] * p[2] + m[15];
        // A corner at or behind the viewer has no usable projection. With all four there the
        // opening cannot be seen; with only some, the bounds would be wrong, so the source's
        // rectangle is kept.
        if (w <= 0.0f) {
          ++behind;
          continue;
        }
        lowX = std::min(lowX, x / w);
        highX = std::max(highX, x / w);
        lowY = std::min(lowY, y / w);
        highY = std::max(highY, y / w);
      }
      if (behind == 4) continue;
      if (behind == 0) {
        // Conservative whole pixels; a corner behind the viewer keeps the source's rectangle.
        NarrowToProjection(pixels, lowX, lowY, highX, highY);
        haveEdges = ConnectionEdgesFromFace(view_->clip, faces_, face, min, max, &edges);
      }
    }
    // Tested before a target is looked up, so an opening that is off the view costs no node.
    if (pixels.x0 >= pixels.x1 || pixels.y0 >= pixels.y1) continue;
    // The target node.
    int32_t target = 0;
    int32_t state = 0;  // 0 new, 1 queued, 2 pending, 3 finished, 4 outside
    uint16_t* pendingHead = nullptr;
    if (leaves) {
      target = outside_;
      state = 4;
    } else if (sameTile) {
      const uint16_t entry = cellMap_[targetCell];
      if ((entry & kTraversalQueued) != 0) {
        target = entry & kTraversalNodeMask;
        state = 1;
      } else if ((entry & kTraversalFinished) != 0) {
        target = entry & kTraversalNodeMask;
        state = 3;
      } else {
        target = TakeNode();
        if (target != 0) nodes_[target].cell = static_cast<uint16_t>(targetCell);
      }
    } else {
      int32_t slot = 0, found = 0;
      target = walker_->FindPending(targetTile, static_cast<int32_t>(targetCell), &slot, &found, this);
      if (target < 0) {
        // Without a node the connection is skipped, and the walker's status is cleared so that the
        // query goes on.
        walker_->status = 0;
        target = 0;
      }
      if (target != 0) {
        state = found == 2 ? 2 : 0;
        pendingHead = &walker_->slots[slot];
      }
    }
    if (target == 0) continue;
    // Masks are read only now because TakeNode above may have culled a finished cell and released
    // its mask. The source is not on the finished list while it is processed, so its own mask is
    // still there.
    CoverageMask mask = MaskOf(nodes_[target]);
    const CoverageMask source = MaskOf(nodes_[node]);
    // A mask within the tile is needed until the tile is done, while one for another tile has to
    // outlive the transient reset, so Grow is told which it is. If it fails, nothing is merged,
    // but the target still counts as changed.
    const bool grown = CoverageMask::Grow(pool_, &mask, CoverageWordRectOf(pixels), sameTile);
    bool added = true;
    if (grown) {
      CountQueryStatistic(scratch_, 1, 1);
      if (!sameTile) CountQueryStatistic(scratch_, 2, 1);
      if (face < 0 || !haveEdges) {
        // The whole source rectangle passes: merge only inside the target's rectangle.
        const CoverageWordRect wanted = sourceRect;
        CoverageMask grownAgain = mask;
        if (!CoverageMask::Grow(pool_, &grownAgain, wanted, sameTile)) {
          mask = grownAgain;
        } else {
          mask = grownAgain;
          added = CoverageMask::Merge(&mask, source);
        }
      } else {
        added = RasterizeConnection(&mask, pixels, edges, source);
      }
    }
    StoreMask(&nodes_[target], mask);
    if (DebugSink* sink = DebugSinkFor(scratch_, kQueryDrawConnections); added && sink != nullptr) {
      sink->DrawBox(min, max, sameTile ? kDebugColorConnectionSameTile : kDebugColorConnectionOtherTile);
    }
    if (!added) {
      // A node taken just for this connection is in no list yet and can be freed at once; an
      // existing target stays where it was.
      if (state == 0) {
        FreeNode(target);
        if (sameTile) cellMap_[targetCell] = 0;
      }
      continue;
    }
    // These targets are already linked or need no link, so the larger mask is enough.
    if (state == 1 || state == 2 || state == 4) continue;
    if (state == 3) {
      // Re-opened: out of the finished list.
      uint16_t* link = &finishedHead_;
      while (*link != 0 && *link != target) link = &nodes_[*link].next;
      if (*link == static_cast<uint16_t>(target)) *link = nodes_[target].next;
      CountQueryStatistic(scratch_, 6, 1);
    }
    if (sameTile) {
      cellMap_[targetCell] = static_cast<uint16_t>(target | kTraversalQueued);
      Enqueue(target);
    } else {
      nodes_[target].next = *pendingHead;
      *pendingHead = static_cast<uint16_t>(target);
    }
  }
  // Culling is put off: until the tile is done or the node is recycled, later cells can still add
  // coverage and reopen this one.
  nodes_[node].next = finishedHead_;
  finishedHead_ = static_cast<uint16_t>(node);
  cellMap_[nodes_[node].cell] = static_cast<uint16_t>(node | kTraversalFinished);
  CountQueryStatistic(scratch_, 3, 1);
}

// Works through the walker's tiles, emptying the active queue of each before culling its finished
// cells. The outside coverage and the input depth come last, when the cells have written their
// depths.
void CellTraversal::Traverse() {
  nodes_[0].next = nodes_[0].previous = 0;
  activeLength_ = 0;
  int32_t tileIndex = 0;
  for (int32_t slot = walker_->NextTile(&tileIndex); slot != 0; slot = walker_->NextTile(&tileIndex)) {
    BindTile(tileIndex, &walker_->slots[slot]);
    while (budget_ >= 0) {
      const uint16_t node = PickNode();
      if (node == 0) break;
      ProcessNode(node);
    }
    // Running out of budget ends the whole query as out of scratch, leaving the remaining finished
    // cells unculled.
    if (budget_ < 0) {
      scratch_->status = kCullingStatusOutOfScratch;
      break;
    }
    while (finishedHead_ != 0) {
      const uint16_t node = finishedHead_;
      finishedHead_ = nodes_[node].next;
      // Culling comes before freeing, since the sink reads the mask that FreeNode releases.
      FinishNode(node);
      cellMap_[nodes_[node].cell] = 0;
      FreeNode(node);
    }
    // Comes after the tile's nodes are freed, so no node still refers to a transient unit when the
    // region is reset.
    pool_->ResetTransient();
  }
  if (depth_ != nullptr && scratch_->status == 0 && outside_ != 0 && nodes_[outside_].maskUnit != kTraversalNoMask) {
    // Where the view passes out of the data nothing limits it, so those pixels get the far depth
    // 1.
    DepthRaster::WriteFar(MaskOf(nodes_[outside_]), *depth_, 1.0f);
  }
  if (depth_ != nullptr && inputDepth_ != nullptr && scratch_->status == 0) FoldInputDepth();
  if (outside_ != 0) FreeNode(outside_);
  outside_ = 0;
}

// Keeps in each pixel of the view's rectangle the nearer of the two depths: an open pixel at 1
// with 0.4 in the input becomes 0.4, and one at 0 is not raised by a non-negative input. It has to
// follow all other depth writes, which could otherwise undo the limit.
void CellTraversal::FoldInputDepth() {
  const int32_t x0 = std::clamp(view_->rectangle[0], 0, kKitRasterSize), x1 = std::clamp(view_->rectangle[2], 0, kKitRasterSize);
  const int32_t y0 = std::clamp(view_->rectangle[1], 0, kKitRasterSize), y1 = std::clamp(view_->rectangle[3], 0, kKitRasterSize);
  for (int32_t y = y0; y < y1; ++y) {
    for (int32_t x = x0; x < x1; ++x) {
      const size_t pixel = DepthRaster::PixelIndex(x, y);
      depth_->raster[pixel] = std::min(depth_->raster[pixel], inputDepth_->raster[pixel]);
    }
  }
  // The farthest values combine by maximum, unlike the pixels, so the output's value is never
  // lowered here.
  if (inputDepth_->farthest != nullptr) *depth_->farthest = std::max(*depth_->farthest, *inputDepth_->farthest);
}
