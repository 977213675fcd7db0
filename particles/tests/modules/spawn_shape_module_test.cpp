/*
 * Checks how a spawn shape places and aims particles, from its clamped settings and stored records
 * to its bounds and its mesh sources. Emission hands a module particles at the origin moving along
 * +z; a test sets the shape, seeds the generator where the draws matter, runs Emit and reads
 * positions and velocities back. The mesh tests start the object system in a fixture and follow a
 * fixed order: resolve the mesh, which fills the triangle table, acquire it, emit, release. A
 * module is linked into its mesh's user list, so it has to be destroyed before the mesh.
 */
#include "particles/modules/spawn_shape_module.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "foundation/math/matrix44.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "particles/core/particle_buffer.h"
#include "particles/core/particle_effect_state.h"
#include "particles/modules/core_settings_module.h"
#include "particles/particle_constants.h"
#include "serialization/tests/stored_object.h"

namespace {

constexpr float kPiF = 3.14159265f;

// A stored shape of version 2 or 3: version 2 keeps the random direction as a switch.
struct OldShapeRecord {
  static constexpr const char* kTransferTypeName = "SpawnShapeModule";
  int16_t version = 3;
  bool enabled = true;
  int32_t shapeType = 0;
  float radius = 1.0f;
  float blend = 0.4f;
  bool legacy = false;
  template <class Archive>
  void Transfer(Archive& archive) {
    // The version belongs to the layout, so it is set just for the layout builder; if constexpr
    // also lets archives without SetVersion compile.
    if constexpr (Archive::kKind == ArchiveKind::kLayoutTreeBuilder) archive.SetVersion(version);
    archive.Transfer(enabled, "enabled");
    archive.Align();
    archive.Transfer(shapeType, "shapeType");
    archive.Transfer(radius, "radius");
    // Exactly one of the two fields is written, so a version 2 record has no blend and the reader
    // must derive it from the switch.
    if (version >= 3) {
      archive.Transfer(blend, "randomDirectionBlend");
    } else {
      archive.Transfer(legacy, "legacyRandomDirection");
    }
    archive.Align();
  }
};

// N particles at the origin moving along +z at speed 1, emitted from slot 0 with the identity
// transform.
struct Emission {
  explicit Emission(int32_t count) {
    EXPECT_TRUE(buffer.Reserve(count + 4));
    EXPECT_TRUE(buffer.Resize(count));
    // Runs to the capacity and not the count, so lanes past the last particle start from the same
    // defined values: with 6 particles, a group from slot 4 also handles slots 6 and 7.
    for (int32_t i = 0; i < buffer.Capacity(); ++i) {
      buffer.positionX.data[i] = buffer.positionY.data[i] = buffer.positionZ.data[i] = 0.0f;
      buffer.velocityX.data[i] = buffer.velocityY.data[i] = 0.0f;
      buffer.velocityZ.data[i] = 1.0f;
    }
    transform.SetIdentity();
  }
  // Returns what Emit returns, the slot after the last group handled: 8 for 6 particles from slot
  // 4, and 0 when a mesh source gives nothing to emit from.
  int32_t Run(SpawnShapeModule& shape, int32_t first = 0) { return shape.Emit(state, buffer, transform, first, false); }
  Float3 Position(int32_t i) const {
    return {buffer.positionX.data[i], buffer.positionY.data[i], buffer.positionZ.data[i]};
  }
  Float3 Velocity(int32_t i) const {
    return {buffer.velocityX.data[i], buffer.velocityY.data[i], buffer.velocityZ.data[i]};
  }
  ParticleBuffer buffer;
  ParticleEffectState state;
  Matrix44 transform;
};

float Length(const Float3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// A tolerance of 0 demands equal values, which the tests use to show that a particle was not
// touched; a NaN fails at any tolerance.
void ExpectNear3(const Float3& v, float x, float y, float z, float tolerance) {
  EXPECT_NEAR(v.x, x, tolerance);
  EXPECT_NEAR(v.y, y, tolerance);
  EXPECT_NEAR(v.z, z, tolerance);
}

}  // namespace

TEST(SpawnShapeModule, ValidationClampsEachSetting) {
  // NaN compares false with everything, so a plain test such as value < 0 lets it through; the NaN
  // cases hold the clamps to catching it.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::function<void(SpawnShapeModule&)> set;
    std::function<void(const SpawnShapeModule&)> check;
  };
  // Each entry changes one or more settings of a default module and checks them after
  // ValidateAfterLoad. A radius of 0 or NaN is replaced and does not stay 0, unlike lengths and
  // box sizes, for which 0 is valid. The material index stays at 7 because there is no mesh whose
  // submeshes could limit it.
  const Case cases[] = {
      {"shape 99", [](SpawnShapeModule& s) { s.shapeType = 99; }, [](const SpawnShapeModule& s) { EXPECT_EQ(s.shapeType, 16); }},
      {"shape -3", [](SpawnShapeModule& s) { s.shapeType = -3; }, [](const SpawnShapeModule& s) { EXPECT_EQ(s.shapeType, 0); }},
      {"placement 5", [](SpawnShapeModule& s) { s.meshPlacement = 5; },
       [](const SpawnShapeModule& s) { EXPECT_EQ(s.meshPlacement, 2); }},
      {"angle -5", [](SpawnShapeModule& s) { s.angle = -5.0f; }, [](const SpawnShapeModule& s) { EXPECT_EQ(s.angle, 0.0f); }},
      {"angle 200", [](SpawnShapeModule& s) { s.angle = 200.0f; },
       [](const SpawnShapeModule& s) { EXPECT_EQ(s.angle, kMaxConeAngle); }},
      {"radius 0", [](SpawnShapeModule& s) { s.radius = 0.0f; },
       [](const SpawnShapeModule& s) { EXPECT_EQ(s.radius, kMinRadiusReplacement); }},
      {"radius NaN", [nan](SpawnShapeModule& s) { s.radius = nan; },
       [](const SpawnShapeModule& s) { EXPECT_EQ(s.radius, kMinRadiusReplacement); }},
      {"negative length", [](SpawnShapeModule& s) { s.length = -2.0f; },
       [](const SpawnShapeModule& s) { EXPECT_EQ(s.length, 0.0f); }},
      {"NaN length", [nan](SpawnShapeModule& s) { s.length = nan; }, [](const SpawnShapeModule& s) { EXPECT_EQ(s.length, 0.0f); }},
      {"box sizes", [nan](SpawnShapeModule& s) { s.boxSizeX = -1.0f; s.boxSizeY = nan; s.boxSizeZ = 2.0f; },
       [](const SpawnShapeModule& s) {
         EXPECT_EQ(s.boxSizeX, 0.0f);
         EXPECT_EQ(s.boxSizeY, 0.0f);
         EXPECT_EQ(s.boxSizeZ, 2.0f);
       }},
      {"arc", [](SpawnShapeModule& s) { s.arc = 400.0f; }, [](const SpawnShapeModule& s) { EXPECT_EQ(s.arc, kFullArc); }},
      {"blends", [](SpawnShapeModule& s) { s.randomDirectionBlend = 3.0f; s.sphericalDirectionBlend = -1.0f; },
       [](const SpawnShapeModule& s) {
         EXPECT_EQ(s.randomDirectionBlend, kUnitFloat);
         EXPECT_EQ(s.sphericalDirectionBlend, 0.0f);
       }},
      {"material without a mesh", [](SpawnShapeModule& s) { s.materialIndex = 7; },
       [](const SpawnShapeModule& s) { EXPECT_EQ(s.materialIndex, 7); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SpawnShapeModule shape;
    c.set(shape);
    shape.ValidateAfterLoad();
    c.check(shape);
  }
}

TEST(SpawnShapeModule, NamedReadUpgradesTheRandomDirectionSwitch) {
  struct Case {
    int16_t version;
    bool legacy;
    float expected;
  };
  // A version 2 switch becomes a full blend or none; version 3 stores the blend, which must arrive
  // unchanged as 0.4.
  for (const Case& c : {Case{2, true, kUnitFloat}, Case{2, false, 0.0f}, Case{3, false, 0.4f}}) {
    SCOPED_TRACE(c.version);
    OldShapeRecord old;
    old.version = c.version;
    old.legacy = c.legacy;
    StoredObject stored;
    stored.Store(old, "SpawnShapeModule");
    SpawnShapeModule read;
    // 0.7 is none of the expected results, so a read that left the field alone would fail.
    read.randomDirectionBlend = 0.7f;
    stored.ReadNamed(read, "SpawnShapeModule");
    EXPECT_FALSE(stored.failed);
    EXPECT_EQ(read.randomDirectionBlend, c.expected);
  }
}

TEST(SpawnShapeModule, PrimitiveSamplesStayOnTheirShapes) {
  constexpr int32_t kDraws = 10000;
  struct Case {
    const char* what;
    std::function<void(SpawnShapeModule&)> set;
    std::function<void(const Float3& p, const Float3& v)> check;
  };
  const Case cases[] = {
      {"sphere", [](SpawnShapeModule& s) { s.shapeType = kShapeSphere; s.radius = 2.0f; },
       [](const Float3& p, const Float3& v) {
         EXPECT_LE(Length(p), 2.0f + 1e-4f);
         EXPECT_NEAR(Length(v), 1.0f, 1e-3f);
       }},
      {"hemisphere", [](SpawnShapeModule& s) { s.shapeType = kShapeHemisphere; },
       [](const Float3& p, const Float3&) { EXPECT_GE(p.z, 0.0f); }},
      {"hemisphere shell", [](SpawnShapeModule& s) { s.shapeType = kShapeHemisphereSurface; s.radius = 2.0f; },
       [](const Float3& p, const Float3&) {
         EXPECT_GE(p.z, 0.0f);
         EXPECT_NEAR(Length(p), 2.0f, 1e-3f);
       }},
      {"line", [](SpawnShapeModule& s) { s.shapeType = kShapeLine; s.radius = 3.0f; },
       [](const Float3& p, const Float3& v) {
         EXPECT_GE(p.x, -3.0f);
         EXPECT_LE(p.x, 3.0f);
         EXPECT_EQ(p.y, 0.0f);
         EXPECT_EQ(p.z, 0.0f);
         ExpectNear3(v, 0.0f, 1.0f, 0.0f, 1e-6f);
       }},
      {"flat box", [](SpawnShapeModule& s) { s.shapeType = kShapeBox; s.boxSizeX = 2.0f; s.boxSizeY = s.boxSizeZ = 0.0f; },
       [](const Float3& p, const Float3& v) {
         EXPECT_GE(p.x, -1.0f);
         EXPECT_LE(p.x, 1.0f);
         EXPECT_EQ(p.y, 0.0f);
         EXPECT_EQ(p.z, 0.0f);
         ExpectNear3(v, 0.0f, 0.0f, 1.0f, 1e-6f);
       }},
      {"box edges", [](SpawnShapeModule& s) { s.shapeType = kShapeBoxEdges; s.boxSizeX = 2.0f; s.boxSizeY = 4.0f; s.boxSizeZ = 6.0f; },
       [](const Float3& p, const Float3&) {
         // An edge is where two faces meet, so at least two coordinates equal their half size 1, 2
         // or 3; a corner has three. The exact comparison requires the coordinate to be set to the
         // half size, not approached.
         const int onFaces = (std::fabs(p.x) == 1.0f) + (std::fabs(p.y) == 2.0f) + (std::fabs(p.z) == 3.0f);
         EXPECT_GE(onFaces, 2);
       }},
      {"cone of angle 0", [](SpawnShapeModule& s) { s.shapeType = kShapeCone; s.angle = 0.0f; s.radius = 0.5f; },
       [](const Float3& p, const Float3& v) {
         EXPECT_LE(std::hypot(p.x, p.y), 0.5f + 1e-5f);
         EXPECT_EQ(p.z, 0.0f);
         ExpectNear3(v, 0.0f, 0.0f, 1.0f, 1e-6f);
       }},
      {"cone wall", [](SpawnShapeModule& s) { s.shapeType = kShapeConeRim; s.angle = 30.0f; },
       [](const Float3& p, const Float3& v) {
         EXPECT_NEAR(std::hypot(p.x, p.y), 1.0f, 1e-3f);
         EXPECT_NEAR(v.z, std::cos(30.0f * kPiF / 180.0f), 1e-3f);
       }},
      {"disc of arc 0", [](SpawnShapeModule& s) { s.shapeType = kShapeDisc; s.arc = 0.0f; s.radius = 2.0f; },
       [](const Float3& p, const Float3&) {
         EXPECT_GE(p.x, kInnerDrawBound);
         EXPECT_LE(p.x, 2.0f);
         EXPECT_EQ(p.y, 0.0f);
         EXPECT_EQ(p.z, 0.0f);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SpawnShapeModule shape;
    shape.random.Seed(77);
    c.set(shape);
    Emission emission(kDraws);
    EXPECT_EQ(emission.Run(shape), kDraws);
    // Stops at the first failure to avoid thousands of messages. HasFailure covers the whole test,
    // so after one bad shape the later ones still emit but their particles are not checked.
    for (int32_t i = 0; i < kDraws && !::testing::Test::HasFailure(); ++i) c.check(emission.Position(i), emission.Velocity(i));
  }
}

TEST(SpawnShapeModule, SphereDirectionsAverageToZero) {
  constexpr int32_t kDraws = 10000;
  SpawnShapeModule shape;
  shape.random.Seed(3);
  shape.shapeType = kShapeSphere;
  shape.radius = 2.0f;
  Emission emission(kDraws);
  emission.Run(shape);
  double sum[3] = {};
  for (int32_t i = 0; i < kDraws; ++i) {
    const Float3 v = emission.Velocity(i);
    sum[0] += v.x;
    sum[1] += v.y;
    sum[2] += v.z;
  }
  // For uniform directions one component has variance 1/3, so the mean of 10000 strays by about
  // 0.0058; 0.05 is more than eight times that.
  for (double s : sum) EXPECT_NEAR(s / kDraws, 0.0, 0.05);
}

TEST(SpawnShapeModule, OrientationAlongPlusZ) {
  SpawnShapeModule shape;
  shape.shapeType = kShapeBox;
  shape.orientAlongDirection = true;
  Emission emission(4);
  emission.buffer.Enable3DRotation();
  for (int32_t i = 0; i < 4; ++i) emission.buffer.rotationX.data[i] = emission.buffer.rotationY.data[i] = 0.25f;
  emission.Run(shape);
  for (int32_t i = 0; i < 4; ++i) {
    // For a direction of +z the shape adds a turn of pi about y and none about x. Starting from
    // 0.25 shows that it adds to the rotation and does not replace it: 0.25 + 3.1416 = 3.3916.
    EXPECT_NEAR(emission.buffer.rotationY.data[i], 0.25f + kPiF, 1e-4f);
    EXPECT_NEAR(emission.buffer.rotationX.data[i], 0.25f, 1e-6f);
  }
}

TEST(SpawnShapeModule, EmitProcessesWholeGroupsFromTheFirstSlot) {
  SpawnShapeModule shape;
  shape.shapeType = kShapeSphere;
  Emission emission(6);
  EXPECT_EQ(emission.Run(shape, 4), 8);
  for (int32_t i = 0; i < 4; ++i) ExpectNear3(emission.Position(i), 0.0f, 0.0f, 0.0f, 0.0f);
  for (int32_t i = 4; i < 8; ++i) EXPECT_GT(Length(emission.Position(i)), 0.0f);
}

TEST(SpawnShapeModule, BoundsByShape) {
  struct Case {
    const char* what;
    std::function<void(SpawnShapeModule&)> set;
    Float3 scale;
    // The two ends of the distance travelled along the direction; they may come negative or in
    // falling order.
    float speedA, speedB;
    Float3 lo, hi;
  };
  // The numbers are half size times scale, plus travel. The box has half sizes 1, 2, 3 and scale
  // (1, 2, 1), giving 1, 4, 3. The last sphere, of radius 1, grows by the larger absolute speed,
  // 3, to 4 on each side.
  const Case cases[] = {
      {"sphere", [](SpawnShapeModule& s) { s.shapeType = kShapeSphere; s.radius = 2.0f; }, {1, 1, 1}, 0, 0,
       {-2, -2, -2}, {2, 2, 2}},
      {"scaled box", [](SpawnShapeModule& s) { s.shapeType = kShapeBox; s.boxSizeX = 2; s.boxSizeY = 4; s.boxSizeZ = 6; },
       {1, 2, 1}, 0, 0, {-1, -4, -3}, {1, 4, 3}},
      // The cone keeps its direction box under the random blend: it only reaches up.
      {"cone, random blend", [](SpawnShapeModule& s) { s.shapeType = kShapeCone; s.angle = 0; s.randomDirectionBlend = 1; },
       {1, 1, 1}, 0, 3, {-1, -1, 0}, {1, 1, 3}},
      // A sphere under the random blend runs the absolute speeds in every direction.
      {"sphere, random blend", [](SpawnShapeModule& s) { s.shapeType = kShapeSphere; s.randomDirectionBlend = 1; },
       {1, 1, 1}, -1, -3, {-4, -4, -4}, {4, 4, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SpawnShapeModule shape;
    c.set(shape);
    // An inverted box: AddBounds grows what it gets, so starting from the extremes lets the first
    // point set both sides.
    MinMaxBox box{{kHuge, kHuge, kHuge}, {-kHuge, -kHuge, -kHuge}};
    shape.AddBounds(box, c.scale, c.speedA, c.speedB);
    ExpectNear3(box.minimum, c.lo.x, c.lo.y, c.lo.z, 1e-5f);
    ExpectNear3(box.maximum, c.hi.x, c.hi.y, c.hi.z, 1e-5f);
  }
}

// Mesh sources with the object system: the material clamp against the submesh count, and sources
// that do not resolve.
class SpawnShapeMeshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The mesh class has to be defined before the object system starts; TearDown undoes the two in
    // reverse order.
    ASSERT_TRUE(DefineMeshClass());
    ASSERT_TRUE(StartObjectSystem(nullptr));
  }
  void TearDown() override {
    StopObjectSystem();
    UndefineMeshClass();
  }
};

TEST_F(SpawnShapeMeshTest, MaterialIndexFollowsTheMesh) {
  auto* mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, 0));
  ASSERT_NE(mesh, nullptr);
  ASSERT_TRUE(mesh->SetSubMeshCount(3, false));
  {
    // The inner scope ends the module's life before the mesh is destroyed, so the user list can be
    // checked empty in between.
    SpawnShapeModule shape;
    shape.shapeType = kShapeMesh;
    shape.mesh = static_cast<GlobalObjectId>(mesh->GetObjectId());
    shape.ResolveMesh();
    ASSERT_EQ(shape.resolvedMesh, mesh);
    shape.materialIndex = 7;
    shape.ValidateAfterLoad();
    EXPECT_EQ(shape.materialIndex, 2);
    // The module is one of the mesh's users until it goes.
    EXPECT_EQ(mesh->users.next, &shape.meshUserLink);
  }
  // The user list is circular: empty, its head points to itself. The module's destructor has
  // unlinked it.
  EXPECT_EQ(mesh->users.next, &mesh->users);
  DestroyObjectNow(mesh);
}

TEST_F(SpawnShapeMeshTest, UnresolvedSourcesEmitNothing) {
  for (int32_t type : {kShapeMesh, kShapeMeshComponent, kShapeSkinnedComponent}) {
    SCOPED_TRACE(type);
    SpawnShapeModule shape;
    shape.shapeType = type;
    // All three sources get an id that belongs to no object, so whichever one the shape type reads
    // fails to resolve.
    shape.mesh = shape.meshComponent = shape.skinnedComponent = 987654;
    Matrix44 identity;
    identity.SetIdentity();
    shape.AcquireMeshForEmission(identity);
    EXPECT_EQ(shape.resolvedMesh, nullptr);
    EXPECT_EQ(shape.heldMeshData, nullptr);
    ExpectNear3(shape.meshBounds.extent, kDefaultMeshBoundsExtent[0], kDefaultMeshBoundsExtent[1],
                kDefaultMeshBoundsExtent[2], 0.0f);
    Emission emission(8);
    EXPECT_EQ(emission.Run(shape), 0);
    for (int32_t i = 0; i < 8; ++i) {
      ExpectNear3(emission.Position(i), 0.0f, 0.0f, 0.0f, 0.0f);
      ExpectNear3(emission.Velocity(i), 0.0f, 0.0f, 1.0f, 0.0f);
    }
    shape.ReleaseMeshAfterEmission();
  }
}

// The triangle table of a mesh source: strips expanded, the table sorted by area with its sum,
// one material alone, and meshes it cannot use.
class TriangleTableTest : public SpawnShapeMeshTest {
 protected:
  void SetUp() override {
    SpawnShapeMeshTest::SetUp();
    mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, 0));
    ASSERT_NE(mesh, nullptr);
    // Triangle (0, 1, 2) has area 1, (0, 2, 3) area 3, and the strip window (3, 2, 4) is larger still.
    const Float3 points[5] = {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {6, 0, 0}, {0, 1, 3}};
    // Areas by half the cross product: corners 0, 1, 2 span 2 by 1, giving 1; corners 0, 2, 3 span
    // 1 by 6, giving 3; corners 3, 2, 4 give about 9.12.
    ASSERT_TRUE(mesh->SetVertices(points, 5));
  }
  void TearDown() override {
    // The module goes first because it is linked into the mesh's user list, and the object system
    // stops last because destroying the mesh needs it.
    shape.reset();
    DestroyObjectNow(mesh);
    SpawnShapeMeshTest::TearDown();
  }
  // Replaces the module with a new one bound to the fixture's mesh and builds its table through
  // ResolveMesh. References from an earlier call dangle afterwards, so a test must be done with
  // them. Pass false for a mesh the shape has to refuse: resolvedMesh is then null although the id
  // is valid.
  SpawnShapeModule& Resolve(bool usable = true) {
    shape = std::make_unique<SpawnShapeModule>();
    shape->shapeType = kShapeMesh;
    shape->mesh = static_cast<GlobalObjectId>(mesh->GetObjectId());
    shape->ResolveMesh();
    EXPECT_EQ(shape->resolvedMesh, usable ? mesh : nullptr);
    return *shape;
  }
  Mesh* mesh = nullptr;
  std::unique_ptr<SpawnShapeModule> shape;
};

