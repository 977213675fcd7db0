/*
 * Chooses which nodes of a terrain's quadtree of patches are drawn for a camera position, and
 * keeps the vertex and index buffers they need. A frame has three steps in order: SelectLevels
 * marks nodes as drawn or split, RestrictAcrossNeighbours splits further so that patches sharing
 * an edge differ by at most one level, and Draw submits the drawn nodes. Linked renderers must all
 * finish one step before any starts the next, because restriction and stitching use the
 * neighbours' node states. Draw compares state with previousState to find the vertex buffers that
 * can go to a free list for reuse.
 */
#include "terrain/rendering/patch_renderer.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/reporting/report.h"
#include "graphics/device/device_buffer.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "objects/core/object_table.h"
#include "render/geometry/bounds/bounds_math.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"
#include "render/geometry/meshes/strips/triangle_strips.h"
#include "render/geometry/renderers/skin_buffer_holder.h"
#include "graphics/device/geometry/vertex_layout_cache.h"
#include "render/lighting/cameras/camera.h"
#include "terrain/components/component_world_position.h"
#include "terrain/data/terrain_asset.h"
#include "terrain/rendering/patch_index_patterns.h"

namespace {

constexpr MemoryTag kMemoryTagTemp = 1;

void ReportPatchFailure(const char* message, int32_t line) {
  ReportMessage(message, 0, __FILE__, line, kReportError, 0, 0, 0);
}

}  // namespace

namespace {

// Inline for the selection walk, which calls it for every node it visits.
inline float BoxDistanceSquared(const AABB& box, const Float3& point) {
  // Each d is how far the point lies outside the box along one axis, and is negative within the
  // box's span, so only positive values count. With an extent of 8 around 0, a point at x = 11
  // that is inside in y and z gives 3 * 3 = 9; a point in the box gives 0.
  const float d[3] = {std::fabs(point.x - box.center.x) - box.extent.x,
                      std::fabs(point.y - box.center.y) - box.extent.y,
                      std::fabs(point.z - box.center.z) - box.extent.z};
  float sum = 0.0f;
  for (float value : d) {
    if (value > 0.0f) sum += value * value;
  }
  return sum;
}

// Directions 0 (x - 1), 1 (x + 1), 2 (z + 1), 3 (z - 1) whose neighbour at the node's own level is
// a sibling under the same parent. The four children of a split node are always all selected
// (selection, forcing and clearing treat them together), so such a neighbour is never state 0.
inline uint32_t SiblingDirections(const PatchNode& node, int32_t levels) {
  if (node.patchLevel >= levels) return 0;
  const uint32_t oddX = static_cast<uint32_t>(node.patchX) & 1u;
  const uint32_t oddZ = static_cast<uint32_t>(node.patchZ) & 1u;
  // The bits are numbered like those of the stitch mask. Node (5, 2) has an odd x, so x - 1 is a
  // sibling (1), and an even z, so z + 1 is one (4): the result is 5.
  return (oddX != 0 ? 1u : 2u) | (oddZ != 0 ? 8u : 4u);
}

}  // namespace

float PatchBoxDistanceSquared(const AABB& box, const Float3& point) { return BoxDistanceSquared(box, point); }

// Returns the distance at which one unit of geometric error shrinks to errorTolerance pixels;
// SelectNode multiplies it by a node's error. fieldOfView is in degrees and vertical, as it is
// paired with the pixel height. A height of 1080, a field of view of 90 (tangent of the half angle
// 1) and a tolerance of 5 give 1080 / 10 = 108. A larger tolerance gives a smaller factor and
// coarser patches.
float ComputePatchLodFactor(float pixelHeight, float fieldOfView, float errorTolerance) {
  const float t = std::tan(fieldOfView * 0.5f * 0.017453292f);
  return pixelHeight / (2.0f * errorTolerance * std::fabs(t));
}

PatchRenderer::PatchRenderer(TerrainAsset* asset, const Float3& origin, RenderDevice* device)
    : origin(origin), assetRef(asset), device_(device != nullptr ? device : GetCurrentRenderDevice()) {
  freeVertexBuffers.tag = kMemoryTagTerrainRendering;
  freeVertexOwners_.tag = kMemoryTagTerrainRendering;
  nodes.tag = kMemoryTagTerrainRendering;
  // One interleaved stream: position, normal, then the texture coordinates, which the second
  // texture-coordinate channel reads again.
  vertexLayout.channels[kChannelPosition] = {0, 0, kVertexFormatFloat32, 3};
  vertexLayout.channels[kChannelNormal] = {0, 12, kVertexFormatFloat32, 3};
  vertexLayout.channels[kChannelTexCoord0] = {0, 24, kVertexFormatFloat32, 2};
  vertexLayout.channels[kChannelTexCoord1] = {0, 24, kVertexFormatFloat32, 2};
  // 12 bytes of position, 12 of normal and 8 of texture coordinates.
  vertexStride = 32;
  levels = asset != nullptr ? asset->heightmap.GetLevels() : 0;
  // BuildNodes reads assetRef, origin and levels, so all three must be set by now.
  BuildNodes();
}

PatchRenderer::~PatchRenderer() { Release(); }

const Heightmap* PatchRenderer::GetHeightmap() const { return assetRef != nullptr ? &assetRef->heightmap : nullptr; }

