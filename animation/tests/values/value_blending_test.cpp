// Weighted mixing, layering and additive blends of value arrays, checked against plain double
// arithmetic written out in the test, and run under the allocation counter.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "animation/tests/blob_test_allocator.h"
#include "animation/values/value_blending.h"
#include "foundation/tests/memory/allocation_counter.h"

namespace {

// One of each vector kind, two floats and one int, with the records a mix needs.
class BlendFixture : public testing::Test {
 protected:
  void SetUp() override {
    bindings = MakeValueBindingSet(kValueKindNone, 6, allocator);
    const uint32_t kinds[6] = {kValueKindPosition, kValueKindRotation, kValueKindScale, kValueKindFloat,
                               kValueKindFloat, kValueKindInt};
    const uint32_t indices[6] = {0, 0, 0, 0, 1, 0};
    for (int i = 0; i < 6; ++i) bindings->Bindings()[i] = ValueBinding{uint32_t(i), kinds[i], indices[i]};
    // The references make the loop assign to the members themselves; a list of plain pointers
    // would fill copies and leave the members null.
    for (AnimatedValueArray*& array : {std::ref(out), std::ref(a), std::ref(b), std::ref(defaults)}) {
      array = BuildValueArray(bindings, allocator);
    }
    touched = BuildValueMask(bindings, allocator);
    all = BuildValueMask(bindings, allocator);
    // Selects each element for mixing; touched stays at zero, which means that nothing has
    // contributed yet.
    ValueMask::Fill(all, 1);
    sums = BuildValueWeights(bindings, allocator);
  }
  void TearDown() override {
    for (AnimatedValueArray* array : {out, a, b, defaults}) FreeValueArray(array, allocator);
    FreeValueMask(touched, allocator);
    FreeValueMask(all, allocator);
    FreeValueWeights(sums, allocator);
    FreeValueBindingSet(bindings, allocator);
    // Also catches the extra masks that some tests build and have to free themselves.
    EXPECT_EQ(allocator.live, 0);
  }

  TestBlobAllocator allocator;
  ValueBindingSet* bindings = nullptr;
  AnimatedValueArray* out = nullptr;
  AnimatedValueArray* a = nullptr;
  AnimatedValueArray* b = nullptr;
  AnimatedValueArray* defaults = nullptr;
  ValueMask* touched = nullptr;
  ValueMask* all = nullptr;
  ValueWeights* sums = nullptr;
};

float Length(const Vector4f& q) { return std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w); }

TEST_F(BlendFixture, ShortfallIsFilledFromDefaultsWithoutDividing) {
  a->Floats()[0] = 0.3f;
  b->Floats()[0] = 1.7f;
  defaults->Floats()[0] = 10.0f;
  a->Positions()[0] = Vector4f{1, 2, 3, 100};
  b->Positions()[0] = Vector4f{5, 6, 7, 200};
  defaults->Positions()[0] = Vector4f{-1, -1, -1, 300};
  a->Scales()[0] = Vector4f{2, 2, 2, 1};
  b->Scales()[0] = Vector4f{4, 4, 4, 1};
  const size_t before = GetEngineAllocationCount();
  // This is what starts a new mix: with its flag cleared, an element's value and weight sum are
  // reset by the first contribution, so out and sums need no clearing of their own.
  ValueMask::Clear(touched);
  AccumulateWeightedValues(out, sums, touched, a, all, 0.25f);
  AccumulateWeightedValues(out, sums, touched, b, all, 0.25f);
  // The inputs add up to a weight of 0.5, so the other half comes from the defaults. For the float
  // that is 0.075 + 0.425 + 5 = 5.5.
  CompleteWeightedValues(out, touched, sums, defaults);
  EXPECT_EQ(GetEngineAllocationCount(), before);
  // Each step in double, rounded to single: what the blend is specified to do.
  const float first = static_cast<float>(0.25 * double(0.3f) + 0.0);
  const float second = static_cast<float>(0.25 * double(1.7f) + double(first));
  const float expected = static_cast<float>(0.5 * 10.0 + double(second));
  // Exact equality is possible because the lines above round at the same points as the blend.
  // Rounding once at the end could differ in the last bit.
  EXPECT_EQ(out->Floats()[0], expected);
  EXPECT_NEAR(out->Floats()[0], 0.25f * 0.3f + 0.25f * 1.7f + 0.5f * 10.0f, 1e-6);
  EXPECT_FLOAT_EQ(out->Positions()[0].x, 0.25f * 1 + 0.25f * 5 + 0.5f * -1);
  EXPECT_FLOAT_EQ(out->Positions()[0].z, 0.25f * 3 + 0.25f * 7 + 0.5f * -1);
  // The inputs hold 100, 200 and 300 in this lane, so any mixing of it would show.
  EXPECT_EQ(out->Positions()[0].w, 0.0f);  // the fourth lane keeps the reset value
  // The default scale was not set and is the 1 of a new array: 0.5 + 1 + 0.5 = 2.
  EXPECT_FLOAT_EQ(out->Scales()[0].y, 0.25f * 2 + 0.25f * 4 + 0.5f * 1);
  // Completion reads the sums and does not raise them to 1.
  EXPECT_FLOAT_EQ(sums->Floats()[0], 0.5f);
  // The untouched second float keeps its value: its source-mask flag was set, so it was touched too.
  EXPECT_EQ(touched->Floats()[1], 1);
}

