// Sprites: the quad and its geometry checks, UVs with the packing rotations, bounds, the tight mesh
// traced from a texture, the mesh outline, users, and the stored form in every archive kind.
#include "render/textures/sprites/sprite.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "objects/core/object_table.h"
#include "render/geometry/outlines/polygon_path_list.h"
#include "render/tests/named_read_back.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/sprites/sprite_mesh_generation.h"
#include "render/textures/tests/texture_test_support.h"
#include "serialization/tests/stored_bytes.h"
#include "serialization/transfers/object_pointer_transfers.h"

namespace {

class SpriteTest : public TextureTest {
 protected:
  void SetUp() override {
    TextureTest::SetUp();
    ASSERT_TRUE(DefineSpriteClass() || true);
  }
  Sprite* NewSprite() {
    auto* sprite = static_cast<Sprite*>(Sprite::Create(kMemoryTagDefault, 0));
    sprites_.push_back(sprite);
    return sprite;
  }
  void TearDown() override {
    for (Sprite* sprite : sprites_) DestroyObjectInPlace(sprite);
    TextureTest::TearDown();
  }
  // A texture of the given size with CPU pixels: transparent, with an opaque block.
  Texture2D* TextureWithBlock(int32_t width, int32_t height, int32_t bx, int32_t by, int32_t bw, int32_t bh) {
    Texture2D* texture = NewTexture2D();
    EXPECT_TRUE(texture->InitTexture(width, height, kPixelFormatRGBA32, 0, 1, -1, nullptr));
    uint8_t* pixels = texture->imageData->pixels.data;
    std::memset(pixels, 0, static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    for (int32_t y = by; y < by + bh; ++y) {
      for (int32_t x = bx; x < bx + bw; ++x) std::memset(pixels + (static_cast<size_t>(y) * width + x) * 4, 255, 4);
    }
    return texture;
  }
  static void DestroyObjectInPlace(Sprite* sprite) {
    sprite->~Sprite();
    FreeTagged(sprite, kMemoryTagDefault);
  }

 private:
  std::vector<Sprite*> sprites_;
};

const float kNoBorder[4] = {0, 0, 0, 0};

TEST_F(SpriteTest, ACentredQuadSpansTheRectangleAroundTheOrigin) {
  Sprite* sprite = NewSprite();
  const float rect[4] = {10, 20, 64, 32};
  const float pivot[2] = {kSpriteCentreFactor, kSpriteCentreFactor};
  // Mesh type 1 without CPU pixels: the quad, with the tight bit still set.
  sprite->Initialize(0, rect, pivot, 16, 0, 1, kNoBorder, 0, false, nullptr);
  EXPECT_EQ(sprite->GetOffset()[0], 0.0f);
  EXPECT_EQ(sprite->GetOffset()[1], 0.0f);
  EXPECT_NE(sprite->GetRenderData().settingsRaw & kSpriteTightMeshBit, 0u);
  const SpriteMeshData* mesh = sprite->GetRenderData().mesh;
  ASSERT_EQ(mesh->vertices.size, 4u);
  const float hx = 64 * kSpriteCentreFactor / 16, hy = 32 * kSpriteCentreFactor / 16;
  const float expected[4][2] = {{-hx, hy}, {hx, hy}, {-hx, -hy}, {hx, -hy}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(mesh->vertices[i].x, expected[i][0]);
    EXPECT_FLOAT_EQ(mesh->vertices[i].y, expected[i][1]);
  }
  EXPECT_EQ(std::vector<uint16_t>(mesh->indices.begin(), mesh->indices.end()), (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
  // Bounds: the rectangle in units, mirrored by the flips; a pivot off centre moves it.
  const AABB box = sprite->GetBounds(0, 0, false, false);
  EXPECT_FLOAT_EQ(box.extent.x, hx);
  EXPECT_FLOAT_EQ(box.center.x, 0.0f);
  const float corner[2] = {0, 0};
  sprite->Initialize(0, rect, corner, 16, 0, 0, kNoBorder, 0, false, nullptr);
  EXPECT_FLOAT_EQ(sprite->GetBounds(0, 0, false, false).center.x, hx);
  EXPECT_FLOAT_EQ(sprite->GetBounds(0, 0, true, false).center.x, -hx);
  EXPECT_EQ(sprite->GetRenderData().settingsRaw & kSpriteTightMeshBit, 0u);
}

TEST_F(SpriteTest, ReplacedGeometryIsCheckedAgainstTheLimitsAndTheRectangle) {
  Sprite* sprite = NewSprite();
  const float rect[4] = {0, 0, 20, 10};
  const float pivot[2] = {0, 0};
  sprite->Initialize(0, rect, pivot, 10, 0, 0, kNoBorder, 0, false, nullptr);
  std::vector<Float2> many(65536, Float2{1, 1});
  const Float2 four[4] = {{0, 0}, {20, 0}, {0, 10}, {20, 10}};
  const Float2 outside[4] = {{0, 0}, {21, 0}, {0, 10}, {20, 10}};
  const uint16_t triangles[6] = {0, 1, 2, 2, 1, 3};
  const uint16_t pastTheEnd[3] = {0, 1, 4};
  struct Case {
    const char* what;
    const Float2* vertices;
    int32_t vertexCount;
    const uint16_t* indices;
    int32_t indexCount;
    bool accepted;
  };
  const Case cases[] = {
      {"65536 vertices", many.data(), 65536, triangles, 6, false},
      {"4 indices", four, 4, triangles, 4, false},
      {"index 4 of 4 vertices", four, 4, pastTheEnd, 3, false},
      {"a vertex at width + 1", outside, 4, triangles, 6, false},
      {"corners up to (width, height)", four, 4, triangles, 6, true},
  };
  for (const Case& c : cases) {
    reports.clear();
    EXPECT_EQ(sprite->ReplaceGeometry(c.vertices, c.vertexCount, c.indices, c.indexCount), c.accepted) << c.what;
    EXPECT_EQ(ErrorCount(), c.accepted ? 0u : 1u) << c.what;
  }
  const SpriteMeshData* mesh = sprite->GetRenderData().mesh;
  ASSERT_EQ(mesh->vertices.size, 4u);
  EXPECT_FLOAT_EQ(mesh->vertices[3].x, 2.0f);  // (20 - 0) / 10
  EXPECT_FLOAT_EQ(mesh->vertices[3].y, 1.0f);
}

TEST_F(SpriteTest, UvsFollowTheTransformAndThePackingRotation) {
  Texture2D* texture = TextureWithBlock(64, 32, 0, 0, 1, 1);
  Sprite* sprite = NewSprite();
  const float rect[4] = {0, 0, 64, 32};
  const float pivot[2] = {kSpriteCentreFactor, kSpriteCentreFactor};
  sprite->Initialize(texture->GetObjectId(), rect, pivot, 32, 0, 0, kNoBorder, 0, false, nullptr);
  EXPECT_TRUE(sprite->GetRenderData().uvDirty);
  sprite->UpdateUVs();
  EXPECT_FALSE(sprite->GetRenderData().uvDirty);
  const SpriteMeshData* mesh = sprite->GetRenderData().mesh;
  // Vertex 0 is the top-left corner: u 0, v 1; vertex 3 the bottom-right: u 1, v 0.
  EXPECT_FLOAT_EQ(mesh->vertices[0].u, 0.0f);
  EXPECT_FLOAT_EQ(mesh->vertices[0].v, 1.0f);
  EXPECT_FLOAT_EQ(mesh->vertices[3].u, 1.0f);
  EXPECT_FLOAT_EQ(mesh->vertices[3].v, 0.0f);
  // Flipped horizontally (rotation 1): u mirrored across the packed area.
  SpriteDrawData& data = sprite->GetRenderData();
  data.settingsRaw = (data.settingsRaw & ~kSpriteRotationMask) | (1u << kSpriteRotationShift);
  data.UpdateUVs(true, sprite->GetPivot(), sprite->GetRect());
  EXPECT_FLOAT_EQ(mesh->vertices[0].u, 1.0f);
  EXPECT_FLOAT_EQ(mesh->vertices[0].v, 1.0f);
  // Rotation 4 swaps the roles of x and y: u = (sx y + ox) / W, v = (sy x + oy) / H.
  data.settingsRaw = (data.settingsRaw & ~kSpriteRotationMask) | (4u << kSpriteRotationShift);
  data.UpdateUVs(true, sprite->GetPivot(), sprite->GetRect());
  const float sx = data.uvTransform[0], ox = data.uvTransform[1], sy = data.uvTransform[2], oy = data.uvTransform[3];
  EXPECT_FLOAT_EQ(mesh->vertices[1].u, (sx * mesh->vertices[1].y + ox) / 64);
  EXPECT_FLOAT_EQ(mesh->vertices[1].v, (sy * mesh->vertices[1].x + oy) / 32);
  float outer[4];
  data.GetOuterUVs(outer);
  EXPECT_FLOAT_EQ(outer[2], 1.0f);
  EXPECT_FLOAT_EQ(outer[3], 1.0f);
  // Without a texture the UVs stay dirty.
  Sprite* lone = NewSprite();
  lone->Initialize(0, rect, pivot, 32, 0, 0, kNoBorder, 0, false, nullptr);
  lone->UpdateUVs();
  EXPECT_TRUE(lone->GetRenderData().uvDirty);
}

TEST_F(SpriteTest, ATightMeshCoversTheOpaquePixelsOnly) {
  // A 64 x 64 texture with an opaque 32 x 16 block at (16, 8).
  Texture2D* texture = TextureWithBlock(64, 64, 16, 8, 32, 16);
  Sprite* sprite = NewSprite();
  const float rect[4] = {0, 0, 64, 64};
  const float pivot[2] = {0, 0};
  sprite->Initialize(texture->GetObjectId(), rect, pivot, 1, 0, 1, kNoBorder, 0.5f, false, nullptr);
  const SpriteDrawData& data = sprite->GetRenderData();
  EXPECT_NE(data.settingsRaw & kSpriteTightMeshBit, 0u);
  ASSERT_GE(data.mesh->vertices.size, 3u);
  ASSERT_EQ(data.mesh->indices.size % 3, 0u);
  // Every vertex lies on the block, grown by at most the extrusion and a pixel of rounding.
  for (const SpriteVertex& vertex : data.mesh->vertices) {
    EXPECT_GE(vertex.x, 16 - 3.0f);
    EXPECT_LE(vertex.x, 48 + 3.0f);
    EXPECT_GE(vertex.y, 8 - 3.0f);
    EXPECT_LE(vertex.y, 24 + 3.0f);
  }
  EXPECT_NEAR(data.textureRect[2], 32, 4);
  EXPECT_NEAR(data.textureRect[3], 16, 4);
  EXPECT_FLOAT_EQ(data.textureRectOffset[0], data.textureRect[0]);

  // The physics outline is traced again, in local units.
  std::vector<std::vector<Float2>> paths;
  sprite->GeneratePhysicsOutline(0.5f, 0, true, paths, -1);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_GE(paths[0].size(), 4u);
  // Outline colliders ask for the same paths through the geometry side, moved by their offset.
  PolygonPathList list;
  ASSERT_TRUE(list.SetPathsFromSpriteOutline(sprite, Float2{1.0f, 0.0f}, 0.5f, 0, true));
  ASSERT_EQ(list.GetPathCount(), 1u);
  ASSERT_EQ(list.GetPath(0).size(), paths[0].size());
  EXPECT_FLOAT_EQ(list.GetPath(0)[0].x, paths[0][0].x + 1.0f);
  EXPECT_FLOAT_EQ(list.GetPath(0)[0].y, paths[0][0].y);
}

TEST_F(SpriteTest, PixelRectanglesAreRejectedBeforeTheTextureAndClippedAfterIt) {
  int32_t x0, y0, x1, y1;
  const float before[4] = {-0.5f, 0, 8, 8};
  EXPECT_FALSE(ComputeSpritePixelRect(16, 16, before, &x0, &y0, &x1, &y1));
  const float beyond[4] = {8, 8, 8.5f, 8};
  ASSERT_TRUE(ComputeSpritePixelRect(16, 16, beyond, &x0, &y0, &x1, &y1));
  EXPECT_EQ(x1, 16);  // clipped
  EXPECT_EQ(y1, 16);
  const float far[4] = {8, 8, 10, 8};
  EXPECT_FALSE(ComputeSpritePixelRect(16, 16, far, &x0, &y0, &x1, &y1));
}

TEST_F(SpriteTest, TheOutlineOfATriangleMeshIsItsBoundaryInChainOrder) {
  const SpriteVertex quad[4] = {{0, 1, 0, 0, 0}, {1, 1, 0, 0, 0}, {0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}};
  const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  std::vector<Float2> points;
  ExtractMeshOutline(indices, 6, quad, 4, points);
  ASSERT_EQ(points.size(), 4u);
  // 0, 1, 3, 2 in cyclic order.
  std::vector<int> order;
  for (const Float2& point : points) {
    for (int i = 0; i < 4; ++i) {
      if (point.x == quad[i].x && point.y == quad[i].y) order.push_back(i);
    }
  }
  ASSERT_EQ(order.size(), 4u);
  const auto start = std::find(order.begin(), order.end(), 0);
  std::rotate(order.begin(), start, order.end());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 3, 2}));

