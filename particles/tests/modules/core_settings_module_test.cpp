/*
 * Checks the core settings from reset through clamping to stored form, and the helpers that
 * advance system time, free the update lists, store the common module header and choose space
 * conversions. Upgrade tests write a document through a stand-alone struct that lays fields out as
 * a chosen version did, then read it by name into the real module, so the module's conversions do
 * the work. Binary tests compare raw bytes instead and depend on fixed offsets, which must be
 * updated together with any change to the stored layout.
 */
#include "particles/modules/core_settings_module.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "foundation/math/matrix44.h"
#include "foundation/memory/memory_manager.h"
#include "particles/core/sub_emitters.h"
#include "particles/modules/particle_module.h"
#include "particles/particle_constants.h"
#include "particles/tests/values/curve_test_support.h"
#include "particles/tests/values/stored_form_support.h"
#include "serialization/archives/reference_remapper.h"

using namespace particle_test;

namespace {

// A stored core settings document of an older version, with the fields that version held.
struct OldCoreSettings {
  // The same type name that ReadOld passes when it stores and reads the document.
  static constexpr const char* kTransferTypeName = "CoreSettingsModule";
  // Decides which fields Transfer writes and with which types, so a test picks a version by
  // setting this before ReadOld.
  int16_t version = 5;
  bool withSpace = true;
  bool plainDelayAtAnyVersion = false;  // a writer that keeps the float delay after version 1
  float duration = 3.0f;
  float timeScale = 0.5f;
  bool looping = false;
  bool warmStart = false;
  bool autoPlay = false;
  bool reseedOnPlay = false;
  float plainDelay = 0.0f;
  RangeCurve delay;
  // This and the int32 below are written under one field name, the bool up to version 4 and the
  // int32 from version 5.
  bool spaceIsLocal = true;
  int32_t space = kWorldSpace;
  GlobalObjectId spaceTransform = 0;
  int32_t scaleSource = kInheritScale;
  uint32_t seed = 0;

  template <class Archive>
  void Transfer(Archive& archive) {
    // The version goes into the layout tree, where the named read can find it; the archive kinds
    // that write the data skip this call.
    if constexpr (Archive::kKind == ArchiveKind::kLayoutTreeBuilder) archive.SetVersion(version);
    archive.Transfer(duration, "duration");
    archive.Transfer(timeScale, "timeScale");
    archive.Transfer(looping, "looping");
    archive.Transfer(warmStart, "warmStart");
    archive.Transfer(autoPlay, "autoPlay");
    // Documents before version 4 lack this field, and the module then derives it from the seed.
    if (version >= 4) archive.Transfer(reseedOnPlay, "reseedOnPlay");
    // The bools take one byte each, three or four of them depending on the version, so the next
    // field needs the stream brought back to its boundary.
    archive.Align();
    // The delay keeps its name but changes its type, so a reader has to look at the stored type to
    // tell a float from a curve.
    if (version <= 1 || plainDelayAtAnyVersion) {
      archive.Transfer(plainDelay, "initialDelay");
    } else {
      archive.Transfer(delay, "initialDelay");
    }
    archive.Align();
    if (withSpace) {
      if (version <= 4) {
        archive.Transfer(spaceIsLocal, "particleSpace");
      } else {
        archive.Transfer(space, "particleSpace");
      }
    }
    // A one-byte space from version 4 or earlier would otherwise leave the reference misaligned.
    archive.Align();
    archive.TransferReference(spaceTransform, "spaceTransform");
    // Version 1 has no scale source, and the module reads such a document as kShapeScale.
    if (version >= 2) archive.Transfer(scaleSource, "scaleSource");
    archive.Transfer(seed, "randomSeed");
  }
};

// Writes old in its own version and reads it into a copy of start. Fields the document lacks keep
// start's value unless the module derives them, which lets a test tell kept values from converted
// ones.
CoreSettingsModule ReadOld(OldCoreSettings& old, const CoreSettingsModule& start = CoreSettingsModule()) {
  StoredObject stored;
  stored.Store(old, "CoreSettingsModule");
  CoreSettingsModule read = start;
  stored.ReadNamed(read, "CoreSettingsModule");
  EXPECT_FALSE(stored.failed);
  return read;
}

}  // namespace