VertexLayoutEntry* PatchRenderer::GetLayoutEntry() {
  if (layoutCacheEntry == nullptr) layoutCacheEntry = GetVertexLayoutCache()->GetEntry(vertexLayout);
  return layoutCacheEntry;
}

// The links are plain pointers that are neither owned nor mirrored: the caller sets both sides of
// a border, and has to clear a link before the renderer it names goes away, since FindNode and
// GetNeighbourMaps follow it.
void PatchRenderer::SetNeighbours(PatchRenderer* farZ, PatchRenderer* farX, PatchRenderer* nearZ, PatchRenderer* nearX) {
  neighbourFarZ = farZ;
  neighbourFarX = farX;
  neighbourNearZ = nearZ;
  neighbourNearX = nearX;
}

// Levels lie one after another from the finest, each row by row. With 3 levels, level 0 takes
// indices 0 to 63, level 1 starts at 64, level 2 at 80 and the root is 84. Node (1, 2) of level 1
// is therefore 64 + 2 * 4 + 1 = 73.
int32_t PatchRenderer::GetNodeIndex(int32_t x, int32_t z, int32_t level) const {
  const int32_t side = 1 << (levels - level);
  return levelOffsets_[level] + z * side + x;
}

void PatchRenderer::BuildNodes() {
  nodes.Clear();
  // Without a usable level count the tree stays empty, which the walks over it recognise by
  // nodes.size being 0.
  if (assetRef == nullptr || levels < 0 || levels > 14) {
    levels = 0;
    return;
  }
  int32_t count = 0;
  for (int32_t level = 0; level <= levels; ++level) {
    levelOffsets_[level] = count;
    const int32_t side = 1 << (levels - level);
    count += side * side;
  }
  const PatchNode fresh{};
  if (!ResizeArrayElements(nodes, static_cast<size_t>(count), kMemoryTagTerrainRendering, &fresh)) {
    ReportPatchFailure("Out of memory building the terrain patch tree", __LINE__);
    // levels keeps its value here although there are no nodes, so levels alone does not tell
    // whether the tree exists.
    nodes.Clear();
    return;
  }
  const Heightmap& heightmap = assetRef->heightmap;
  for (int32_t level = 0; level <= levels; ++level) {
    const int32_t side = 1 << (levels - level);
    for (int32_t z = 0; z < side; ++z) {
      for (int32_t x = 0; x < side; ++x) {
        PatchNode& node = nodes[static_cast<size_t>(GetNodeIndex(x, z, level))];
        node.patchX = x;
        node.patchZ = z;
        node.patchLevel = level;
        node.geometricError = heightmap.GetPatchError(x, z, level);
        node.bounds = heightmap.GetPatchBounds(x, z, level);
        // Node bounds are in world space, like the camera position they are measured against,
        // while the heightmap's bounds are relative to the terrain.
        node.bounds.center = {node.bounds.center.x + origin.x, node.bounds.center.y + origin.y,
                              node.bounds.center.z + origin.z};
      }
    }
  }
}

// Finds the node at (x, z) of a level even just over the border, where it belongs to another
// renderer. That renderer is returned too, because the node's parent and any change to it must go
// through its own tree. With 3 levels, level 1 is 4 nodes wide, so x = -1 becomes x = 3 in a near
// x neighbour of the same size. An unlinked border gives null.
PatchNodeLookup PatchRenderer::FindNode(int32_t x, int32_t z, int32_t level) {
  if (level < 0) return {nullptr, nullptr};
  PatchRenderer* renderer = this;
  // Each step moves into a neighbour; a ring of links cannot loop since every step lands inside.
  for (int32_t steps = 0; renderer != nullptr && renderer->levels >= level && steps < 4; ++steps) {
    if (renderer->nodes.size == 0) break;
    const int32_t side = 1 << (renderer->levels - level);
    if (x >= 0 && x < side && z >= 0 && z < side) {
      return {renderer, &renderer->nodes[static_cast<size_t>(renderer->GetNodeIndex(x, z, level))]};
    }
    if (x == -1 && renderer->neighbourNearX != nullptr) {
      renderer = renderer->neighbourNearX;
      x = (1 << (renderer->levels - level)) - 1;
    } else if (x == side && renderer->neighbourFarX != nullptr) {
      renderer = renderer->neighbourFarX;
      x = 0;
    } else if (z == side && renderer->neighbourFarZ != nullptr) {
      renderer = renderer->neighbourFarZ;
      z = 0;
    } else if (z == -1 && renderer->neighbourNearZ != nullptr) {
      renderer = renderer->neighbourNearZ;
      z = (1 << (renderer->levels - level)) - 1;
    } else {
      break;
    }
  }
  return {nullptr, nullptr};
}

// Bit 0 of i picks the x half and bit 1 the z half: child 3 of node (2, 1) is (5, 3) one level
// down.
PatchNode* PatchRenderer::Child(const PatchNode& node, int32_t i) {
  if (node.patchLevel == 0) return nullptr;
  return &nodes[static_cast<size_t>(
      GetNodeIndex(node.patchX * 2 + (i & 1), node.patchZ * 2 + (i >> 1), node.patchLevel - 1))];
}

PatchNode* PatchRenderer::Parent(const PatchNode& node) {
  if (node.patchLevel >= levels) return nullptr;
  return &nodes[static_cast<size_t>(GetNodeIndex(node.patchX >> 1, node.patchZ >> 1, node.patchLevel + 1))];
}

