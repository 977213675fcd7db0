/*
 * Builds and serves a sprite's flat mesh, its UVs, its bounds and its outlines. Initialize cuts
 * either a traced mesh or a plain quad and marks the UVs dirty; UpdateUVs fills them in once the
 * texture resolves. Vertices are stored in sprite units relative to the pivot, and uvTransform is
 * the way back to texture pixels, so it must be set before UVs are generated. Meshes are reference
 * counted and copied before a write when shared. Users of a sprite sit in an intrusive list and
 * are told when the sprite goes.
 */
#include "render/textures/sprites/sprite.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "foundation/math/min_max_box.h"
#include "foundation/reporting/report.h"
#include "objects/core/core_classes.h"
#include "objects/core/object_table.h"
#include "render/geometry/outlines/polygon_path_list.h"
#include "render/textures/sprites/sprite_mesh_generation.h"
#include "render/textures/texture.h"
#include "render/textures/texture2d.h"

TypeInfo Sprite::typeInfo;

namespace {

// The z range of a sprite's bounds: sprites are flat, the box is not.
constexpr float kSpriteBoundsMinZ = -0.1f;
constexpr float kSpriteBoundsMaxZ = 0.1f;

const Texture* ResolveTexture(GlobalObjectId id) {
  // An id that resolves to an object of another type counts as no texture. The result is looked up
  // on each use and not kept, so a texture that becomes available later is picked up.
  Object* object = ResolveObjectReference(&id);
  return object != nullptr && IsA(object, &Texture::typeInfo) ? static_cast<const Texture*>(object) : nullptr;
}

// The texel size of the texture into tx and ty; false without the texture, the UVs in out then the
// whole of it.
bool TexelSizeForUVs(GlobalObjectId texture, float out[4], float* tx, float* ty) {
  const Texture* resolved = ResolveTexture(texture);
  if (resolved == nullptr) {
    // Callers return at once on false, so the output must be complete here.
    out[0] = out[1] = 0;
    out[2] = out[3] = kDefaultTexelComponent;
    return false;
  }
  resolved->GetTexelSize(tx, ty);
  return true;
}

}  // namespace

// ---- SpriteMeshData -------------------------------------------------------------------------------

SpriteMeshData::SpriteMeshData() {
  // The tags are set before the arrays first allocate, so their storage is counted under the mesh
  // array tag.
  vertices.tag = kMemoryTagSpriteMeshArrays;
  indices.tag = kMemoryTagSpriteMeshArrays;
}

SpriteMeshData::~SpriteMeshData() {
  vertices.FreeStorage();
  indices.FreeStorage();
}

// Returns null after a report when memory runs out. Otherwise the caller holds a reference and
// gives it back with Release.
SpriteMeshData* SpriteMeshData::Create() {
  void* memory = AllocateAligned(sizeof(SpriteMeshData), kMemoryTagSpriteMesh, alignof(SpriteMeshData), __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "Out of memory for a sprite mesh");
    return nullptr;
  }
  return new (memory) SpriteMeshData();
}