TEST_F(TriangleTableTest, StripsListsAndOneMaterial) {
  // Six strip indices make four windows: (0, 1, 2), (1, 2, 2), (2, 2, 3) and (2, 3, 4). The middle
  // two repeat a corner and drop out. The last has an odd index, so its first two corners are
  // swapped to keep the winding, giving (3, 2, 4).
  const uint16_t strip[] = {0, 1, 2, 2, 3, 4};
  ASSERT_TRUE(mesh->SetIndices16(strip, 6, 0, kTopologyTriangleStrip, false));
  SpawnShapeModule& one = Resolve();
  ASSERT_EQ(one.triangles.size, 2u);
  const float area1 = 0.5f * 2.0f * 1.0f;
  EXPECT_EQ(one.totalArea, one.triangles[0].area + one.triangles[1].area);
  EXPECT_GE(one.triangles[0].area, one.triangles[1].area);
  // (0, 1, 2) and, from the odd window, (3, 2, 4); the larger first.
  const EmissionTriangle& small = one.triangles[1];
  EXPECT_EQ(small.area, area1);
  EXPECT_EQ((std::array<uint16_t, 3>{small.index0, small.index1, small.index2}), (std::array<uint16_t, 3>{0, 1, 2}));
  const EmissionTriangle& large = one.triangles[0];
  EXPECT_EQ((std::array<uint16_t, 3>{large.index0, large.index1, large.index2}), (std::array<uint16_t, 3>{3, 2, 4}));
  EXPECT_EQ(large.color[0], 255);
  EXPECT_EQ(large.color[3], 255);

  // Two submeshes; a single material keeps the second only.
  ASSERT_TRUE(mesh->SetSubMeshCount(2, false));
  const uint16_t list[] = {0, 1, 2, 0, 2, 3};
  ASSERT_TRUE(mesh->SetIndices16(strip, 6, 0, kTopologyTriangleStrip, false));
  ASSERT_TRUE(mesh->SetIndices16(list, 6, 1, kTopologyTriangles, false));
  SpawnShapeModule& both = Resolve();
  EXPECT_EQ(both.triangles.size, 4u);
  both.singleMaterial = true;
  both.materialIndex = 1;
  // Resolve built the table from both submeshes; changing the material settings does not rebuild
  // it, so the test does.
  both.BuildTriangleTable();
  ASSERT_EQ(both.triangles.size, 2u);
  EXPECT_EQ(both.triangles[0].index0, 0);
  EXPECT_EQ(both.triangles[0].index2, 3);
  EXPECT_FLOAT_EQ(both.totalArea, 1.0f + 3.0f);
}

