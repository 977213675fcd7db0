// Sprite (class 213): a 2D image asset, a rectangle of a Texture2D with a pivot, a pixels-to-units
// scale, a nine-slice border and a small mesh over its visible pixels: a quad, or a tight mesh
// traced from the texture's alpha. Renderers that draw it are its users; the 2D physics asks it for
// outline paths. The mesh is shared by reference and copied before any write; its UVs are derived
// data, regenerated lazily because the texture's device size can change.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/small_value_types.h"
#include "objects/core/asset_object.h"
#include "objects/core/object_ids.h"

constexpr ClassId kClassIdSprite = 213;
// The rectangle's reference point as a fraction of its size: its centre, so the quad and the
// bounds span exactly the rectangle.
constexpr float kSpriteCentreFactor = 0.5f;
constexpr float kDefaultPixelScale = 100.0f;
// A tight mesh needs at least this many pixels each way; smaller sprites take the quad.
constexpr float kTightMeshMinSize = 32.0f;
constexpr MemoryTag kMemoryTagSpriteMesh = 78;
constexpr MemoryTag kMemoryTagSpriteMeshArrays = 68;
// Sprite meshes index with 16 bits.
constexpr int32_t kMaxSpriteVertices = 65535;
// Settings bits: the packing rotation and the tight-mesh flag.
constexpr uint32_t kSpriteRotationShift = 2;
constexpr uint32_t kSpriteRotationMask = 0xF << kSpriteRotationShift;
constexpr uint32_t kSpriteTightMeshBit = 0x40;

struct SpriteVertex {
  float x, y, z;
  float u, v;
};
static_assert(sizeof(SpriteVertex) == 20);

// The mesh of a sprite, shared by reference between a sprite and its copies.
class SpriteMeshData {
 public:
  // Null (reported) when the memory cannot be had.
  static SpriteMeshData* Create();
  void AddReference() { references_.fetch_add(1, std::memory_order_relaxed); }
  void Release();
  int32_t GetReferenceCount() const { return references_.load(std::memory_order_acquire); }

  DynamicArray<SpriteVertex> vertices;
  DynamicArray<uint16_t> indices;

 private:
  SpriteMeshData();
  ~SpriteMeshData();
  std::atomic<int32_t> references_{1};
};

struct SpriteDrawData {
  SpriteDrawData();
  ~SpriteDrawData();
  SpriteDrawData(const SpriteDrawData&) = delete;
  SpriteDrawData& operator=(const SpriteDrawData&) = delete;

  // The mesh, made on first use; null only when it could not be allocated.
  SpriteMeshData* GetMeshData();
  // A mesh shared with another holder is replaced by a copy first; false when the copy fails.
  bool UnshareMeshData();
  int32_t GetRotation() const { return static_cast<int32_t>((settingsRaw & kSpriteRotationMask) >> kSpriteRotationShift); }

  void GenerateQuadMesh(const float rect[4], const float offset[2], float pixelScale);
  void GenerateUVs(const float pivot[2], const float rect[4]);
  void UpdateUVs(bool force, const float pivot[2], const float rect[4]);
  // Points in pixels of the rectangle, relative to its corner, become local units around the pivot.
  bool SetVertices(const Float2* points, int32_t count, const float pivot[2], const float rect[4], float pixelScale);
  bool SetIndices(const uint16_t* values, int32_t count);
  // The covered texture area in UV space; (0, 0, 1, 1)-like defaults without a texture.
  void GetOuterUVs(float out[4]) const;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);

  GlobalObjectId texture = 0;
  GlobalObjectId alphaTexture = 0;
  float textureRect[4] = {0, 0, 0, 0};
  float textureRectOffset[2] = {0, 0};
  uint32_t settingsRaw = 0;
  float uvTransform[4];
  bool uvDirty = true;
  SpriteMeshData* mesh = nullptr;
};

// A renderer that draws a sprite: told when the sprite goes away.
class SpriteUser {
 public:
  virtual void ForgetSprite() = 0;

 protected:
  ~SpriteUser() = default;

 private:
  friend class Sprite;
  SpriteUser* nextUser_ = nullptr;
  SpriteUser* previousUser_ = nullptr;
};

class Sprite : public AssetObject {
 public:
  Sprite(MemoryTag memoryTag, int32_t creationMode);
  ~Sprite() override;
  static Object* Create(MemoryTag memoryTag, int32_t creationMode);

  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  // meshType 1 asks for a tight mesh; paths are outlines the caller gives (used with fromOutline).
  void Initialize(GlobalObjectId texture, const float rect[4], const float pivot[2], float pixelScale,
                  uint32_t extrude, int32_t meshType, const float border[4], float detail, bool fromOutline,
                  const std::vector<std::vector<Float2>>* paths);
  void UpdateUVs();
  // Points in pixels of the rectangle and a triangle list; refused (reported, false) past 65535
  // vertices, for an index count that is not a multiple of 3, an index past the vertices, or a point
  // outside the rectangle.
  bool ReplaceGeometry(const Float2* vertices, int32_t vertexCount, const uint16_t* indices, int32_t indexCount);
  // The rectangle in local units around (x, y), mirrored about 0 per flip.
  AABB GetBounds(float x, float y, bool flipX, bool flipY) const;
  void GetInnerUVs(float out[4]) const;
  void GetPadding(float out[4]) const;
  // Outline paths in local units: the mesh's outline when it was built from outlines, else traced
  // (or the given paths, scaled). extrude below 0 takes the sprite's own.
  void GeneratePhysicsOutline(float detail, uint8_t alphaTolerance, bool holeDetection,
                              std::vector<std::vector<Float2>>& paths, int32_t extrude);

  void AddUser(SpriteUser& user);
  void RemoveUser(SpriteUser& user);
  // Tells every user to forget the sprite and empties the list.
  void NotifyUsers();

  const float* GetRect() const { return rect_; }
  const float* GetOffset() const { return offset_; }
  const float* GetBorder() const { return border_; }
  const float* GetPivot() const { return pivot_; }
  float GetPixelScale() const { return pixelScale_; }
  uint32_t GetExtrude() const { return extrude_; }
  bool IsMeshFromOutline() const { return meshFromOutline_; }
  SpriteDrawData& GetRenderData() { return renderData_; }
  const SpriteDrawData& GetRenderData() const { return renderData_; }

  static TypeInfo typeInfo;

 private:
  float rect_[4] = {0, 0, 0, 0};
  float offset_[2] = {0, 0};
  float border_[4] = {0, 0, 0, 0};
  float pivot_[2] = {0, 0};
  SpriteDrawData renderData_;
  float pixelScale_ = kDefaultPixelScale;
  uint32_t extrude_ = 0;
  bool meshFromOutline_ = false;
  SpriteUser* firstUser_ = nullptr;
};

// The triangle-list checks of a sprite's mesh: at most 65535 vertices, whole triangles, and every
// index naming a vertex; false (reported against the object) otherwise.
bool CheckSpriteTriangles(int64_t vertexCount, const uint16_t* indices, int64_t indexCount, int32_t objectId);

bool DefineSpriteClass();
// Tests replace the class table here between cases; `game` keeps the class defined for the run.
void UndefineSpriteClass();