TEST(CoreSettingsModule, Defaults) {
  CoreSettingsModule settings;
  // The duration and the delay are changed first, so their checks below can pass only if Reset
  // really writes them.
  settings.duration = 1;
  settings.initialDelay.SetScalar(4.0f);
  settings.initialDelay.SetMode(kRangeCurveCurve);
  settings.Reset();
  EXPECT_EQ(settings.initialDelay.mode, kRangeCurveConstant);
  EXPECT_EQ(settings.initialDelay.scalar, 0.0f);
  EXPECT_EQ(settings.initialDelay.segmentsValid, 1);
  EXPECT_EQ(settings.duration, kDefaultDuration);
  EXPECT_EQ(settings.timeScale, kUnitFloat);
  EXPECT_EQ(settings.randomSeed, 0u);
  EXPECT_TRUE(settings.reseedOnPlay);
  EXPECT_TRUE(settings.looping);
  EXPECT_FALSE(settings.warmStart);
  EXPECT_TRUE(settings.autoPlay);
  EXPECT_EQ(settings.particleSpace, kLocalSpace);
  EXPECT_EQ(settings.scaleSource, kOwnScale);
  EXPECT_EQ(settings.spaceTransform, 0);
  // The module has to lie on a 16-byte boundary, also as a local variable.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&settings) % 16, 0u);
}

TEST(CoreSettingsModule, NamedReadUpgradesOlderVersions) {
  {
    OldCoreSettings old;
    old.version = 1;
    old.plainDelay = 0.75f;
    old.seed = 5;
    CoreSettingsModule read = ReadOld(old);
    EXPECT_EQ(read.initialDelay.mode, kRangeCurveConstant);
    EXPECT_EQ(read.initialDelay.scalar, 0.75f);
    // Sampling, and not just reading the scalar, shows that the converted delay is ready for use
    // by the four-lane path.
    EXPECT_FLOAT_EQ(Lanes(read.initialDelay.Sample4(_mm_setzero_ps(), _mm_setzero_ps()))[0], 0.75f);
    EXPECT_EQ(read.scaleSource, kShapeScale);
    EXPECT_EQ(read.duration, 3.0f);
    // Version 1 stores no reseed flag, and the nonzero seed of 5 makes the derived one false.
    EXPECT_FALSE(read.reseedOnPlay);
  }
  for (bool local : {false, true}) {
    OldCoreSettings old;
    old.version = 4;
    old.spaceIsLocal = local;
    old.scaleSource = kInheritScale;
    // The old bool maps true to kLocalSpace and false to kWorldSpace; it cannot express
    // kTransformSpace.
    EXPECT_EQ(ReadOld(old).particleSpace, local ? kLocalSpace : kWorldSpace);
    EXPECT_EQ(ReadOld(old).scaleSource, kInheritScale);
  }
  struct SeedCase {
    uint32_t seed;
    bool reseed;
  };
  for (SeedCase c : {SeedCase{99, false}, SeedCase{0, true}, SeedCase{1234, false}}) {
    OldCoreSettings old;
    // Version 3 is the last one without reseedOnPlay. The derived flag is true exactly for a seed
    // of 0, so 99 and 1234 stay fixed seeds.
    old.version = 3;
    old.seed = c.seed;
    CoreSettingsModule read = ReadOld(old);
    EXPECT_EQ(read.randomSeed, c.seed);
    EXPECT_EQ(read.reseedOnPlay, c.reseed) << c.seed;
  }
  // A float delay stored at a later version is converted as well; any other type keeps the delay.
  for (int16_t version : {2, 5}) {
    OldCoreSettings old;
    old.version = version;
    old.plainDelayAtAnyVersion = true;
    old.plainDelay = 1.5f;
    CoreSettingsModule start;
    // Starting in curve mode means the constant mode checked below can only come from the
    // conversion.
    start.initialDelay.SetMode(kRangeCurveCurve);
    CoreSettingsModule read = ReadOld(old, start);
    EXPECT_EQ(read.initialDelay.mode, kRangeCurveConstant) << version;
    EXPECT_EQ(read.initialDelay.scalar, 1.5f) << version;
    EXPECT_EQ(read.initialDelay.segmentsValid, 1);
    // The fields around the converted delay are checked as well: misjudging the delay's size would
    // shift all that follows it.
    EXPECT_EQ(read.duration, 3.0f);
    EXPECT_EQ(read.randomSeed, 0u);
  }
  // An old field that is absent keeps what the module held.
  OldCoreSettings noSpace;
  noSpace.version = 4;
  noSpace.withSpace = false;
  CoreSettingsModule start;
  // The old bool cannot produce this value, so finding it after the read proves that the field was
  // left alone.
  start.particleSpace = kTransformSpace;
  EXPECT_EQ(ReadOld(noSpace, start).particleSpace, kTransformSpace);
  // The current version reads the curve and the int32 space.
  OldCoreSettings current;
  current.delay.SetScalar(2.0f);
  current.space = kTransformSpace;
  current.spaceTransform = 77;
  current.seed = 8;
  // Paired with a nonzero seed on purpose. Deriving the flag from the seed, as for older versions,
  // would give false, so true shows that the stored flag is used.
  current.reseedOnPlay = true;
  CoreSettingsModule read = ReadOld(current);
  EXPECT_EQ(read.initialDelay.scalar, 2.0f);
  EXPECT_EQ(read.particleSpace, kTransformSpace);
  EXPECT_EQ(read.spaceTransform, 77);
  EXPECT_EQ(read.randomSeed, 8u);
  EXPECT_TRUE(read.reseedOnPlay);
}