void PatchRenderer::SelectLevels(Camera& camera, int32_t levelLimit, float errorTolerance, float fullMaterialDistance) {
  const FloatRect pixels = camera.ComputePixelRect();
  const PatchLodView view{GetComponentWorldPosition(camera), pixels.height, camera.GetFieldOfView()};
  SelectLevels(view, levelLimit, errorTolerance, fullMaterialDistance);
}

void PatchRenderer::SelectLevels(const PatchLodView& view, int32_t levelLimit, float errorTolerance,
                                 float fullMaterialDistance) {
  // The limit is the finest level that may be drawn: 0 allows full detail, and levels or more
  // draws the root alone.
  stopLevel = levelLimit < 0 ? 0 : (levelLimit < levels ? levelLimit : levels);
  cameraPosition = view.position;
  lodFactor = ComputePatchLodFactor(view.pixelHeight, view.fieldOfView, errorTolerance);
  fullMaterialDistanceSquared = fullMaterialDistance * fullMaterialDistance;
  if (nodes.size != 0) SelectNode(Root());
}

void PatchRenderer::MarkDrawn(PatchNode& node, float distanceSquared) {
  // Below a drawn or unselected node every node is unselected already: only a split node has a
  // selected subtree to clear.
  const bool wasSplit = node.state == kPatchNodeSplit;
  node.state = kPatchNodeDrawn;
  node.nodeFlags = static_cast<uint8_t>((node.nodeFlags & ~kPatchNodeNear) |
                                        (fullMaterialDistanceSquared > distanceSquared ? kPatchNodeNear : 0));
  if (wasSplit) ClearDescendants(node);
}

// A node is good enough when the camera is farther away than lodFactor times its error; both sides
// are squared to spare a square root. With a factor of 108 and an error of 2, the node is split up
// to a distance of 216 and drawn beyond it. The descent ends at stopLevel at the latest, and as
// that is never below 0, a node that is split always has children.
void PatchRenderer::SelectNode(PatchNode& node) {
  const float distanceSquared = BoxDistanceSquared(node.bounds, cameraPosition);
  const float scaled = lodFactor * node.geometricError;
  const float limit = scaled * scaled;
  if (distanceSquared > limit || node.patchLevel == stopLevel) {
    MarkDrawn(node, distanceSquared);
    return;
  }
  node.state = kPatchNodeSplit;
  // The children are reached by offset instead of four index computations: two lie side by side,
  // and the other two one row of the child level further on.
  PatchNode* first = FirstChild(node);
  const size_t row = RowLength(node.patchLevel - 1);
  SelectNode(first[0]);
  SelectNode(first[1]);
  SelectNode(first[row]);
  SelectNode(first[row + 1]);
}

// Goes down only through split children, as nothing is selected below a drawn one.
void PatchRenderer::ClearDescendants(PatchNode& node) {
  if (node.patchLevel == 0) return;
  for (int32_t i = 0; i < 4; ++i) {
    PatchNode& child = *Child(node, i);
    if (child.state != kPatchNodeNotSelected) {
      const bool wasSplit = child.state == kPatchNodeSplit;
      child.state = kPatchNodeNotSelected;
      if (wasSplit) ClearDescendants(child);
    }
  }
}

// Call this after each linked renderer has selected its levels: the walk reads their states and
// may split their nodes, and a later SelectLevels would overwrite those splits.
void PatchRenderer::RestrictAcrossNeighbours() {
  if (nodes.size != 0) RestrictNode(Root());
}

void PatchRenderer::RestrictNode(PatchNode& node) {
  if (node.state == kPatchNodeNotSelected) return;
  if (node.state == kPatchNodeSplit) {
    PatchNode* first = FirstChild(node);
    const size_t row = RowLength(node.patchLevel - 1);
    RestrictNode(first[0]);
    RestrictNode(first[1]);
    RestrictNode(first[row]);
    RestrictNode(first[row + 1]);
    return;
  }
  // Siblings are at least as fine as this node, so only directions that leave the parent are
  // looked up. A neighbour that is not selected means that one of its ancestors is drawn there.
  // Its parent must then be selected, which leaves a difference of one level at most. A split
  // neighbour needs nothing here, since its finer nodes make the same check from their side.
  const uint32_t siblings = SiblingDirections(node, levels);
  for (int32_t direction = 0; direction < 4; ++direction) {
    if ((siblings >> direction & 1u) != 0) continue;
    const PatchNodeLookup neighbour = FindNeighbourNode(node, direction);
    if (neighbour.node == nullptr || neighbour.node->state != kPatchNodeNotSelected) continue;
    if (neighbour.node->patchLevel >= neighbour.renderer->levels) continue;
    // The call goes to the neighbour's renderer, so the new patches are measured with the camera
    // position and material distance of its own last selection.
    neighbour.renderer->ForceDrawn(*neighbour.renderer->Parent(*neighbour.node));
  }
}

