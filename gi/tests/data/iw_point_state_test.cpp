// The QXIW point state: its header layout, the set-up's bounds, the base offset, the uniform level
// and shape stamping into the quartet and element levels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "gi/data/gather/gather_layouts.h"
#include "gi/data/points/gi_iw_point_state.h"
#include "gi/data/points/gi_iw_points.h"
#include "gi/tests/data/iw_fixture.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

// Twelve points in three quartets: element 0 owns quartet 0, element 1 quartets 1 and 2, element 2
// none. Each element has its own bounds and point vector.
IwDescription ThreeElements() {
  // The index array holds quartet boundaries: element i owns quartets index[i] up to but not
  // including index[i + 1], so the repeated 3 at the end leaves element 2 empty. The vectors have
  // lengths 5, 2 and 0, which covers normalising and the vector that has no direction.
  IwDescription d;
  // At i = 11 the first three bytes are 220, 156 and 11, so none of the casts wraps.
  for (int i = 0; i < 12; ++i) d.points.insert(d.points.end(), {uint8_t(20 * i), uint8_t(255 - 9 * i), uint8_t(i), 128});
  d.bounds = {IwBounds{{0, 0, 0}, {2, 4, 6}}, IwBounds{{-10, 5, 1}, {10, 15, 2}}, IwBounds{{1, 1, 1}, {3, 3, 3}}};
  d.groups = {1, 2};
  d.index = {0, 1, 3, 3};
  d.elements = 3;
  d.vectors = {{{3, 0, 4, 0}}, {{0, 2, 0, 0}}, {{0, 0, 0, 0}}};
  return d;
}

// A record block of the state's size with guard bytes after it.
struct StateBlock {
  std::vector<uint8_t> storage;
  size_t size;
  // The size comes from the object, so the object must be one the size query accepts. Of the 80
  // extra bytes up to 15 go to alignment and 48 serve as the guard.
  StateBlock(const GiIwObject* object, int32_t d) : size(size_t(GiIwGetPointStateSize(object, d))) {
    storage.assign(size + 64 + 16, 0xAB);
  }
  // Rounds the storage address up to a multiple of 16, for example 0x1008 to 0x1010. A vector of
  // bytes promises no such alignment by itself, and the state is read through typed pointers.
  uint8_t* Bytes() { return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(storage.data()) + 15) & ~uintptr_t{15}); }
  GiIwPointState* State() { return reinterpret_cast<GiIwPointState*>(Bytes()); }
  // Looks at the 48 bytes straight after the state. A write before the record or further out would
  // go unnoticed.
  bool GuardIntact() {
    for (size_t i = size; i < size + 48; ++i) {
      if (Bytes()[i] != 0xAB) return false;
    }
    return true;
  }
  uint8_t* Levels() { return State()->At(State()->levelsOffset); }
  // The nested record has a 32-byte head, and one level byte per element follows it.
  uint8_t* Nested() { return State()->At(State()->recordOffset) + 32; }
  // Positions are four floats apart, although the tests compare just the first three.
  const float* Position(int i) { return reinterpret_cast<const float*>(State()->At(State()->positionsOffset)) + 4 * i; }
};

TEST(GiIwPointStateTest, HeaderOffsetsFollowTheCounts) {
  // The block is far shorter than the offsets checked below, so Initialize must store the offsets
  // without touching the areas they point to.
  alignas(16) uint8_t block[96];
  std::memset(block, 0xAB, sizeof block);
  auto* state = reinterpret_cast<GiIwPointState*>(block);
  ASSERT_EQ(GiIwPointState::Initialize(state, GiTestKey(4), 2, 3, 4, 1), state);
  EXPECT_EQ(state->key, GiTestKey(4));
  EXPECT_EQ(state->texelCount, 2);
  EXPECT_EQ(state->texelFormat, 1);
  // Texels start at 64 and take 8 bytes each in format 1, so two of them end at 80. Two 16-byte
  // positions reach 112, 2 x 4 entries of 12 bytes reach 208, two count bytes reach 210 and three
  // level bytes reach 213, which rounds up to 224 for the nested record.
  EXPECT_EQ(state->positionsOffset, 80);
  EXPECT_EQ(state->positionCount, 2);
  EXPECT_EQ(state->entriesOffset, 112);
  EXPECT_EQ(state->entriesPerElement, 4);
  EXPECT_EQ(state->countsOffset, 208);
  EXPECT_EQ(state->levelsOffset, 210);
  EXPECT_EQ(state->lastOffset, 0.0f);
  EXPECT_EQ(state->recordOffset, 224);
  // Header writes stop before byte 56, so the fill must survive from there on. Clearing the areas
  // is left to InitializePointState.
  for (int i = 56; i < 96; ++i) EXPECT_EQ(block[i], 0xAB) << i;
}