TEST_F(BlendFixture, OneFullInputComesThroughWithItsRotationNormalised) {
  a->Floats()[1] = -4.5f;
  a->Rotations()[0] = Vector4f{0, 0.6f, 0, 0.8f};
  a->Ints()[0] = 11;
  ValueMask::Clear(touched);
  AccumulateWeightedValues(out, sums, touched, a, all, 1.0f);
  CompleteWeightedValues(out, touched, sums, defaults);
  // At full weight nothing is missing and the defaults don't enter, so floats come back exactly.
  // The rotation passes through the normalisation and is compared with a tolerance.
  EXPECT_EQ(out->Floats()[1], -4.5f);
  EXPECT_EQ(out->Ints()[0], 11);
  EXPECT_NEAR(out->Rotations()[0].y, 0.6f, 1e-6);
  EXPECT_NEAR(out->Rotations()[0].w, 0.8f, 1e-6);
}

TEST_F(BlendFixture, IntsTakeTheHeaviestInputFirstAmongEquals) {
  struct Case {
    float weightA;
    float weightB;
    int32_t expected;
  };
  // Ints are picked, not mixed. On a tie the first input stays, a heavier one replaces it, and a
  // first input of weight 0 still beats a negative weight. In the first case 0.4 of the weight is
  // missing, more than either input has, and yet the default 0 is not picked.
  for (Case c : {Case{0.3f, 0.3f, 5}, Case{0.3f, 0.4f, 7}, Case{0.0f, -2.0f, 5}}) {
    a->Ints()[0] = 5;
    b->Ints()[0] = 7;
    ValueMask::Clear(touched);
    AccumulateWeightedValues(out, sums, touched, a, all, c.weightA);
    AccumulateWeightedValues(out, sums, touched, b, all, c.weightB);
    CompleteWeightedValues(out, touched, sums, defaults);
    EXPECT_EQ(out->Ints()[0], c.expected) << c.weightA << " " << c.weightB;
  }
}

