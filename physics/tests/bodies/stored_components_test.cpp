/*
 * Writes components to a stored form in memory and reads them into fresh objects, to pin down what
 * reading takes, upgrades or refuses. Small structs with an older layout are stored under a
 * component's name and read by field name, which exercises the upgrade paths. Damaged input is
 * made by cutting or patching the stored bytes, and a ReportCapture opened just before the read
 * counts its reports. The last test leaves storage aside and runs loaded objects through the
 * activation queue.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "objects/core/load_activation_queue.h"
#include "physics/tests/system/physics_test_support.h"
#include "serialization/tests/stored_object.h"
#include "serialization/transfers/object_pointer_transfers.h"

namespace {

using StoredComponentsTest = PhysicsTest;

TEST_F(StoredComponentsTest, RigidBodyRoundTripsAndReadsTheOldFreezeRotation) {
  auto* source = NewLoose<RigidBodyComponent>(kClassIdRigidBodyComponent);
  source->SetMass(4.0f);
  source->SetLinearDamping(0.25f);
  source->SetKinematic(true);
  source->SetAxisLocks(kFreezePositionX | kFreezeRotationZ);
  source->SetContinuousMode(2);
  source->SetPoseSmoothing(kBodyInterpolate);
  StoredObject stored;
  stored.Store(*source, "RigidBodyComponent");
  // Both readers take the same stored form, the binary one first and the named one second. Each
  // pass reads into a new object, so values left by the first cannot hide a failure of the second.
  for (int reader = 0; reader < 2; ++reader) {
    auto* read = NewLoose<RigidBodyComponent>(kClassIdRigidBodyComponent);
    if (reader == 0) {
      stored.ReadBinary<BinaryReader>(*read);
    } else {
      stored.ReadNamed(*read, "RigidBodyComponent");
    }
    EXPECT_FALSE(stored.failed);
    EXPECT_EQ(read->GetMass(), 4.0f);
    EXPECT_EQ(read->GetLinearDamping(), 0.25f);
    EXPECT_TRUE(read->IsKinematic());
    EXPECT_EQ(read->GetAxisLocks(), kFreezePositionX | kFreezeRotationZ);
    EXPECT_EQ(read->GetContinuousMode(), 2);
    EXPECT_EQ(read->GetPoseSmoothing(), kBodyInterpolate);
  }
}

// The rigid body as stored at version 1, with a freeze-rotation switch in place of the locks.
struct FirstRigidBody {
  // The version marks the record as old, so the reader looks for the switch instead of the locks.
  static constexpr int16_t kTransferVersion = 1;
  float mass = 2.0f;
  bool freezeRotation = true;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(mass, "mass");
    archive.Transfer(freezeRotation, "freezeRotation", kFieldBool);
    // The bool takes one byte, so the record is padded after it.
    archive.Align();
  }
};

TEST_F(StoredComponentsTest, AVersionOneBodyFreezesItsRotation) {
  FirstRigidBody old;
  StoredObject stored;
  stored.Store(old, "RigidBodyComponent");
  auto* read = NewLoose<RigidBodyComponent>(kClassIdRigidBodyComponent);
  // Read by name, because the old fields do not lie where the current layout has them. The switch
  // becomes the lock on all rotation axes, while mass, present in both layouts, is taken as it is.
  stored.ReadNamed(*read, "RigidBodyComponent");
  EXPECT_EQ(read->GetAxisLocks(), kFreezeRotation);
  EXPECT_EQ(read->GetMass(), 2.0f);
}

// The box as stored before version 2: half extents.
struct FirstBox {
  float halfExtents[3] = {0.5f, 1.0f, 1.5f};
  template <class Archive>
  void Transfer(Archive& archive) {
    // Written as one Float3 under the old name; the current box has a size instead, and the name
    // is how the reader recognises half extents.
    TransferFloatWords(halfExtents, 3, "halfExtents", kTypeNameFloat3, archive);
  }
};

TEST_F(StoredComponentsTest, PrimitivesRoundTripAndAnOldBoxDoublesItsHalfExtents) {
  auto* box = NewLoose<BoxCollision>(kClassIdBoxCollision);
  box->SetSize(Float3{2.0f, 3.0f, 4.0f});
  box->SetCenter(Float3{0.0f, -1.0f, 0.0f});
  auto* capsule = NewLoose<CapsuleCollision>(kClassIdCapsuleCollision);
  capsule->SetDirection(kCapsuleDirectionX);
  capsule->SetHeight(3.0f);
  auto* sphere = NewLoose<SphereCollision>(kClassIdSphereCollision);
  sphere->SetRadius(0.75f);
  StoredObject storedBox, storedCapsule, storedSphere;
  storedBox.Store(*box, "BoxCollision");
  storedCapsule.Store(*capsule, "CapsuleCollision");
  storedSphere.Store(*sphere, "SphereCollision");
  auto* readBox = NewLoose<BoxCollision>(kClassIdBoxCollision);
  storedBox.ReadBinary<BinaryReader>(*readBox);
  EXPECT_EQ(readBox->GetSize().z, 4.0f);
  EXPECT_EQ(readBox->GetCenter().y, -1.0f);
  auto* readCapsule = NewLoose<CapsuleCollision>(kClassIdCapsuleCollision);
  storedCapsule.ReadNamed(*readCapsule, "CapsuleCollision");
  EXPECT_EQ(readCapsule->GetDirection(), kCapsuleDirectionX);
  EXPECT_EQ(readCapsule->GetHeight(), 3.0f);
  auto* readSphere = NewLoose<SphereCollision>(kClassIdSphereCollision);
  storedSphere.ReadBinary<BinaryReader>(*readSphere);
  EXPECT_EQ(readSphere->GetRadius(), 0.75f);

  FirstBox old;
  StoredObject stored;
  stored.Store(old, "BoxCollision");
  auto* upgraded = NewLoose<BoxCollision>(kClassIdBoxCollision);
  stored.ReadNamed(*upgraded, "BoxCollision");
  // Each half extent is doubled: 0.5, 1 and 1.5 become 1, 2 and 3.
  EXPECT_EQ(upgraded->GetSize().x, 1.0f);
  EXPECT_EQ(upgraded->GetSize().y, 2.0f);
  EXPECT_EQ(upgraded->GetSize().z, 3.0f);
}

TEST_F(StoredComponentsTest, BadStoresLoadWithClearResults) {
  // Cut short: nothing of the record is taken.
  auto* box = NewLoose<BoxCollision>(kClassIdBoxCollision);
  box->SetSize(Float3{2.0f, 3.0f, 4.0f});
  StoredObject stored;
  stored.Store(*box, "BoxCollision");
  CutStoredForm(stored, stored.Size() - 6);
  {
    auto* read = NewLoose<BoxCollision>(kClassIdBoxCollision);
    ReportCapture reports;
    stored.ReadBinary<BinaryReader>(*read);
    EXPECT_GE(reports.Count(), 1u);
    // Only the last 6 bytes are gone, yet x is 1, the value of a new box, and not the stored 2: a
    // short record is dropped whole, including the fields that are still complete.
    EXPECT_EQ(read->GetSize().x, 1.0f);
  }
  auto* body = NewLoose<RigidBodyComponent>(kClassIdRigidBodyComponent);
  body->SetMass(5.0f);
  StoredObject storedBody;
  storedBody.Store(*body, "RigidBodyComponent");
  CutStoredForm(storedBody, storedBody.Size() / 2);
  {
    auto* read = NewLoose<RigidBodyComponent>(kClassIdRigidBodyComponent);
    ReportCapture reports;
    storedBody.ReadBinary<BinaryReader>(*read);
    EXPECT_GE(reports.Count(), 1u);
    // The stored 5 is not taken either; the mass stays at the 1 of a new body.
    EXPECT_EQ(read->GetMass(), 1.0f);
  }
  // Not finite: refused field by field.
  auto* sphere = NewLoose<SphereCollision>(kClassIdSphereCollision);
  // The setter lets the infinity through to the stored form, so it is the reader that has to
  // refuse it.
  sphere->SetRadius(std::numeric_limits<float>::infinity());
  body->SetMass(2.0f);
  body->SetLinearDamping(NAN);
  StoredObject storedSphere;
  storedSphere.Store(*sphere, "SphereCollision");
  // Storing again replaces the form that was cut above, so this record is complete and only its
  // damping is bad.
  storedBody.Store(*body, "RigidBodyComponent");
  {
    auto* read = NewLoose<SphereCollision>(kClassIdSphereCollision);
    auto* readBody = NewLoose<RigidBodyComponent>(kClassIdRigidBodyComponent);
    ReportCapture reports;
    storedSphere.ReadBinary<BinaryReader>(*read);
    storedBody.ReadBinary<BinaryReader>(*readBody);
    // One report for the radius and one for the damping. Unlike a short record, a bad field costs
    // only itself: the mass of 2 beside it is still read.
    EXPECT_EQ(reports.Count(), 2u);
    EXPECT_EQ(read->GetRadius(), kDefaultColliderRadius);
    EXPECT_EQ(readBody->GetMass(), 2.0f);
    EXPECT_EQ(readBody->GetLinearDamping(), 0.0f);
  }
  // A capsule direction of 7.
  auto* capsule = NewLoose<CapsuleCollision>(kClassIdCapsuleCollision);
  StoredObject storedCapsule;
  storedCapsule.Store(*capsule, "CapsuleCollision");
  std::vector<uint8_t> bytes = storedCapsule.Bytes();
  // The direction follows the owner reference, the enabled bytes, the material and radius and height.
  bool patched = false;
  // The scan goes word by word and stops while four bytes are left, so the copy stays inside the
  // buffer.
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    int32_t word = 0;
    std::memcpy(&word, bytes.data() + i, 4);
    // The first two words are skipped, since a small integer there could equal the direction by
    // chance. Radius and height cannot be mistaken for it: a float such as 0.5 is a very large
    // number when read as an integer.
    if (word == kCapsuleDirectionY && i >= 8) {
      const int32_t seven = 7;
      std::memcpy(bytes.data() + i, &seven, 4);
      patched = true;
      break;
    }
  }
  ASSERT_TRUE(patched);
  storedCapsule.SetBytes(bytes);
  {
    auto* read = NewLoose<CapsuleCollision>(kClassIdCapsuleCollision);
    // Set to something other than the default Y, to show that a refused direction leaves the field
    // alone and does not reset it.
    read->SetDirection(kCapsuleDirectionZ);
    ReportCapture reports;
    storedCapsule.ReadBinary<BinaryReader>(*read);
    EXPECT_EQ(reports.Count(), 1u);
    EXPECT_EQ(read->GetDirection(), kCapsuleDirectionZ);
  }
}

}  // namespace

// A loaded rigid body whose owner reference was damaged (read as null) while its Entity still lists
// it: loading gives it its Entity back before the collider beside it looks for its body.
TEST_F(StoredComponentsTest, ALoadedBodyWithADamagedOwnerGetsItsEntityBack) {
  Entity* entity = NewNode();
  auto* body = NewLoose<RigidBodyComponent>(kClassIdRigidBodyComponent);
  auto* box = NewLoose<BoxCollision>(kClassIdBoxCollision);
  body->ResetToDefaults();
  box->ResetToDefaults();
  ASSERT_TRUE(entity->AppendComponentNoNotify(body));
  ASSERT_TRUE(entity->AppendComponentNoNotify(box));
  // Done after both components were appended, so the Entity's list still holds the body while the
  // body no longer points back.
  body->SetOwner(nullptr);
  LoadActivationQueue queue(kMemoryTagDefault);
  // The Entity and its components are queued together, because the repair needs the Entity's list
  // and the body in the same load.
  for (Object* object : std::initializer_list<Object*>{entity, GetTransformOfEntity(entity), body, box}) {
    ASSERT_TRUE(queue.Add(object));
  }
  ReportCapture reports;
  queue.ActivateLoaded();
  EXPECT_EQ(body->GetOwner(), entity);
  ASSERT_EQ(reports.Count(), 1u);
  // The report names the Entity, not the body. The assert above guarantees that element 0 exists.
  EXPECT_EQ(reports.reports[0].contextObjectId, entity->GetObjectId());
  ASSERT_NE(body->GetActor(), nullptr);
  // The collider found the body on its Entity, which shows that the owner was restored before the
  // collider looked.
  EXPECT_EQ(box->GetOwningBody(), body);
}