TEST_F(TriangleTableTest, UnusableMeshesGiveEmptyOrPartialTables) {
  // A line or quad submesh empties the table and leaves the shape without a mesh: its bounds are
  // the default box, not the unusable mesh's (which reaches x = 6).
  const uint16_t lines[] = {0, 1, 1, 2};
  for (int32_t topology : {kTopologyLines, kTopologyQuads}) {
    ASSERT_TRUE(mesh->SetIndices16(lines, 4, 0, topology, false));
    // The four indices make two lines or one quad; neither topology gives triangles.
    EXPECT_EQ(Resolve(false).triangles.size, 0u);
    EXPECT_EQ(shape->totalArea, 0.0f);
    EXPECT_EQ(shape->meshBounds.extent.x, kDefaultMeshBoundsExtent[0]);
    MinMaxBox box{{0, 0, 0}, {0, 0, 0}};
    shape->AddBounds(box, Float3{1, 1, 1}, 0.0f, 0.0f);
    EXPECT_LE(box.maximum.x, 1.0f) << topology;
  }
  // Empty submeshes and a strip of one index give nothing, without failing.
  ASSERT_TRUE(mesh->SetIndices16(lines, 0, 0, kTopologyTriangles, false));
  EXPECT_EQ(Resolve().triangles.size, 0u);
  // A window needs three indices; the window count, 1 - 2, falls below zero and must not wrap
  // around.
  ASSERT_TRUE(mesh->SetIndices16(lines, 1, 0, kTopologyTriangleStrip, false));
  EXPECT_EQ(Resolve().triangles.size, 0u);
  // A corner past the vertices, and a NaN position, drop their triangles only.
  const uint16_t list[] = {0, 1, 2, 0, 2, 3, 0, 1, 4};
  ASSERT_TRUE(mesh->SetIndices16(list, 9, 0, kTopologyTriangles, false));
  // Index 5 is the last corner of the second triangle; 40 lies past the five vertices. It is
  // written into the shared index data directly, after SetIndices16. The third triangle then falls
  // to the NaN at vertex 4, and just (0, 1, 2) with area 1 stays.
  mesh->sharedData->GetIndices()[5] = 40;
  const Float3 points[5] = {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {6, 0, 0}, {0, NAN, 3}};
  ASSERT_TRUE(mesh->SetVertices(points, 5));
  SpawnShapeModule& partial = Resolve();
  ASSERT_EQ(partial.triangles.size, 1u);
  EXPECT_EQ(partial.triangles[0].index2, 2);
  EXPECT_EQ(partial.totalArea, 1.0f);
}

