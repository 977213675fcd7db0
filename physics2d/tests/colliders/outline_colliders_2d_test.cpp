// The outline colliders on the collider fixture's scene: polygon paths decomposed into convex pieces
// under the odd rule (holes, overlaps, concave and refused paths), the regular primitives and the
// renderer fits, the stored paths; the edge's chain, its welding and its refusals, and a box sliding
// along an edge of several segments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "physics2d/colliders/edge_collision_2d.h"
#include "physics2d/colliders/outline_path_transfer.h"
#include "physics2d/colliders/polygon_collision_2d.h"
#include "physics2d/tests/module/fixed_step_2d_test_support.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/tests/support/recording_render_device.h"
#include "render/geometry/renderers/renderer_bounds.h"
#include "render/textures/sprites/sprite_render_component.h"
#include "render/textures/texture2d.h"
#include "render/textures/texture_classes.h"

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

using Path = std::vector<Float2>;

Path Square(float half, float cx = 0.0f, float cy = 0.0f) {
  return {{cx - half, cy - half}, {cx + half, cy - half}, {cx + half, cy + half}, {cx - half, cy + half}};
}

// The area of a polygon by the shoelace sum.
double Area(const Float2* v, int32_t count) {
  double twice = 0.0;
  for (int32_t i = 0; i < count; ++i) {
    const Float2& a = v[i];
    const Float2& b = v[(i + 1) % count];
    twice += double{a.x} * b.y - double{b.x} * a.y;
  }
  return twice / 2.0;
}

class OutlineColliders2DTest : public FixedStep2DTest {
 protected:
  PolygonCollision2D* NewPolygon(const std::vector<Path>& paths, bool active = true) {
    Entity* entity = NewEntity(active);
    auto* polygon = AddCollider<PolygonCollision2D>(entity, kClassIdPolygonCollision2D);
    polygon->paths.SetPathCount(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
      polygon->paths.SetPath(static_cast<int32_t>(i), paths[i].data(), paths[i].size());
    }
    polygon->CommitPaths();
    return polygon;
  }
  EdgeCollision2D* NewEdge(const Path& points) {
    auto* edge = AddCollider<EdgeCollision2D>(NewEntity(true), kClassIdEdgeCollision2D);
    EXPECT_TRUE(edge->SetPoints(points.data(), static_cast<int32_t>(points.size())));
    return edge;
  }
  // Every piece is an engine polygon of 3 to 8 corners wound counter-clockwise; their summed area.
  static double PieceArea(const PolygonCollision2D& polygon) {
    double total = 0.0;
    for (const BodyShape2D* shape : polygon.bodyShapes) {
      EXPECT_EQ(shape->shape->type, kShapePolygon2D);
      const auto* piece = static_cast<const PolygonShape2D*>(shape->shape);
      EXPECT_GE(piece->vertexCount, 3);
      EXPECT_LE(piece->vertexCount, kPolygonMaxVertices2D);
      const double area = Area(piece->vertices, piece->vertexCount);
      EXPECT_GT(area, 0.0);
      total += area;
    }
    return total;
  }
  static const ChainShape2D& ChainOf(const EdgeCollision2D& edge) {
    return *static_cast<const ChainShape2D*>(edge.bodyShapes.data[0]->shape);
  }
};

TEST_F(OutlineColliders2DTest, APathInsideAnotherCutsAHoleAndAnOverlapIsOne) {
  PolygonCollision2D* ring = NewPolygon({Square(2.0f), Square(1.0f)});
  ASSERT_GE(ring->bodyShapes.size, 2u);
  EXPECT_EQ(ring->shapeBuildState, kShapeBuildDone2D);
  EXPECT_NEAR(PieceArea(*ring), 12.0, 1e-4);
  EXPECT_FALSE(ring->ContainsWorldPoint(Float2{0.0f, 0.0f}));
  EXPECT_TRUE(ring->ContainsWorldPoint(Float2{1.5f, 0.0f}));
  EXPECT_TRUE(ring->ContainsWorldPoint(Float2{-1.7f, 1.7f}));

  // Squares of 2 × 2 overlapping in a unit square: 4 + 4 - 2 × 1.
  PolygonCollision2D* overlap = NewPolygon({Square(1.0f), Square(1.0f, 1.0f, 1.0f)});
  EXPECT_NEAR(PieceArea(*overlap), 6.0, 1e-4);
  EXPECT_FALSE(overlap->ContainsWorldPoint(Float2{0.5f, 0.5f}));
  EXPECT_TRUE(overlap->ContainsWorldPoint(Float2{-0.5f, -0.5f}));
  EXPECT_TRUE(overlap->ContainsWorldPoint(Float2{1.5f, 1.5f}));
}