TEST(GiIwPointStateTest, SetUpClearsItsRecordAndNothingPastTheSize) {
  const IwFixture fixture(ThreeElements(), 5);
  for (int32_t format : {0, 1}) {
    for (int32_t d : {0, 4}) {
      // The size query takes no format, so one size has to hold the state in both formats. With d
      // = 0 the entries area is empty.
      StateBlock block(fixture.Object(), d);
      ASSERT_EQ(InitializePointState(fixture.Object(), d, block.State(), format), block.State());
      EXPECT_TRUE(block.GuardIntact()) << format << " " << d;
      GiIwPointState* state = block.State();
      EXPECT_EQ(state->texelFormat, format);
      // Texels, entries and counts zero; the three quartets at level 0.
      for (int32_t i = 64; i < state->positionsOffset; ++i) ASSERT_EQ(block.Bytes()[i], 0) << i;
      // Entries, counts and levels lie one after another, so a single loop covers all three.
      for (int32_t i = state->entriesOffset; i < state->levelsOffset + 3; ++i) ASSERT_EQ(block.Bytes()[i], 0) << i;
      const auto* nested = reinterpret_cast<const GiIwOutputRecord*>(state->At(state->recordOffset));
      EXPECT_EQ(nested->key, GiTestKey(5));
      EXPECT_EQ(nested->count, 3);
      for (int i = 0; i < 3; ++i) EXPECT_EQ(block.Nested()[i], 0);
      // Offset 0: the bounds' centres.
      EXPECT_EQ(block.Position(1)[0], 0.0f);
      // Element 1 spans -10 to 10, 5 to 15 and 1 to 2, so its centre is (0, 10, 1.5). These values
      // are exact in a float, hence the strict comparison.
      EXPECT_EQ(block.Position(1)[1], 10.0f);
      EXPECT_EQ(block.Position(1)[2], 1.5f);
    }
  }
  ScopedReportCapture reports;
  StateBlock block(fixture.Object(), 1);
  EXPECT_EQ(GiIwInitPointState(block.State(), fixture.Object(), 1), block.State());
  EXPECT_TRUE(block.GuardIntact());
  EXPECT_EQ(block.State()->texelFormat, 0);
  EXPECT_TRUE(ScopedReportCapture::Calls().empty());
  // A null state, a null object and a negative third argument each return null and report one
  // error, which makes the three counted below.
  EXPECT_EQ(GiIwInitPointState(nullptr, fixture.Object(), 1), nullptr);
  EXPECT_EQ(GiIwInitPointState(block.State(), nullptr, 1), nullptr);
  EXPECT_EQ(GiIwInitPointState(block.State(), fixture.Object(), -1), nullptr);
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 3u);
}

TEST(GiIwPointStateTest, OffsetMovesAlongTheNormalisedVectorOnlyWhenItChanges) {
  const IwFixture fixture(ThreeElements());
  StateBlock block(fixture.Object(), 2);
  GiIwInitPointState(block.State(), fixture.Object(), 2);
  ASSERT_TRUE(SetPointStateOffset(fixture.Object(), block.State(), 2.0f, false));
  // Element 0 moves along (3, 0, 4) / 5 from centre (1, 2, 3) to (2.2, 2, 4.6), and element 1
  // along (0, 1, 0) to y = 12. Element 2 has a zero vector and must stay at its centre instead of
  // turning into NaN.
  const float expected[3][3] = {{1 + 2 * 0.6f, 2, 3 + 2 * 0.8f}, {0, 10 + 2, 1.5f}, {2, 2, 2}};
  for (int i = 0; i < 3; ++i) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(block.Position(i)[c], expected[i][c], 1e-4f) << i << " " << c;
  }
  EXPECT_EQ(block.State()->lastOffset, 2.0f);

  // The stored offset without force changes no byte; with force the positions come back.
  std::memset(block.State()->At(block.State()->positionsOffset), 0x11, 16);
  // The snapshot is taken after the first position was spoiled, so an unwanted recomputation would
  // show up as a difference.
  const std::vector<uint8_t> before(block.Bytes(), block.Bytes() + block.size);
  ASSERT_TRUE(SetPointStateOffset(fixture.Object(), block.State(), 2.0f, false));
  EXPECT_EQ(std::vector<uint8_t>(block.Bytes(), block.Bytes() + block.size), before);
  ASSERT_TRUE(SetPointStateOffset(fixture.Object(), block.State(), 2.0f, true));
  EXPECT_NEAR(block.Position(0)[0], expected[0][0], 1e-4f);

  ScopedReportCapture reports;
  EXPECT_FALSE(SetPointStateOffset(fixture.Object(), nullptr, 1.0f, true));
  EXPECT_FALSE(SetPointStateOffset(nullptr, block.State(), 1.0f, true));
  EXPECT_FALSE(SetPointStateLevel(fixture.Object(), nullptr, 1.0f));
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 3u);
}