TEST_F(BlendFixture, OppositeQuaternionsAddUpInsteadOfCancelling) {
  const Vector4f q{0.5f, 0.5f, 0.5f, 0.5f};
  a->Rotations()[0] = q;
  // The same rotation with the opposite sign. The second contribution is turned to the sign of the
  // sum before it is added, giving 0.6 q where a plain sum gives 0.
  b->Rotations()[0] = Vector4f{-q.x, -q.y, -q.z, -q.w};
  ValueMask::Clear(touched);
  AccumulateWeightedValues(out, sums, touched, a, all, 0.3f);
  AccumulateWeightedValues(out, sums, touched, b, all, 0.3f);
  EXPECT_FLOAT_EQ(out->Rotations()[0].x, 2 * 0.3f * q.x);
  EXPECT_FLOAT_EQ(out->Rotations()[0].w, 2 * 0.3f * q.w);
  // Completing without defaults only normalises.
  CompleteWeightedValues(out, touched, sums, nullptr);
  EXPECT_NEAR(Length(out->Rotations()[0]), 1.0f, 1e-6);
  EXPECT_NEAR(out->Rotations()[0].x, 0.5f, 1e-6);
}

TEST_F(BlendFixture, ClearedSourceFlagsLeaveElementsUntouched) {
  ValueMask* none = BuildValueMask(bindings, allocator);
  out->Floats()[0] = 3;
  ValueMask::Clear(touched);
  // The source's float is 0, so a contribution at full weight would have replaced the 3. The flag
  // in touched stays clear as well, so a later completion passes over the element.
  AccumulateWeightedValues(out, sums, touched, a, none, 1.0f);
  EXPECT_EQ(out->Floats()[0], 3);
  EXPECT_EQ(touched->Floats()[0], 0);
  FreeValueMask(none, allocator);
}

TEST_F(BlendFixture, NormalisingKeepsAZeroQuaternionZero) {
  a->Rotations()[0] = Vector4f{0, 0, 0, 0};
  ValueMask::Clear(touched);
  AccumulateWeightedValues(out, sums, touched, a, all, 1.0f);
  // A length of 0 would make 1 / length infinite, and infinity times 0 is NaN; the lanes have to
  // come out as 0 instead.
  CompleteWeightedValues(out, touched, sums, nullptr);
  const Vector4f r = out->Rotations()[0];
  EXPECT_EQ(r.x, 0.0f);
  EXPECT_EQ(r.w, 0.0f);
  EXPECT_FALSE(std::isnan(r.w));
}

TEST_F(BlendFixture, LayersOverrideBlendAndAdd) {
  ValueMask* pending = BuildValueMask(bindings, allocator);
  a->Floats()[0] = 4;
  defaults->Floats()[0] = 2;
  a->Ints()[0] = 9;
  defaults->Ints()[0] = 3;
  a->Positions()[0] = Vector4f{2, 2, 2, 2};
  a->Rotations()[0] = Vector4f{0, 0, 0.6f, 0.8f};
  const size_t before = GetEngineAllocationCount();
  // Weight exactly 0.5: ints keep what lies below (the default, still pending).
  ValueMask::Fill(pending, 1);
  // While an element is pending nothing has been written for it, so the layer blends over the
  // default: 2 + 0.5 * (4 - 2) = 3 for the float. An int needs a weight above 0.5 to replace what
  // is below.
  BlendValueLayer(defaults, a, all, 0.5f, 0, out, pending);
  EXPECT_EQ(out->Ints()[0], 3);
  EXPECT_EQ(out->Floats()[0], 3.0f);
  EXPECT_EQ(pending->Floats()[0], 0);
  // The flag is cleared even though the int kept its default: out now holds that value, and the
  // next layer builds on it.
  EXPECT_EQ(pending->Ints()[0], 0);
  // A second layer above 0.5 replaces the ints; at full weight the source comes through exactly.
  BlendValueLayer(defaults, a, all, 1.0f, 0, out, pending);
  EXPECT_EQ(out->Ints()[0], 9);
  EXPECT_EQ(out->Rotations()[0].z, 0.6f);
  // A layer at full weight brings the fourth lane along, whereas the weighted mix leaves it out.
  EXPECT_EQ(out->Positions()[0].w, 2.0f);
  // Additive at weight 0: positions and floats stay at base; a rotation with negative w flips base.
  out->Rotations()[0] = Vector4f{0, 0.6f, 0, 0.8f};
  a->Rotations()[0] = Vector4f{0.1f, 0.2f, 0.3f, -0.9f};
  // At weight 0 nothing is added to the 4 and the 2 from the layer before. The source rotation has
  // w = -0.9, and the base comes out as (0, -0.6, 0, -0.8): all signs turned, the same
  // orientation.
  BlendValueLayer(defaults, a, all, 0.0f, 1, out, pending);
  EXPECT_EQ(out->Floats()[0], 4.0f);
  EXPECT_EQ(out->Positions()[0].x, 2.0f);
  EXPECT_NEAR(out->Rotations()[0].y, -0.6f, 1e-6);
  EXPECT_NEAR(out->Rotations()[0].w, -0.8f, 1e-6);
  // The mask was built before the first count, so this covers the three layer calls together.
  EXPECT_EQ(GetEngineAllocationCount(), before);
  FreeValueMask(pending, allocator);
}