TEST_F(OutlineColliders2DTest, AConcavePathGivesSeveralConvexPieces) {
  PolygonCollision2D* l = NewPolygon({{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}});
  EXPECT_GE(l->bodyShapes.size, 2u);
  EXPECT_NEAR(PieceArea(*l), 3.0, 1e-4);
  EXPECT_TRUE(l->ContainsWorldPoint(Float2{0.5f, 1.5f}));
  EXPECT_FALSE(l->ContainsWorldPoint(Float2{1.5f, 1.5f}));
  // A circle-like outline of 40 points needs pieces of at most 8 corners.
  PolygonCollision2D* round = NewPolygon({});
  round->CreatePrimitive(40, Float2{3.0f, 3.0f}, Float2{0.0f, 0.0f}, true);
  EXPECT_GE(round->bodyShapes.size, 6u);
  EXPECT_NEAR(PieceArea(*round), 0.5 * 40 * 9.0 * std::sin(2.0 * 3.14159265358979 / 40), 1e-3);
}

TEST_F(OutlineColliders2DTest, RefusedPathsTakeNoPartAndAnUnusableFirstPathBuildsNothing) {
  Path bad = Square(1.0f, 5.0f, 0.0f);
  bad[2].x = kInfinity;
  // The refused path would have been a separate square: only the ring is left. (CommitPaths would
  // have made the point the origin, so the path is set behind its back.)
  PolygonCollision2D* mixed = NewPolygon({Square(2.0f), Square(1.0f), Square(1.0f, 5.0f, 0.0f)});
  mixed->paths.SetPath(2, bad.data(), bad.size());
  mixed->RebuildShapes(false, nullptr);
  EXPECT_NEAR(PieceArea(*mixed), 12.0, 1e-4);
  // Committed, the point becomes the origin and the path takes part again.
  mixed->CommitPaths();
  EXPECT_GT(PieceArea(*mixed), 12.5);
  Path far = Square(1.0f, 2.0e6f, 0.0f);
  PolygonCollision2D* distant = NewPolygon({Square(1.0f), far});
  EXPECT_NEAR(PieceArea(*distant), 4.0, 1e-4);

  // ReplaceNonFinitePoints runs in CommitPaths, so the refusal is seen on a path set afterwards.
  PolygonCollision2D* only = NewPolygon({Square(1.0f)});
  only->paths.SetPath(0, bad.data(), bad.size());
  only->RebuildShapes(false, nullptr);
  EXPECT_EQ(only->bodyShapes.size, 0u);
  EXPECT_EQ(only->shapeBuildState, kShapeBuildNothing2D);

  PolygonCollision2D* empty = NewPolygon({});
  EXPECT_EQ(empty->bodyShapes.size, 0u);
  EXPECT_EQ(empty->shapeBuildState, kShapeBuildNothing2D);
  PolygonCollision2D* shortFirst = NewPolygon({{{0, 0}, {1, 0}}, Square(1.0f)});
  EXPECT_EQ(shortFirst->bodyShapes.size, 0u);
  EXPECT_EQ(shortFirst->shapeBuildState, kShapeBuildNothing2D);
}

