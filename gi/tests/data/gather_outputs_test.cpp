/*
 * Checks full gathers and quick override updates by comparing their output records with weighted
 * means worked out independently from a small image. The fixture writes a gather table of three
 * inputs and three outputs, and places the input state and both output records in 16-byte aligned
 * blocks. The gather and override tests then drive the state through its dirty words: a gather
 * clears the word of its own output, and a setter raises a flag that tells a quick update from a
 * full one. The remaining tests cover record set-up, texel reading and the installed services.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "gi/data/gather/gather_outputs.h"
#include "gi/data/gather/gather_quick_updates.h"
#include "gi/data/gi_blob_writer.h"
#include "gi/data/gi_data_constants.h"
#include "gi/integration/gi_gather_services.h"
#include "gi/runtime/entries/gi_input_entries.h"
#include "gi/tests/data/gather_test_fixtures.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

// A 4 x 4 image of 4-byte texels, every texel different.
struct Image {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(64);
  Image() {
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        uint8_t* t = &bytes[4 * (4 * y + x)];
        // No byte wraps over the 4 x 4 range: red peaks at 16 * 3 + 3 * 3 + 10 = 67 and alpha
        // bottoms out at 255 - 60 - 3 = 192, so the texels stay distinct.
        t[0] = uint8_t(16 * x + 3 * y + 10), t[1] = uint8_t(200 - 10 * x), t[2] = uint8_t(7 * y + 1);
        t[3] = uint8_t(255 - 20 * x - y);
      }
  }
  const uint8_t* Texel(int x, int y) const { return &bytes[4 * (4 * y + x)]; }
  // The descriptor borrows the pixel pointer, so the image has to outlive it. The last number is
  // the row pitch: 4 texels of 4 bytes.
  GiGatherImage Desc() const { return {bytes.data(), 4, 4, 16}; }
};

// The ids fill the upper 32 bits and the value the lower 32. The callers shift a group number into
// the top half of the ids, so 10u << 16 | 1 puts 10 in bits 48 to 63 and 1 in bits 32 to 47.
uint64_t InputKey(uint32_t value, uint32_t ids) { return uint64_t(ids) << 32 | value; }

// Inputs 0, 1, 2 of groups 10, 11, 12 (the key-table fixture's ids); three outputs: none, two
// references of total 0, and one of each input. Input 2's sample lies far outside the image when
// farSample is set: only an overridden input may own it.
struct GatherFixture {
  KeyTablesFixture keys;
  GiWrittenObject<GiGatherObject, 2> gather;
  // A 32-byte header, 112 bytes for each of the three inputs and 16 spare bytes for alignment. The
  // other two blocks follow the same pattern with 4 and 8 bytes for each output.
  std::vector<uint8_t> stateBlock = std::vector<uint8_t>(32 + 112 * 3 + 16);
  std::vector<uint8_t> wordBlock = std::vector<uint8_t>(32 + 4 * 3 + 16);
  std::vector<uint8_t> pairBlock = std::vector<uint8_t>(32 + 8 * 3 + 16);
  // These three point into the blocks above, so the fixture is used in place: a copy would still
  // point into the original's blocks.
  GiGatherInputState* state;
  GiIwOutputRecord* word;
  GiIwOutputRecord* pair;
  std::vector<GiKeyMatch> workspace = std::vector<GiKeyMatch>(8);

  template <typename T>
  static T* Aligned(std::vector<uint8_t>& block) {
    // Rounds the address up to a multiple of 16. An address ending in 8 moves on by 8 bytes, and
    // at most 15 bytes are skipped, which the 16 spare bytes cover.
    return reinterpret_cast<T*>((reinterpret_cast<uintptr_t>(block.data()) + 15) & ~uintptr_t{15});
  }
  explicit GatherFixture(bool farSample) {
    GiGatherTableDescription table;
    table.inputKeys = {InputKey(100, 10u << 16 | 1), InputKey(200, 11u << 16 | 3), InputKey(0, 12u << 16 | 4)};
    // Each reference gives its total weight, then its input. References take samples from the list
    // in order until their total is used up: total 4 takes the first two samples (2 + 2), total 2
    // the next two (1 + 1) and total 3 the last one. The references of total 0 take none.
    table.references = {{}, {{0, 0}, {0, 1}}, {{4, 0}, {2, 1}, {3, 2}}};
    // Sample coordinates are halved to find the texel, so 6 reads column 3, the last one, while
    // 60000 would read column 30000 of an image 4 wide.
    const uint16_t far = farSample ? 60000 : 6;
    table.samples = {{0, 0, 2}, {1, 1, 2}, {4, 6, 1}, {5, 7, 1}, {far, 0, 3}};
    WriteGatherHeader(&gather.object, GiTestKey(9), false);
    gather.Attach(0, WriteGatherTable(table, false), kGiDataKindGatherTable);
    // The key tables are copied byte for byte into a new blob, so the object's slot and the keys
    // member each have their own.
    gather.Attach(1, GiBlob(std::vector<uint8_t>(keys.blob.Data(), keys.blob.Data() + keys.blob.Size())),
                  kGiDataKindKeyTables);
    state = GiGatherInitInputState(&gather.object, Aligned<GiGatherInputState>(stateBlock));
    word = InitWordOutputRecord(GiTestKey(5), 3, Aligned<GiIwOutputRecord>(wordBlock));
    pair = InitPairOutputRecord(GiTestKey(5), 3, Aligned<GiIwOutputRecord>(pairBlock));
  }
  const GiGatherObject* Object() const { return &gather.object; }
};

// Independent references: the samples of each output as the test lays them out.
struct Sample {
  // x and y are in sample coordinates, twice as fine as the texels.
  int input, x, y;
  float weight;
};
const std::vector<Sample> kOutput2 = {{0, 0, 0, 2}, {0, 1, 1, 2}, {1, 4, 6, 1}, {1, 5, 7, 1}, {2, 6, 0, 3}};
const float kTotals[3] = {4, 2, 3};

// The mean of output 2 with each input's texel colour (squared or RGBM) or its override colour.
template <typename TexelColour>
void ExpectedOutput2(const Image& image, const GiGatherInputRecord* records, TexelColour colour, float out[4]) {
  // An input contributes its whole total either way, through its override or through its samples,
  // so the divisor stays 4 + 2 + 3 = 9. With input 2 overridden by 0.3 in red, sum[0] starts at 3
  // * 0.3 = 0.9 and the sample of weight 3 is skipped.
  float sum[4] = {};
  for (int i = 0; i < 3; ++i)
    if (records[i].overrideOn)
      for (int l = 0; l < 4; ++l) sum[l] += kTotals[i] * records[i].colour[l];
  for (const Sample& s : kOutput2) {
    if (records[s.input].overrideOn) continue;
    float c[4];
    colour(image.Texel(s.x >> 1, s.y >> 1), c);
    for (int l = 0; l < 4; ++l) sum[l] += s.weight * c[l];
  }
  for (int l = 0; l < 4; ++l) out[l] = sum[l] / 9.0f;
}
// Colour bytes are squared to make them roughly linear before averaging, while alpha is used as it
// is. EncodeSqrtRef undoes exactly this.
void Squared(const uint8_t* t, float c[4]) {
  for (int l = 0; l < 3; ++l) c[l] = (t[l] / 255.0f) * (t[l] / 255.0f);
  c[3] = t[3] / 255.0f;
}
// ExpectedOutput2 calls its colour function with a texel and an output only, so the RGBM scale has
// to come in through a global. It must equal the scale passed to the pair gather under test.
float gScale = 2.0f;
void Rgbm(const uint8_t* t, float c[4]) {
  const float m = t[3] / 255.0f * gScale;
  for (int l = 0; l < 3; ++l) c[l] = t[l] / 255.0f * m;
  c[3] = 1.0f;
}
void EncodeSqrtRef(const float v[4], uint8_t out[4]) {
  for (int l = 0; l < 4; ++l) {
    // The comparison is false for negative values and for NaN, so both become 0 before the square
    // root is taken.
    const float c = v[l] > 0 ? v[l] : 0;
    const float t = (l < 3 ? std::sqrt(c) : c) * 255.0f + 0.5f;
    out[l] = uint8_t(t < 255.0f ? t : 255.0f);
  }
}
float HalfRef(uint16_t h) {
  const int e = (h >> 10) & 31, m = h & 1023;
  // Exponent 0 marks a subnormal, which has no implied leading bit. Otherwise 1024 restores that
  // bit: 0x3C00 has e = 15 and m = 0, giving 1024 * 2^-10 = 1. Infinity and NaN are not treated
  // apart, so this suits finite halves only.
  const float v = e == 0 ? std::ldexp(float(m), -24) : std::ldexp(float(1024 + m), e - 25);
  return (h & 0x8000) ? -v : v;
}
void PairEntry(const GiIwOutputRecord* pair, int e, float out[4]) {
  uint16_t h[4];
  // An entry is four 16-bit halves, 8 bytes in all. The cast only makes Entries() callable on a
  // const record; nothing is written through it.
  std::memcpy(h, const_cast<GiIwOutputRecord*>(pair)->Entries() + 8 * e, 8);
  for (int l = 0; l < 4; ++l) out[l] = HalfRef(h[l]);
}

TEST(FullGather, WordOutputFromTheImage) {
  for (bool overridden : {false, true}) {
    SCOPED_TRACE(overridden ? "input 2 overridden, its sample outside the image" : "every input from the image");
    // The far sample is used only together with the override, because a gather from the image
    // would have to read that texel.
    GatherFixture f(overridden);
    Image image;
    const GiGatherImage desc = image.Desc();
    if (overridden) {
      // The word output has override records of its own, and the test fills them directly.
      GiGatherInputRecord& r = f.state->WordRecords()[2];
      r.overrideOn = 1;
      const float colour[4] = {0.3f, 0.6f, 0.1f, 0.9f};
      std::memcpy(r.colour, colour, 16);
    }
    ASSERT_TRUE(GiGatherUpdateWordOutput(f.state, f.Object(), &desc, 1, f.word));
    EXPECT_EQ(f.state->wordDirty, 0u);
    // Each output has its own dirty word, so bringing the word output up to date must not make the
    // pair output look current.
    EXPECT_EQ(f.state->pairDirty, kNeedsFullGather);  // the other output is untouched
    const uint8_t* entries = f.word->Entries();
    // Output 0 has no references and output 1 has a total weight of 0. Both must come out as zero
    // rather than as the result of a division by zero.
    for (int e = 0; e < 2; ++e)
      for (int l = 0; l < 4; ++l) EXPECT_EQ(entries[4 * e + l], 0) << e;
    float expected[4];
    uint8_t bytes[4];
    ExpectedOutput2(image, f.state->WordRecords(), Squared, expected);
    EncodeSqrtRef(expected, bytes);
    // Output 2 starts at byte 8, after two entries of 4 bytes. One step of tolerance allows for
    // different rounding of the mean and the square root.
    for (int l = 0; l < 4; ++l) EXPECT_NEAR(entries[8 + l], bytes[l], 1) << l;
    if (overridden) {
      // A full gather notes the colour it used as the committed one, so the record shows which
      // colour the stored output already contains.
      EXPECT_EQ(std::memcmp(f.state->WordRecords()[2].committedColour, f.state->WordRecords()[2].colour, 16), 0);
    }
  }
}

TEST(FullGather, ShiftedSamplesShareATexelAndAlphaStaysLinear) {
  Image image;
  const GiGatherImage desc = image.Desc();
  GiGatherTableDescription table;
  // Only the table is attached here, since gathering does not need the key tables that the group
  // lookups search.
  table.inputKeys = {0, 0};
  table.references = {{{2, 0}}, {{5, 1}}};
  // The first two samples make up input 0's total of 2. The third belongs to input 1, whose
  // override replaces it, so texel (0, 0) must not show in the result.
  table.samples = {{2, 4, 1}, {3, 5, 1}, {0, 0, 5}};
  GiWrittenObject<GiGatherObject, 2> gather;
  gather.Attach(0, WriteGatherTable(table, false), kGiDataKindGatherTable);
  std::vector<uint8_t> stateBlock(32 + 112 * 2 + 16), wordBlock(32 + 8 + 16);
  auto* state = GiGatherInitInputState(&gather.object, GatherFixture::Aligned<GiGatherInputState>(stateBlock));
  auto* word = InitWordOutputRecord(GiTestKey(1), 2, GatherFixture::Aligned<GiIwOutputRecord>(wordBlock));
  GiGatherInputRecord& r = state->WordRecords()[1];
  r.overrideOn = 1;
  for (float& c : r.colour) c = 0.25f;
  ASSERT_TRUE(GiGatherUpdateWordOutput(state, &gather.object, &desc, 1, word));
  // (2, 4) and (3, 5) both read texel (1, 2): its own bytes come back.
  EXPECT_EQ(std::memcmp(word->Entries(), image.Texel(1, 2), 4), 0);
  // 0.25 encodes as sqrt(0.25) * 255 + 0.5 = 128 for colour, but as 0.25 * 255 + 0.5 = 64.25, cut
  // to 64, for alpha.
  const uint8_t quarter[4] = {128, 128, 128, 64};
  EXPECT_EQ(std::memcmp(word->Entries() + 4, quarter, 4), 0);
}

TEST(FullGather, PairOutputAndItsChecks) {
  GatherFixture f(false);
  Image image;
  const GiGatherImage desc = image.Desc();
  {
    ScopedReportCapture reports;
    // A scale of zero, a missing image and a missing output record are each refused with one
    // error.
    EXPECT_FALSE(GiGatherUpdatePairOutput(f.state, f.Object(), &desc, 0.0f, 1, f.pair));
    EXPECT_FALSE(GiGatherUpdatePairOutput(f.state, f.Object(), nullptr, 1.0f, 1, f.pair));
    EXPECT_FALSE(GiGatherUpdateWordOutput(f.state, f.Object(), &desc, 1, nullptr));
    EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 3u);
    // A refused update must leave the flag standing, or the next caller would take an output that
    // was never gathered for a current one.
    EXPECT_EQ(f.state->pairDirty, kNeedsFullGather);
  }
  gScale = 2.0f;
  ASSERT_TRUE(GiGatherUpdatePairOutput(f.state, f.Object(), &desc, gScale, 1, f.pair));
  EXPECT_EQ(f.state->pairDirty, 0u);
  float got[4], expected[4];
  for (int e = 0; e < 2; ++e) {
    PairEntry(f.pair, e, got);
    for (float v : got) EXPECT_EQ(v, 0.0f);
  }
  ExpectedOutput2(image, f.state->PairRecords(), Rgbm, expected);
  PairEntry(f.pair, 2, got);
  // A half has 10 stored mantissa bits, so rounding to it moves a normal value by at most about
  // 0.05 percent. The 0.1 percent bound leaves room for that and for the float sums.
  for (int l = 0; l < 4; ++l) EXPECT_NEAR(got[l], expected[l], expected[l] * 1e-3f) << l;

  // A table without samples is never gathered.
  GiGatherTableDescription empty;
  empty.inputKeys = {0};
  empty.references = {{}};
  GiWrittenObject<GiGatherObject, 2> none;
  none.Attach(0, WriteGatherTable(empty, false), kGiDataKindGatherTable);
  // The marker value 3 must survive the call. The scale of 0 that was refused above now returns
  // true, so a table without samples is accepted before the scale matters.
  f.state->pairDirty = 3;
  EXPECT_TRUE(GiGatherUpdatePairOutput(f.state, &none.object, &desc, 0.0f, 1, f.pair));
  EXPECT_EQ(f.state->pairDirty, 3u);
}

// Walks the pair output's dirty word through its states. Switching an override on needs a full
// gather, because the input's samples leave the mean; changing the colour of an active override
// needs only the quick update; a call that changes nothing raises no flag.
TEST(Overrides, DirtyWordProtocol) {
  GatherFixture f(false);
  EXPECT_EQ(f.state->wordDirty, kNeedsFullGather);
  EXPECT_EQ(f.state->pairDirty, kNeedsFullGather);
  EXPECT_EQ(f.state->byteDirty, kNeedsFullGather);
  {
    ScopedReportCapture reports;
    // While a full gather is pending there is no valid output to adjust, so the quick update is
    // refused with a warning.
    EXPECT_FALSE(GiGatherApplyPairOverrides(f.state, f.Object(), f.pair));
    ASSERT_EQ(ScopedReportCapture::Calls().size(), 1u);
    EXPECT_EQ(ScopedReportCapture::Calls()[0].severity, kGiSeverityWarning);
  }
  // The invalid key works as a wildcard: a lookup with group11 and two invalid keys finds input 1
  // alone, and three invalid keys find all the inputs.
  const GiHashKey none = kGiInvalidKey, group11 = GiTestKey(2), group10 = GiTestKey(1), absent = GiTestKey(7);
  GiGatherInputRecord* pairs = f.state->PairRecords();
  {
    ScopedReportCapture reports;
    // The missing workspace and the missing state are refused without a report, unlike the errors
    // of the gather calls.
    EXPECT_FALSE(GiGatherEnableOverrides(f.state, f.Object(), &group11, &none, &none, nullptr));
    EXPECT_FALSE(GiGatherEnableOverrides(nullptr, f.Object(), &group11, &none, &none, f.workspace.data()));
    EXPECT_TRUE(ScopedReportCapture::Calls().empty());
  }
  // Cleared by hand as if the output were current, so that a flag seen next can only come from the
  // call under test.
  f.state->pairDirty = 0;
  ASSERT_TRUE(GiGatherEnableOverrides(f.state, f.Object(), &group11, &none, &none, f.workspace.data()));
  EXPECT_EQ(pairs[1].overrideOn, 1);
  EXPECT_EQ(pairs[0].overrideOn + pairs[2].overrideOn, 0);
  EXPECT_EQ(f.state->pairDirty, kNeedsFullGather);
  f.state->pairDirty = 0;
  ASSERT_TRUE(GiGatherEnableOverrides(f.state, f.Object(), &group11, &none, &none, f.workspace.data()));
  EXPECT_EQ(f.state->pairDirty, 0u);  // already on
  // A group that matches no input counts as success and leaves the output current.
  EXPECT_TRUE(GiGatherEnableOverrides(f.state, f.Object(), &absent, &none, &none, f.workspace.data()));
  EXPECT_EQ(f.state->pairDirty, 0u);

  const float colour[4] = {0.5f, 0.25f, 1.0f, 1.0f};
  ASSERT_TRUE(GiGatherSetOverrideColour(f.state, f.Object(), &group11, &none, &none, colour, f.workspace.data()));
  EXPECT_EQ(f.state->pairDirty, kNeedsOverrideUpdate);
  f.state->pairDirty = 0;
  ASSERT_TRUE(GiGatherSetOverrideColour(f.state, f.Object(), &group11, &none, &none, colour, f.workspace.data()));
  EXPECT_EQ(f.state->pairDirty, 0u);  // the same colour again
  ASSERT_TRUE(GiGatherSetOverrideColour(f.state, f.Object(), &group10, &none, &none, colour, f.workspace.data()));
  EXPECT_EQ(f.state->pairDirty, kNeedsFullGather);  // input 0's override is off

  // Covers the clamp to the range of a half: too large goes to the upper limit, negative to 0, NaN
  // to the upper limit, and 0.5 passes through unchanged.
  const float wild[4] = {70000.0f, -3.0f, std::numeric_limits<float>::quiet_NaN(), 0.5f};
  ASSERT_TRUE(GiGatherSetOverrideColour(f.state, f.Object(), &none, &none, &none, wild, f.workspace.data()));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(pairs[i].colour[0], kGatherHalfUpper);
    EXPECT_EQ(pairs[i].colour[1], 0.0f);
    EXPECT_EQ(pairs[i].colour[2], kGatherHalfUpper);
    EXPECT_EQ(pairs[i].colour[3], 0.5f);
  }
}

// One fixture gathers with the first colour and is then moved to the second by a quick update; the
// other gathers with the second colour from the start. Both must end up with the same outputs
// within rounding.
TEST(Overrides, QuickUpdateMatchesAFreshFullGather) {
  Image image;
  const GiGatherImage desc = image.Desc();
  const GiHashKey none = kGiInvalidKey, group11 = GiTestKey(2);
  const float first[4] = {0.2f, 0.9f, 0.4f, 1.0f}, second[4] = {0.7f, 0.1f, 0.05f, 1.0f};
  gScale = 2.0f;
  // The overrides have to be in place before the gathers, which clear the dirty words and so allow
  // a quick update afterwards. A failed assertion leaves only this lambda, not the whole test.
  auto prepare = [&](GatherFixture& f, const float colour[4]) {
    ASSERT_TRUE(GiGatherEnableOverrides(f.state, f.Object(), &group11, &none, &none, f.workspace.data()));
    ASSERT_TRUE(GiGatherSetOverrideColour(f.state, f.Object(), &group11, &none, &none, colour, f.workspace.data()));
    GiGatherInputRecord& w = f.state->WordRecords()[1];
    w.overrideOn = 1;
    std::memcpy(w.colour, colour, 16);
    ASSERT_TRUE(GiGatherUpdateWordOutput(f.state, f.Object(), &desc, 1, f.word));
    ASSERT_TRUE(GiGatherUpdatePairOutput(f.state, f.Object(), &desc, gScale, 1, f.pair));
  };
  GatherFixture quick(false), fresh(false);
  prepare(quick, first);
  prepare(fresh, second);
  ASSERT_TRUE(GiGatherSetOverrideColour(quick.state, quick.Object(), &group11, &none, &none, second,
                                        quick.workspace.data()));
  std::memcpy(quick.state->WordRecords()[1].colour, second, 16);
  // Writing the colour straight into the record raises no flag, so the word output is marked by
  // hand. For the pair output the setter has already done this.
  quick.state->wordDirty |= kNeedsOverrideUpdate;
  // The quick updates get no image, so they can work only from the stored output, the table and
  // the input records.
  ASSERT_TRUE(GiGatherApplyWordOverrides(quick.state, quick.Object(), quick.word));
  ASSERT_TRUE(GiGatherApplyPairOverrides(quick.state, quick.Object(), quick.pair));
  EXPECT_EQ(quick.state->wordDirty, 0u);
  EXPECT_EQ(quick.state->pairDirty, 0u);
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(quick.word->Entries()[i], fresh.word->Entries()[i], 1) << i;
  for (int e = 0; e < 3; ++e) {
    float a[4], b[4];
    PairEntry(quick.pair, e, a);
    PairEntry(fresh.pair, e, b);
    // Allows about two mantissa steps of a half, plus a small absolute margin for values near
    // zero.
    for (int l = 0; l < 4; ++l) EXPECT_NEAR(a[l], b[l], std::fabs(b[l]) * (2.0f / 1024.0f) + 1e-6f) << e;
  }
  // Nothing changed since: a second quick update is a no-op.
  std::vector<uint8_t> before(quick.word->Entries(), quick.word->Entries() + 12);
  ASSERT_TRUE(GiGatherApplyWordOverrides(quick.state, quick.Object(), quick.word));
  EXPECT_EQ(before, std::vector<uint8_t>(quick.word->Entries(), quick.word->Entries() + 12));
}

TEST(OutputSetUp, InitRecordsFromTheSystem) {
  GiWrittenObject<GiIwObject, 4> iw;
  WriteIwHeader(&iw.object, GiTestKey(5), false);
  iw.Attach(kGiIwBlobSlot, WriteIwBlob({2, 3, 1}, false), kGiDataKindIw);
  // The 0xCD fill makes both zeroed entries and stray writes visible.
  std::vector<uint8_t> block(32 + 8 * 3 + 16, 0xCD);
  auto* record = GatherFixture::Aligned<GiIwOutputRecord>(block);
  ScopedReportCapture reports;
  // A missing record or object gives null and no report.
  EXPECT_EQ(GiIwInitWordOutput(&iw.object, nullptr), nullptr);
  EXPECT_EQ(GiIwInitPairOutput(nullptr, record), nullptr);
  EXPECT_TRUE(ScopedReportCapture::Calls().empty());
  ASSERT_EQ(GiIwInitPairOutput(&iw.object, record), record);
  EXPECT_EQ(record->key, GiTestKey(5));
  EXPECT_EQ(record->count, 3);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(record->Entries()[i], 0);
  // The first byte after the three 8-byte entries must be untouched. It is inside the block even
  // at the largest alignment shift: 15 + 32 + 24 = 71, the last of 72 bytes.
  EXPECT_EQ(record->Entries()[24], 0xCD);
}

}  // namespace

namespace {

TEST(ImageTexelReaders, ByteOrderPitchAndMultiplier) {
  // Two rows of two texels with a 12-byte pitch (4 bytes of padding per row).
  const uint8_t bytes[24] = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 51, 102, 153, 255, 9, 10, 11, 12, 0, 0, 0, 0};
  for (int32_t redFirst : {1, 0}) {
    // Texel (0, 1) starts at byte 12 because of the pitch. Taking rows as 8 bytes wide would read
    // the padding instead.
    const GiImageDesc image{bytes, 2, 2, 12, redFirst, 2.0f};
    alignas(16) float squared[4], rgbm[4];
    _mm_store_ps(squared, ReadImageTexelSquared(image, 0, 1));
    _mm_store_ps(rgbm, ReadImageTexelRgbm(image, 0, 1));
    // The flag swaps bytes 0 and 2 only, so red is 51 / 255 = 0.2 or 153 / 255 = 0.6, while green
    // stays at 102 / 255 = 0.4. Alpha is 255, so the RGBM factor is the multiplier 2 itself.
    const float red = (redFirst == 1 ? 51 : 153) / 255.0f, blue = (redFirst == 1 ? 153 : 51) / 255.0f;
    EXPECT_FLOAT_EQ(squared[0], red * red);
    EXPECT_FLOAT_EQ(squared[1], 0.4f * 0.4f);
    EXPECT_FLOAT_EQ(squared[2], blue * blue);
    EXPECT_FLOAT_EQ(squared[3], 1.0f);
    EXPECT_FLOAT_EQ(rgbm[0], red * 2.0f);
    EXPECT_FLOAT_EQ(rgbm[2], blue * 2.0f);
    EXPECT_EQ(rgbm[3], 1.0f);
  }
}

}  // namespace

namespace {

TEST(OutputSetUp, InputServicesRunTheRecordSetUps) {
  GiEngineServices services = GiAbsentEngineServices();
  GiAddGatherServices(&services);
  // The size queries below go through the installed table, so this has to come first.
  GiInstallEngineServices(&services);
  GiWrittenObject<GiIwObject, 4> iw;
  WriteIwHeader(&iw.object, GiTestKey(6), false);
  iw.Attach(kGiIwBlobSlot, WriteIwBlob({2, 3, 1}, false), kGiDataKindIw);
  std::vector<uint8_t> block(32 + 4 * 3 + 16, 0xEE);
  auto* record = GatherFixture::Aligned<GiIwOutputRecord>(block);
  // 32 + 4 * 3 = 44 bytes for words and 32 + 3 = 35 for single bytes.
  EXPECT_EQ(GiGetEngineServices().wordOutputSize(&iw.object), 44);
  EXPECT_EQ(GiGetEngineServices().byteOutputSize(&iw.object), 35);
  EXPECT_EQ(InitSystemColourInput(&iw.object, record), record);
  EXPECT_EQ(record->key, GiTestKey(6));
  EXPECT_EQ(record->count, 3);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(record->Entries()[i], 0);
  // The byte (level) record: three zero bytes, nothing after them.
  std::memset(block.data(), 0xEE, block.size());
  EXPECT_EQ(InitSystemByteInput(&iw.object, record), record);
  EXPECT_EQ(record->count, 3);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(record->Entries()[i], i < 3 ? 0 : 0xEE);
  // Takes the services out again, so that later tests do not run with them.
  GiInstallEngineServices(nullptr);
}

}  // namespace
