/*
 * Checks the start positions, velocities and lives that the volume and mesh emitters give their
 * particles. The tests set an emitter's fields, call Emit directly and read its particle array, so
 * no simulation step comes between emission and check. Mesh emitters find their mesh by object id,
 * while the fixture keeps the pointers and destroys the meshes before the base tear-down.
 * Malformed index lists are written straight into a mesh's shared data after a valid list has set
 * up its submesh.
 */
#include <cmath>
#include <vector>

#include "objects/core/object_table.h"
#include "particles/tests/classic/classic_test_fixture.h"

namespace {

class ClassicShapeTest : public ClassicTest {
 protected:
  void TearDown() override {
    for (Mesh* mesh : meshes) DestroyObjectNow(mesh);
    ClassicTest::TearDown();
  }
  // Topology 0 is a triangle list and 1 a strip. The normals all point along +y, so a speed along
  // the normal shows up in velocity.y alone. The checks are EXPECTs because GoogleTest's ASSERTs
  // cannot be used in a function that returns a value.
  Mesh* NewMesh(const std::vector<Float3>& vertices, const std::vector<uint16_t>& indices, int32_t topology,
                bool normals) {
    auto* mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, 0));
    EXPECT_NE(mesh, nullptr);
    meshes.push_back(mesh);
    EXPECT_TRUE(mesh->SetVertices(vertices.data(), static_cast<uint32_t>(vertices.size())));
    if (normals) {
      std::vector<Float3> up(vertices.size(), Float3{0.0f, 1.0f, 0.0f});
      EXPECT_TRUE(mesh->SetNormals(up.data(), static_cast<uint32_t>(up.size())));
    }
    if (!indices.empty()) {
      EXPECT_TRUE(mesh->SetIndices16(indices.data(), static_cast<uint32_t>(indices.size()), 0, topology, false));
    }
    return mesh;
  }
  ClassicMeshEmitter* NewMeshEmitter(Mesh* mesh) {
    auto* e = Get<ClassicMeshEmitter>(NewEntity("ClassicMeshEmitter"));
    e->mesh = mesh != nullptr ? mesh->GetObjectId() : 0;
    return e;
  }
  // Whether p lies on the triangle (a, b, c) of the z = 0 plane.
  static bool OnTriangle(const Float3& p, const Float3& a, const Float3& b, const Float3& c) {
    auto side = [](const Float3& p0, const Float3& p1, const Float3& q) {
      return (p1.x - p0.x) * (q.y - p0.y) - (p1.y - p0.y) * (q.x - p0.x);
    };
    // Accepts either winding, since the three sides need only agree in sign; e admits points on an
    // edge. For (0,0), (1,0), (0,1) the point (0.25, 0.25) gives 0.25, 0.5, 0.25 and passes, while
    // (1, 1) gives 1, -1, 1 and fails.
    const float s0 = side(a, b, p), s1 = side(b, c, p), s2 = side(c, a, p);
    const float e = 1e-5f;
    return std::fabs(p.z) < e && ((s0 >= -e && s1 >= -e && s2 >= -e) || (s0 <= e && s1 <= e && s2 <= e));
  }
  std::vector<Mesh*> meshes;
};

TEST_F(ClassicShapeTest, VolumeOffsetsStayInsideTheEllipsoid) {
  clock->current.delta = 0.0f;
  struct Case {
    Float3 radii;
  };
  for (Case c : {Case{{1.0f, 1.0f, 1.0f}}, Case{{2.0f, 1.0f, 1.0f}}}) {
    ClassicVolumeEmitter* e = NewVolume();
    e->radii = c.radii;
    e->Emit(400, 0.0f);
    float largestX = 0.0f;
    for (const ClassicParticle& p : e->particles) {
      // Dividing by the radii turns the ellipsoid into the unit sphere: x = 1.8 with radius 2
      // becomes 0.9.
      const Float3 q{p.position.x / c.radii.x, p.position.y / c.radii.y, p.position.z / c.radii.z};
      EXPECT_LE(q.Magnitude(), 1.0f + 1e-5f);
      largestX = std::fmax(largestX, std::fabs(p.position.x));
      EXPECT_EQ(p.color.a, 255);
      EXPECT_GT(p.lifeLeft, p.lifeTotal);  // the pad
    }
    // Rules out offsets bunched at the centre or an ignored radius: with radius 2 some particle
    // must pass 1.6, which a unit sphere never reaches.
    EXPECT_GT(largestX, 0.8f * c.radii.x);
  }
}