TEST_F(OutlineColliders2DTest, RandomPointsNeverBreakTheDecomposition) {
  // 5,000 random points: a star-shaped outline of 4,000 at random radii and 200 tangled little
  // paths of 5 scattered over it (each crossing itself and its neighbours). One long path of random
  // points would cross itself millions of times, which is no outline anyone draws.
  std::mt19937 random(221);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<Path> paths(1);
  std::vector<float> angles(4000);
  for (float& angle : angles) angle = 6.2831853f * unit(random);
  std::sort(angles.begin(), angles.end());
  for (float angle : angles) {
    const float radius = 5.0f + 45.0f * unit(random);
    paths[0].push_back(Float2{radius * std::cos(angle), radius * std::sin(angle)});
  }
  for (int p = 0; p < 200; ++p) {
    const Float2 centre{100.0f * unit(random) - 50.0f, 100.0f * unit(random) - 50.0f};
    Path tangle;
    for (int i = 0; i < 5; ++i) tangle.push_back(centre + Float2{4.0f * unit(random), 4.0f * unit(random)});
    paths.push_back(tangle);
  }
  PolygonCollision2D* polygon = NewPolygon(paths);
  EXPECT_TRUE(polygon->shapeBuildState == kShapeBuildDone2D || polygon->shapeBuildState == kShapeBuildNothing2D ||
              polygon->shapeBuildState == kShapeBuildDroppedPieces2D);
  EXPECT_GT(polygon->bodyShapes.size, 0u);
  for (const BodyShape2D* shape : polygon->bodyShapes) {
    const auto* piece = static_cast<const PolygonShape2D*>(shape->shape);
    EXPECT_GE(piece->vertexCount, 3);
    EXPECT_LE(piece->vertexCount, kPolygonMaxVertices2D);
  }
}

TEST_F(OutlineColliders2DTest, PrimitivesStartStraightAboveTheirCentreAndTheFitFallsBackToAPentagon) {
  PolygonCollision2D* polygon = NewPolygon({});
  polygon->CreatePrimitive(4, Float2{1.0f, 1.0f}, Float2{0.0f, 0.0f}, true);
  ASSERT_EQ(polygon->paths.GetPathCount(), 1u);
  const Path& diamond = polygon->paths.GetPath(0);
  const Float2 expected[4] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
  ASSERT_EQ(diamond.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(diamond[i].x, expected[i].x, 1e-6f) << i;
    EXPECT_NEAR(diamond[i].y, expected[i].y, 1e-6f) << i;
  }
  EXPECT_NEAR(PieceArea(*polygon), 2.0, 1e-5);

  // Without any renderer: a pentagon of UnitLimit at the origin, and no rebuild.
  const uint32_t builds = polygon->buildCount;
  polygon->FitToRenderer();
  EXPECT_EQ(polygon->buildCount, builds);
  ASSERT_EQ(polygon->paths.GetPathCount(), 1u);
  const Path& pentagon = polygon->paths.GetPath(0);
  ASSERT_EQ(pentagon.size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    const double angle = 2.0 * 3.14159265358979 * static_cast<double>(i) / 5.0;
    EXPECT_NEAR(pentagon[i].x, UnitLimit * std::sin(angle), 1e-5);
    EXPECT_NEAR(pentagon[i].y, UnitLimit * std::cos(angle), 1e-5);
  }
}

// The fixture with textures, sprites and the sprite renderer among the classes, over the recording
// device, so that a sprite can be traced from a texture's pixels.
class SpriteOutlineColliders2DTest : public OutlineColliders2DTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineTextureClasses());
    ASSERT_TRUE(DefineSpriteClass());
    ASSERT_TRUE(DefineSpriteRenderComponentClass());
    device = new RecordingRenderDevice();
    SetMainRenderDevice(device);
    GraphicsCapabilities* caps = GetGraphicsCapabilities();
    caps->nonPowerOfTwoSupport = 2;
    caps->maxTextureSize = 16384;
    std::memset(caps->textureFormatSupported, 1, sizeof caps->textureFormatSupported);
    OutlineColliders2DTest::SetUp();
  }
  void TearDown() override {
    OutlineColliders2DTest::TearDown();
    UndefineSpriteRenderComponentClass();
    UndefineSpriteClass();
    UndefineTextureClasses();
    SetMainRenderDevice(nullptr);
    SetCurrentRenderDevice(nullptr);
    delete device;
    Texture::ResetGlobalTextureState();
  }
  RecordingRenderDevice* device = nullptr;
};