// Makes a node that is not selected drawn: its parent is forced first when needed, and then split
// into four leaves, which are restricted in turn.
void PatchRenderer::ForceDrawn(PatchNode& node) {
  if (node.state != kPatchNodeNotSelected) return;
  PatchNode* parent = Parent(node);
  if (parent == nullptr) return;
  // For a drawn level 0 node beside a drawn level 3 node, RestrictNode asks for the level 1 node.
  // Its level 2 parent is not selected either and is forced first, which splits the level 3 node;
  // then the level 2 node is split and level 1 lies next to level 0.
  if (parent->state == kPatchNodeNotSelected) ForceDrawn(*parent);
  // The parent is still unselected if its tree has had no selection at all, and then there is
  // nothing to split.
  if (parent->state != kPatchNodeDrawn) return;
  parent->state = kPatchNodeSplit;
  PatchNode* children[4];
  for (int32_t i = 0; i < 4; ++i) {
    children[i] = Child(*parent, i);
    MarkDrawn(*children[i], BoxDistanceSquared(children[i]->bounds, cameraPosition));
  }
  // All four children are marked before the first is restricted, because restricting can lead back
  // into this tree, where siblings are taken to be selected. It is also needed as the walk of
  // RestrictNode may have passed this place already.
  for (PatchNode* child : children) RestrictNode(*child);
}

// A set bit means full resolution. It is set for siblings, for a border without a neighbour and
// for a neighbour that is drawn or split; it stays clear where the neighbour is coarser. Node (5,
// 2) starts with 5 from its siblings; with a coarser patch at x + 1 and a drawn one at z - 1 the
// mask is 5 | 8 = 13. The patterns only halve an edge, so this relies on the one-level limit that
// restriction sets up.
int32_t PatchRenderer::ComputeStitchMask(const PatchNode& node) {
  const uint32_t siblings = SiblingDirections(node, levels);
  int32_t mask = static_cast<int32_t>(siblings);
  for (int32_t direction = 0; direction < 4; ++direction) {
    if ((siblings >> direction & 1u) != 0) continue;
    const PatchNodeLookup neighbour = FindNeighbourNode(node, direction);
    if (neighbour.node == nullptr || neighbour.node->state != kPatchNodeNotSelected) mask |= 1 << direction;
  }
  return mask;
}

void PatchRenderer::Draw(const PatchDrawRecord& record) {
  if (nodes.size != 0) DrawNode(Root(), record);
}

void PatchRenderer::DrawNode(PatchNode& node, const PatchDrawRecord& record) {
  switch (node.state) {
    case kPatchNodeDrawn: {
      // A node that was not drawn last time gave up its buffer, so its vertices count as stale
      // until PrepareNodeBuffers fills a buffer or takes the old one back.
      if (node.previousState != kPatchNodeDrawn) node.nodeFlags |= kPatchNodeVerticesStale;
      if (node.geometricError == kPatchErrorNotComputed) {
        node.nodeFlags |= kPatchNodeVerticesStale | kPatchNodeHeightsChanged;
      }
      const int32_t mask = ComputeStitchMask(node);
      if (mask != node.stitchMask) {
        node.stitchMask = mask;
        node.nodeFlags |= kPatchNodeMaskChanged;
      }
      Submit(node, record);
      if (node.previousState == kPatchNodeSplit) ReleaseDrawnDescendants(node);
      break;
    }
    case kPatchNodeSplit: {
      // Passing true lets the node have the same vertices back if it is drawn again before the
      // buffer is reused.
      if (node.previousState == kPatchNodeDrawn) ReleaseVertexBuffer(node, true);
      PatchNode* first = FirstChild(node);
      const size_t row = RowLength(node.patchLevel - 1);
      DrawNode(first[0], record);
      DrawNode(first[1], record);
      DrawNode(first[row], record);
      DrawNode(first[row + 1], record);
      break;
    }
    default:
      // Children of a split node are always selected, so only an unselected root gets here.
      if (node.previousState == kPatchNodeSplit) ReleaseDrawnDescendants(node);
      if (node.previousState == kPatchNodeDrawn) ReleaseVertexBuffer(node, true);
      break;
  }
  node.previousState = node.state;
}

// Near patches are submitted once per pass material, the others once with the base material. The
// origin goes along as a translation because the vertices, unlike the node bounds, do not contain
// it.
void PatchRenderer::Submit(PatchNode& node, const PatchDrawRecord& record) {
  if (record.submit == nullptr) return;
  const Float3 translation = origin;
  if ((node.nodeFlags & kPatchNodeNear) != 0) {
    for (int32_t i = 0; i < record.passMaterialCount; ++i) {
      record.submit(record, *this, node, record.passMaterials[i], translation);
    }
  } else {
    record.submit(record, *this, node, record.baseMaterial, translation);
  }
}

// Follows previousState, not state: it looks for what the last Draw left with buffers, which the
// current selection no longer shows. Resetting previousState makes these nodes count as newly
// drawn when they come back.
void PatchRenderer::ReleaseDrawnDescendants(PatchNode& node) {
  if (node.patchLevel == 0) return;
  for (int32_t i = 0; i < 4; ++i) {
    PatchNode& child = *Child(node, i);
    if (child.previousState == kPatchNodeDrawn) {
      ReleaseVertexBuffer(child, true);
    } else if (child.previousState == kPatchNodeSplit) {
      ReleaseDrawnDescendants(child);
    }
    child.previousState = kPatchNodeNotSelected;
  }
}

