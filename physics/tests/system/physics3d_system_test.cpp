/*
 * Checks the settings held by Physics3DSystem: the layer collision matrix, the limits on its
 * values, the reset to defaults, and storing and reading back. The first fixture puts shapes
 * straight into the physics scene to see which of them are filtered again after a matrix change.
 * The second creates systems apart from the fixture's own, stores one as bytes and reads them into
 * another through a binary or a named reader. Invalid calls and damaged data are expected to leave
 * a report and keep the previous values, so several tests count reports with a ReportCapture.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/tests/report_capture.h"
#include "physics/tests/system/physics_test_support.h"
#include "serialization/tests/stored_object.h"

namespace {

// Shapes are made here with the physics SDK directly, without entities or components. The actors
// are kept in a list and released before the base fixture is torn down.
class Physics3DSystemTest : public PhysicsTest {
 protected:
  // A dynamic actor whose one shape is on layer.
  PxShape* NewShapeOnLayer(uint32_t layer, bool dynamic) {
    PxRigidActor* actor = dynamic ? static_cast<PxRigidActor*>(GetPhysicsSdk()->createRigidDynamic(PxTransform()))
                                  : static_cast<PxRigidActor*>(GetPhysicsSdk()->createRigidStatic(PxTransform()));
    PxShape* shape = actor->createShape(PxSphereGeometry(0.5f), *GetPhysicsDefaultMaterial(), PxShapeFlag::eSIMULATION_SHAPE);
    // The first word of the filter data carries the layer. The third is 2 for a dynamic actor and
    // 1 for a static one.
    shape->setSimulationFilterData(PxFilterData(layer, 1, dynamic ? 2 : 1, 0));
    GetPhysicsScene()->addActor(*actor);
    actors.push_back(actor);
    return shape;
  }
  void TearDown() override {
    for (PxRigidActor* actor : actors) actor->release();
    PhysicsTest::TearDown();
  }
  std::vector<PxRigidActor*> actors;
};

TEST_F(Physics3DSystemTest, LayerMatrixIsSymmetricAndRefiltersOnlyDynamicShapesOfTheTwoLayers) {
  PxShape* dynamic3 = NewShapeOnLayer(3, true);
  PxShape* dynamic7 = NewShapeOnLayer(7, true);
  PxShape* dynamic5 = NewShapeOnLayer(5, true);
  PxShape* static3 = NewShapeOnLayer(3, false);
  // The generation of a shape goes up by one when its filter data are set, so comparing it with
  // these values shows which shapes were touched and how often.
  const uint32_t before[] = {dynamic3->getSimulationFilterGeneration(), dynamic7->getSimulationFilterGeneration(),
                             dynamic5->getSimulationFilterGeneration(), static3->getSimulationFilterGeneration()};
  // The result is the number of shapes filtered again: the dynamic ones on layers 3 and 7. The
  // static shape on layer 3 and the dynamic one on layer 5 are not counted.
  EXPECT_EQ(system->SetLayerCollisionIgnored(3, 7, true), 2u);
  EXPECT_TRUE(system->IsLayerCollisionIgnored(3, 7));
  // One call sets the pair in both directions, so asking with the layers swapped gives the same
  // answer.
  EXPECT_TRUE(system->IsLayerCollisionIgnored(7, 3));
  EXPECT_FALSE(system->IsLayerCollisionIgnored(3, 5));
  EXPECT_EQ(dynamic3->getSimulationFilterGeneration(), before[0] + 1);
  EXPECT_EQ(dynamic7->getSimulationFilterGeneration(), before[1] + 1);
  EXPECT_EQ(dynamic5->getSimulationFilterGeneration(), before[2]);
  EXPECT_EQ(static3->getSimulationFilterGeneration(), before[3]);
  EXPECT_EQ(system->SetLayerCollisionIgnored(3, 7, true), 0u) << "a repeat changes and refilters nothing";
  EXPECT_EQ(dynamic3->getSimulationFilterGeneration(), before[0] + 1);

  ReportCapture reports;
  // Layer 32 is one past the last. The call answers false and leaves an error that names the limit
  // of 31.
  EXPECT_FALSE(system->IsLayerCollisionIgnored(32, 1));
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.reports[0].flags & kReportError, 0u);
  EXPECT_NE(reports.Last().find("31"), std::string::npos);
  // A negative layer is refused as well: nothing is filtered again and a second report is added.
  EXPECT_EQ(system->SetLayerCollisionIgnored(-1, 3, true), 0u);
  EXPECT_EQ(reports.Count(), 2u);
}

TEST_F(Physics3DSystemTest, IterationCountsAreClampedAndAContactOffsetOfZeroIsRefused) {
  const struct {
    int32_t asked;
    // Values are held to 1 to 255 at both ends. 0 and -5 become 1, 256 and 1000 become 255, and 12
    // and 255 pass unchanged.
    int32_t kept;
  } cases[] = {{1000, 255}, {0, 1}, {-5, 1}, {12, 12}, {255, 255}, {256, 255}};
  for (const auto& c : cases) {
    system->SetDefaultPositionIterations(c.asked);
    system->SetDefaultVelocityIterations(c.asked);
    EXPECT_EQ(system->GetDefaultPositionIterations(), c.kept) << c.asked;
    EXPECT_EQ(system->GetDefaultVelocityIterations(), c.kept) << c.asked;
  }
  ReportCapture reports;
  // Zero is refused, not clamped: the offset keeps its earlier value, here still the default, and
  // one report is made.
  system->SetNewColliderContactOffset(0.0f);
  EXPECT_EQ(system->GetNewColliderContactOffset(), kDefaultContactOffset);
  ASSERT_EQ(reports.Count(), 1u);
  system->SetNewColliderContactOffset(0.05f);
  EXPECT_EQ(system->GetNewColliderContactOffset(), 0.05f);
}

TEST_F(Physics3DSystemTest, ResetRestoresGravityCountsAndA32EntryMatrix) {
  system->SetGravity(Float3{0.0f, -3.0f, 0.0f});
  system->SetDefaultPositionIterations(40);
  // The matrix is cut to 5 entries by hand and entry 2 gets its own mask. The reset must bring the
  // size back to 32 and fill the missing entries with all bits set, but leave the ones already
  // there as they are.
  system->layerCollisionMasks.size = 5;
  system->layerCollisionMasks.data[2] = 0x5;
  system->SetTriggerHitDefault(false);
  system->ResetToDefaults();
  EXPECT_EQ(system->GetGravity().y, kDefaultGravityY);
  EXPECT_EQ(system->GetDefaultPositionIterations(), 6);
  EXPECT_EQ(system->GetDefaultVelocityIterations(), 1);
  ASSERT_EQ(system->layerCollisionMasks.size, 32u);
  EXPECT_EQ(system->layerCollisionMasks.data[2], 0x5u) << "existing entries stay";
  EXPECT_EQ(system->layerCollisionMasks.data[31], 0xFFFFFFFFu);
  EXPECT_FALSE(system->GetTriggerHitDefault()) << "other settings are not touched";
}

// Tests here store one system and read it into a newly made one, so a value that was not read
// shows up as the new system's default.
class StoredSettingsTest : public PhysicsTest {
 protected:
  Physics3DSystem* NewSystem() {
    auto* object = static_cast<Physics3DSystem*>(
        CreateObjectOfType(&Physics3DSystem::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    return object;
  }
};

TEST_F(StoredSettingsTest, RoundTripsThroughEveryReader) {
  Physics3DSystem* source = NewSystem();
  // Values are chosen to differ from the defaults where those are known, such as 9 and 3
  // iterations against 6 and 1, so a field skipped by a reader cannot pass unnoticed.
  source->SetGravity(Float3{1.0f, -2.0f, 3.0f});
  source->SetBounceVelocityThreshold(4.5f);
  source->SetSleepThreshold(0.25f);
  source->SetNewColliderContactOffset(0.03f);
  source->SetDefaultPositionIterations(9);
  source->SetDefaultVelocityIterations(3);
  source->SetTriggerHitDefault(false);
  source->adaptiveForce = true;
  source->SetLayerCollisionIgnored(2, 9, true);
  StoredObject stored;
  stored.Store(*source, kPhysics3DSystemTypeName);
  // The same checks run for both readers. The binary one depends on the order and alignment of the
  // fields, the named one finds them by name, so a new field should be checked here to cover both.
  auto check = [&](Physics3DSystem* read) {
    EXPECT_EQ(read->GetGravity().z, 3.0f);
    EXPECT_EQ(read->GetBounceVelocityThreshold(), 4.5f);
    EXPECT_EQ(read->GetSleepThreshold(), 0.25f);
    EXPECT_EQ(read->GetNewColliderContactOffset(), 0.03f);
    EXPECT_EQ(read->GetDefaultPositionIterations(), 9);
    EXPECT_EQ(read->GetDefaultVelocityIterations(), 3);
    EXPECT_FALSE(read->GetTriggerHitDefault());
    EXPECT_TRUE(read->adaptiveForce);
    // The pair was set as 2 and 9 and is asked for as 9 and 2, so both halves of the matrix must
    // have been stored. Layers 9 and 3 still collide, which shows that the row was not simply
    // cleared.
    EXPECT_TRUE(read->IsLayerCollisionIgnored(9, 2));
    EXPECT_FALSE(read->IsLayerCollisionIgnored(9, 3));
  };
  Physics3DSystem* binary = NewSystem();
  stored.ReadBinary<BinaryReader>(*binary);
  EXPECT_FALSE(stored.failed);
  check(binary);
  Physics3DSystem* named = NewSystem();
  stored.ReadNamed(*named, kPhysics3DSystemTypeName);
  EXPECT_FALSE(stored.failed);
  check(named);
}

TEST_F(StoredSettingsTest, DamagedDataIsReportedAndChangesNothing) {
  Physics3DSystem* source = NewSystem();
  source->SetGravity(Float3{0.0f, -1.0f, 0.0f});
  StoredObject stored;
  stored.Store(*source, kPhysics3DSystemTypeName);
  const std::vector<uint8_t> whole = stored.Bytes();
  // The mask count is the word after the 4 bools and their alignment: 12 + 12 + 5 * 4 + 4 bytes in.
  std::vector<uint8_t> hugeCount = whole;
  // The sum is 48. It has to be worked out again when a field is added or moved before the masks,
  // or the huge count would land in some other field.
  const size_t countOffset = 12 + 12 + 5 * 4 + 4;
  ASSERT_LT(countOffset + 4, hugeCount.size());
  // This is the largest positive 32-bit signed value, far more masks than the remaining bytes
  // could hold. The reader has to turn it down and not try to allocate it.
  const uint32_t count = 0x7FFFFFFF;
  std::memcpy(hugeCount.data() + countOffset, &count, 4);
  // Three kinds of damage: a record that ends inside its first 12-byte field, one that lacks its
  // last 8 bytes, and one of full length with an impossible count.
  const std::vector<std::vector<uint8_t>> damaged = {
      std::vector<uint8_t>(whole.begin(), whole.begin() + 10),
      std::vector<uint8_t>(whole.begin(), whole.end() - 8),
      hugeCount,
  };
  for (const std::vector<uint8_t>& bytes : damaged) {
    stored.SetBytes(bytes);
    Physics3DSystem* read = NewSystem();
    // 17 is neither the default nor the stored value, so finding it afterwards shows that the
    // system was left alone and not reset.
    read->SetDefaultPositionIterations(17);
    ReportCapture reports;
    stored.ReadBinary<BinaryReader>(*read);
    EXPECT_GE(reports.Count(), 1u);
    // The record missing just its tail still has most fields whole, yet none may be applied. A
    // record is taken completely or not at all.
    EXPECT_EQ(read->GetGravity().y, kDefaultGravityY) << "nothing of the damaged record is taken";
    EXPECT_EQ(read->GetDefaultPositionIterations(), 17);
    EXPECT_EQ(read->layerCollisionMasks.size, 32u);
  }
}

TEST_F(StoredSettingsTest, AStoredContactOffsetOfZeroKeepsThePreviousValue) {
  Physics3DSystem* source = NewSystem();
  // The fields are written directly because the setters would refuse the zero and clamp the 1000.
  // This is how out-of-range values get into the stored bytes.
  source->defaultContactOffset = 0.0f;
  source->SetDefaultPositionIterations(1000);
  source->solverIterationCount = 1000;
  StoredObject stored;
  stored.Store(*source, kPhysics3DSystemTypeName);
  Physics3DSystem* read = NewSystem();
  // 0.07 differs from the stored zero, so keeping it shows that the reader applies the setter's
  // rule.
  read->SetNewColliderContactOffset(0.07f);
  ReportCapture reports;
  stored.ReadBinary<BinaryReader>(*read);
  EXPECT_EQ(read->GetNewColliderContactOffset(), 0.07f);
  // The single report is for the contact offset; the iteration count is clamped without one.
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_EQ(read->GetDefaultPositionIterations(), 255) << "stored counts are clamped";
}

// Settings stored before three fields were renamed, at version 1 (where the trigger default has
// its older name too).
struct OldStoredSettings {
  // These values differ from what a new system has, so a match after reading must come from the
  // stored data.
  float bounceVelocityThreshold = 7.5f;
  int32_t solverIterationCount = 14;
  int32_t velocityIterations = 5;
  bool raycastsHitTriggers = false;
  template <class Archive>
  void Transfer(Archive& archive) {
    // The names given here are the ones written to the data, and the named reader matches on them.
    // They must stay in their old spelling even if the system's own fields change.
    archive.Transfer(bounceVelocityThreshold, "bounceVelocityThreshold");
    archive.Transfer(solverIterationCount, "solverIterationCount");
    archive.Transfer(velocityIterations, "velocityIterations");
    archive.Transfer(raycastsHitTriggers, "raycastsHitTriggers", kFieldBool);
    archive.Align();
  }
};

TEST_F(StoredSettingsTest, OldFieldNamesAreReadThroughTheirRenames) {
  OldStoredSettings old;
  StoredObject stored;
  // The old layout is stored under the system's type name, so the reader takes it for a
  // Physics3DSystem and looks up the renames for that type.
  stored.Store(old, kPhysics3DSystemTypeName);
  Physics3DSystem* read = NewSystem();
  // The default must be true here, or the false expected below would prove nothing.
  ASSERT_TRUE(read->GetTriggerHitDefault());
  // The rename registry is what links the old names to the present fields. The old
  // solverIterationCount, for example, arrives as the default position iterations, 14.
  stored.ReadNamed(*read, kPhysics3DSystemTypeName, 0, &GetFieldRenameRegistry());
  EXPECT_EQ(read->GetBounceVelocityThreshold(), 7.5f);
  EXPECT_EQ(read->GetDefaultPositionIterations(), 14);
  EXPECT_EQ(read->GetDefaultVelocityIterations(), 5);
  EXPECT_FALSE(read->GetTriggerHitDefault());
  EXPECT_EQ(read->GetGravity().y, kDefaultGravityY) << "absent fields keep their values";
}

}  // namespace