void SpriteMeshData::Release() {
  // fetch_sub answers the count before the decrement, so 1 means this was the last reference. The
  // acquire-release order makes the other holders' writes visible before the mesh is destroyed.
  if (references_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // The mesh was built by placement new in tagged memory, so it is destroyed by hand and freed
  // under the tag it was allocated with; plain delete would not match.
  this->~SpriteMeshData();
  FreeTagged(this, kMemoryTagSpriteMesh);
}

// ---- SpriteDrawData -------------------------------------------------------------------------------

SpriteDrawData::SpriteDrawData()
    : uvTransform{kDefaultTexelComponent, 0, kDefaultTexelComponent, 0}, mesh(SpriteMeshData::Create()) {}

SpriteDrawData::~SpriteDrawData() {
  if (mesh != nullptr) mesh->Release();
}

// The constructor's allocation may have failed, so a null mesh is tried again here. The result can
// still be null.
SpriteMeshData* SpriteDrawData::GetMeshData() {
  if (mesh == nullptr) mesh = SpriteMeshData::Create();
  return mesh;
}

// Copy on write: after true, mesh is non-null and held by this object alone, so it may be changed.
// On false the old mesh is still in place and must not be written.
bool SpriteDrawData::UnshareMeshData() {
  SpriteMeshData* current = GetMeshData();
  if (current == nullptr) return false;
  if (current->GetReferenceCount() <= 1) return true;
  SpriteMeshData* copy = SpriteMeshData::Create();
  if (copy == nullptr) return false;
  // Both arrays are reserved before anything is copied, so a failure only has to drop the copy.
  if (!copy->vertices.ReserveElements(current->vertices.size) || !copy->indices.ReserveElements(current->indices.size)) {
    ENGINE_REPORT(kReportMemoryError, "Out of memory for a copy of a sprite mesh");
    copy->Release();
    return false;
  }
  for (const SpriteVertex& vertex : current->vertices) copy->vertices.PushBack(vertex);
  for (uint16_t index : current->indices) copy->indices.PushBack(index);
  // Only this object's reference to the old mesh is dropped; its other holders keep reading the
  // old data. The new mesh's first reference passes to the member.
  current->Release();
  mesh = copy;
  return true;
}

// Builds four corners around the pivot. With a centre factor of 0.5, a width of 100, a pivot at
// the left edge and a scale of 100, hw is 50 and offset is -50, so x runs from (-50 + 50) / 100 =
// 0 to (50 + 50) / 100 = 1.
void SpriteDrawData::GenerateQuadMesh(const float rect[4], const float offset[2], float pixelScale) {
  if (!UnshareMeshData()) return;
  const float hw = rect[2] * kSpriteCentreFactor;
  const float hh = rect[3] * kSpriteCentreFactor;
  uvTransform[0] = pixelScale;
  // Rectangle origin plus centre plus offset is the pivot's position in texture pixels. Scaling a
  // vertex and adding this gives its texel.
  uvTransform[1] = rect[0] + hw + offset[0];
  uvTransform[2] = pixelScale;
  uvTransform[3] = rect[1] + hh + offset[1];
  mesh->vertices.Clear();
  mesh->indices.Clear();
  if (!mesh->vertices.ReserveElements(4) || !mesh->indices.ReserveElements(6)) {
    ENGINE_REPORT(kReportMemoryError, "Out of memory for a sprite's quad");
    return;
  }
  const float corners[4][2] = {{-hw, hh}, {hw, hh}, {-hw, -hh}, {hw, -hh}};
  for (const auto& corner : corners) {
    // The UVs stay zero until GenerateUVs runs, which is why Initialize marks them dirty after
    // this call.
    mesh->vertices.PushBack({(corner[0] - offset[0]) / pixelScale, (corner[1] - offset[1]) / pixelScale, 0, 0, 0});
  }
  // The corners run top left, top right, bottom left, bottom right, so both triangles wind
  // clockwise with y up and share the edge 1-2.
  for (uint16_t index : {0, 1, 2, 2, 1, 3}) mesh->indices.PushBack(index);
}

// Maps each vertex to texture pixels through uvTransform and divides by the texture's size. It
// writes straight into the mesh, so callers unshare it first.
void SpriteDrawData::GenerateUVs(const float pivot[2], const float rect[4]) {
  const Texture* resolved = ResolveTexture(texture);
  if (resolved == nullptr || mesh == nullptr) return;
  const float width = static_cast<float>(resolved->GetDeviceWidth());
  const float height = static_cast<float>(resolved->GetDeviceHeight());
  if (width <= 0 || height <= 0) return;
  const float sx = uvTransform[0], ox = uvTransform[1], sy = uvTransform[2], oy = uvTransform[3];
  // Taking the pivot's share off ox gives the full rectangle's left edge, and the offset then
  // moves it to the edge of the used texture rectangle. The flips below mirror about that
  // rectangle, not the whole texture.
  const float left = ox - rect[2] * pivot[0] + textureRectOffset[0];
  const float right = left + textureRect[2];
  const float bottom = oy - rect[3] * pivot[1] + textureRectOffset[1];
  const float top = bottom + textureRect[3];
  const int32_t rotation = GetRotation();
  for (SpriteVertex& vertex : mesh->vertices) {
    switch (rotation) {
      case 0: case 1: case 2: case 3:
        vertex.u = (sx * vertex.x + ox) / width;
        vertex.v = (sy * vertex.y + oy) / height;
        // Mirrors u inside the rectangle: with left 10, right 30 and width 100, a u of 0.1 becomes
        // 0.4 - 0.1 = 0.3. Rotation 3 flips both axes.
        if (rotation == 1 || rotation == 3) vertex.u = (left + right) / width - vertex.u;
        if (rotation == 2 || rotation == 3) vertex.v = (bottom + top) / height - vertex.v;
        break;
      case 4:
        // A quarter turn: x and y change places before the scale and origin are applied. Rotation
        // values above 4 leave the UVs as they were.
        vertex.u = (sx * vertex.y + ox) / width;
        vertex.v = (sy * vertex.x + oy) / height;
        break;
      default: break;
    }
  }
}

// Does nothing when the UVs are current, unless force is set. The dirty flag is cleared only after
// the texture resolved and the mesh could be made writable, so a failed attempt is repeated on the
// next call.
void SpriteDrawData::UpdateUVs(bool force, const float pivot[2], const float rect[4]) {
  if (!uvDirty && !force) return;
  if (ResolveTexture(texture) == nullptr) return;  // stays dirty with its old UVs
  if (!UnshareMeshData()) return;
  GenerateUVs(pivot, rect);
  uvDirty = false;
}

// Takes points in pixels from the rectangle's corner and stores them relative to the pivot in
// units: with width 64, pivot 0.5 and scale 32, x = 64 becomes (64 - 32) / 32 = 1. uvTransform
// must already match the rectangle and scale, since GenerateUVs reads it.
bool SpriteDrawData::SetVertices(const Float2* points, int32_t count, const float pivot[2], const float rect[4],
                                 float pixelScale) {
  if (!UnshareMeshData()) return false;
  mesh->vertices.Clear();
  if (!mesh->vertices.ReserveElements(static_cast<size_t>(count))) {
    ENGINE_REPORT(kReportMemoryError, "Out of memory for %d sprite vertices", count);
    return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    mesh->vertices.PushBack({(points[i].x - pivot[0] * rect[2]) / pixelScale, (points[i].y - pivot[1] * rect[3]) / pixelScale,
                             0, 0, 0});
  }
  if (ResolveTexture(texture) != nullptr) {
    GenerateUVs(pivot, rect);
    uvDirty = false;
  }
  return true;
}

// Copies the indices unchecked; ReplaceGeometry runs CheckSpriteTriangles before it gets here.
bool SpriteDrawData::SetIndices(const uint16_t* values, int32_t count) {
  if (!UnshareMeshData()) return false;
  mesh->indices.Clear();
  if (!mesh->indices.ReserveElements(static_cast<size_t>(count))) {
    ENGINE_REPORT(kReportMemoryError, "Out of memory for %d sprite indices", count);
    return false;
  }
  for (int32_t i = 0; i < count; ++i) mesh->indices.PushBack(values[i]);
  return true;
}

void SpriteDrawData::GetOuterUVs(float out[4]) const {
  float tx = 0, ty = 0;
  if (!TexelSizeForUVs(texture, out, &tx, &ty)) return;
  // The order is left, bottom, right, top. A texture rectangle at x = 16 with width 32 and a texel
  // size of 1/64 gives 0.25 and 0.75.
  out[0] = textureRect[0] * tx;
  out[1] = textureRect[1] * ty;
  out[2] = (textureRect[0] + textureRect[2]) * tx;
  out[3] = (textureRect[1] + textureRect[3]) * ty;
}

// ---- Sprite ---------------------------------------------------------------------------------------

Sprite::Sprite(MemoryTag memoryTag, int32_t creationMode) : AssetObject(memoryTag, creationMode) {}

// Users hold links into this sprite, so they are unlinked and told before its memory goes.
Sprite::~Sprite() { NotifyUsers(); }

Object* Sprite::Create(MemoryTag memoryTag, int32_t creationMode) {
  void* memory = AllocateAligned(sizeof(Sprite), memoryTag, 16, __FILE__, __LINE__);
  if (memory == nullptr) return nullptr;
  return new (memory) Sprite(memoryTag, creationMode);
}

void Sprite::Initialize(GlobalObjectId texture, const float rect[4], const float pivot[2], float pixelScale,
                        uint32_t extrude, int32_t meshType, const float border[4], float detail, bool fromOutline,
                        const std::vector<std::vector<Float2>>* paths) {
  // 1: a tight mesh needs CPU pixels to trace.
  const Texture* resolved = ResolveTexture(texture);
  // Small rectangles and textures without CPU pixels fall back to the quad, even when a tight mesh
  // was asked for.
  const bool hasPixels = resolved != nullptr && resolved->imageData != nullptr && resolved->imageData->HasPixels();
  const bool tight = meshType == 1 && rect[2] >= kTightMeshMinSize && rect[3] >= kTightMeshMinSize && hasPixels;
  // 2 and 3
  std::copy(rect, rect + 4, rect_);
  std::copy(pivot, pivot + 2, pivot_);
  // The distance from the rectangle's centre to the pivot in pixels. It is zero for a centred
  // pivot and negative when the pivot lies left of or below the centre.
  offset_[0] = (rect[0] + rect[2] * pivot[0]) - (rect[0] + rect[2] * kSpriteCentreFactor);
  offset_[1] = (rect[1] + rect[3] * pivot[1]) - (rect[1] + rect[3] * kSpriteCentreFactor);
  // The scale is a divisor throughout, so a zero or negative argument leaves the present one in
  // place.
  if (pixelScale > 0) pixelScale_ = pixelScale;
  extrude_ = extrude;
  std::copy(border, border + 4, border_);
  meshFromOutline_ = fromOutline;
  renderData_.texture = texture;
  // 4
  if ((tight || fromOutline) && renderData_.UnshareMeshData()) {
    // The generator takes a pointer to a list it may change, so it gets a copy and the caller's
    // paths stay as they are.
    std::vector<std::vector<Float2>> given;
    if (paths != nullptr) given = *paths;
    float bounds[4] = {0, 0, 0, 0};
    GenerateSpriteMesh(texture, pixelScale_, rect_, offset_, detail, 0, true, extrude_, true, fromOutline, &given,
                       &renderData_.mesh->vertices, &renderData_.mesh->indices, bounds, renderData_.uvTransform);
    // The generated bounds are relative to the sprite's rectangle; adding its origin turns them
    // into texture pixels.
    renderData_.textureRect[0] = bounds[0] + rect[0];
    renderData_.textureRect[1] = bounds[1] + rect[1];
    renderData_.textureRect[2] = bounds[2];
    renderData_.textureRect[3] = bounds[3];
    renderData_.settingsRaw |= kSpriteTightMeshBit;
  } else {
    renderData_.GenerateQuadMesh(rect_, offset_, pixelScale_);
    std::copy(rect, rect + 4, renderData_.textureRect);
    renderData_.settingsRaw = (renderData_.settingsRaw & ~kSpriteTightMeshBit) |
                              ((static_cast<uint32_t>(meshType) & 1u) != 0 ? kSpriteTightMeshBit : 0u);
  }
  // 5
  renderData_.textureRectOffset[0] = renderData_.textureRect[0] - rect[0];
  renderData_.textureRectOffset[1] = renderData_.textureRect[1] - rect[1];
  renderData_.uvDirty = true;
}

void Sprite::UpdateUVs() {
  if (renderData_.uvDirty) renderData_.UpdateUVs(false, pivot_, rect_);
}

// Checks the counts before reading any index. Zero indices pass; with 4 vertices the highest index
// allowed is 3.
bool CheckSpriteTriangles(int64_t vertexCount, const uint16_t* indices, int64_t indexCount, int32_t objectId) {
  if (vertexCount > kMaxSpriteVertices) {
    ReportFormatted(kReportError, __FILE__, __LINE__, objectId, "A sprite takes at most %d vertices; %lld were given",
                    kMaxSpriteVertices, static_cast<long long>(vertexCount));
    return false;
  }
  if (indexCount % 3 != 0) {
    ReportFormatted(kReportError, __FILE__, __LINE__, objectId,
                    "A sprite's index count must be a multiple of 3; %lld were given", static_cast<long long>(indexCount));
    return false;
  }
  for (int64_t i = 0; i < indexCount; ++i) {
    if (indices[i] >= vertexCount) {
      ReportFormatted(kReportError, __FILE__, __LINE__, objectId,
                      "A sprite's index %lld of %lld indices names vertex %u of %lld vertices", static_cast<long long>(i),
                      static_cast<long long>(indexCount), indices[i], static_cast<long long>(vertexCount));
      return false;
    }
  }
  return true;
}

bool Sprite::ReplaceGeometry(const Float2* vertices, int32_t vertexCount, const uint16_t* indices, int32_t indexCount) {
  if (vertexCount < 0 || indexCount < 0 || (vertexCount > 0 && vertices == nullptr) ||
      (indexCount > 0 && indices == nullptr)) {
    ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(), "The sprite's geometry is missing its data");
    return false;
  }
  // All input is checked before anything is written, so rejected geometry leaves the sprite
  // unchanged.
  if (!CheckSpriteTriangles(vertexCount, indices, indexCount, GetObjectId())) return false;
  for (int32_t i = 0; i < vertexCount; ++i) {
    const Float2& point = vertices[i];
    // Written as a negated range test so that NaN coordinates, which fail every comparison, are
    // rejected too. Points exactly on the edge are accepted.
    if (!(point.x >= 0 && point.x <= rect_[2] && point.y >= 0 && point.y <= rect_[3])) {
      ReportFormatted(kReportError, __FILE__, __LINE__, GetObjectId(),
                      "A sprite's vertex (%g, %g) lies outside its rectangle of %g x %g", point.x, point.y, rect_[2],
                      rect_[3]);
      return false;
    }
  }
  // Set before SetVertices, which computes the UVs from it. A transform left from a traced mesh
  // need not fit the new vertices.
  renderData_.uvTransform[0] = pixelScale_;
  renderData_.uvTransform[1] = rect_[0] + rect_[2] * kSpriteCentreFactor + offset_[0];
  renderData_.uvTransform[2] = pixelScale_;
  renderData_.uvTransform[3] = rect_[1] + rect_[3] * kSpriteCentreFactor + offset_[1];
  return renderData_.SetVertices(vertices, vertexCount, pivot_, rect_, pixelScale_) &&
         renderData_.SetIndices(indices, indexCount);
}