void PatchRenderer::ReleaseVertexBuffer(PatchNode& node, bool keepVertices) {
  // A buffer being filled again, or one whose heights changed, holds nothing worth taking back.
  const bool reusable = keepVertices && (node.nodeFlags & kPatchNodeHeightsChanged) == 0 &&
                        (node.nodeFlags & kPatchNodeVerticesStale) == 0;
  node.releasedVertexBuffer = nullptr;
  if (node.vertexBuffer != nullptr) {
    PatchNode* owner = reusable ? &node : nullptr;
    // The two free arrays run in parallel, entry i of one belonging to entry i of the other. Room
    // for the owner is therefore reserved before the buffer is added, so that the owner's PushBack
    // cannot fail and put them out of step. Without room the reference is dropped instead of kept.
    if (!freeVertexOwners_.ReserveElements(freeVertexBuffers.size + 1) ||
        freeVertexBuffers.PushBack(node.vertexBuffer) == nullptr) {
      node.vertexBuffer->ReleaseReference();
    } else {
      freeVertexOwners_.PushBack(owner);
      node.releasedVertexBuffer = owner != nullptr ? node.vertexBuffer : nullptr;
    }
  }
  node.vertexBuffer = nullptr;
  // Index buffers belong to the indexBuffers table and are only borrowed by nodes, so no reference
  // is released.
  node.indexBuffer = nullptr;
  node.nodeFlags &= static_cast<uint8_t>(~(kPatchNodeVerticesStale | kPatchNodeMaskChanged | kPatchNodeHeightsChanged));
}

// Undoes a release while the buffer still waits in the free list with this node's vertices in it.
// Nothing is written to it, so unlike in TakeVertexBuffer it does not matter whether a queued draw
// still counts it. The node's link is cleared first, so one release is searched for only once.
bool PatchRenderer::TakeBackReleasedVertexBuffer(PatchNode& node) {
  SkinBufferHolder* wanted = node.releasedVertexBuffer;
  node.releasedVertexBuffer = nullptr;
  if (wanted == nullptr) return false;
  // The most recently released lie at the end.
  for (size_t i = freeVertexBuffers.size; i-- > 0;) {
    if (freeVertexBuffers.data[i] != wanted || freeVertexOwners_.data[i] != &node) continue;
    // The buffer stays in the free list, where it can still be used for new vertices.
    if (wanted->buffer->IsContentLost()) return false;
    const size_t after = freeVertexBuffers.size - i - 1;
    std::memmove(freeVertexBuffers.data + i, freeVertexBuffers.data + i + 1, after * sizeof(wanted));
    std::memmove(freeVertexOwners_.data + i, freeVertexOwners_.data + i + 1, after * sizeof(PatchNode*));
    --freeVertexBuffers.size;
    --freeVertexOwners_.size;
    node.vertexBuffer = wanted;
    return true;
  }
  return false;
}

// Cuts the link between nodes and released buffers on both sides. The buffers remain free for
// reuse, but none can be taken back with outdated vertices.
void PatchRenderer::ForgetReleasedVertices() {
  for (PatchNode*& owner : freeVertexOwners_) owner = nullptr;
  for (PatchNode& node : nodes) node.releasedVertexBuffer = nullptr;
}

// Takes the buffer that was released first, which leaves the recent ones to nodes that may soon
// want them back. A new device buffer is made only when the free list has run out.
SkinBufferHolder* PatchRenderer::TakeVertexBuffer() {
  while (freeVertexBuffers.size != 0) {
    SkinBufferHolder* holder = freeVertexBuffers.data[0];
    std::memmove(freeVertexBuffers.data, freeVertexBuffers.data + 1, (freeVertexBuffers.size - 1) * sizeof(holder));
    --freeVertexBuffers.size;
    // The node whose vertices it held can no longer take it back.
    if (PatchNode* owner = freeVertexOwners_.data[0]) owner->releasedVertexBuffer = nullptr;
    // freeVertexBuffers.size is already lowered and so is the number of owners left to move.
    std::memmove(freeVertexOwners_.data, freeVertexOwners_.data + 1, freeVertexBuffers.size * sizeof(PatchNode*));
    --freeVertexOwners_.size;
    // A draw item still queued may count the buffer: then a new buffer takes its place.
    SkinBufferHolder* owned = SkinBufferHolder::Unshare(holder);
    if (owned != nullptr) return owned;
    holder->ReleaseReference();
  }
  if (device_ == nullptr) return nullptr;
  DeviceBuffer* buffer = device_->CreateVertexBuffer();
  if (buffer == nullptr) return nullptr;
  SkinBufferHolder* holder = SkinBufferHolder::Create(device_, buffer);
  // No holder took over the device buffer, so it has to be deleted here.
  if (holder == nullptr) device_->DeleteBuffer(buffer);
  return holder;
}

bool PatchRenderer::FillVertexBuffer(PatchNode& node) {
  const Heightmap* heightmap = GetHeightmap();
  if (heightmap == nullptr || device_ == nullptr) return false;
  SkinBufferHolder* holder = TakeVertexBuffer();
  if (holder == nullptr) {
    ReportPatchFailure("Could not get a terrain patch vertex buffer", __LINE__);
    return false;
  }
  node.vertexBuffer = holder;
  const int32_t bytes = kPatchVertexCount * vertexStride;
  // The patch does not fit a small stack area; one scratch area per renderer, kept, so that moving
  // cameras fill patches without allocating each frame.
  if (vertexScratch_ == nullptr) {
    // With 17 x 17 vertices of 32 bytes this is 9248 bytes. The size is the same for each level,
    // so one area serves all nodes until Release.
    vertexScratch_ = static_cast<uint8_t*>(
        AllocateTagged(static_cast<size_t>(bytes), 32, kMemoryTagTerrainRendering, 0, __FILE__, __LINE__));
    if (vertexScratch_ == nullptr) {
      ReportPatchFailure("Out of memory filling a terrain patch", __LINE__);
      return false;
    }
  }
  uint8_t* scratch = vertexScratch_;
  const TerrainNeighbours neighbours = GetNeighbourMaps();
  const size_t stride = static_cast<size_t>(vertexStride);
  heightmap->FillPatchVertices({scratch + vertexLayout.channels[kChannelPosition].offset, stride},
                               {scratch + vertexLayout.channels[kChannelNormal].offset, stride},
                               {scratch + vertexLayout.channels[kChannelTexCoord0].offset, stride}, node.patchX,
                               node.patchZ, node.patchLevel, neighbours);
  device_->UpdateBuffer(holder->buffer, 1, 0, bytes, scratch, 0);
  return true;
}