TEST_F(SpriteOutlineColliders2DTest, TheFitTakesTheSpritesTracedOutline) {
  // A 64 × 64 texture, transparent but for an opaque block of 32 × 16 pixels at (16, 8).
  auto* texture = static_cast<Texture2D*>(CreateObjectOfType(&Texture2D::typeInfo, 0, kMemoryTagDefault, 0));
  ASSERT_TRUE(texture->InitTexture(64, 64, kPixelFormatRGBA32, 0, 1, -1, nullptr));
  uint8_t* pixels = texture->imageData->pixels.data;
  std::memset(pixels, 0, 64 * 64 * 4);
  for (int y = 8; y < 24; ++y) std::memset(pixels + (static_cast<size_t>(y) * 64 + 16) * 4, 255, 32 * 4);
  auto* sprite = static_cast<Sprite*>(CreateObjectOfType(&Sprite::typeInfo, 0, kMemoryTagDefault, 0));
  const float rect[4] = {0, 0, 64, 64};
  const float pivot[2] = {0.5f, 0.5f};
  const float border[4] = {0, 0, 0, 0};
  // 16 pixels to the unit, the pivot at the texture's centre (32, 32).
  sprite->Initialize(texture->GetObjectId(), rect, pivot, 16, 0, 0, border, 0, false, nullptr);

  Entity* entity = CreateEntityWithComponents(CoreString("sprite"), "TransformComponent", "SpriteRenderComponent",
                                              nullptr);
  ASSERT_NE(entity, nullptr);
  auto* renderer = static_cast<SpriteRenderComponent*>(FindComponentOfType(entity, &SpriteRenderComponent::typeInfo));
  renderer->SetSprite(sprite->GetObjectId());
  auto* polygon = AddCollider<PolygonCollision2D>(entity, kClassIdPolygonCollision2D);
  polygon->FitToRenderer();
  ASSERT_EQ(polygon->paths.GetPathCount(), 1u);
  const Path& path = polygon->paths.GetPath(0);
  ASSERT_GE(path.size(), 4u);
  // The block spans x 16..48 and y 8..24 pixels: -1..1 and -1.5..-0.5 units around the pivot,
  // grown by at most the tracing's extrusion and a pixel of rounding (3 pixels, 0.1875 units).
  for (const Float2& point : path) {
    EXPECT_GE(point.x, -1.0f - 0.1875f);
    EXPECT_LE(point.x, 1.0f + 0.1875f);
    EXPECT_GE(point.y, -1.5f - 0.1875f);
    EXPECT_LE(point.y, -0.5f + 0.1875f);
  }
  const double traced = std::fabs(Area(path.data(), static_cast<int32_t>(path.size())));
  EXPECT_GE(traced, 2.0);
  EXPECT_LE(traced, (2.0 + 0.375) * (1.0 + 0.375));
  polygon->CommitPaths();
  EXPECT_NEAR(PieceArea(*polygon), traced, 1e-4);

  // Without a sprite, and without renderer bounds here, the fit is the unit pentagon.
  renderer->SetSprite(0);
  polygon->FitToRenderer();
  ASSERT_EQ(polygon->paths.GetPathCount(), 1u);
  EXPECT_EQ(polygon->paths.GetPath(0).size(), 5u);
}

// Renderer bounds a thousandth of a unit wide.
bool ThinRendererBounds(Entity*, AABB* out) {
  out->center = Float3{2.0f, 1.0f, 0.0f};
  out->extent = Float3{0.0005f, 1.0f, 1.0f};
  return true;
}