TEST(CoreSettingsModule, ValidateAfterLoadClampsIntoRange) {
  struct Case {
    float duration;
    float timeScale;
    float delay;
    bool looping;
    bool warmStart;
    float expectedDuration;
    float expectedTimeScale;
    float expectedDelay;
    bool expectedWarmStart;
  };
  // The first seven rows each break one rule of otherwise valid settings. A NaN duration is
  // treated like one that is too small, and warm start is dropped when the system does not loop.
  // The last row has a legal looping warm start, which instead forces the delay to a constant 0.
  const Case cases[] = {
      {0.0f, 1.0f, 0.5f, true, false, kMinDurationReplacement, 1.0f, 0.5f, false},
      {2e6f, 1.0f, 0.5f, true, false, kMaxDuration, 1.0f, 0.5f, false},
      {NAN, 1.0f, 0.5f, true, false, kMinDurationReplacement, 1.0f, 0.5f, false},
      {3.0f, -2.0f, 0.5f, true, false, 3.0f, 0.0f, 0.5f, false},
      {3.0f, 1000.0f, 0.5f, true, false, 3.0f, kMaxTimeScaleReplacement, 0.5f, false},
      {3.0f, 1.0f, -1.0f, true, false, 3.0f, 1.0f, 0.0f, false},
      {3.0f, 1.0f, 0.5f, false, true, 3.0f, 1.0f, 0.5f, false},
      {3.0f, 1.0f, 0.5f, true, true, 3.0f, 1.0f, 0.0f, true},
  };
  for (const Case& c : cases) {
    CoreSettingsModule settings;
    settings.duration = c.duration;
    settings.timeScale = c.timeScale;
    settings.initialDelay.scalar = c.delay;
    settings.looping = c.looping;
    settings.warmStart = c.warmStart;
    // For this row the delay is a real curve from 1 to 3, so the test sees the mode change to
    // constant and not only the scalar cleared.
    if (c.looping && c.warmStart) {
      settings.initialDelay.maxCurve = MakeCurve({{0, 1, 0, 0}, {1, 3, 0, 0}});
      settings.initialDelay.mode = kRangeCurveCurve;
    }
    settings.ValidateAfterLoad();
    EXPECT_EQ(settings.duration, c.expectedDuration) << c.duration;
    EXPECT_EQ(settings.timeScale, c.expectedTimeScale) << c.timeScale;
    EXPECT_EQ(settings.initialDelay.scalar, c.expectedDelay);
    EXPECT_EQ(settings.warmStart, c.expectedWarmStart);
    // Whatever was clamped, the delay must leave validation with valid segments, as its scalar and
    // mode were written directly above.
    EXPECT_EQ(settings.initialDelay.segmentsValid, 1);
    if (c.looping && c.warmStart) {
      EXPECT_EQ(settings.initialDelay.mode, kRangeCurveConstant);
    }
  }
}