TEST_F(TriangleTableTest, EmitsOnTheMeshAlongItsNormals) {
  // One triangle in the z = 0 plane, its normals along +z, corner colours 255 and 0.
  const Float3 points[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const Float3 normals[3] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  const Rgba8Color colors[3] = {{255, 255, 255, 255}, {0, 0, 0, 0}, {255, 255, 255, 255}};
  ASSERT_TRUE(mesh->SetVertices(points, 3));
  ASSERT_TRUE(mesh->SetNormals(normals, 3));
  ASSERT_TRUE(mesh->SetColors32(colors, 3));
  const uint16_t list[] = {0, 1, 2};
  ASSERT_TRUE(mesh->SetIndices16(list, 3, 0, kTopologyTriangles, false));
  Matrix44 identity;
  identity.SetIdentity();
  for (int32_t placement : {kMeshPlacementVertex, kMeshPlacementEdge, kMeshPlacementTriangle}) {
    SCOPED_TRACE(placement);
    SpawnShapeModule& emitter = Resolve();
    emitter.meshPlacement = placement;
    emitter.random.Seed(7u);
    emitter.meshSizeFactor = 2.0f;
    // The offset applies after the size factor, so z ends at 0.5 and not at 1.
    emitter.surfaceOffset = 0.5f;
    emitter.tintFromMeshColors = true;
    emitter.randomDirectionBlend = emitter.sphericalDirectionBlend = 0.0f;
    emitter.AcquireMeshForEmission(identity);
    Emission emission(64);
    for (int32_t i = 0; i < 64; ++i) emission.buffer.color.data[i] = 0xFFFFFFFFu;
    EXPECT_EQ(emission.Run(emitter), 64);
    for (int32_t i = 0; i < 64; ++i) {
      const Float3 p = emission.Position(i);
      // Doubled, then half a unit along the normal; inside the doubled triangle.
      EXPECT_FLOAT_EQ(p.z, 0.5f);
      EXPECT_GE(p.x, -1e-5f);
      EXPECT_GE(p.y, -1e-5f);
      EXPECT_LE(p.x + p.y, 2.0f + 1e-5f);
      ExpectNear3(emission.Velocity(i), 0.0f, 0.0f, 1.0f, 1e-5f);
    }
    if (placement == kMeshPlacementVertex) {
      // A white particle tinted by a corner of 255 stays 255, by 0 becomes 0.
      for (int32_t i = 0; i < 64; ++i) {
        const Float3 p = emission.Position(i);
        // Corner 1 is the one with colour 0 and lies at (2, 0) after doubling, while the others
        // have x = 0, so x alone tells which corner was picked. The edge and triangle placements
        // can land between corners and mix colours, so they are not checked.
        const uint32_t expected = (p.x > 1.0f) ? 0u : 0xFFFFFFFFu;
        EXPECT_EQ(emission.buffer.color.data[i], expected) << i;
      }
    }
    emitter.ReleaseMeshAfterEmission();
  }
  // Without a colour channel a plain mesh tints by white: no change.
  mesh->RemoveChannel(kChannelColor);
  SpawnShapeModule& plain = Resolve();
  plain.meshPlacement = kMeshPlacementTriangle;
  plain.tintFromMeshColors = true;
  plain.AcquireMeshForEmission(identity);
  Emission emission(8);
  for (int32_t i = 0; i < 8; ++i) emission.buffer.color.data[i] = 0x80402010u;
  EXPECT_EQ(emission.Run(plain), 8);
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(emission.buffer.color.data[i], 0x80402010u);
  plain.ReleaseMeshAfterEmission();
}

TEST_F(TriangleTableTest, MeshWithoutPositionsEmitsNothing) {
  const uint16_t list[] = {0, 1, 2};
  ASSERT_TRUE(mesh->SetIndices16(list, 3, 0, kTopologyTriangles, false));
  // Without positions no triangle has an area, so the table stays empty and there is nothing to
  // emit from.
  mesh->RemoveChannel(kChannelPosition);
  SpawnShapeModule& emitter = Resolve();
  EXPECT_EQ(emitter.triangles.size, 0u);
  Matrix44 identity;
  identity.SetIdentity();
  emitter.AcquireMeshForEmission(identity);
  Emission emission(8);
  EXPECT_EQ(emission.Run(emitter), 0);
  emitter.ReleaseMeshAfterEmission();
}

TEST_F(TriangleTableTest, VertexPlacementPicksTrianglesWhateverTheirArea) {
  // A small triangle near the origin and one 10,000 times larger beyond x = 10.
  const Float3 points[6] = {{0, 0, 0}, {0.1f, 0, 0}, {0, 0.1f, 0}, {10, 0, 0}, {20, 0, 0}, {10, 10, 0}};
  ASSERT_TRUE(mesh->SetVertices(points, 6));
  const uint16_t list[] = {0, 1, 2, 3, 4, 5};
  ASSERT_TRUE(mesh->SetIndices16(list, 6, 0, kTopologyTriangles, false));
  SpawnShapeModule& emitter = Resolve();
  emitter.meshPlacement = kMeshPlacementVertex;
  // The fixed seed makes the chi-square result below the same on each run, so the 1 % limit cannot
  // fail by chance now and then.
  emitter.random.Seed(12345u);
  Matrix44 identity;
  identity.SetIdentity();
  emitter.AcquireMeshForEmission(identity);
  constexpr int32_t kCount = 20000;
  Emission emission(kCount);
  EXPECT_EQ(emission.Run(emitter), kCount);
  double large = 0.0;
  for (int32_t i = 0; i < kCount; ++i) large += emission.Position(i).x >= 10.0f ? 1.0 : 0.0;
  const double half = kCount / 2.0;
  // Two cells of 10000 expected, each off by the same amount d, give 2 x d x d / 10000. The limit
  // of 6.635 allows d up to about 182, so 9818 to 10182 hits on the large triangle. Picking by
  // area would hit it nearly 20000 times.
  const double chi2 = 2.0 * (large - half) * (large - half) / half;
  EXPECT_LT(chi2, 6.635) << large;  // one degree of freedom, 1 %
  emitter.ReleaseMeshAfterEmission();
}