// Brings a node's buffers up to date and does nothing when they already are. False means that the
// node cannot be drawn this time.
bool PatchRenderer::PrepareNodeBuffers(PatchNode& node) {
  if ((node.nodeFlags & kPatchNodeVerticesStale) != 0 || node.vertexBuffer == nullptr ||
      node.vertexBuffer->buffer->IsContentLost()) {
    // Must be worked out before the release below, which clears both the buffer and the flag. A
    // node that still holds a buffer has stale or lost contents, so only one without a buffer may
    // look for its earlier vertices.
    const bool canTakeBack = node.vertexBuffer == nullptr && (node.nodeFlags & kPatchNodeHeightsChanged) == 0;
    if (node.vertexBuffer != nullptr) ReleaseVertexBuffer(node, false);
    if (!(canTakeBack && TakeBackReleasedVertexBuffer(node)) && !FillVertexBuffer(node)) return false;
    node.nodeFlags &= static_cast<uint8_t>(~(kPatchNodeVerticesStale | kPatchNodeHeightsChanged));
  }
  // A release above also set indexBuffer to null, so this branch then runs even though the mask
  // flag was cleared.
  if ((node.nodeFlags & kPatchNodeMaskChanged) != 0 || node.indexBuffer == nullptr ||
      node.indexBuffer->buffer->IsContentLost()) {
    node.indexBuffer = GetIndexBuffer(node.stitchMask);
    if (node.indexBuffer == nullptr) return false;
    node.nodeFlags &= static_cast<uint8_t>(~kPatchNodeMaskChanged);
  }
  return true;
}

// Keeps one index buffer per mask, shared by all nodes of this renderer. A buffer whose contents
// were lost is filled again in the same holder, so the pointers that nodes keep remain valid.
SkinBufferHolder* PatchRenderer::GetIndexBuffer(int32_t mask) {
  SkinBufferHolder*& slot = indexBuffers[mask & 15];
  if (slot != nullptr && !slot->buffer->IsContentLost()) return slot;
  if (device_ == nullptr) return nullptr;
  int32_t stripCount = 0;
  const uint16_t* strip = GetPatchIndexStrip(mask, &stripCount);
  // A strip of n indices yields at most n - 2 triangles, which sizes the list below: 10 indices
  // need room for 24. Fewer than 3 would make that size wrap around.
  if (strip == nullptr || stripCount < 3) return nullptr;
  // The device draws 16-bit indices.
  auto* list = static_cast<uint16_t*>(AllocateTagged(static_cast<size_t>(stripCount - 2) * 3 * sizeof(uint16_t), 16,
                                                     kMemoryTagTemp, 0, __FILE__, __LINE__));
  if (list == nullptr) {
    ReportPatchFailure("Out of memory making a terrain patch index buffer", __LINE__);
    return nullptr;
  }
  const uint16_t* end = StripToTriangles16(strip, static_cast<size_t>(stripCount), list);
  if (slot == nullptr) {
    DeviceBuffer* buffer = device_->CreateIndexBuffer();
    if (buffer != nullptr) {
      slot = SkinBufferHolder::Create(device_, buffer);
      if (slot == nullptr) device_->DeleteBuffer(buffer);
    }
  }
  if (slot != nullptr) {
    // The size comes from the returned end, not from the room allocated, as the conversion may
    // write fewer triangles.
    const int32_t bytes = static_cast<int32_t>((end - list) * sizeof(uint16_t)) & ~1;
    device_->UpdateBuffer(slot->buffer, 0, 0, bytes, list, 0);
  } else {
    ReportPatchFailure("Could not make a terrain patch index buffer", __LINE__);
  }
  FreeTagged(list, kMemoryTagTemp);
  return slot;
}

void PatchRenderer::RecomputeNodeErrors() {
  const Heightmap* heightmap = GetHeightmap();
  if (heightmap == nullptr) return;
  for (PatchNode& node : nodes) {
    node.geometricError = heightmap->GetPatchError(node.patchX, node.patchZ, node.patchLevel);
    // The heights flag keeps PrepareNodeBuffers from taking back earlier vertices and
    // ReleaseVertexBuffer from offering the present ones for it.
    node.nodeFlags |= kPatchNodeVerticesStale | kPatchNodeHeightsChanged;
  }
  ForgetReleasedVertices();
}

void PatchRenderer::RecomputeNodeBounds() {
  const Heightmap* heightmap = GetHeightmap();
  if (heightmap == nullptr) return;
  for (PatchNode& node : nodes) {
    // The bounds are read afresh before the origin is added, so repeated calls do not add it
    // twice.
    node.bounds = heightmap->GetPatchBounds(node.patchX, node.patchZ, node.patchLevel);
    node.bounds.center = {node.bounds.center.x + origin.x, node.bounds.center.y + origin.y,
                          node.bounds.center.z + origin.z};
  }
}