TEST(CoreSettingsModule, AdvanceSystemTime) {
  CoreSettingsModule settings;
  settings.duration = 1.0f;
  ParticleEffectState state;
  SubEmitterSpawnEvent events[2] = {};
  events[0].age = 0.0f;
  events[1].age = 0.25f;
  // The list borrows a stack array here, so it must be detached before the state goes out of
  // scope; the last line of the test does that.
  state.updateLists.spawnEvents = events;
  state.updateLists.spawnEventCount = 2;
  state.updateLists.spawnEventCapacity = 2;
  // 0.75 + 0.5 passes the duration of 1, so the time wraps to 0.25 and the cycle count rises by
  // one. The pending spawn events grow older by the same 0.5.
  state.systemTime = 0.75f;
  AdvanceSystemTime(state, settings, 0.5f);
  EXPECT_FLOAT_EQ(state.systemTime, 0.25f);
  EXPECT_EQ(state.cycleCount, 1);
  EXPECT_FLOAT_EQ(events[0].age, 0.5f);
  EXPECT_FLOAT_EQ(events[1].age, 0.75f);
  // More than one cycle in a step still subtracts the duration once.
  AdvanceSystemTime(state, settings, 2.5f);
  // 0.25 + 2.5 - 1 is 1.75, so the time may stay above the duration after a long step, and the
  // count rises by one, not two.
  EXPECT_FLOAT_EQ(state.systemTime, 1.75f);
  EXPECT_EQ(state.cycleCount, 2);

  settings.looping = false;
  state.systemTime = 0.75f;
  AdvanceSystemTime(state, settings, 0.5f);
  // Without looping, 1.25 is clamped to the duration and no cycle is counted. The events still age
  // by the whole step: 0.5 + 2.5 + 0.5 is 3.5.
  EXPECT_EQ(state.systemTime, 1.0f);
  EXPECT_EQ(state.cycleCount, 2);
  EXPECT_FLOAT_EQ(events[0].age, 3.5f);
  state.updateLists = ParticleUpdateLists{};
}

TEST(CoreSettingsModule, ResetSystemUpdateListsFreesAndEmpties) {
  ParticleEffectState state;
  ParticleUpdateLists& lists = state.updateLists;
  // Comes from the tagged allocator, since ResetSystemUpdateLists gives the block back; a stack
  // array as in the time test would not do here.
  lists.spawnEvents = static_cast<SubEmitterSpawnEvent*>(
      AllocateTagged(4 * sizeof(SubEmitterSpawnEvent), 4, kMemoryTagParticleTemporary, 0, __FILE__, __LINE__));
  ASSERT_NE(lists.spawnEvents, nullptr);
  lists.spawnEventCount = 3;
  lists.spawnEventCapacity = 4;
  lists.subEmitterEntries = static_cast<SubEmitterEntry*>(
      AllocateTagged(sizeof(SubEmitterEntry), 16, kMemoryTagParticleTemporary, 0, __FILE__, __LINE__));
  ASSERT_NE(lists.subEmitterEntries, nullptr);
  SubEmitterEntry::Construct(lists.subEmitterEntries);  // its curves' keys are freed with it
  // Both pointers name one block, so the reset must free it through one of them and merely clear
  // the other.
  lists.birthEntries = lists.subEmitterEntries;
  lists.subEmitterCount = lists.birthCount = 1;
  ResetSystemUpdateLists(state);
  EXPECT_EQ(lists.spawnEvents, nullptr);
  EXPECT_EQ(lists.subEmitterEntries, nullptr);
  EXPECT_EQ(lists.birthEntries, nullptr);
  EXPECT_EQ(lists.spawnEventCount, 0);
  EXPECT_EQ(lists.spawnEventCapacity, 0);
  EXPECT_EQ(lists.subEmitterCount, 0);
  // A second call finds null pointers and zero counts and must not free anything again.
  ResetSystemUpdateLists(state);  // empty lists stay empty
}