TEST_F(ClassicShapeTest, OffsetsOnTheYAxisTakeNoTangentialShapeVelocity) {
  clock->current.delta = 0.0f;
  ClassicVolumeEmitter* e = NewVolume();
  e->radii = Float3{0.0f, 1.0f, 0.0f};  // every offset lies on the y axis
  // At (0, y, 0) the second direction alone would still give a z speed of 5 in size, so the
  // emitter has to drop both tangential terms on the axis.
  e->velocityShape = Float3{3.0f, 5.0f, 0.0f};
  e->Emit(50, 0.0f);
  ASSERT_EQ(e->particles.size, 50u);
  for (const ClassicParticle& p : e->particles) {
    EXPECT_EQ(p.position.x, 0.0f);
    EXPECT_EQ(p.position.z, 0.0f);
    EXPECT_EQ(p.velocity.x, 0.0f);
    EXPECT_EQ(p.velocity.y, 0.0f);
    EXPECT_EQ(p.velocity.z, 0.0f);
  }
  // Off the axis the second direction pushes again: (x, 0, -y) normalised.
  e->ClearParticles();
  e->radii = Float3{1.0f, 1.0f, 0.0f};
  e->velocityShape = Float3{0.0f, 5.0f, 0.0f};
  e->Emit(50, 0.0f);
  for (const ClassicParticle& p : e->particles) {
    const float x = p.position.x, y = p.position.y, length = std::sqrt(x * x + y * y);
    // Near the centre the direction is ill-defined. Elsewhere an offset of (0.6, 0.8, 0) gives the
    // velocity (3, 0, -4).
    if (length < 1e-3f) continue;
    EXPECT_NEAR(p.velocity.x, 5.0f * x / length, 1e-4f);
    EXPECT_NEAR(p.velocity.z, -5.0f * y / length, 1e-4f);
  }
}

TEST_F(ClassicShapeTest, VolumeMakesElevenDrawsOrTwelveWithAnAngle) {
  clock->current.delta = 0.0f;
  for (int angle = 0; angle < 2; ++angle) {
    ClassicVolumeEmitter* e = NewVolume();
    e->randomAngle = static_cast<uint8_t>(angle);
    // Returns the shared stream to its seed; earlier emissions have advanced it.
    GetEngineEventList(kEventListSceneReplacedOthers).InvokeAll();
    e->Emit(3, 0.0f);
    ClassicRandomStream expected;
    expected.Seed(kVolumeStreamSeed);
    // Three particles take 33 draws, or 36 with an angle. One draw more or fewer would shift every
    // later value of the stream.
    for (int i = 0; i < 3 * (11 + angle); ++i) expected.Draw();
    EXPECT_EQ(GetClassicVolumeStream().w, expected.w);
  }
}

TEST_F(ClassicShapeTest, SequentialVerticesCycleAndRestart) {
  Mesh* mesh = NewMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}, 0, true);
  ClassicMeshEmitter* e = NewMeshEmitter(mesh);
  e->sequentialVertices = 1;
  // Separate calls show that the position in the vertex list is kept between emissions: 0, 1, 2,
  // 0, 1.
  for (int i = 0; i < 5; ++i) e->Emit(1, 0.0f);
  const float expectedX[5] = {0, 1, 0, 0, 1};
  const float expectedY[5] = {0, 0, 1, 0, 0};
  ASSERT_EQ(e->GetParticleCount(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_FLOAT_EQ(e->particles[i].position.x, expectedX[i]);
    EXPECT_FLOAT_EQ(e->particles[i].position.y, expectedY[i]);
  }
  e->nextVertex = 9;  // beyond the vertices: restarts at 0
  e->Emit(1, 0.0f);
  EXPECT_FLOAT_EQ(e->particles[5].position.x, 0.0f);
  EXPECT_FLOAT_EQ(e->particles[5].position.y, 0.0f);
}