AABB Sprite::GetBounds(float x, float y, bool flipX, bool flipY) const {
  const float ppu = pixelScale_;
  // The rectangle's centre lies at minus the offset from the pivot. With a centre factor of 0.5,
  // width and scale 100 and a left-edge pivot, offset is -50 and the box runs from x to x + 1.
  float minX = x - offset_[0] / ppu - rect_[2] / ppu * kSpriteCentreFactor;
  float maxX = x - offset_[0] / ppu + rect_[2] / ppu * kSpriteCentreFactor;
  float minY = y - offset_[1] / ppu - rect_[3] / ppu * kSpriteCentreFactor;
  float maxY = y - offset_[1] / ppu + rect_[3] / ppu * kSpriteCentreFactor;
  if (flipX) {
    // Negation reverses the order of the ends, so they are swapped first: -1 to 3 becomes -3 to 1,
    // with the minimum still the smaller.
    std::swap(minX, maxX);
    minX = -minX;
    maxX = -maxX;
  }
  if (flipY) {
    std::swap(minY, maxY);
    minY = -minY;
    maxY = -maxY;
  }
  // Starts inside out, so the first point sets both ends.
  MinMaxBox box{{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()}, {-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}};
  box.Encapsulate({minX, minY, kSpriteBoundsMinZ});
  box.Encapsulate({maxX, maxY, kSpriteBoundsMaxZ});
  AABB result;
  result.center = {(box.minimum.x + box.maximum.x) * 0.5f, (box.minimum.y + box.maximum.y) * 0.5f,
                   (box.minimum.z + box.maximum.z) * 0.5f};
  result.extent = {(box.maximum.x - box.minimum.x) * 0.5f, (box.maximum.y - box.minimum.y) * 0.5f,
                   (box.maximum.z - box.minimum.z) * 0.5f};
  return result;
}