TEST_F(BlendFixture, RelativeValuesAddBackToTheOriginal) {
  // a relative to b, added to b with weight 1, gives a again; with weight 0.5 floats go halfway.
  a->Floats()[0] = 5;
  b->Floats()[0] = 1;
  a->Positions()[0] = Vector4f{1, 2, 3, 0};
  b->Positions()[0] = Vector4f{0.5f, 0.5f, 0.5f, 0};
  a->Rotations()[0] = Vector4f{0, 0.6f, 0, 0.8f};
  b->Rotations()[0] = Vector4f{0.6f, 0, 0, 0.8f};
  // The source comes first: out starts as b and is then moved by the difference.
  CopyValues(b, out);
  AddWeightedValueDifference(a, b, out, 1.0f, all);
  // 1 + 1.0 * (5 - 1) = 5. For the rotation, b * (conj(b) * a) leads back to a.
  EXPECT_FLOAT_EQ(out->Floats()[0], 5);
  EXPECT_FLOAT_EQ(out->Positions()[0].y, 2);
  EXPECT_NEAR(out->Rotations()[0].y, 0.6f, 1e-5);
  EXPECT_NEAR(out->Rotations()[0].w, 0.8f, 1e-5);
  EXPECT_NEAR(out->Rotations()[0].x, 0.0f, 1e-5);

  CopyValues(a, out);
  // Works in place: out goes in holding a and comes out holding a relative to b, so the float
  // becomes 5 - 1 = 4.
  MakeValuesRelative(b, out, all);
  EXPECT_FLOAT_EQ(out->Floats()[0], 4);
  EXPECT_FLOAT_EQ(out->Positions()[0].z, 2.5f);
  // conj(b) * a: the rotation that takes b to a.
  const Vector4f d = out->Rotations()[0];
  EXPECT_NEAR(d.w, 0.64f, 1e-5);
  EXPECT_NEAR(d.x, -0.48f, 1e-5);
  EXPECT_NEAR(d.y, 0.48f, 1e-5);
  // The order of the product shows in this sign: conj(b) * a gives z = -0.6 * 0.6 = -0.36, while a
  // * conj(b) would give +0.36 with the other three lanes unchanged.
  EXPECT_NEAR(d.z, -0.36f, 1e-5);
}

TEST(QuaternionArithmetic, ProductMatchesTheHamiltonFormula) {
  // No component is zero, so each of the sixteen products contributes and a wrong sign or a
  // swapped lane changes the result.
  const float a[4] = {0.1f, -0.7f, 0.3f, 0.6f};
  const float b[4] = {-0.4f, 0.2f, 0.8f, 0.5f};
  const float x = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
  const float y = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
  const float z = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
  const float w = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
  const Vector4f r = ToVector(QuaternionMultiply(MakeFloat4(a[0], a[1], a[2], a[3]), MakeFloat4(b[0], b[1], b[2], b[3])));
  EXPECT_NEAR(r.x, x, 1e-6);
  EXPECT_NEAR(r.y, y, 1e-6);
  EXPECT_NEAR(r.z, z, 1e-6);
  EXPECT_NEAR(r.w, w, 1e-6);
  // Normalising: within a few units in the last place of 1/sqrt.
  for (float scale : {1e-3f, 0.5f, 1.0f, 37.0f}) {
    const Vector4f n = ToVector(NormalizeQuaternion(MakeFloat4(a[0] * scale, a[1] * scale, a[2] * scale, a[3] * scale)));
    const float length = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2] + a[3] * a[3]);
    EXPECT_NEAR(n.y, a[1] / length, 1e-6 * 4) << scale;
  }
}

}  // namespace