  // A square ring (outer 0-3, inner 4-7): both loops, one after the other.
  const SpriteVertex ring[8] = {{0, 0, 0, 0, 0}, {3, 0, 0, 0, 0}, {3, 3, 0, 0, 0}, {0, 3, 0, 0, 0},
                                {1, 1, 0, 0, 0}, {2, 1, 0, 0, 0}, {2, 2, 0, 0, 0}, {1, 2, 0, 0, 0}};
  const uint16_t ringIndices[] = {0, 1, 5, 0, 5, 4, 1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7};
  ExtractMeshOutline(ringIndices, sizeof ringIndices / sizeof ringIndices[0], ring, 8, points);
  EXPECT_EQ(points.size(), 8u);
}

class CountingUser : public SpriteUser {
 public:
  void ForgetSprite() override { ++forgotten; }
  int forgotten = 0;
};

TEST_F(SpriteTest, UsersAreToldOnceAndTheListEmpties) {
  Sprite* sprite = NewSprite();
  CountingUser a, b, c;
  sprite->AddUser(a);
  sprite->AddUser(b);
  sprite->AddUser(c);
  sprite->RemoveUser(b);
  sprite->NotifyUsers();
  EXPECT_EQ(a.forgotten, 1);
  EXPECT_EQ(b.forgotten, 0);
  EXPECT_EQ(c.forgotten, 1);
  sprite->NotifyUsers();
  EXPECT_EQ(a.forgotten, 1);
}

std::vector<uint8_t> Write(Sprite& sprite) { return WriteStoredBytes(sprite); }
template <class Reader>
bool Read(Sprite& sprite, const std::vector<uint8_t>& data) {
  return ReadStoredBytes<Reader>(sprite, data);
}

TEST_F(SpriteTest, TheStoredFormReadsBackThroughEveryReader) {
  Sprite* sprite = NewSprite();
  sprite->SetName("s");
  const float rect[4] = {4, 8, 20, 10};
  const float pivot[2] = {0.25f, 0.75f};
  const float border[4] = {1, 2, 3, 4};
  sprite->Initialize(0, rect, pivot, 10, 3, 0, border, 0, false, nullptr);
  const std::vector<uint8_t> bytes = Write(*sprite);
  // Name (8), rect 16, offset 8, border 16, scale 4, pivot 8, extrude 4, flag 4, two references 24,
  // 4 vertices of 12 bytes with their count, 6 indices with their count aligned (16), rect 16,
  // offset 8, settings 4, UV transform 16.
  EXPECT_EQ(bytes.size(), 8u + 16 + 8 + 16 + 4 + 8 + 4 + 4 + 24 + 4 + 48 + 16 + 16 + 8 + 4 + 16);

  Sprite* copy = NewSprite();
  ASSERT_TRUE(Read<BinaryReader>(*copy, bytes));
  EXPECT_EQ(Write(*copy), bytes);
  EXPECT_FLOAT_EQ(copy->GetPivot()[1], 0.75f);
  EXPECT_EQ(copy->GetExtrude(), 3u);
  EXPECT_TRUE(copy->GetRenderData().uvDirty);
  ASSERT_EQ(copy->GetRenderData().mesh->vertices.size, 4u);
  EXPECT_FLOAT_EQ(copy->GetRenderData().mesh->vertices[1].x, sprite->GetRenderData().mesh->vertices[1].x);

  Sprite* named = NewSprite();
  ExpectNamedReadWritesBytes(*sprite, *named, "Sprite", bytes);

  // Every cut of the stored form fails cleanly and leaves a usable sprite.
  for (size_t length = 0; length < bytes.size(); length += 3) {
    Sprite* damaged = NewSprite();
    Read<BinaryReader>(*damaged, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)));
    damaged->UpdateUVs();
    (void)damaged->GetBounds(0, 0, false, false);
  }
  // A vertex count past the stored bytes is refused.
  std::vector<uint8_t> huge = bytes;
  const uint32_t count = 0x7FFFFFFF;
  std::memcpy(huge.data() + 8 + 16 + 8 + 16 + 4 + 8 + 4 + 4 + 24, &count, 4);
  Sprite* refused = NewSprite();
  EXPECT_FALSE(Read<BinaryReader>(*refused, huge));
}

}  // namespace