// A renderer so narrow that the two ends of the fitted segment would weld into one point: the edge
// keeps the default points instead.
TEST_F(OutlineColliders2DTest, AnEdgeFittedToARendererNarrowerThanTheWeldKeepsTheDefaults) {
  EdgeCollision2D* edge = NewEdge({{0, 0}, {3, 0}});
  SetRendererBoundsHooks(&ThinRendererBounds, nullptr);
  edge->FitToRenderer();
  SetRendererBoundsHooks(nullptr, nullptr);
  ASSERT_EQ(edge->points.size, 2u);
  EXPECT_EQ(edge->points.data[0], (Float2{DefaultEdgeStartX, 0}));
  EXPECT_EQ(edge->points.data[1], (Float2{DefaultRadius, 0}));
}

TEST_F(OutlineColliders2DTest, OutlinePathsReplaceOnlyTheFirstPath) {
  PolygonCollision2D* polygon = NewPolygon({Square(3.0f), Square(1.0f)});
  const DynamicArray<Float2> none{};
  DynamicArray<Float2> lists[3] = {none, none, none};
  Path first = Square(2.0f), second = Square(0.5f, 9.0f, 9.0f);
  lists[0].BorrowBuffer(first.data(), first.size());
  lists[1].BorrowBuffer(second.data(), second.size());
  lists[2].BorrowBuffer(second.data(), second.size());
  polygon->ApplyOutlinePaths(OutlinePaths2D{lists, 3});
  ASSERT_EQ(polygon->paths.GetPathCount(), 2u);
  EXPECT_EQ(polygon->paths.GetPath(0)[0].x, -2.0f);
  EXPECT_EQ(polygon->paths.GetPath(1)[0].x, -1.0f);
  EXPECT_NEAR(PieceArea(*polygon), 12.0, 1e-4);
  // An empty component gets its first path.
  PolygonCollision2D* empty = NewPolygon({});
  empty->ApplyOutlinePaths(OutlinePaths2D{lists, 1});
  EXPECT_NEAR(PieceArea(*empty), 16.0, 1e-4);
}

TEST_F(OutlineColliders2DTest, PathsAreStoredAsArraysOfPointsAndReadInEveryForm) {
  auto* source = NewLooseAtDefaults<PolygonCollision2D>();
  const Path a = {{1, 2}, {3, 4}, {5, 6}};
  const Path b = {{-1, -2}};
  source->paths.SetPathCount(2);
  source->paths.SetPath(0, a.data(), a.size());
  source->paths.SetPath(1, b.data(), b.size());
  const std::vector<uint8_t> bytes = WriteStoredBytes(*source);
  // The base's 44 bytes, the path count, 3 points with their count, 1 point with its count.
  ASSERT_EQ(bytes.size(), 44u + 4 + 4 + 24 + 4 + 8);
  EXPECT_EQ(bytes[44], 2);
  EXPECT_EQ(bytes[48], 3);
  EXPECT_EQ(FloatAt(bytes, 52), 1.0f);
  EXPECT_EQ(FloatAt(bytes, 72), 6.0f);
  EXPECT_EQ(bytes[76], 1);
  EXPECT_EQ(FloatAt(bytes, 84), -2.0f);
  auto expectSame = [&](PolygonCollision2D& read) {
    ASSERT_EQ(read.paths.GetPathCount(), 2u);
    EXPECT_EQ(read.paths.GetPath(0), a);
    EXPECT_EQ(read.paths.GetPath(1), b);
  };
  ExpectEveryReaderGivesBack(*source, bytes, SwappedCollider(bytes), "PolygonCollision2D", expectSame);
  // A path count beyond the bytes left is refused before anything is sized to it.
  std::vector<uint8_t> huge = bytes;
  const uint8_t count[4] = {0xFF, 0xFF, 0xFF, 0x7F};
  std::memcpy(huge.data() + 44, count, 4);
  auto* read = NewLoose<PolygonCollision2D>();
  read->paths.SetPath(0, a.data(), a.size());
  ReportCapture reports;
  EXPECT_FALSE(ReadStoredBytes<BinaryReader>(*read, huge));
  EXPECT_GE(reports.Count(), 1u);
  ASSERT_EQ(read->paths.GetPathCount(), 1u);
  EXPECT_EQ(read->paths.GetPath(0), a);
}