TEST(GiIwPointStateTest, UniformLevelFillsQuartetAndElementBytes) {
  const IwFixture fixture(ThreeElements());
  StateBlock block(fixture.Object(), 1);
  GiIwInitPointState(block.State(), fixture.Object(), 1);
  struct Case {
    float level;
    uint8_t quartet, element;
  };
  // 0.5 x 255 is 127.5, which separates the two conversions: quartet bytes truncate to 127 while
  // element bytes come out at 128. Levels outside 0 to 1 clamp, and NaN counts as 0.
  for (const Case c : {Case{2.0f, 255, 255}, Case{0.5f, 127, 128}, Case{-1.0f, 0, 0}, Case{NAN, 0, 0}}) {
    ASSERT_TRUE(SetPointStateLevel(fixture.Object(), block.State(), c.level));
    for (int k = 0; k < 3; ++k) EXPECT_EQ(block.Levels()[k], c.quartet) << c.level;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(block.Nested()[i], c.element) << c.level;
  }
  EXPECT_TRUE(block.GuardIntact());
}

// Weights the stamping asks for, one quartet per call in order, and what it was given.
struct StampProbe {
  // The callback is a plain function pointer and can't carry state, so the probe keeps it in
  // statics. A test must reset calls to 0 first, and more than three calls would run past these
  // arrays.
  static inline float perQuartet[3];
  static inline int calls;
  static inline float firstX[3];
  static inline float inverseOfCentre[3];
  static float* Weights(const GiShapeRecord&, float out[4], const float xs[4], const float[4], const float[4],
                        const Matrix44& inverse) {
    // The stamping adds up the four lanes, so a quarter in each gives the quartet exactly the
    // weight the test asked for.
    for (int i = 0; i < 4; ++i) out[i] = perQuartet[calls] / 4.0f;
    firstX[calls] = xs[0];
    // The point is the shape's own translation, so a correct inverse takes it to the origin. Each
    // call overwrites the result, leaving the last one to be checked.
    const Float3 origin = inverse.MultiplyPoint3(Float3{1, 2, 3});
    inverseOfCentre[0] = origin.x, inverseOfCentre[1] = origin.y, inverseOfCentre[2] = origin.z;
    ++calls;
    return out;
  }
};

TEST(GiIwPointStateTest, StampingBlendsTheShapeLevelByEachQuartetsWeight) {
  const IwDescription d = ThreeElements();
  const IwFixture fixture(d);
  StateBlock block(fixture.Object(), 1);
  GiIwInitPointState(block.State(), fixture.Object(), 1);
  SetPointStateLevel(fixture.Object(), block.State(), 0.4f);  // quartet bytes 102
  GiShapeRecord shape{};
  shape.transform.SetTranslate(Float3{1, 2, 3});
  shape.target = 0.8f;  // V = 204
  StampProbe::calls = 0;
  StampProbe::perQuartet[0] = 0.0f, StampProbe::perQuartet[1] = 1.5f, StampProbe::perQuartet[2] = 0.4f;
  StampShapeOnPointStateWithWeights(fixture.Object(), block.State(), shape, &StampProbe::Weights);
  ASSERT_EQ(StampProbe::calls, 3);
  // A weight of 0 keeps the byte, 1 or more sets V, 0.4 blends: trunc(0.6 x 102) + trunc(0.4 x 204).
  EXPECT_EQ(block.Levels()[0], 102);
  EXPECT_EQ(block.Levels()[1], 204);
  EXPECT_EQ(block.Levels()[2], 61 + 81);
  EXPECT_EQ(block.Nested()[0], 102);
  // An element's byte is the mean of its quartets' new bytes, here (204 + 142) / 2 = 173.
  EXPECT_EQ(block.Nested()[1], (204 + 142) / 2);
  // The uniform level had given this element 102, so 255 shows that stamping rewrites elements
  // without quartets too.
  EXPECT_EQ(block.Nested()[2], 255);  // no quartets
  // The quartet's positions come from its element's bounds, the transform arrives inverted.
  EXPECT_NEAR(StampProbe::firstX[1], -10.0f + 20.0f * d.points[4 * 4] / 255.0f, 1e-4f);
  for (float lane : StampProbe::inverseOfCentre) EXPECT_NEAR(lane, 0.0f, 1e-5f);
  EXPECT_TRUE(block.GuardIntact());

  // The two shape kinds over everything: every quartet at V, every element too (but the empty one).
  GiShapeRecord big{};
  big.transform.SetIdentity();
  big.target = 0.2f;  // V = 51
  // No point has a coordinate beyond 15 in size, so the shape reaches far past them all.
  big.extent[0] = big.extent[1] = big.extent[2] = 1000.0f;
  for (auto stamp : {&StampShapeOnPointState, &StampShapeOnPointStateB}) {
    // Going back to 255 before each kind keeps the second from passing on the bytes the first one
    // left.
    SetPointStateLevel(fixture.Object(), block.State(), 1.0f);
    stamp(fixture.Object(), block.State(), big);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(block.Levels()[k], 51);
    EXPECT_EQ(block.Nested()[0], 51);
    EXPECT_EQ(block.Nested()[1], 51);
    EXPECT_EQ(block.Nested()[2], 255);
  }
}

}  // namespace