// The borders are measured from the full rectangle, while the mesh may cover less of it, so the
// trimmed margins are worked back in. A rectangle at x = 10, width 100, trimmed to x = 15, width
// 80, with borders 8 and 12, gives 8 + 15 - 5 = 18 and 95 - (12 - 15) = 98 pixels.
void Sprite::GetInnerUVs(float out[4]) const {
  float tx = 0, ty = 0;
  if (!TexelSizeForUVs(renderData_.texture, out, &tx, &ty)) return;
  const float* tr = renderData_.textureRect;
  const float* to = renderData_.textureRectOffset;
  out[0] = (border_[0] + tr[0] - to[0]) * tx;
  out[1] = (border_[1] + tr[1] - to[1]) * ty;
  out[2] = (tr[0] + tr[2] - (border_[2] - (rect_[2] - (tr[2] + to[0])))) * tx;
  out[3] = (tr[1] + tr[3] - (border_[3] - (rect_[3] - (tr[3] + to[1])))) * ty;
}

void Sprite::GetPadding(float out[4]) const {
  const float* tr = renderData_.textureRect;
  const float* to = renderData_.textureRectOffset;
  // The margins trimmed off the rectangle, in pixels: left, bottom, right, top. A width of 100
  // with a used part of 80 at offset 5 leaves 5 and 15.
  out[0] = to[0];
  out[1] = to[1];
  out[2] = rect_[2] - (tr[2] + to[0]);
  out[3] = rect_[3] - (tr[3] + to[1]);
}