TEST_F(ClassicShapeTest, StripParticlesLieOnItsOnlyWholeTriangle) {
  const std::vector<Float3> v = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 0}};
  // The strip's windows are (0,1,2), (1,2,2) and (2,2,3). The last two repeat a vertex, and
  // sampling the last would put particles on the way to (5, 5), off the triangle.
  Mesh* mesh = NewMesh(v, {0, 1, 2, 2, 3}, 1, false);
  ClassicMeshEmitter* e = NewMeshEmitter(mesh);
  e->triangleSampling = 1;
  e->Emit(100, 0.0f);
  ASSERT_EQ(e->GetParticleCount(), 100);
  for (const ClassicParticle& p : e->particles) EXPECT_TRUE(OnTriangle(p.position, v[0], v[1], v[2]));
}

// The mesh refuses such index lists; the stored form can still hold them. The indices get a block
// of exactly their size, so a read past them is caught by the sanitizers.
void ForceIndices(Mesh* mesh, const std::vector<uint16_t>& indices) {
  DynamicArray<uint8_t, 16>& data = mesh->sharedData->indexData;
  data.FreeStorage();
  data.size = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(indices.data());
  ASSERT_TRUE(AssignBytes(data, bytes, bytes + indices.size() * 2, kMemoryTagDefault));
  // The count is in indices, two bytes each, and must match the new block.
  mesh->sharedData->subMeshes[0].indexCount = static_cast<uint32_t>(indices.size());
}

TEST_F(ClassicShapeTest, ShortBadAndDegenerateIndexListsEndAndStayInside) {
  const std::vector<Float3> v = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  struct Case {
    std::vector<uint16_t> indices;
    int32_t topology;
    bool alive;  // vertex emission (alive) or start values (life 0)
  };
  const Case cases[] = {
      {{0, 1}, 0, true},        // fewer than one triangle: the vertices instead
      {{0, 0, 0, 0}, 1, false},  // a strip without a whole triangle
      {{0, 1, 7}, 0, false},     // a corner past the vertices
      {{0, 9, 2, 3}, 1, false},  // the strip's triangles all name vertex 9
  };
  for (const Case& c : cases) {
    Mesh* mesh = NewMesh(v, {0, 1, 2}, c.topology, false);
    ForceIndices(mesh, c.indices);
    ClassicMeshEmitter* e = NewMeshEmitter(mesh);
    e->triangleSampling = 1;
    e->Emit(20, 0.0f);
    // Emission must end even when no triangle is usable, and the particles still count; they just
    // have no life.
    ASSERT_EQ(e->GetParticleCount(), 20);
    for (const ClassicParticle& p : e->particles) EXPECT_EQ(p.lifeLeft > 0.0f, c.alive);
  }
}

TEST_F(ClassicShapeTest, NormalsGiveTheNormalSpeedTerm) {
  for (bool normals : {true, false}) {
    Mesh* mesh = NewMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}, 0, normals);
    ClassicMeshEmitter* e = NewMeshEmitter(mesh);
    // Equal bounds make the random speed exactly 3.
    e->normalSpeedLow = e->normalSpeedHigh = 3.0f;
    e->Emit(4, 0.0f);
    for (const ClassicParticle& p : e->particles) {
      EXPECT_FLOAT_EQ(p.velocity.y, normals ? 3.0f : 0.0f);
      EXPECT_FLOAT_EQ(p.velocity.x, 0.0f);
    }
  }
}

TEST_F(ClassicShapeTest, WithoutAMeshParticlesStartAtTheEmitter) {
  ClassicMeshEmitter* e = NewMeshEmitter(nullptr);
  e->Emit(3, 0.0f);
  ASSERT_EQ(e->GetParticleCount(), 3);
  // A missing mesh still gives living particles, unlike a mesh with unusable triangles.
  for (const ClassicParticle& p : e->particles) {
    EXPECT_EQ(p.position.Magnitude(), 0.0f);
    EXPECT_GT(p.lifeLeft, 0.0f);
  }
}

}  // namespace