// The order matters. Buffers go to the free list first, because BuildNodes discards the nodes that
// point to them. Then the owners are forgotten, as they point into the node array that is about to
// be replaced. The free buffers stay usable, since patches of all levels have the same size.
void PatchRenderer::RebuildNodes() {
  for (PatchNode& node : nodes) {
    if (node.vertexBuffer != nullptr) ReleaseVertexBuffer(node, false);
  }
  ForgetReleasedVertices();
  const Heightmap* heightmap = GetHeightmap();
  levels = heightmap != nullptr ? heightmap->GetLevels() : 0;
  BuildNodes();
}

// Node buffers pass through the free list so that one loop drops all vertex references. Nodes let
// go of their index buffers before the table releases them.
void PatchRenderer::ReleaseAllBuffers(bool markStale) {
  for (PatchNode& node : nodes) {
    if (node.vertexBuffer != nullptr) ReleaseVertexBuffer(node, false);
    node.releasedVertexBuffer = nullptr;
    node.indexBuffer = nullptr;
    // Set after the release, which clears these same flags.
    if (markStale) node.nodeFlags |= kPatchNodeVerticesStale | kPatchNodeMaskChanged;
  }
  for (SkinBufferHolder* holder : freeVertexBuffers) holder->ReleaseReference();
  freeVertexBuffers.FreeStorage();
  freeVertexBuffers.size = 0;
  freeVertexOwners_.FreeStorage();
  freeVertexOwners_.size = 0;
  for (SkinBufferHolder*& holder : indexBuffers) {
    if (holder != nullptr) holder->ReleaseReference();
    holder = nullptr;
  }
  layoutCacheEntry = nullptr;
}

void PatchRenderer::ReleaseBuffers() { ReleaseAllBuffers(true); }

// Also drops the tree, so later walks find no nodes; ReleaseBuffers keeps it and lets the next
// draw fill new buffers.
void PatchRenderer::Release() {
  ReleaseAllBuffers(false);
  if (vertexScratch_ != nullptr) FreeTagged(vertexScratch_, kMemoryTagTerrainRendering);
  vertexScratch_ = nullptr;
  nodes.FreeStorage();
  nodes.size = 0;
}

TerrainNeighbours PatchRenderer::GetNeighbourMaps() const {
  const auto map = [](const PatchRenderer* renderer) { return renderer != nullptr ? renderer->GetHeightmap() : nullptr; };
  // The terrain beyond a corner: the x neighbour's z neighbour, or the z neighbour's x neighbour.
  const auto corner = [](const PatchRenderer* xSide, PatchRenderer* PatchRenderer::*zLink, const PatchRenderer* zSide,
                         PatchRenderer* PatchRenderer::*xLink) -> const PatchRenderer* {
    // The link is passed as a pointer to member so that one helper serves all four corners. The
    // way through the x neighbour is tried first, and the other is used when that neighbour or its
    // link is missing.
    if (xSide != nullptr && xSide->*zLink != nullptr) return xSide->*zLink;
    return zSide != nullptr ? zSide->*xLink : nullptr;
  };
  TerrainNeighbours neighbours{map(neighbourFarZ), map(neighbourFarX), map(neighbourNearZ), map(neighbourNearX)};
  neighbours.farXFarZ = map(corner(neighbourFarX, &PatchRenderer::neighbourFarZ, neighbourFarZ, &PatchRenderer::neighbourFarX));
  neighbours.farXNearZ =
      map(corner(neighbourFarX, &PatchRenderer::neighbourNearZ, neighbourNearZ, &PatchRenderer::neighbourFarX));
  neighbours.nearXFarZ =
      map(corner(neighbourNearX, &PatchRenderer::neighbourFarZ, neighbourFarZ, &PatchRenderer::neighbourNearX));
  neighbours.nearXNearZ =
      map(corner(neighbourNearX, &PatchRenderer::neighbourNearZ, neighbourNearZ, &PatchRenderer::neighbourNearX));
  return neighbours;
}

namespace {

constexpr MemoryTag kMemoryTagRunTimeMesh = 50;
// Position, normal and the first texture coordinates.
constexpr uint32_t kExportMeshChannelMask = 11;

}  // namespace