TEST(CoreSettingsModuleStoredForm, BinaryRoundTripsInBothByteOrders) {
  CoreSettingsModule settings;
  settings.duration = 2.5f;
  settings.timeScale = 1.5f;
  settings.looping = false;
  settings.autoPlay = false;
  settings.initialDelay.SetMode(kRangeCurveRandomBetweenConstants);
  settings.initialDelay.SetScalar(0.25f);
  settings.particleSpace = kTransformSpace;
  settings.spaceTransform = 4242;
  settings.scaleSource = kShapeScale;
  settings.randomSeed = 0xCAFEF00Du;
  const std::vector<uint8_t> bytes = WriteStoredBytes(settings);
  // Pins the whole layout. The offsets used below hold only for this size, with a delay whose
  // curves have the default keys.
  ASSERT_EQ(bytes.size(), 140u);
  // The duration and the time scale take bytes 0 to 7, so the four bools follow at 8 to 11, with
  // warmStart at 9.
  EXPECT_EQ(bytes[8], 0);   // looping
  EXPECT_EQ(bytes[10], 0);  // autoPlay
  EXPECT_EQ(bytes[11], 1);  // reseedOnPlay
  // Builds the other byte order by reversing each field at its own width: 4-byte values, one
  // 2-byte value at 112 and one 8-byte value at 124. The bools at 8 to 11 and the padding at 114
  // and 115 have no byte order and are left out.
  ExpectBinaryRoundTrip(settings, [](std::vector<uint8_t>& swapped) {
    ReverseEach(swapped, 0, 8, 4);
    ReverseEach(swapped, 12, 112, 4);
    ReverseRange(swapped, 112, 2);
    ReverseEach(swapped, 116, 124, 4);
    ReverseRange(swapped, 124, 8);
    ReverseEach(swapped, 132, 140, 4);
  });
  CoreSettingsModule read;
  ASSERT_TRUE(ReadStoredBytes<BinaryReader>(read, bytes));
  EXPECT_EQ(read.spaceTransform, 4242);
  EXPECT_EQ(read.randomSeed, 0xCAFEF00Du);
  EXPECT_EQ(read.initialDelay.mode, kRangeCurveRandomBetweenConstants);

  StoredObject stored;
  stored.Store(settings, "CoreSettingsModule");
  CoreSettingsModule named;
  stored.ReadNamed(named, "CoreSettingsModule");
  EXPECT_FALSE(stored.failed);
  // Writing the module read by name back to binary compares all its stored fields at once with the
  // direct form.
  EXPECT_EQ(WriteStoredBytes(named), bytes);
}

TEST(CoreSettingsModuleStoredForm, DamagedFormsFailWithoutLargeAllocations) {
  CoreSettingsModule settings;
  std::vector<uint8_t> bytes = WriteStoredBytes(settings);
  CoreSettingsModule cut;
  // Byte 60 lies inside the delay, which starts at 12. The bytes are not swapped for this reader
  // either, so the values it gets before the end are reversed as well.
  EXPECT_FALSE(ReadStoredBytes<SwappedBinaryReader>(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 60)));
  std::vector<uint8_t> huge = bytes;
  const uint32_t count = 0x7FFFFFFFu;
  // The count claims over two billion keys in a form of 140 bytes. The read has to fail before it
  // sizes the array by that number, and the empty key array below confirms it.
  std::memcpy(&huge[16], &count, 4);  // the delay's max-curve key count
  CoreSettingsModule read;
  EXPECT_FALSE(ReadStoredBytes<BinaryReader>(read, huge));
  EXPECT_EQ(read.initialDelay.maxCurve.keys.size, 0u);
}

namespace {

// The visit count shows how many references the module offers, and the added 1000 makes a
// written-back result easy to recognise.
struct AddingRemapper : RemapperFunctor {
  int visits = 0;
  GlobalObjectId Remap(GlobalObjectId reference, uint32_t) override {
    ++visits;
    return reference + 1000;
  }
};

}  // namespace

TEST(CoreSettingsModule, RemapsOnlyTheSpaceTransform) {
  for (bool writeBack : {false, true}) {
    CoreSettingsModule settings;
    settings.spaceTransform = 12;
    AddingRemapper functor;
    ReferenceRemapper remapper;
    // Without write-back the functor is still called once but its result is dropped, so 12 stays
    // 12; with write-back it becomes 1012.
    remapper.Init(0, writeBack);
    remapper.functor = &functor;
    settings.RemapReferences(remapper);
    EXPECT_EQ(functor.visits, 1);
    EXPECT_EQ(settings.spaceTransform, writeBack ? 1012 : 12);
  }
}

namespace {

// A minimal module with a single field, so that its stored form shows the common header and
// nothing of a real module.
struct TestModule : ParticleModule {
  float value = 0.0f;
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferHeader(archive);
    archive.Transfer(value, "value");
  }
};

}  // namespace