void Sprite::GeneratePhysicsOutline(float detail, uint8_t alphaTolerance, bool holeDetection,
                                    std::vector<std::vector<Float2>>& paths, int32_t extrude) {
  // A mesh made from an outline is its own answer: its edge is returned as a single path, and
  // detail, tolerance, holes and extrude are not used. Its vertices are already in units, so the
  // scaling below is skipped.
  if (meshFromOutline_) {
    paths.assign(1, {});
    SpriteMeshData* mesh = renderData_.GetMeshData();
    if (mesh == nullptr) return;
    mesh->AddReference();  // held while it is read
    ExtractMeshOutline(mesh->indices.data, mesh->indices.size, mesh->vertices.data, mesh->vertices.size, paths[0]);
    mesh->Release();
    return;
  }
  // A negative extrude selects the value the sprite was initialized with; zero is a real request.
  const uint32_t useExtrude = extrude < 0 ? extrude_ : static_cast<uint32_t>(extrude);
  // The null outputs ask for paths only, so the sprite's own mesh and uvTransform are not touched.
  GenerateSpriteMesh(renderData_.texture, pixelScale_, rect_, offset_, detail, alphaTolerance, holeDetection, useExtrude,
                     true, true, &paths, nullptr, nullptr, nullptr, nullptr);
  const float scale = static_cast<float>(kTexelSizeNumerator) / pixelScale_;
  for (std::vector<Float2>& path : paths) {
    for (Float2& point : path) {
      point.x *= scale;
      point.y *= scale;
    }
  }
}