// Makes one full-resolution mesh for each level 0 patch, at index z * side + x. The list is
// emptied without destroying what it held. A patch that fails leaves null in its place and makes
// the result false while the others are still made, so each entry needs a null check.
bool PatchRenderer::ExportPatchMeshes(DynamicArray<Mesh*>& meshes) {
  meshes.size = 0;
  const Heightmap* heightmap = GetHeightmap();
  if (heightmap == nullptr || nodes.size == 0) return false;
  const int32_t side = 1 << levels;
  Mesh* const none = nullptr;
  if (!ResizeArrayElements(meshes, static_cast<size_t>(side) * side, meshes.tag, &none)) {
    ReportPatchFailure("Out of memory exporting terrain patches", __LINE__);
    return false;
  }
  int32_t stripCount = 0;
  const uint16_t* strip = GetPatchIndexStrip(kPatchFullResolutionMask, &stripCount);
  // Positions, normals, then texture coordinates, each packed.
  constexpr size_t kBytes = kPatchVertexCount * (sizeof(Float3) * 2 + sizeof(float) * 2);
  auto* scratch = static_cast<uint8_t*>(AllocateTagged(kBytes, 32, kMemoryTagTemp, 0, __FILE__, __LINE__));
  if (strip == nullptr || scratch == nullptr) {
    if (scratch != nullptr) FreeTagged(scratch, kMemoryTagTemp);
    ReportPatchFailure("Out of memory exporting terrain patches", __LINE__);
    return false;
  }
  auto* positions = reinterpret_cast<Float3*>(scratch);
  Float3* normals = positions + kPatchVertexCount;
  auto* texcoords = reinterpret_cast<float*>(normals + kPatchVertexCount);
  const TerrainNeighbours neighbours = GetNeighbourMaps();
  const char* assetName = assetRef->GetName();
  bool allMade = true;
  for (int32_t z = 0; z < side; ++z) {
    for (int32_t x = 0; x < side; ++x) {
      auto* mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagRunTimeMesh, kCreateRegisterLocked));
      if (mesh == nullptr) {
        allMade = false;
        continue;
      }
      heightmap->FillPatchVertices({positions, sizeof(Float3)}, {normals, sizeof(Float3)},
                                   {texcoords, sizeof(float) * 2}, x, z, 0, neighbours);
      if (!mesh->ResizeVertices(kPatchVertexCount, kExportMeshChannelMask) ||
          !mesh->SetVertices(positions, kPatchVertexCount) || !mesh->SetNormals(normals, kPatchVertexCount) ||
          !mesh->SetUV(0, texcoords, 2, kPatchVertexCount) ||
          !mesh->SetIndices16(strip, static_cast<uint32_t>(stripCount), 0, kTopologyTriangleStrip, false)) {
        DestroyObjectNow(mesh);
        ReportPatchFailure("Could not make a terrain patch mesh", __LINE__);
        allMade = false;
        continue;
      }
      // These are the heightmap's own bounds, without the origin that node.bounds contains, to
      // match the vertices.
      mesh->SetLocalBounds(heightmap->GetPatchBounds(x, z, 0));
      char name[160];
      std::snprintf(name, sizeof(name), "%s patch %d %d", assetName != nullptr ? assetName : "", x, z);
      mesh->SetName(name);
      mesh->SetPerObjectBits(kPerObjectBitsEngineOwned);
      mesh->CompleteSetup(kSetupCreatedAtRunTime);
      meshes[static_cast<size_t>(z) * side + x] = mesh;
    }
  }
  FreeTagged(scratch, kMemoryTagTemp);
  return allMade;
}

// Appends to meshData, at full resolution, each finest patch whose bounds meet the box, which is
// in world space like the node bounds. Running out of memory ends the loop but keeps the entries
// added before.
void PatchRenderer::ExportPatchDataInBox(DynamicArray<MeshSharedData*>& meshData, const AABB& box) {
  const Heightmap* heightmap = GetHeightmap();
  if (heightmap == nullptr || nodes.size == 0) return;
  int32_t stripCount = 0;
  const uint16_t* strip = GetPatchIndexStrip(kPatchFullResolutionMask, &stripCount);
  if (strip == nullptr) return;
  const int32_t side = 1 << levels;
  // One stream holds all channels of the mask; the remaining streams get an empty mask.
  const uint32_t streamMasks[kVertexStreamCount] = {kPatchVertexChannelMask};
  VertexChannelFormat formats[kVertexChannelCount];
  for (uint32_t channel = 0; channel < kVertexChannelCount; ++channel) {
    const VertexChannelInfo& info = vertexLayout.channels[channel];
    formats[channel] = info.dimension != 0 ? VertexChannelFormat{info.format, info.dimension} : kDefaultChannelFormats[channel];
  }
  // Level 0 comes first in the node array, so i is also the node index.
  for (int32_t i = 0; i < side * side; ++i) {
    const PatchNode& node = nodes[static_cast<size_t>(i)];
    if (!IntersectAABBAABB(node.bounds, box)) continue;
    MeshSharedData* data = MeshSharedData::New(kMemoryTagMeshData);
    bool made = data != nullptr && data->vertexData.ChangeLayout(kPatchVertexCount, kPatchVertexChannelMask, 0,
                                                                  streamMasks, formats);
    const size_t indexBytes = static_cast<size_t>(stripCount) * sizeof(uint16_t);
    made = made && data->indexData.ReserveElements(indexBytes);
    if (made) data->indexData.size = indexBytes;
    SubMeshRecord* subMesh = made ? data->subMeshes.PushBack(SubMeshRecord{}) : nullptr;
    // The data is added to the list only once its storage is complete, and nothing after that can
    // fail, so each listed entry gets filled. On success the list takes over the reference,
    // otherwise it is released here.
    if (subMesh == nullptr || (meshData.PushBack(data) == nullptr)) {
      if (data != nullptr) data->ReleaseReference();
      ReportPatchFailure("Out of memory exporting terrain patch data", __LINE__);
      return;
    }
    heightmap->FillPatchPositions({data->vertexData.GetChannelData(kChannelPosition),
                                   data->vertexData.GetChannelStride(kChannelPosition)},
                                  node.patchX, node.patchZ, 0);
    std::memcpy(data->indexData.data, strip, indexBytes);
    subMesh->firstByte = 0;
    subMesh->indexCount = static_cast<uint32_t>(stripCount);
    subMesh->topology = kTopologyTriangleStrip;
    subMesh->firstVertex = 0;
    subMesh->vertexCount = kPatchVertexCount;
    subMesh->bounds = node.bounds;
  }
}