TEST(ParticleModuleHeader, FourBytesThenTheModulesFieldsFromSixteen) {
  TestModule module;
  module.enabled = true;
  module.value = 2.0f;
  // In memory a module's own fields start at offset 16, while in the stored form they follow a
  // 4-byte header, which gives the 8 bytes checked below.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(&module.value) - reinterpret_cast<const uint8_t*>(&module), 16);
  const std::vector<uint8_t> bytes = WriteStoredBytes(module);
  ASSERT_EQ(bytes.size(), 8u);
  EXPECT_EQ(bytes[0], 1);
  // The three bytes after the enabled flag are padding and must be zero, so that equal modules
  // give equal bytes.
  EXPECT_EQ(bytes[1] | bytes[2] | bytes[3], 0);
  ExpectBinaryRoundTrip(module, [](std::vector<uint8_t>& swapped) { ReverseRange(swapped, 4, 4); });
  TestModule read;
  // Only the float at 4 is reversed for the swapped reader; the one-byte flag reads the same in
  // either order.
  ASSERT_TRUE(ReadStoredBytes<SwappedBinaryReader>(read, [&] {
    std::vector<uint8_t> s = bytes;
    ReverseRange(s, 4, 4);
    return s;
  }()));
  EXPECT_TRUE(read.enabled);
  EXPECT_EQ(read.value, 2.0f);

  StoredObject stored;
  stored.Store(module, "TestModule");
  TestModule named;
  stored.ReadNamed(named, "TestModule");
  EXPECT_TRUE(named.enabled);
  EXPECT_EQ(named.value, 2.0f);
  // An ASSERT, because the lines after it follow this node and could not do so if it were null.
  ASSERT_FALSE(stored.tree.Root().FirstChild().IsNull());
  EXPECT_STREQ(stored.tree.Root().FirstChild().FieldName(), "enabled");
  EXPECT_EQ(stored.tree.Root().FirstChild().Node().byteSize, 1);
}

TEST(ParticleConversions, RangeToUnitAndSpaceSelection) {
  // The scale is 1 / (6 - 2) = 0.25 and the offset -2 * 0.25 = -0.5, so value * scale + offset
  // takes 2 to 0 and 6 to 1.
  const RangeToUnit remap = RemapRangeToUnit(2.0f, 6.0f);
  EXPECT_EQ(remap.scale, 0.25f);
  EXPECT_EQ(remap.offset, -0.5f);

  Matrix44 first;
  Matrix44 second;
  for (int i = 0; i < 16; ++i) {
    // Each element has its own value, and the second matrix has the signs flipped, so a result
    // shows both which matrix and which elements were taken.
    first.m[i] = static_cast<float>(i + 1);
    second.m[i] = static_cast<float>(-(i + 1));
  }
  auto rowsOf = [](const SpaceConversionRows& rows) {
    std::array<std::array<float, 4>, 3> out;
    for (int r = 0; r < 3; ++r) out[r] = Lanes(rows.rows[r]);
    return out;
  };
  const std::array<std::array<float, 4>, 3> identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
  for (bool flag : {false, true}) {
    SpaceConversionRows out;
    // With equal flags no conversion is needed. The function returns false but still writes
    // identity rows, so a caller may apply them without looking at the result.
    EXPECT_FALSE(SelectSpaceConversion(out, flag, flag, first, second));
    EXPECT_EQ(rowsOf(out), identity);
    SpaceConversionRows forward, backward;
    EXPECT_FALSE(SelectSpaceConversionPair(forward, backward, flag, flag, first, second));
    EXPECT_EQ(rowsOf(forward), identity);
    EXPECT_EQ(rowsOf(backward), identity);
  }
  // The rows take elements 0 to 2, 4 to 6 and 8 to 10. Elements 3, 7 and 11 are replaced by 0, and
  // the last four, 13 to 16, do not appear.
  const std::array<std::array<float, 4>, 3> firstColumns = {{{1, 2, 3, 0}, {5, 6, 7, 0}, {9, 10, 11, 0}}};
  const std::array<std::array<float, 4>, 3> secondColumns = {{{-1, -2, -3, 0}, {-5, -6, -7, 0}, {-9, -10, -11, 0}}};
  SpaceConversionRows out;
  EXPECT_TRUE(SelectSpaceConversion(out, true, false, first, second));
  EXPECT_EQ(rowsOf(out), firstColumns);
  EXPECT_TRUE(SelectSpaceConversion(out, false, true, first, second));
  EXPECT_EQ(rowsOf(out), secondColumns);
  SpaceConversionRows forward, backward;
  // The backward rows are simply the other matrix. Nothing is inverted here, so the caller must
  // pass two matrices that already undo each other.
  EXPECT_TRUE(SelectSpaceConversionPair(forward, backward, true, false, first, second));
  EXPECT_EQ(rowsOf(forward), firstColumns);
  EXPECT_EQ(rowsOf(backward), secondColumns);
  EXPECT_TRUE(SelectSpaceConversionPair(forward, backward, false, true, first, second));
  EXPECT_EQ(rowsOf(forward), secondColumns);
  EXPECT_EQ(rowsOf(backward), firstColumns);
}