namespace {

// A plain reference of the weighted mix, written from the rules: per element, reset on the first
// contribution, sums and float updates in double, sign-aligned rotation sums, completion by the
// defaults below the full weight, rotations normalised with 1/sqrt.
struct ReferenceMix {
  std::vector<std::array<float, 4>> vectors[3];  // positions, rotations, scales
  std::vector<float> floats;
  // The fourth entry, here and in touched, belongs to the floats; the first three follow the order
  // of vectors.
  std::vector<float> sums[4];
  std::vector<uint8_t> touched[4];

  // Values start as a new value array's: zero positions, identity rotations, unit scales.
  explicit ReferenceMix(uint32_t count) {
    vectors[0].assign(count, {0, 0, 0, 0});
    vectors[1].assign(count, {0, 0, 0, 1});
    vectors[2].assign(count, {1, 1, 1, 1});
    floats.assign(count, 0);
    for (int k = 0; k < 4; ++k) {
      sums[k].assign(count, 0);
      touched[k].assign(count, 0);
    }
  }
  void Accumulate(const AnimatedValueArray* source, const std::vector<uint8_t> masks[4], float w) {
    const Vector4f* parts[3] = {source->Positions(), source->Rotations(), source->Scales()};
    for (int k = 0; k < 3; ++k) {
      for (size_t i = 0; i < vectors[k].size(); ++i) {
        // A skipped element gets no weight either, so each element has a total of its own and may
        // need a different share of the defaults.
        if (masks[k][i] == 0) continue;
        std::array<float, 4>& v = vectors[k][i];
        if (touched[k][i] == 0) {
          touched[k][i] = 1;
          sums[k][i] = 0;
          // A rotation is reset to zeros and not to the identity, which would count as an extra
          // input. Scales get 1 in the fourth lane, which the mixing loop for positions and scales
          // leaves alone.
          v = {0, 0, 0, k == 2 ? 1.0f : 0.0f};
        }
        // Added in double and rounded to single after each input, since the point of rounding
        // decides the last bit.
        sums[k][i] = static_cast<float>(double(sums[k][i]) + w);
        const float s[4] = {parts[k][i].x, parts[k][i].y, parts[k][i].z, parts[k][i].w};
        if (k == 1) {
          const float dot = s[0] * v[0] + s[1] * v[1] + s[2] * v[2] + s[3] * v[3];
          // signbit also counts -0 as negative, which dot < 0 would not. A first rotation with
          // four negative lanes meets the reset zeros, gives a dot product of -0 and is stored
          // with its signs turned.
          const float sign = std::signbit(dot) ? -1.0f : 1.0f;
          for (int l = 0; l < 4; ++l) v[l] = v[l] + w * (sign * s[l]);
        } else {
          for (int l = 0; l < 3; ++l) v[l] = w * s[l] + v[l];
        }
      }
    }
    for (size_t i = 0; i < floats.size(); ++i) {
      if (masks[3][i] == 0) continue;
      if (touched[3][i] == 0) {
        touched[3][i] = 1;
        sums[3][i] = 0;
        floats[i] = 0;
      }
      sums[3][i] = static_cast<float>(double(sums[3][i]) + w);
      // Floats are mixed in double and rounded once per input, while the vector lanes above stay
      // in single precision. Exact comparison depends on keeping that difference.
      floats[i] = static_cast<float>(double(w) * source->Floats()[i] + floats[i]);
    }
  }
  void Complete(const AnimatedValueArray* defaults) {
    const Vector4f* parts[3] = {defaults->Positions(), defaults->Rotations(), defaults->Scales()};
    for (int k = 0; k < 3; ++k) {
      for (size_t i = 0; i < vectors[k].size(); ++i) {
        if (touched[k][i] == 0) continue;
        std::array<float, 4>& v = vectors[k][i];
        // A total of 1 or more is neither filled up nor scaled down; 1.25 leaves a position as the
        // plain weighted sum.
        if (sums[k][i] < 1.0f) {
          const float r = static_cast<float>(1.0 - sums[k][i]);
          const float d[4] = {parts[k][i].x, parts[k][i].y, parts[k][i].z, parts[k][i].w};
          if (k == 1) {
            // The default is aligned with the sum like any other input, or a default of the
            // opposite sign would shrink the result.
            const float dot = d[0] * v[0] + d[1] * v[1] + d[2] * v[2] + d[3] * v[3];
            const float sign = std::signbit(dot) ? -1.0f : 1.0f;
            for (int l = 0; l < 4; ++l) v[l] = v[l] + r * (sign * d[l]);
          } else {
            for (int l = 0; l < 3; ++l) v[l] = r * d[l] + v[l];
          }
        }
        // Outside the shortfall branch, because rotations of full weight need their length
        // restored too.
        if (k == 1) {
          const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
          // A zero rotation stays zero instead of dividing 0 by 0.
          for (float& lane : v) lane = length > 0 ? lane / length : 0.0f;
        }
      }
    }
    for (size_t i = 0; i < floats.size(); ++i) {
      if (touched[3][i] == 0 || !(sums[3][i] < 1.0f)) continue;
      const float r = static_cast<float>(1.0 - sums[3][i]);
      floats[i] = static_cast<float>(double(r) * defaults->Floats()[i] + floats[i]);
    }
  }
};

// Long arrays, so that whole blocks of provided values (all touched and none) and mixed blocks
// with gaps all run; each against the reference.
TEST(ValueBlending, LongMixesMatchThePlainReference) {
  // Three blocks of 16 and a rest of 5, so the elements after the last whole block are tested as
  // well.
  constexpr uint32_t kCount = 53;
  TestBlobAllocator allocator;
  ValueBindingSet* bindings = MakeValueBindingSet(kValueKindNone, 4 * kCount, allocator);
  const uint32_t kinds[4] = {kValueKindPosition, kValueKindRotation, kValueKindScale, kValueKindFloat};
  for (uint32_t k = 0; k < 4; ++k) {
    for (uint32_t i = 0; i < kCount; ++i) bindings->Bindings()[k * kCount + i] = ValueBinding{k * kCount + i, kinds[k], i};
  }
  // The fixed seed gives the same inputs on each run, so a failure can be repeated.
  std::mt19937 random(5);
  std::uniform_real_distribution<float> spread(-2, 2);
  AnimatedValueArray* inputs[3];
  ValueMask* masks[3];
  std::vector<uint8_t> maskCopies[3][4];
  for (int n = 0; n < 3; ++n) {
    inputs[n] = BuildValueArray(bindings, allocator);
    masks[n] = BuildValueMask(bindings, allocator);
    ValueMask::Fill(masks[n], 1);
    for (uint32_t i = 0; i < kCount; ++i) {
      // The fourth lane is random for positions and scales too, so a mix that read it would miss
      // the reference.
      inputs[n]->Positions()[i] = Vector4f{spread(random), spread(random), spread(random), spread(random)};
      inputs[n]->Rotations()[i] = Vector4f{spread(random), spread(random), spread(random), spread(random)};
      inputs[n]->Scales()[i] = Vector4f{spread(random), spread(random), spread(random), spread(random)};
      inputs[n]->Floats()[i] = spread(random);
    }
    // Input 0 provides everything; inputs 1 and 2 leave gaps in the second and third blocks.
    if (n > 0) {
      uint8_t* parts[4] = {masks[n]->Positions(), masks[n]->Rotations(), masks[n]->Scales(), masks[n]->Floats()};
      for (uint8_t* part : parts) {
        // The gaps are 4 apart in input 1 and 5 apart in input 2. Both leave out element 16, which
        // keeps just the weight 0.3 of input 0.
        for (uint32_t i = 16; i < kCount; i += 3 + n) part[i] = 0;
      }
    }
    uint8_t* parts[4] = {masks[n]->Positions(), masks[n]->Rotations(), masks[n]->Scales(), masks[n]->Floats()};
    for (int k = 0; k < 4; ++k) maskCopies[n][k].assign(parts[k], parts[k] + kCount);
  }
  // The first input leaves the third block out entirely, so that block starts untouched later.
  for (uint8_t* part : {masks[0]->Positions(), masks[0]->Rotations(), masks[0]->Scales(), masks[0]->Floats()}) {
    std::memset(part + 32, 0, 16);
  }
  // The reference reads these copies, taken before the third block was cleared, so the same
  // elements 32 to 47 are cleared again here. Element 36 is then left out by all three inputs and
  // must keep its initial value on both sides.
  for (int k = 0; k < 4; ++k) std::fill(maskCopies[0][k].begin() + 32, maskCopies[0][k].begin() + 48, 0);
  AnimatedValueArray* defaults = BuildValueArray(bindings, allocator);
  // Rotations and scales keep the identity and the unit scale of a new array as their defaults.
  for (uint32_t i = 0; i < kCount; ++i) {
    defaults->Positions()[i] = Vector4f{spread(random), spread(random), spread(random), 0};
    defaults->Floats()[i] = spread(random);
  }
  AnimatedValueArray* out = BuildValueArray(bindings, allocator);
  ValueMask* touched = BuildValueMask(bindings, allocator);
  ValueWeights* sums = BuildValueWeights(bindings, allocator);

  // Together 1.25, so elements with all inputs skip the defaults. Without input 0 the total is
  // 0.95, and input 0 alone gives 0.3, so small and large shortfalls are covered too.
  const float weights[3] = {0.3f, 0.45f, 0.5f};
  ValueMask::Clear(touched);
  ReferenceMix reference(kCount);
  for (int n = 0; n < 3; ++n) {
    AccumulateWeightedValues(out, sums, touched, inputs[n], masks[n], weights[n]);
    // The order of inputs must match the call above: both the rounding and the sign a rotation is
    // aligned to depend on what was added before.
    reference.Accumulate(inputs[n], maskCopies[n], weights[n]);
  }
  CompleteWeightedValues(out, touched, sums, defaults);
  reference.Complete(defaults);
  const Vector4f* parts[3] = {out->Positions(), out->Rotations(), out->Scales()};
  for (int k = 0; k < 3; ++k) {
    for (uint32_t i = 0; i < kCount; ++i) {
      const float got[4] = {parts[k][i].x, parts[k][i].y, parts[k][i].z, parts[k][i].w};
      for (int l = 0; l < 4; ++l) {
        // Exact but for the normalisation's estimate.
        const float tolerance = k == 1 ? 2e-6f : 0.0f;
        EXPECT_NEAR(got[l], reference.vectors[k][i][l], tolerance) << k << " " << i << " " << l;
      }
    }
  }
  for (uint32_t i = 0; i < kCount; ++i) EXPECT_EQ(out->Floats()[i], reference.floats[i]) << i;

  for (int n = 0; n < 3; ++n) {
    FreeValueArray(inputs[n], allocator);
    FreeValueMask(masks[n], allocator);
  }
  FreeValueArray(defaults, allocator);
  FreeValueArray(out, allocator);
  FreeValueMask(touched, allocator);
  FreeValueWeights(sums, allocator);
  FreeValueBindingSet(bindings, allocator);
  EXPECT_EQ(allocator.live, 0);
}

}  // namespace
