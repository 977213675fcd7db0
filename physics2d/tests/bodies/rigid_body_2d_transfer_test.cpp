/*
 * Writes a RigidBodyComponent2D to its stored forms and reads it back, checking what the readers,
 * the reference remapper and the consistency check leave in its fields. Changed builds the source
 * body and ExpectChanged compares a read one with the same literals, so the two lists must be
 * edited together. Records in older layouts are stored under the component's class name to drive
 * its upgrade path. Damaged binary data shows that a failed read leaves the defaults, and
 * out-of-range values are compared after CheckConsistency has run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "physics2d/bodies/rigid_body_constants.h"
#include "physics2d/tests/bodies/rigid_body_2d_test_support.h"
#include "serialization/archives/reference_remapper.h"
#include "serialization/tests/stored_bytes.h"
#include "serialization/tests/stored_object.h"

namespace {

class RigidBody2DStored : public RigidBody2DTest {
 protected:
  // Every stored field away from its default.
  static RigidBodyComponent2D* Changed() {
    RigidBodyComponent2D* body = NewLoose<RigidBodyComponent2D>();
    body->ResetToDefaults();
    body->bodyKind = kBodyKindKinematic2D;
    body->takesPart = 0;
    body->kinematicPairsAll = 1;
    body->massFromColliders = 1;
    body->mass = 4.5f;
    body->velocityDrag = 0.25f;
    body->spinDrag = 0.75f;
    body->gravityMultiplier = -2.0f;
    body->material = 77;
    body->poseSmoothing = 2;
    body->restPolicy = 2;
    body->sweepMode = 1;
    // Two bits are set and the Y bit is left clear, so a reader that filled in the whole mask or
    // dropped one bit would be noticed.
    body->freezeFlags = kFreezeX2D | kFreezeRotation2D;
    return body;
  }
  static void ExpectChanged(const RigidBodyComponent2D& body) {
    EXPECT_EQ(body.bodyKind, kBodyKindKinematic2D);
    EXPECT_EQ(body.takesPart, 0);
    EXPECT_EQ(body.kinematicPairsAll, 1);
    EXPECT_EQ(body.massFromColliders, 1);
    EXPECT_EQ(body.mass, 4.5f);
    EXPECT_EQ(body.velocityDrag, 0.25f);
    EXPECT_EQ(body.spinDrag, 0.75f);
    EXPECT_EQ(body.gravityMultiplier, -2.0f);
    EXPECT_EQ(body.material, 77);
    EXPECT_EQ(body.poseSmoothing, 2);
    EXPECT_EQ(body.restPolicy, 2);
    EXPECT_EQ(body.sweepMode, 1);
    EXPECT_EQ(body.freezeFlags, kFreezeX2D | kFreezeRotation2D);
  }
};

// Byte offsets of the binary form: owner reference (4 + 8), body kind, three bytes and padding,
// four floats, material reference (4 + 8), four integers.
std::vector<uint8_t> Swapped(std::vector<uint8_t> bytes) {
  // Pairs of offset and width. Bytes 16 to 19 have no entry because single bytes and padding read
  // the same in either byte order. The last pair ends at 60 + 4 = 64, the size the round-trip test
  // asserts.
  const size_t widths[][2] = {{0, 4},  {4, 8},  {12, 4}, {20, 4}, {24, 4}, {28, 4}, {32, 4},
                              {36, 4}, {40, 8}, {48, 4}, {52, 4}, {56, 4}, {60, 4}};
  for (const auto& w : widths) ReverseRange(bytes, w[0], w[1]);
  return bytes;
}

TEST_F(RigidBody2DStored, EveryFormRoundTripsAllFields) {
  RigidBodyComponent2D* source = Changed();
  const std::vector<uint8_t> bytes = WriteStoredBytes(*source);
  // The offsets in Swapped hold for this size alone, so a changed layout stops the test here,
  // before bytes are reversed at the wrong places.
  ASSERT_EQ(bytes.size(), 64u);
  // The kind follows the 12-byte owner reference, and its low byte comes first in the native
  // little-endian order.
  EXPECT_EQ(bytes[12], kBodyKindKinematic2D);
  ExpectEveryReaderGivesBack(*source, bytes, Swapped(bytes), kRigidBodyComponent2DTypeName, ExpectChanged);
}

TEST_F(RigidBody2DStored, TheRemapperVisitsTheOwnerAndTheMaterial) {
  RigidBodyComponent2D* body = Changed();
  OffsettingRemapper functor;
  ReferenceRemapper remapper;
  remapper.Init(0, true);
  remapper.functor = &functor;
  body->RemapReferences(remapper);
  EXPECT_EQ(functor.visits, 2);
  // 77 + 1000: the remapped reference is written back into the field, not just visited.
  EXPECT_EQ(body->material, 1077);
}

// Older stored forms: version 1 held a rotation switch, versions up to 3 a kinematic switch.
template <int16_t kVersion>
struct OlderBody {
  static constexpr int16_t kTransferVersion = kVersion;
  float mass = 2.0f;
  uint8_t holdRotation = 1;
  uint8_t isKinematic = 1;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(mass, "mass");
    // OlderBody<3> skips this field, so its holdRotation of 1 stays in memory and does not reach
    // the record.
    if (kVersion <= 1) archive.Transfer(holdRotation, "holdRotation", kFieldBool);
    archive.Transfer(isKinematic, "isKinematic", kFieldBool);
    archive.Align();
  }
};

TEST_F(RigidBody2DStored, OlderFormsUpgradeTheirSwitches) {
  {
    OlderBody<1> old;
    StoredObject stored;
    stored.Store(old, kRigidBodyComponent2DTypeName);
    RigidBodyComponent2D* read = NewLoose<RigidBodyComponent2D>();
    read->ResetToDefaults();
    stored.ReadNamed(*read, kRigidBodyComponent2DTypeName);
    EXPECT_EQ(read->freezeFlags, kFreezeRotation2D);
    EXPECT_EQ(read->bodyKind, kBodyKindKinematic2D);
    EXPECT_EQ(read->mass, 2.0f);
  }
  // Version 3 keeps the rotation bit it had; the kinematic switch alone sets the kind.
  struct Case {
    uint8_t isKinematic;
    int32_t kindBefore;
    int32_t kindAfter;
  };
  // Both cases start from a kind other than the expected one. With the switch at 0 the body goes
  // from static to dynamic, which shows that a 0 is applied too and not taken as nothing stored.
  for (const Case& c : {Case{1, kBodyKindDynamic2D, kBodyKindKinematic2D}, Case{0, kBodyKindStatic2D, kBodyKindDynamic2D}}) {
    SCOPED_TRACE(c.isKinematic);
    OlderBody<3> old;
    old.isKinematic = c.isKinematic;
    StoredObject stored;
    stored.Store(old, kRigidBodyComponent2DTypeName);
    RigidBodyComponent2D* read = NewLoose<RigidBodyComponent2D>();
    read->ResetToDefaults();
    // Set before the read because a version 3 record has no rotation switch: the upgrade must
    // leave this bit alone.
    read->freezeFlags = kFreezeRotation2D;
    read->bodyKind = c.kindBefore;
    stored.ReadNamed(*read, kRigidBodyComponent2DTypeName);
    EXPECT_EQ(read->freezeFlags, kFreezeRotation2D);
    EXPECT_EQ(read->bodyKind, c.kindAfter);
  }
}

TEST_F(RigidBody2DStored, BadStoresLoadAndAreLimited) {
  RigidBodyComponent2D* source = Changed();
  const std::vector<uint8_t> whole = WriteStoredBytes(*source);
  // Cut short: nothing read is taken, with a report.
  for (size_t cut : {size_t{3}, size_t{30}, size_t{63}}) {
    // 3 ends inside the first reference, 30 inside the float at 28 to 31, and 63 is one byte short
    // of the whole form.
    SCOPED_TRACE(cut);
    RigidBodyComponent2D* read = NewLoose<RigidBodyComponent2D>();
    read->ResetToDefaults();
    ReportCapture reports;
    EXPECT_FALSE(ReadStoredBytes<BinaryReader>(*read, std::vector<uint8_t>(whole.begin(), whole.begin() + cut)));
    EXPECT_GE(reports.Count(), 1u);
    // At a cut of 63 the kind and the four floats were all present in the bytes, yet the defaults
    // stand: a failed read is dropped as a whole.
    EXPECT_EQ(read->mass, kBodyUnit2D);
    EXPECT_EQ(read->bodyKind, kBodyKindDynamic2D);
  }
  // Out-of-range values: not a number, and kinds and modes that do not exist.
  source->mass = std::numeric_limits<float>::quiet_NaN();
  source->velocityDrag = std::numeric_limits<float>::quiet_NaN();
  source->spinDrag = -3.0f;
  source->gravityMultiplier = std::numeric_limits<float>::quiet_NaN();
  source->poseSmoothing = 9;
  source->bodyKind = -3;
  source->restPolicy = 7;
  source->sweepMode = 5;
  source->freezeFlags = 0xFFFF;
  RigidBodyComponent2D* read = NewLoose<RigidBodyComponent2D>();
  ASSERT_TRUE(ReadStoredBytes<BinaryReader>(*read, WriteStoredBytes(*source)));
  read->CheckConsistency();
  EXPECT_EQ(read->mass, MinimumShapeSize.replacement);
  EXPECT_EQ(read->velocityDrag, 0.0f);
  EXPECT_EQ(read->spinDrag, 0.0f);
  EXPECT_EQ(read->gravityMultiplier, kBodyUnit2D);
  EXPECT_EQ(read->poseSmoothing, 0);
  EXPECT_EQ(read->bodyKind, 0);
  // The fallback differs by field: an unknown rest policy becomes 1, while the smoothing, the kind
  // and the sweep mode become 0.
  EXPECT_EQ(read->restPolicy, 1);
  EXPECT_EQ(read->sweepMode, 0);
  EXPECT_EQ(read->freezeFlags, kFreezeAll2D);
}

}  // namespace
