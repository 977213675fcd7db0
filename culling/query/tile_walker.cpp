/*
 * Walks the tile tree twice with one small stack. Search descends from the root, hands each leaf
 * tile the start region touches to SearchTile for start nodes, and drops subtrees the view or the
 * distance limits rule out. Each node it keeps gets a slot: zero for nothing pending, a list head,
 * or the split bit with the number of its first child slot. NextTile then descends again through
 * those slots, nearest side first, while FindTileSlot reaches a slot directly by tile number. Bind
 * has to come first, and Search before the other two, since both rely on the slots it lays out.
 */
#include "culling/query/tile_walker.h"

#include <cmath>
#include <cstring>

#include "culling/data/block_words.h"
#include "culling/query/query_work_area.h"

namespace {

void Sub(const float* a, const float* b, float* out) {
  for (int32_t k = 0; k < 3; ++k) out[k] = a[k] - b[k];
}
void Cross(const float* a, const float* b, float* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}
float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Separating axes of the segment [p, q] and the box: the box's axes and the segment's direction
// crossed with each of them.
bool SegmentTouchesBox(const float* p, const float* q, const float* min, const float* max) {
  float centre[3], radius[3], middle[3], half[3];
  for (int32_t k = 0; k < 3; ++k) {
    // Centre and half-extent form: the segment becomes its middle relative to the box centre plus
    // and minus half, so each axis test compares one distance with the sum of two radii.
    centre[k] = 0.5f * (min[k] + max[k]);
    radius[k] = 0.5f * (max[k] - min[k]);
    middle[k] = 0.5f * (p[k] + q[k]) - centre[k];
    half[k] = 0.5f * (q[k] - p[k]);
  }
  for (int32_t k = 0; k < 3; ++k) {
    if (std::fabs(middle[k]) > radius[k] + std::fabs(half[k])) return false;
  }
  for (int32_t k = 0; k < 3; ++k) {
    float unit[3] = {0.0f, 0.0f, 0.0f};
    unit[k] = 1.0f;
    float l[3];
    // A segment parallel to the axis, or of zero length, gives a zero cross product; both sides of
    // the test are then 0 and the axis rejects nothing.
    Cross(half, unit, l);
    const float extent = radius[0] * std::fabs(l[0]) + radius[1] * std::fabs(l[1]) + radius[2] * std::fabs(l[2]);
    if (std::fabs(Dot(middle, l)) > extent) return false;
  }
  return true;
}

// Six times the signed volume of the tetrahedron a, b, c, d. The sign tells on which side of the
// plane through a, b and c the point d lies, and 0 means the four points are coplanar.
float SignedVolume(const float* a, const float* b, const float* c, const float* d) {
  float ab[3], ac[3], ad[3], n[3];
  Sub(b, a, ab);
  Sub(c, a, ac);
  Sub(d, a, ad);
  Cross(ab, ac, n);
  return Dot(n, ad);
}

float BoxDistance(const float* p, const float* min, const float* max) {
  float sum = 0.0f;
  for (int32_t k = 0; k < 3; ++k) {
    // Zero on an axis where the point lies between the faces, so a point inside the box has
    // distance 0.
    const float d = p[k] < min[k] ? min[k] - p[k] : (p[k] > max[k] ? p[k] - max[k] : 0.0f);
    sum += d * d;
  }
  return std::sqrt(sum);
}

// The six frustum planes against the box grown by grow on each side: rejected when its corner
// farthest along a plane's normal lies behind the plane.
bool ViewRejectsBox(const ViewState* view, const float* min, const float* max, const float* grow) {
  for (int32_t k = 0; k < 6; ++k) {
    const float* plane = view->planes[k];
    float corner[3];
    // The plane normals point into the view, so this is the corner most likely to be inside; if
    // even that one is behind the plane, the whole box is.
    for (int32_t axis = 0; axis < 3; ++axis) corner[axis] = plane[axis] > 0.0f ? max[axis] + grow[axis] : min[axis] - grow[axis];
    if (Dot(plane, corner) + plane[3] < 0.0f) return true;
  }
  return false;
}

}  // namespace