// A record written when the paths had their former name.
struct FormerPolygonRecord {
  PolygonPathList paths;
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferOutlinePaths(paths, "outlines", archive);
  }
};

TEST_F(OutlineColliders2DTest, TheFormerPathsNameStillLoads) {
  FormerPolygonRecord former;
  const Path a = {{1, 2}, {3, 4}, {5, 6}};
  former.paths.SetSinglePath(a.data(), a.size());
  StoredObject stored;
  stored.Store(former, "PolygonCollision2D");
  auto* read = NewLoose<PolygonCollision2D>();
  stored.ReadNamed(*read, "PolygonCollision2D", 0, &GetFieldRenameRegistry());
  ASSERT_EQ(read->paths.GetPathCount(), 1u);
  EXPECT_EQ(read->paths.GetPath(0), a);
}

// A record of the given field name; the paths as set.
struct NamedPathsRecord {
  PolygonPathList paths;
  const char* fieldName = "paths";
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferOutlinePaths(paths, fieldName, archive);
  }
};

TEST_F(OutlineColliders2DTest, AStoredEmptyPathsFieldEmptiesThePathsAndAnAbsentOneKeepsThem) {
  const Path a = {{1, 2}, {3, 4}, {5, 6}};
  const struct {
    const char* fieldName;
    size_t pathsAfter;
  } cases[] = {{"paths", 0}, {"unrelated", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fieldName);
    NamedPathsRecord empty;
    empty.paths.SetPathCount(0);
    empty.fieldName = c.fieldName;
    StoredObject stored;
    stored.Store(empty, "PolygonCollision2D");
    auto* read = NewLoose<PolygonCollision2D>();
    read->paths.SetSinglePath(a.data(), a.size());
    stored.ReadNamed(*read, "PolygonCollision2D", 0, &GetFieldRenameRegistry());
    ASSERT_EQ(read->paths.GetPathCount(), c.pathsAfter);
    if (c.pathsAfter == 1) {
      EXPECT_EQ(read->paths.GetPath(0), a);
    }
  }
}

TEST_F(OutlineColliders2DTest, AnEdgeWeldsRepeatedPointsIntoItsChain) {
  EdgeCollision2D* edge = NewEdge({{0, 0}, {0, 0}, {1, 0}});
  ASSERT_EQ(edge->bodyShapes.size, 1u);
  const ChainShape2D& chain = ChainOf(*edge);
  EXPECT_EQ(chain.type, kShapeChain2D);
  ASSERT_EQ(chain.vertexCount, 2);
  EXPECT_EQ(chain.vertices[0], (Float2{0, 0}));
  EXPECT_EQ(chain.vertices[1], (Float2{1, 0}));
  EXPECT_FALSE(chain.hasPrevious);
  EXPECT_FALSE(chain.hasNext);

  // One point is refused: points and shapes stay.
  const BodyShape2D* before = edge->bodyShapes.data[0];
  const Float2 one = {5, 5};
  EXPECT_FALSE(edge->SetPoints(&one, 1));
  EXPECT_EQ(edge->points.size, 3u);
  ASSERT_EQ(edge->bodyShapes.size, 1u);
  EXPECT_EQ(edge->bodyShapes.data[0], before);

  // Flattened on x, points that differ only in x weld into one: nothing is built.
  GetTransformOfEntity(edge->GetOwner())->SetLocalScale(Float3{0.0f, 1.0f, 1.0f});
  EXPECT_EQ(edge->bodyShapes.size, 0u);
  EXPECT_EQ(edge->shapeBuildState, kShapeBuildNothing2D);

  // Non-finite points become the origin; defaults; the fit without a renderer changes nothing.
  EdgeCollision2D* other = NewEdge({{kInfinity, 1}, {2, 2}});
  EXPECT_EQ(other->points.data[0], (Float2{0, 0}));
  other->ResetToDefaults();
  ASSERT_EQ(other->points.size, 2u);
  EXPECT_EQ(other->points.data[0], (Float2{DefaultEdgeStartX, 0}));
  EXPECT_EQ(other->points.data[1], (Float2{DefaultRadius, 0}));
  other->FitToRenderer();
  EXPECT_EQ(other->points.size, 2u);
  EXPECT_EQ(other->points.data[0], (Float2{DefaultEdgeStartX, 0}));
}

