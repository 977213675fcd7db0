/*
 * Checks the 2D physics settings by calling their setters or writing their fields, then comparing
 * the settings object with the engine state it drives: global tunables, the world's gravity and
 * its bodies. The tunables are shared globals, so a setter is often checked twice, once on the
 * stored field and once on the global. The later tests turn a settings object into bytes,
 * sometimes damage them, and read them into a second object that starts from the defaults. Their
 * expectations look at that second object's fields, so a default still standing there means the
 * read left it alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "physics2d/engine/engine_tunables.h"
#include "physics2d/tests/module/physics2d_test_support.h"
#include "serialization/tests/stored_object.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

TEST_F(Physics2DTest, PassCountsStayBetweenOneAndTheMaximum) {
  constexpr int32_t kMost = kMaximumSolverPasses;
  // The first number goes to both setters and the second is what must be stored: 0 and -4 rise to
  // 1, while 5 passes unchanged. Only the first entry names std::pair; it fixes the list's element
  // type, and the other braces convert to it.
  for (const auto& [given, stored] : {std::pair{0, 1}, {1, 1}, {-4, 1}, {5, 5}, {kMost, kMost}, {536870920, kMost}}) {
    settings->SetVelocityPasses(given);
    settings->SetPositionPasses(given);
    EXPECT_EQ(settings->velocityPasses, stored) << given;
    EXPECT_EQ(settings->positionPasses, stored) << given;
  }
}

TEST_F(Physics2DTest, LayerOperationsChangeOneBitPairAndReportLayersOutOfRange) {
  settings->SetLayerCollisionIgnored(3, 3, true);
  for (int32_t i = 0; i < 32; ++i) {
    // Layer 3 paired with itself is a single bit on the diagonal, so row 3 reads 0xFFFFFFF7 and
    // the other rows stay all ones. A set bit means the layers collide. The cast is needed because
    // rows are returned signed.
    EXPECT_EQ(static_cast<uint32_t>(settings->ReadLayerRowMask(i)), i == 3 ? ~(1u << 3) : 0xFFFFFFFFu) << i;
  }
  EXPECT_TRUE(settings->IsLayerCollisionIgnored(3, 3));
  settings->SetLayerCollisionIgnored(3, 4, true);
  // Setting the pair (3, 4) clears bit 4 of row 3 and bit 3 of row 4, so asking in the reverse
  // order gives the same answer.
  EXPECT_TRUE(settings->IsLayerCollisionIgnored(4, 3));
  settings->SetLayerCollisionIgnored(4, 3, false);
  EXPECT_FALSE(settings->IsLayerCollisionIgnored(3, 4));
  // A row assigned alone makes the matrix one-sided.
  settings->AssignLayerRowMask(5, 0);
  // The query looks in the first argument's row: row 5 is now 0, so bit 7 is clear, while bit 5 of
  // row 7 is still set.
  EXPECT_TRUE(settings->IsLayerCollisionIgnored(5, 7));
  EXPECT_FALSE(settings->IsLayerCollisionIgnored(7, 5));
  // The rows now differ from one another, so a snapshot is needed to show that a refused call
  // changes none of them.
  std::vector<int32_t> before;
  for (int32_t i = 0; i < 32; ++i) before.push_back(settings->ReadLayerRowMask(i));
  ReportCapture reports;
  settings->SetLayerCollisionIgnored(32, 0, true);
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_EQ(reports.reports[0].flags & kReportError, kReportError);
  EXPECT_NE(reports.Last().find("31"), std::string::npos) << reports.Last();
  for (int32_t i = 0; i < 32; ++i) EXPECT_EQ(settings->ReadLayerRowMask(i), before[static_cast<size_t>(i)]);
  // -1 has the same bits as a row that collides with everything, so the value alone does not
  // reveal a bad layer; the report does.
  EXPECT_EQ(settings->ReadLayerRowMask(40), -1);
  EXPECT_FALSE(settings->IsLayerCollisionIgnored(-1, 0));
  settings->AssignLayerRowMask(33, 0);
  // One report for each refused call: layers 32, 40, -1 and 33. The valid row reads in between add
  // none.
  EXPECT_EQ(reports.Count(), 4u);
}

TEST_F(Physics2DTest, FloatSettingsAreClampedAndDriveTheEngineTunables) {
  settings->SetMaxStepRotation(90.0f);
  // The setter takes degrees and the tunable holds radians, so 90 becomes about 1.5708 and its
  // square about 2.4674. Both globals must change together.
  EXPECT_FLOAT_EQ(MaxStepRotation, static_cast<float>(kPi / 2.0));
  EXPECT_FLOAT_EQ(MaxStepRotationSquared, static_cast<float>((kPi / 2.0) * (kPi / 2.0)));
  settings->SetMaxStepTranslation(3.0f);
  EXPECT_EQ(MaxStepTranslationSquared, 9.0f);
  settings->SetSleepSpinLimit(180.0f);
  EXPECT_FLOAT_EQ(SleepSpinLimit, static_cast<float>(kPi));
  settings->SetMaxAngleCorrection(45.0f);
  EXPECT_FLOAT_EQ(MaxAngleCorrection, static_cast<float>(kPi / 4.0));
  // Below the minimum, above the maximum and NaN.
  settings->SetSleepDelay(0.0f);
  EXPECT_EQ(settings->sleepDelay, MinimumShapeSize.replacement);
  EXPECT_EQ(SleepDelay, MinimumShapeSize.replacement);
  settings->SetBounceSpeedThreshold(1e9f);
  EXPECT_EQ(BounceSpeedThreshold, MaximumPhysicsValue.replacement);
  // NaN compares false with everything, so a clamp made only of "below" and "above" tests would
  // let it through; it has to land on the minimum.
  settings->SetPositionCorrectionRate(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(PositionCorrectionRate, MinimumShapeSize.replacement);
  // The skin radius has its own ceiling, UnitLimit, instead of the general maximum used for the
  // bounce threshold above.
  settings->SetShapeSkinRadius(2.0f);
  EXPECT_EQ(ShapeSkinRadius, UnitLimit);
  settings->SetDisplayScale(0.0f);
  EXPECT_EQ(settings->displayScale, DisplayScaleMinimum.replacement);
  // Reset puts every tunable back.
  settings->ResetToDefaults();
  EXPECT_EQ(ShapeSkinRadius, kDefaultShapeSkinRadius);
  EXPECT_EQ(BounceSpeedThreshold, kDefaultBounceSpeedThreshold);
  // The default is kept in degrees, hence the conversion before comparing with the tunable.
  EXPECT_FLOAT_EQ(MaxStepRotation, static_cast<float>(kDefaultMaxStepRotation * kPi / 180.0));
  EXPECT_EQ(settings->layerCollisionMasks.size, 32u);
}

TEST_F(Physics2DTest, TheDerivedDisplayColourIsTheFirstAtEightBitsWithItsOwnAlpha) {
  const FloatColor& first = settings->displayColours[0];
  const FloatColor& derived = settings->displayColours[1];
  EXPECT_EQ(derived.a, 92.0f / 255.0f);
  // Each channel is rounded to a whole step of 1/255: 0.5 would give 127.5, round to 128 and come
  // back as about 0.502. The comparison is exact, so the arithmetic must run in this order.
  EXPECT_EQ(derived.r, std::round(first.r * 255.0f) / 255.0f);
  EXPECT_EQ(derived.g, std::round(first.g * 255.0f) / 255.0f);
  EXPECT_EQ(derived.b, std::round(first.b * 255.0f) / 255.0f);
  EXPECT_EQ(settings->displayColours[2].g, 0.0f);
  EXPECT_EQ(settings->displayColours[3].r, UnitLimit);
  EXPECT_FALSE(settings->displaySwitches[0]);
  EXPECT_TRUE(settings->displaySwitches[1]);
}

TEST_F(Physics2DTest, NonZeroGravityWakesTheSleepingDynamicBodiesThatFeelIt) {
  PhysicsWorld2D* world = World();
  ASSERT_NE(world, nullptr);
  BodyDescription2D description;
  description.bodyType = kBodyDynamic;
  description.awake = 0;
  Body2DCore* feels = world->CreateBody(description);
  // The same description serves both bodies, so the gravity factor is the only setting in which
  // they differ.
  description.gravityFactor = 0.0f;
  Body2DCore* floats = world->CreateBody(description);
  ASSERT_NE(feels, nullptr);
  ASSERT_NE(floats, nullptr);
  feels->flags &= static_cast<uint16_t>(~kBodyAwake);
  floats->flags &= static_cast<uint16_t>(~kBodyAwake);
  // A non-zero timer makes the later zero proof that waking restarts it.
  feels->sleepTimer = 3.0f;
  // Zero gravity reaches the world but wakes neither body; the next call differs only in being
  // non-zero.
  settings->SetGravity(Float2{0.0f, 0.0f});
  EXPECT_EQ(world->gravity.y, 0.0f);
  EXPECT_FALSE(feels->IsAwake());
  EXPECT_FALSE(floats->IsAwake());
  settings->SetGravity(Float2{0.0f, -5.0f});
  EXPECT_EQ(world->gravity.y, -5.0f);
  EXPECT_TRUE(feels->IsAwake());
  EXPECT_EQ(feels->sleepTimer, 0.0f);
  EXPECT_FALSE(floats->IsAwake());
}

class StoredSettings2DTest : public Physics2DTest {
 protected:
  // Makes a second settings object without putting it in the global slot. The caller does not
  // destroy it: the fixture's TearDown collects and destroys all remaining objects.
  Physics2DSystem* Fresh() {
    auto* fresh = static_cast<Physics2DSystem*>(
        CreateObjectOfType(&Physics2DSystem::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    fresh->ResetToDefaults();
    return fresh;
  }
};

TEST_F(StoredSettings2DTest, TheStoredFormRoundTripsInEveryReader) {
  settings->gravity = Float2{1.5f, -2.5f};
  settings->velocityPasses = 11;
  settings->sleepDelay = 0.75f;
  settings->castsReportStartOverlaps = false;
  settings->stopCallbacksOnContactChange = true;
  settings->layerCollisionMasks.data[7] = 0x1234u;
  StoredObject stored;
  stored.Store(*settings, kPhysics2DSystemTypeName);
  // Kind 0 is the plain binary reader and kind 1 the reader that matches fields by name; both must
  // give the same values from the same bytes.
  for (int32_t kind = 0; kind < 2; ++kind) {
    Physics2DSystem* read = Fresh();
    if (kind == 0) {
      stored.ReadBinary<BinaryReader>(*read);
    } else {
      stored.ReadNamed(*read, kPhysics2DSystemTypeName);
    }
    EXPECT_FALSE(stored.failed) << kind;
    EXPECT_EQ(read->gravity.x, 1.5f) << kind;
    EXPECT_EQ(read->gravity.y, -2.5f) << kind;
    EXPECT_EQ(read->velocityPasses, 11) << kind;
    EXPECT_EQ(read->sleepDelay, 0.75f) << kind;
    EXPECT_FALSE(read->castsReportStartOverlaps) << kind;
    EXPECT_TRUE(read->stopCallbacksOnContactChange) << kind;
    EXPECT_EQ(read->ReadLayerRowMask(7), 0x1234) << kind;
  }
}

TEST_F(StoredSettings2DTest, DamagedStoredSettingsAreRefusedOrClamped) {
  // This count must differ from kDefaultVelocityPasses, or the checks below could not tell a
  // refused read from a completed one.
  settings->velocityPasses = 6;
  StoredObject stored;
  stored.Store(*settings, kPhysics2DSystemTypeName);
  const std::vector<uint8_t> whole = stored.Bytes();
  // Cut short: reported, nothing changes.
  {
    stored.SetBytes(std::vector<uint8_t>(whole.begin(), whole.begin() + 20));
    Physics2DSystem* read = Fresh();
    ReportCapture reports;
    stored.ReadBinary<BinaryReader>(*read);
    EXPECT_GE(reports.Count(), 1u);
    EXPECT_EQ(read->velocityPasses, kDefaultVelocityPasses);
  }
  // A layer-mask count of 0x7FFFFFFF: no large allocation, reported, nothing changes.
  {
    std::vector<uint8_t> bytes = whole;
    const uint32_t count = 0x7FFFFFFFu;
    // The masks are the last thing stored: 32 words of 4 bytes, preceded by their 4-byte count,
    // which puts the count 132 bytes before the end. A field stored after the masks would shift
    // this offset.
    std::memcpy(bytes.data() + bytes.size() - 4 - 32 * 4, &count, 4);
    stored.SetBytes(bytes);
    Physics2DSystem* read = Fresh();
    ReportCapture reports;
    stored.ReadBinary<BinaryReader>(*read);
    EXPECT_GE(reports.Count(), 1u);
    EXPECT_EQ(read->layerCollisionMasks.size, 32u);
    EXPECT_EQ(read->velocityPasses, kDefaultVelocityPasses);
  }
  // NaN floats and a zero pass count are clamped into range.
  settings->ResetToDefaults();
  // Written straight into the fields because the setters would clamp these values before they were
  // stored.
  settings->maxStepTranslation = std::numeric_limits<float>::quiet_NaN();
  settings->shapeSkinRadius = std::numeric_limits<float>::infinity();
  settings->gravity.y = std::numeric_limits<float>::quiet_NaN();
  settings->positionPasses = 0;
  StoredObject damaged;
  damaged.Store(*settings, kPhysics2DSystemTypeName);
  Physics2DSystem* read = Fresh();
  // Reading the same bytes in the wrong byte order yields arbitrary values, so this pass only has
  // to complete. The plain read must come last, since the expectations describe its result.
  damaged.ReadBinary<SwappedBinaryReader>(*read);
  damaged.ReadBinary<BinaryReader>(*read);
  EXPECT_EQ(read->maxStepTranslation, MinimumShapeSize.replacement);
  EXPECT_EQ(read->shapeSkinRadius, UnitLimit);
  // Gravity may be zero or negative, so its NaN becomes 0 and not the small positive minimum given
  // to the step limit.
  EXPECT_EQ(read->gravity.y, 0.0f);
  EXPECT_EQ(read->positionPasses, 1);
}

TEST_F(StoredSettings2DTest, AnAbsurdStoredPassCountIsClampedWithAWarning) {
  // The damaged count of a broken install: the solver would spin for minutes on every step.
  settings->velocityPasses = 536870920;
  StoredObject stored;
  stored.Store(*settings, kPhysics2DSystemTypeName);
  Physics2DSystem* read = Fresh();
  ReportCapture reports;
  stored.ReadBinary<BinaryReader>(*read);
  EXPECT_EQ(read->velocityPasses, kMaximumSolverPasses);
  EXPECT_EQ(read->positionPasses, kDefaultPositionPasses);
  // Exactly one report: the position count is in range and adds none. The warning quotes the
  // stored number, not the clamped one.
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_EQ(reports.reports[0].flags & kReportWarning, kReportWarning);
  EXPECT_NE(reports.Last().find("536870920"), std::string::npos) << reports.Last();
}

// Settings stored by the first layout: flags 16 and 17 under their version-1 names, field 18 under
// its old name (accepted in every version), and no other field.
struct Version1Settings2D {
  bool queriesSeeTriggers = false;
  bool queriesStartInColliders = false;
  bool stopOnPairChange = true;
  int32_t velocityPasses = 4;
  template <class Archive>
  void Transfer(Archive& archive) {
    // The named reader goes by these strings, not by the member names or their order, so the
    // strings are what must match the old layout.
    archive.Transfer(velocityPasses, "velocityPasses");
    archive.Transfer(queriesSeeTriggers, kPhysics2DOldQueriesTriggersField, kFieldBool);
    archive.Transfer(queriesStartInColliders, kPhysics2DOldStartOverlapsField, kFieldBool);
    archive.Transfer(stopOnPairChange, kPhysics2DOldStopCallbacksField, kFieldBool);
    archive.Align();
  }
};
// Inherits the same fields and names, so the version number is the only difference between the two
// stored forms.
struct Version2Settings2D : Version1Settings2D {
  static constexpr int16_t kTransferVersion = 2;
};

TEST_F(StoredSettings2DTest, TheNamedReaderTakesTheOldNamesOfVersionOneAndKeepsAbsentFields) {
  {
    Version1Settings2D old;
    StoredObject stored;
    stored.Store(old, kPhysics2DSystemTypeName);
    Physics2DSystem* read = Fresh();
    // Set before the read and absent from the stored layout, so it survives only if the reader
    // leaves missing fields untouched.
    read->sleepDelay = 0.25f;
    stored.ReadNamed(*read, kPhysics2DSystemTypeName);
    EXPECT_FALSE(read->queriesReportTriggers);
    EXPECT_FALSE(read->castsReportStartOverlaps);
    EXPECT_TRUE(read->stopCallbacksOnContactChange);
    EXPECT_EQ(read->velocityPasses, 4);
    EXPECT_EQ(read->sleepDelay, 0.25f);
    EXPECT_EQ(read->gravity.y, DefaultGravityY);
    EXPECT_EQ(read->layerCollisionMasks.size, 32u);
  }
  // In version 2 the old flag names are other fields: the flags keep their values.
  Version2Settings2D newer;
  StoredObject stored;
  stored.Store(newer, kPhysics2DSystemTypeName);
  Physics2DSystem* read = Fresh();
  stored.ReadNamed(*read, kPhysics2DSystemTypeName);
  // The stored value is false under the old name; true here shows that the name was not matched in
  // version 2.
  EXPECT_TRUE(read->queriesReportTriggers);
  EXPECT_TRUE(read->castsReportStartOverlaps);
  EXPECT_TRUE(read->stopCallbacksOnContactChange);
}

}  // namespace