bool QuadrilateralTouchesBox(const float (*q)[3], const float* min, const float* max) {
  for (int32_t i = 0; i < 4; ++i) {
    if (PointInBox(q[i], min, max)) return true;
  }
  for (int32_t axis = 0; axis < 3; ++axis) {
    bool below = true, above = true;
    for (int32_t i = 0; i < 4; ++i) {
      // Strict comparisons: a corner exactly on a face does not count as outside, so mere contact
      // is not rejected here.
      below &= q[i][axis] < min[axis];
      above &= q[i][axis] > max[axis];
    }
    if (below || above) return false;
  }
  for (int32_t i = 0; i < 4; ++i) {
    // The mask wraps the last edge back to the first corner: i = 3 joins q[3] to q[0].
    if (SegmentTouchesBox(q[i], q[(i + 1) & 3], min, max)) return true;
  }
  // The diagonal the normal's signs choose, against the quadrilateral's plane and its four edges.
  float e1[3], e2[3], normal[3];
  Sub(q[1], q[0], e1);
  Sub(q[2], q[0], e2);
  Cross(e1, e2, normal);
  float from[3], to[3];
  for (int32_t axis = 0; axis < 3; ++axis) {
    // from is the box corner farthest against the normal and to the one farthest along it, so the
    // plane cuts the box exactly when it passes between these two.
    from[axis] = normal[axis] >= 0.0f ? min[axis] : max[axis];
    to[axis] = normal[axis] >= 0.0f ? max[axis] : min[axis];
  }
  float d0[3], d1[3];
  Sub(from, q[0], d0);
  Sub(to, q[0], d1);
  if (Dot(normal, d0) > 0.0f || Dot(normal, d1) < 0.0f) return false;
  bool negative = false, positive = false;
  for (int32_t i = 0; i < 4; ++i) {
    // Seen along the diagonal, a crossing inside the outline has all four edges turning the same
    // way. Mixed signs mean it passes outside; a zero volume, where it meets an edge's line,
    // counts for neither sign.
    const float v = SignedVolume(from, to, q[i], q[(i + 1) & 3]);
    negative |= v < 0.0f;
    positive |= v > 0.0f;
  }
  return !(negative && positive);
}

bool RegionTouchesBox(const StartRegion& region, const float* min, const float* max) {
  switch (region.kind) {
    case StartRegionKind::kBox:
      for (int32_t k = 0; k < 3; ++k) {
        if (region.min[k] > max[k] || region.max[k] < min[k]) return false;
      }
      return true;
    case StartRegionKind::kQuadrilateral: return QuadrilateralTouchesBox(region.corners, min, max);
    case StartRegionKind::kPoint: return PointInBox(region.point, min, max);
    case StartRegionKind::kAny: break;
  }
  return true;
}

bool TileWalker::Bind(const VisibilityDataBlock* data) {
  block = data;
  status = kCullingStatusOk;
  top = -1;
  // Slot 0 is never handed out, so 0 can stand for "no slot" in lookups and in the answer of
  // NextTile.
  slotCount = 1;
  cachedTile = -1;
  cachedSlot = 0;
  distanceLimits = nullptr;
  std::memset(openTiles, 0, sizeof(openTiles));
  // A null block or one without a tile tree is not an error: Bind still succeeds, and Search then
  // leaves the stack empty, so no tile is handed out.
  hasTree = data != nullptr && TopTreeView(data, &tree);
  if (hasTree && tree.nodeCount > kTileWalkerMaxNodes) {
    hasTree = false;
    status = kCullingStatusNotSupported;
    return false;
  }
  if (hasTree && BlockWord(data, kBlockWordTopDistanceLimits) != 0) {
    distanceLimits = BlockRange(data, reinterpret_cast<const uint8_t*>(data), BlockWord(data, kBlockWordTopDistanceLimits),
                                4 * static_cast<uint64_t>(tree.nodeCount));
  }
  return true;
}