TEST_F(OutlineColliders2DTest, AnEdgeTakesTheFirstOutlinePathAndStoresItsPoints) {
  EdgeCollision2D* edge = NewEdge({{0, 0}, {1, 0}});
  Path first = {{0, 0}, {1, 1}, {2, 0}}, second = {{7, 7}, {8, 8}};
  DynamicArray<Float2> lists[2];
  lists[0].BorrowBuffer(first.data(), first.size());
  lists[1].BorrowBuffer(second.data(), second.size());
  edge->ApplyOutlinePaths(OutlinePaths2D{lists, 2});
  ASSERT_EQ(edge->points.size, 3u);
  EXPECT_EQ(ChainOf(*edge).vertexCount, 3);
  edge->ApplyOutlinePaths(OutlinePaths2D{lists, 0});
  EXPECT_EQ(edge->points.size, 3u);

  const std::vector<uint8_t> bytes = WriteStoredBytes(*edge);
  ASSERT_EQ(bytes.size(), 44u + 4 + 24);
  EXPECT_EQ(bytes[44], 3);
  EXPECT_EQ(FloatAt(bytes, 56), 1.0f);
  for (int kind = 0; kind < 3; ++kind) {
    auto* read = NewLoose<EdgeCollision2D>();
    if (kind == 0) {
      ASSERT_TRUE(ReadStoredBytes<BinaryReader>(*read, bytes));
    } else if (kind == 1) {
      ASSERT_TRUE(ReadStoredBytes<SwappedBinaryReader>(*read, SwappedCollider(bytes)));
    } else {
      StoredObject stored;
      stored.Store(*edge, "EdgeCollision2D");
      stored.ReadNamed(*read, "EdgeCollision2D");
    }
    ASSERT_EQ(read->points.size, 3u) << kind;
    EXPECT_EQ(read->points.data[1], (Float2{1, 1})) << kind;
  }
  std::vector<uint8_t> huge = bytes;
  const uint8_t count[4] = {0xFF, 0xFF, 0xFF, 0x7F};
  std::memcpy(huge.data() + 44, count, 4);
  auto* read = NewLooseAtDefaults<EdgeCollision2D>();
  ReportCapture reports;
  EXPECT_FALSE(ReadStoredBytes<BinaryReader>(*read, huge));
  EXPECT_EQ(read->points.size, 2u);
}

TEST_F(OutlineColliders2DTest, ABoxSlidesAlongAStraightEdgeWithoutSnagging) {
  NewEdge({{-12, 0}, {-6, 0}, {0, 0}, {6, 0}, {12, 0}});
  RigidBodyComponent2D* body = NewBox(Float3{-9.0f, 0.5f, 0.0f});
  Body2DCore* engine = body->GetEngineBody();
  for (BodyShape2D* shape = engine->shapeList; shape != nullptr; shape = shape->nextShape) shape->friction = 0.0f;
  for (int i = 0; i < 25; ++i) Step();  // settle on the edge
  engine->velocity = Float2{2.0f, 0.0f};
  engine->Wake();
  int passed = 0;
  float lastX = engine->transform.position.x;
  while (engine->transform.position.x < 9.0f) {
    Step();
    const float x = engine->transform.position.x;
    ASSERT_NEAR(engine->velocity.x, 2.0f, 0.02f) << "at x " << x;
    for (float vertex : {-6.0f, 0.0f, 6.0f}) passed += lastX < vertex && x >= vertex;
    lastX = x;
    ASSERT_LT(passed + 1000, 2000);
  }
  EXPECT_EQ(passed, 3);
}

}  // namespace
