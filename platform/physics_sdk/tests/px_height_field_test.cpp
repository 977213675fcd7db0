/*
 * Tests height fields: how the sample grid maps to world space, how a body rests on it, which
 * descriptions are refused, and how samples are changed in place. The fixture supplies a scene
 * whose filter lets all pairs collide, plus a helper that builds a slope rising along the rows. A
 * test creates a field, gives it to a shape on a static actor and then drops its own reference,
 * leaving the shape to keep the field alive. Actors put on the fixture's list are released before
 * the scene.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/physics_sdk/px_height_field.h"
#include "platform/physics_sdk/px_physics.h"
#include "platform/physics_sdk/px_query.h"
#include "platform/physics_sdk/tests/px_test_support.h"

namespace {

// Ignores the filter data and asks for default contacts on every pair, so what happens in the
// scene depends on geometry alone.
PxFilterFlags Collide(PxFilterObjectAttributes, PxFilterData, PxFilterObjectAttributes, PxFilterData,
                      PxPairFlags& pairFlags, const void*, uint32_t) {
  pairFlags = PxPairFlag::eCONTACT_DEFAULT;
  return PxFilterFlag::eDEFAULT;
}

struct HeightFieldScene : ::testing::Test {
  void SetUp() override {
    ASSERT_NE(fixture.physics, nullptr);
    scene = fixture.MakeScene(&Collide);
    ASSERT_NE(scene, nullptr);
  }
  void TearDown() override {
    for (PxRigidActor* actor : actors) actor->release();
    scene->release();
  }
  // rows x columns samples whose height is row * 100 (a slope rising along x).
  PxHeightField* Slope(uint32_t rows, uint32_t columns) {
    std::vector<PxHeightFieldSample> samples(rows * columns);
    for (uint32_t r = 0; r < rows; ++r) {
      // Samples are stored row after row, so the column runs fastest: row 2, column 3 of a grid
      // with 4 columns is element 11. Heights are 16-bit, which holds row * 100 up to row 327.
      for (uint32_t c = 0; c < columns; ++c) samples[r * columns + c] = {static_cast<int16_t>(r * 100), 0, 0};
    }
    PxHeightFieldDesc description;
    description.nbRows = rows;
    description.nbColumns = columns;
    description.samples = samples.data();
    return fixture.physics->createHeightField(description);
  }
  PhysicsFixture fixture;
  PxScene* scene = nullptr;
  std::vector<PxRigidActor*> actors;
};

TEST_F(HeightFieldScene, TheGridStartsAtTheActorOriginWithRowsAlongXAndScaledHeights) {
  PxHeightField* field = Slope(3, 4);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->getHeight(2, 3), 200);
  PxRigidStatic* actor = fixture.physics->createRigidStatic(PxTransform(PxVec3(10.0f, 0.0f, 20.0f)));
  // Rows 2 apart along x, columns 3 apart along z; 100 height units are 1.
  PxShape* shape = actor->createShape(PxHeightFieldGeometry(field, 0, 0.01f, 2.0f, 3.0f), *fixture.material,
                                      PxShapeFlag::eSIMULATION_SHAPE | PxShapeFlag::eSCENE_QUERY_SHAPE);
  ASSERT_NE(shape, nullptr);
  // After this the pointer is valid only because the shape holds its own reference.
  field->release();
  EXPECT_EQ(field->getReferenceCount(), 1u) << "the shape's";
  scene->addActor(*actor);
  actors.push_back(actor);
  struct Probe {
    float x, z;
    bool hit;
    float y;
  };
  // World x = 10 + 2 * row and z = 20 + 3 * column, so the grid covers x from 10 to 14 and z from
  // 20 to 29. At x = 11 the row is 0.5, the sample height 50 and the scaled height 0.5.
  const Probe probes[] = {
      {11.0f, 21.0f, true, 0.5f},  // half way up the first row step
      {13.0f, 28.0f, true, 1.5f},  // between rows 1 and 2, near the last column
      {9.0f, 21.0f, false, 0.0f},  // before the first row: the grid does not reach back
      {11.0f, 30.0f, false, 0.0f}, // past the last column (z 20 + 9)
  };
  for (const Probe& probe : probes) {
    PxRaycastBuffer hit;
    const bool any = scene->raycast(PxVec3(probe.x, 10.0f, probe.z), PxVec3(0.0f, -1.0f, 0.0f), 50.0f, hit, 15);
    EXPECT_EQ(any && hit.hasBlock, probe.hit) << probe.x << ", " << probe.z;
    if (probe.hit && hit.hasBlock) {
      EXPECT_NEAR(hit.block.position.y, probe.y, 1e-4f) << probe.x << ", " << probe.z;
    }
  }
  // The values here are placeholders for the getter to overwrite.
  PxHeightFieldGeometry geometry(nullptr, 0, 0, 0, 0);
  ASSERT_TRUE(shape->getHeightFieldGeometry(geometry));
  EXPECT_EQ(geometry.heightField, field);
  EXPECT_EQ(geometry.rowScale, 2.0f);
  PxVec3 low;
  PxVec3 high;
  shape->getWorldBounds(actor->getGlobalPose(), low, high);
  // The low corner sits exactly at the actor's origin; a grid centred on the actor would give 8 to
  // 12 in x instead of 10 to 14.
  EXPECT_NEAR(low.x, 10.0f, 1e-4f);
  EXPECT_NEAR(high.x, 14.0f, 1e-4f);
  EXPECT_NEAR(high.z, 29.0f, 1e-4f);
  EXPECT_NEAR(high.y, 2.0f, 1e-4f);
}

TEST_F(HeightFieldScene, ABoxFallingOnTheFieldComesToRestOnIt) {
  PxHeightField* field = Slope(5, 5);
  std::vector<PxHeightFieldSample> flat(25, PxHeightFieldSample{100, 0, 0});
  PxHeightFieldDesc description;
  description.nbRows = description.nbColumns = 5;
  description.samples = flat.data();
  // The slope's reference has to be dropped before the pointer is reused, or nothing could release
  // it later.
  field->release();
  field = fixture.physics->createHeightField(description);
  // Five samples one unit apart span 4, so an origin at -2 puts the middle of the grid under the
  // box at x = z = 0.
  PxRigidStatic* ground = fixture.physics->createRigidStatic(PxTransform(PxVec3(-2.0f, 0.0f, -2.0f)));
  ASSERT_NE(ground->createShape(PxHeightFieldGeometry(field, 0, 0.01f, 1.0f, 1.0f), *fixture.material,
                                PxShapeFlag::eSIMULATION_SHAPE | PxShapeFlag::eSCENE_QUERY_SHAPE),
            nullptr);
  field->release();
  scene->addActor(*ground);
  actors.push_back(ground);
  PxRigidDynamic* box = fixture.physics->createRigidDynamic(PxTransform(PxVec3(0.0f, 3.0f, 0.0f)));
  box->createShape(PxBoxGeometry(PxVec3(0.5f, 0.5f, 0.5f)), *fixture.material,
                   PxShapeFlag::eSIMULATION_SHAPE | PxShapeFlag::eSCENE_QUERY_SHAPE);
  scene->addActor(*box);
  actors.push_back(box);
  for (int i = 0; i < 150; ++i) {
    ASSERT_TRUE(scene->simulate(0.02f));
    ASSERT_TRUE(scene->fetchResults(true));
  }
  // A sample height of 100 scaled by 0.01 puts the surface at 1, and the box's half size of 0.5
  // comes on top.
  EXPECT_NEAR(box->getGlobalPose().p.y, 1.5f, 0.05f) << "the field is at height 1";
}

TEST_F(HeightFieldScene, DescriptionsWithoutAGridAreRefused) {
  PxHeightFieldSample sample{0, 0, 0};
  PxHeightFieldDesc description;
  // A single row has no second row to form a cell with.
  description.nbRows = 1;
  description.nbColumns = 4;
  description.samples = &sample;
  EXPECT_EQ(fixture.physics->createHeightField(description), nullptr);
  description.nbRows = 4;
  description.samples = nullptr;
  EXPECT_EQ(fixture.physics->createHeightField(description), nullptr);
  // Only one sample stands behind the pointer, so the size has to be refused before any samples
  // are read.
  description.nbRows = kMaxHeightFieldSide + 1;
  description.samples = &sample;
  EXPECT_EQ(fixture.physics->createHeightField(description), nullptr);
  // A moving body takes no height field.
  PxHeightField* field = Slope(2, 2);
  PxRigidDynamic* body = fixture.physics->createRigidDynamic(PxTransform());
  EXPECT_EQ(body->createShape(PxHeightFieldGeometry(field, 0, 1.0f, 1.0f, 1.0f), *fixture.material, 1), nullptr);
  body->release();
  field->release();
}

}  // namespace

TEST_F(HeightFieldScene, ModifiedSamplesLandAtTheirRowAndColumnAndMoveTheBounds) {
  PxHeightField* field = Slope(4, 5);  // heights 0..300 along the rows
  ASSERT_NE(field, nullptr);
  // Two rows of three columns from row 1, column 2, given row after row.
  const PxHeightFieldSample patch[6] = {{-50, 0x80, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {900, 0, 0}};
  PxHeightFieldDesc description;
  description.nbRows = 2;
  description.nbColumns = 3;
  description.samples = patch;
  description.sampleStride = 4;
  // The start column comes first here and the start row second, while getHeight takes the row
  // first. Element 0 of the patch lands at row 1, column 2, and element 5 at row 2, column 4.
  ASSERT_TRUE(field->modifySamples(2, 1, description, false));
  EXPECT_EQ(field->getHeight(1, 2), -50);
  EXPECT_EQ(field->getHeight(1, 4), 2);
  EXPECT_EQ(field->getHeight(2, 2), 3);
  EXPECT_EQ(field->getHeight(2, 4), 900);
  EXPECT_EQ(field->getHeight(1, 1), 100) << "the column before the start keeps its height";
  EXPECT_EQ(field->getHeight(3, 2), 300) << "the row after the end keeps its height";
  EXPECT_EQ(field->getMinHeight(), -50);
  EXPECT_EQ(field->getMaxHeight(), 900);
  // Back to the slope: without shrinking the bounds stay, with it they follow the samples.
  const PxHeightFieldSample slope[6] = {{100, 0, 0}, {100, 0, 0}, {100, 0, 0}, {200, 0, 0}, {200, 0, 0}, {200, 0, 0}};
  // The row and column counts and the stride stay as set above, so this overwrites the same six
  // samples.
  description.samples = slope;
  ASSERT_TRUE(field->modifySamples(2, 1, description, false));
  // No sample is -50 any more, yet the old minimum remains: without shrinking, bounds may be wider
  // than the data.
  EXPECT_EQ(field->getMinHeight(), -50);
  ASSERT_TRUE(field->modifySamples(2, 1, description, true));
  // Shrinking follows the samples as they now are, 0 in the first row to 300 in the last.
  EXPECT_EQ(field->getMinHeight(), 0);
  EXPECT_EQ(field->getMaxHeight(), 300);
  // Five columns are numbered 0 to 4, so 5 is the first start that is refused.
  EXPECT_FALSE(field->modifySamples(5, 0, description, false)) << "a start beyond the columns";
  field->release();
}