bool TileWalker::TileOpen(int32_t position) const {
  if (position < 0 || static_cast<uint32_t>(position) >= kTileWalkerMaxNodes) return false;
  // One bit per node position: position 70 is bit 6 of word 2.
  return (openTiles[position >> 5] >> (position & 31) & 1u) != 0;
}

void TileWalker::SetOpen(uint32_t position, bool open) {
  if (position >= kTileWalkerMaxNodes) return;
  if (open) {
    openTiles[position >> 5] |= 1u << (position & 31);
  } else {
    openTiles[position >> 5] &= ~(1u << (position & 31));
  }
}

bool TileWalker::LowerFirst(uint32_t axis, float split) const {
  // With parallel rays the eye's position does not order the halves, so the sign of the view
  // direction along the axis decides; in perspective the half holding the eye comes first.
  return orthographic != 0 ? !(direction[axis] < 0.0f) : split > eye[axis];
}

void TileWalker::PushChildren(float split, bool lowerFirst, uint16_t lowerSlot, uint16_t upperSlot) {
  // Copied, not referenced, because the parent's stack entry is overwritten by a child below.
  const CellWalkerEntry parent = stack[top];
  const uint32_t lower = CellTreeLowerChild(tree, parent.position);
  // Dropping the entry gives up its whole subtree but keeps the callers' loops moving towards an
  // empty stack.
  if (lower == 0 || top + 1 >= kCellWalkerStackSize) {  // damaged or deeper than the stack
    --top;
    return;
  }
  CellWalkerEntry children[2] = {parent, parent};
  children[0].max[parent.axis] = split;
  children[1].min[parent.axis] = split;
  const uint16_t childSlots[2] = {lowerSlot, upperSlot};
  for (uint32_t side = 0; side < 2; ++side) {
    CellWalkerEntry& child = children[side];
    child.position = lower + side;
    child.code = static_cast<uint8_t>(CellTreeCode(tree, child.position));
    // Codes 0 to 2 are split axes and 3 is a leaf; a leaf gets axis 0 so that the field remains a
    // valid index.
    child.axis = child.code < 3 ? child.code : 0;
    child.sideFlags = 0;
    child.mask = 0;
    child.slot = childSlots[side];
  }
  // The farther child takes the parent's place and the nearer one goes above it, so the stack
  // grows by one entry per level.
  stack[top] = children[lowerFirst ? 1 : 0];
  stack[++top] = children[lowerFirst ? 0 : 1];
}