void Sprite::AddUser(SpriteUser& user) {
  // A user already linked is ignored. The only user in a list has no neighbours, so it is
  // recognised by being the head. A user must leave its former sprite before it joins another.
  if (user.nextUser_ != nullptr || user.previousUser_ != nullptr || firstUser_ == &user) return;
  user.nextUser_ = firstUser_;
  if (firstUser_ != nullptr) firstUser_->previousUser_ = &user;
  firstUser_ = &user;
}

void Sprite::RemoveUser(SpriteUser& user) {
  // A user with a predecessor is bypassed, the head moves the list's start, and one that is
  // neither is not listed and is left alone. Clearing both links afterwards lets it be added
  // again.
  if (user.previousUser_ != nullptr) user.previousUser_->nextUser_ = user.nextUser_;
  else if (firstUser_ == &user) firstUser_ = user.nextUser_;
  else return;
  if (user.nextUser_ != nullptr) user.nextUser_->previousUser_ = user.previousUser_;
  user.nextUser_ = user.previousUser_ = nullptr;
}

void Sprite::NotifyUsers() {
  // Unlinked before it is told, so a user that drops its sprite in the callback finds itself gone.
  while (SpriteUser* user = firstUser_) {
    // The head is read afresh on each turn, so a callback may remove other users. A callback that
    // added its user back would keep the loop running.
    RemoveUser(*user);
    user->ForgetSprite();
  }
}

namespace {
// The sprite's answer to the geometry side's outline question (physics and outline colliders).
bool AnswerSpriteOutlinePaths(const void* sprite, float detail, uint8_t alphaTolerance, bool holeDetection,
                              PolygonPathList& out, int32_t dilation) {
  if (sprite == nullptr) return false;
  std::vector<std::vector<Float2>> paths;
  // The cast is needed because the outline call may create the mesh and changes its reference
  // count.
  const_cast<Sprite*>(static_cast<const Sprite*>(sprite))
      ->GeneratePhysicsOutline(detail, alphaTolerance, holeDetection, paths, dilation);
  // With no paths the answer is false and the caller's list has not been touched.
  if (paths.empty()) return false;
  out.SetPathCount(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) out.SetPath(static_cast<int32_t>(i), paths[i].data(), paths[i].size());
  return true;
}
}  // namespace

bool DefineSpriteClass() {
  // The geometry side reaches sprites through this function pointer, not by calling the class
  // directly.
  SetSpriteOutlinePathsQuery(&AnswerSpriteOutlinePaths);
  return DefineCoreClass(kClassIdSprite, {&Sprite::typeInfo, &Sprite::Create, static_cast<int32_t>(sizeof(Sprite)),
                                          nullptr, nullptr, nullptr});
}

void UndefineSpriteClass() {
  // Withdrawn before the class goes, so no outline question arrives for a class that is no longer
  // defined.
  SetSpriteOutlinePathsQuery(nullptr);
  UndefineCoreClass(kClassIdSprite);
}