bool TileWalker::SearchTile(const StartRegion& region, const uint8_t* tile, int32_t tileIndex, uint16_t slot,
                            TileWalkerNodes* nodes, int32_t startObject) {
  CellTreeView cells;
  uint32_t countWord;
  std::memcpy(&countWord, tile + kTileWordCellCount, 4);
  uint32_t descriptors;
  std::memcpy(&descriptors, tile + kTileWordCellDescriptors, 4);
  // The cell count sits in the upper half of the word. A touched tile lacking cells, descriptors
  // or a cell tree cannot be searched, and the status records that even though the rest of the
  // walk goes on.
  if ((countWord >> 16) == 0 || descriptors == 0 || !TileTreeView(block, tile, &cells)) {
    status = kCullingStatusNotSupported;
    return false;
  }
  nodes->ClearCellMap();
  float tileMin[3], tileMax[3];
  for (uint32_t axis = 0; axis < 3; ++axis) {
    tileMin[axis] = LoadBlockFloat(tile + kTileWordBoxMin + 4 * axis);
    tileMax[axis] = LoadBlockFloat(tile + kTileWordBoxMax + 4 * axis);
  }
  if (startObject >= 0) {
    // By object: the first cell whose box the region touches and whose objects list it.
    const uint32_t cellCount = TileCellCount(tile);
    const uint8_t* table = BlockRange(block, tile, descriptors, static_cast<uint64_t>(cellCount) * kTileCellDescriptorSize);
    if (table == nullptr) return false;
    for (uint32_t cell = 0; cell < cellCount; ++cell) {
      const uint8_t* descriptor = table + static_cast<size_t>(cell) * kTileCellDescriptorSize;
      float min[3], max[3];
      for (uint32_t axis = 0; axis < 3; ++axis) {
        uint16_t low, high;
        // The descriptor holds the cell box as 16-bit steps within the tile box: three low bounds
        // from byte 24, three high bounds from byte 30.
        std::memcpy(&low, descriptor + 24 + 2 * axis, 2);
        std::memcpy(&high, descriptor + 30 + 2 * axis, 2);
        const float extent = (tileMax[axis] - tileMin[axis]) * kKitQuantisationScale;
        min[axis] = tileMin[axis] + static_cast<float>(low) * extent;
        max[axis] = tileMin[axis] + static_cast<float>(high) * extent;
      }
      if (!RegionTouchesBox(region, min, max)) continue;
      if (!nodes->CellListsObject(tileIndex, static_cast<int32_t>(cell), startObject)) continue;
      if (!nodes->AddStartNode(tileIndex, static_cast<int32_t>(cell), &slots[slot])) {
        status = kCullingStatusOutOfScratch;
        return false;
      }
      return true;
    }
    return false;
  }
  CellTreeWalker walker;
  StartCellWalk(&walker, cells, tileMin, tileMax, eye);
  bool found = false;
  int32_t steps = 0;
  // The step limit, 2 * 4096 = 8192, ends the walk even if damaged tree data would keep it going.
  while (walker.top >= 0 && ++steps <= static_cast<int32_t>(2 * kTileWalkerSlots)) {
    CellWalkerEntry& entry = walker.stack[walker.top];
    if (!RegionTouchesBox(region, entry.min, entry.max)) {
      --walker.top;
      continue;
    }
    if (entry.code == 3) {
      // Leaves are numbered in position order, so a leaf's number is its position less the inner
      // nodes before it. With an inner root at 0 and leaves at 1 and 2, position 2 gives 2 - 1 =
      // 1, the second leaf.
      const uint32_t number = entry.position - CountInnerNodes(cells.codes, cells.ranks, cells.nodeCount, entry.position);
      --walker.top;
      const int32_t cell = TileLeafCell(block, tile, CellTreeLeafValue(block, cells, number), cells.leafWidth, eye);
      if (cell < 0 || static_cast<uint32_t>(cell) >= TileCellCount(tile)) continue;
      if (!nodes->AddStartNode(tileIndex, cell, &slots[slot])) {
        // Running out of nodes is recorded but does not stop the walk; start nodes already added
        // remain, and found still reports them.
        status = kCullingStatusOutOfScratch;
        continue;
      }
      found = true;
      continue;
    }
    const uint32_t lower = CellTreeLowerChild(cells, entry.position);
    if (lower == 0 || walker.top + 1 >= kCellWalkerStackSize) {
      --walker.top;
      continue;
    }
    // The split is read while entry still describes the parent. The upper child is copied from it
    // next, before entry itself is narrowed into the lower child.
    const float split = CellTreeSplit(cells, entry);
    CellWalkerEntry upper = entry;
    upper.min[entry.axis] = split;
    upper.position = lower + 1;
    entry.max[entry.axis] = split;
    entry.position = lower;
    for (CellWalkerEntry* child : {&entry, &upper}) {
      child->code = static_cast<uint8_t>(CellTreeCode(cells, child->position));
      child->axis = child->code < 3 ? child->code : 0;
    }
    walker.stack[++walker.top] = upper;
  }
  return found;
}

bool TileWalker::Search(const ViewState* view, const StartRegion& region, TileWalkerNodes* nodes, int32_t startObject,
                        float distanceScale) {
  std::memcpy(eye, view->eye, sizeof(eye));
  std::memcpy(direction, view->planes[0], sizeof(direction));
  orthographic = view->orthographic;
  slotCount = 1;
  top = -1;
  cachedTile = -1;
  cachedSlot = 0;
  std::memset(openTiles, 0, sizeof(openTiles));
  // Success with an empty stack: NextTile then answers 0 at once.
  if (!hasTree) return true;
  float worldMin[3], worldMax[3];
  for (uint32_t axis = 0; axis < 3; ++axis) {
    worldMin[axis] = BlockFloat(block, kBlockWordWorldMin + 4 * axis);
    worldMax[axis] = BlockFloat(block, kBlockWordWorldMax + 4 * axis);
  }
  // The root therefore has slot 1, which is where FindTileSlot begins its descent.
  const uint16_t rootSlot = static_cast<uint16_t>(slotCount++);
  slots[rootSlot] = 0;
  SetRootCellEntry(stack[++top], tree, worldMin, worldMax, rootSlot);
  const float* expansion = view->expansion;
  bool full = false;
  while (top >= 0) {
    if (slotCount >= kTileWalkerSlots) {
      full = true;
      break;
    }
    CellWalkerEntry& entry = stack[top];
    const uint8_t* tile = BlockTileRecord(block, entry.position);
    bool touched = RegionTouchesBox(region, entry.min, entry.max);
    if (touched && entry.code == 3) {
      // For a leaf, touched now means that a start node was added. A tile that the region touches
      // without yielding a start cell still has to pass the view test below.
      touched = tile != nullptr ? SearchTile(region, tile, static_cast<int32_t>(entry.position), entry.slot, nodes, startObject)
                                : false;
    }
    // Nodes that touch the region skip both rejections, so the viewer's surroundings are kept even
    // outside the frustum. A node without a tile record cannot be rejected either.
    if (!touched && tile != nullptr) {
      const float tolerance = LoadBlockFloat(tile + kTileWordTolerance);
      const float grow[3] = {tolerance + expansion[0], tolerance + expansion[1], tolerance + expansion[2]};
      if (ViewRejectsBox(view, entry.min, entry.max, grow)) {
        --top;
        continue;
      }
      if (distanceScale > 0.0f && entry.code != 3 && distanceLimits != nullptr) {
        const float limit = LoadBlockFloat(distanceLimits + 4 * static_cast<size_t>(entry.position));
        // Beyond its scaled limit an inner node is marked open but not split: with a limit of 100
        // and a scale of 0.5 that happens past 50 units. Its slot stays 0, so FindTileSlot finds
        // no slot for the tiles beneath it.
        if (BoxDistance(eye, entry.min, entry.max) > limit * distanceScale) {
          SetOpen(entry.position, true);
          --top;
          continue;
        }
      }
    }
    if (entry.code != 3) {
      if (slotCount + 2 > kTileWalkerSlots) {
        full = true;
        break;
      }
      const uint16_t first = static_cast<uint16_t>(slotCount);
      slotCount += 2;
      slots[first] = slots[first + 1] = 0;
      // The root's children take slots 2 and 3, for example, and slots[1] becomes 0x8002. List
      // heads stay below 0x8000, so the top bit tells the two uses apart.
      slots[entry.slot] = static_cast<uint16_t>(kTileSlotSplit | first);
      const float split = CellTreeSplit(tree, entry);
      PushChildren(split, LowerFirst(entry.axis, split), first, static_cast<uint16_t>(first + 1));
      continue;
    }
    // A leaf that survives is open to connections, whether or not it holds a start node.
    SetOpen(entry.position, true);
    --top;
  }
  if (full) {
    status = kCullingStatusOutOfScratch;
    top = -1;
    return false;
  }
  // The root's slot is still 0 when it was rejected, cut off by distance, or is a single tile
  // without a start; there is nothing to hand out then.
  if (slots[rootSlot] != 0) {
    SetRootCellEntry(stack[++top], tree, worldMin, worldMax, rootSlot);
  }
  return true;
}

int32_t TileWalker::NextTile(int32_t* tileIndex) {
  while (top >= 0) {
    CellWalkerEntry& entry = stack[top];
    const uint16_t value = slots[entry.slot];
    // The slot is read when its entry comes to the top, not when it was pushed, so nodes added to
    // a farther tile in the meantime are seen. Once the list is empty the tile closes and leaves
    // the stack.
    if (value == 0) {
      SetOpen(entry.position, false);
      --top;
      continue;
    }
    if ((value & kTileSlotSplit) == 0) {
      *tileIndex = static_cast<int32_t>(entry.position);
      // The entry stays on the stack, so the same tile is returned again until its pending list
      // has been emptied.
      return entry.slot;
    }
    const uint16_t lowerSlot = value & static_cast<uint16_t>(~kTileSlotSplit);
    const uint16_t upperSlot = static_cast<uint16_t>(lowerSlot + 1);
    const float split = CellTreeSplit(tree, entry);
    bool lowerFirst;
    // When just one side has anything in its slot, that side goes first whatever its distance. The
    // empty side waits below and may have gained nodes by the time it is reached.
    if ((slots[lowerSlot] == 0) != (slots[upperSlot] == 0)) {
      lowerFirst = slots[lowerSlot] != 0;
    } else {
      lowerFirst = LowerFirst(entry.axis, split);
    }
    PushChildren(split, lowerFirst, lowerSlot, upperSlot);
  }
  return 0;
}

int32_t TileWalker::FindTileSlot(int32_t tileIndex) {
  if (tileIndex == cachedTile) return cachedSlot;
  if (!hasTree || tileIndex < 0 || static_cast<uint32_t>(tileIndex) >= tree.nodeCount) return 0;
  // The path from the tile up to the root: the parent of position p is the k-th inner node, k = (p + 1) / 2.
  uint32_t path[kCellWalkerStackSize];
  int32_t depth = 0;
  for (uint32_t p = static_cast<uint32_t>(tileIndex); p != 0;) {
    if (depth == kCellWalkerStackSize) return 0;
    path[depth++] = p;
    const uint32_t k = (p + 1) / 2;
    uint32_t low = 0, high = p;  // the first position whose inner count reaches k
    while (low < high) {
      const uint32_t middle = low + (high - low) / 2;
      // The inner count never falls as positions rise, which is what makes the binary search
      // valid. For position 6, k = 7 / 2 = 3, so the parent is the third inner node.
      if (CountInnerNodes(tree.codes, tree.ranks, tree.nodeCount, middle) >= k) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    // A parent must come before its child; giving up otherwise keeps damaged data from looping
    // here.
    if (low >= p) return 0;
    p = low;
  }
  int32_t slot = 1;
  for (int32_t i = depth - 1; i >= 0; --i) {
    const uint16_t value = slots[slot];
    // An unsplit slot above the tile means the search stopped at an ancestor, so the tile has no
    // slot of its own.
    if (slot >= slotCount || (value & kTileSlotSplit) == 0) return 0;
    // Lower children sit at odd positions (2k - 1), upper ones at even positions (2k).
    slot = (value & ~kTileSlotSplit) + ((path[i] & 1u) == 0 ? 1 : 0);
  }
  if (slot >= slotCount || (slots[slot] & kTileSlotSplit) != 0) return 0;
  // Only successful lookups are cached. They stay valid until the next Search, which lays out the
  // slots anew and resets the cache.
  cachedTile = tileIndex;
  cachedSlot = slot;
  return slot;
}

int32_t TileWalker::FindPending(int32_t tileIndex, int32_t cell, int32_t* slot, int32_t* found, TileWalkerNodes* nodes) {
  *found = 0;
  *slot = FindTileSlot(tileIndex);
  // A tile without a slot is an ordinary outcome and leaves the status alone; only a failed node
  // allocation below sets it.
  if (*slot == 0) return -1;
  const int32_t node = nodes->FindPendingNode(&slots[*slot], tileIndex, cell, found);
  if (node < 0) status = kCullingStatusOutOfScratch;
  return node;
}
