/*
 * Exercises a sheet of shader properties held in parallel arrays: a name and a packed entry per
 * property, plus one byte block with the values. Properties are grouped by category, and a table
 * of six boundaries marks where each group starts, so inserting one shifts the indices after it
 * while value bytes stay where they were put. The tests build a sheet through its setters, then
 * read it back by index, by name or as raw bytes. Later tests cover what rests on that layout: the
 * chained hash, the flat form whose arrays are borrowed, copies and blends. Local sheets pair
 * Construct with DestroyStorage, and indices have to be looked up again after an insertion.
 */
#include "graphics/device/programs/shader_value_sheet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/hashes/murmur_hash.h"
#include "foundation/math/gradient.h"
#include "foundation/tests/report_capture.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/tests/pipeline/shaders/value_sheet_test_support.h"
#include "graphics/pixel_formats/color_conversion.h"

namespace {

class ShaderValueSheetTest : public ValueSheetTest<ShaderValueSheet> {
 protected:
  // The element count sits in bits 20 to 29 of an entry, which is why 1023 (0x3FF) is the longest
  // array an entry can describe.
  int32_t Count(int32_t index) const { return static_cast<int32_t>((sheet.entries[index] >> 20) & 0x3FF); }
};

// Category c covers the indices from boundaries[c] up to, but not including, boundaries[c + 1], in
// the order float, vector, matrix, texture, buffer. Here {0, 2, 3, 3, 3, 3} means floats at 0 and
// 1, one vector at 2 and nothing else.
TEST_F(ShaderValueSheetTest, PropertiesGroupByCategoryWhileValuesKeepTheirOffsets) {
  sheet.SetFloat(Id("_A"), 1.5f);
  sheet.SetVector(Id("_V"), {1, 2, 3, 4});
  sheet.SetFloat(Id("_B"), 2.5f);
  EXPECT_EQ(Boundaries(), (std::vector<int32_t>{0, 2, 3, 3, 3, 3}));
  // _B was set last but joins the floats at index 1, pushing _V from index 1 to 2.
  EXPECT_EQ(sheet.names[1], Id("_B"));
  EXPECT_EQ(sheet.ValueOffset(2), 4u);  // the vector did not move
  // Value bytes are appended in the order of the calls: _A at 0, _V at 4 to 19, _B at 20. Index
  // order and offset order therefore differ.
  EXPECT_EQ(sheet.ValueOffset(1), 20u);
  EXPECT_EQ(sheet.GetVectorAt(2), (ShaderVector{1, 2, 3, 4}));
  EXPECT_FLOAT_EQ(sheet.GetFloatAt(1), 2.5f);
  // Starts at -1 to show that GetValue writes the count even when it returns null, as it does for
  // a float that was not set as an array.
  int32_t count = -1;
  EXPECT_EQ(sheet.GetValue(0, &count), nullptr);
  EXPECT_EQ(count, 0);
  // One name may live once in each category.
  sheet.SetMatrix(Id("_A"), std::vector<float>(16, 2.0f).data());
  EXPECT_EQ(Boundaries(), (std::vector<int32_t>{0, 2, 3, 4, 4, 4}));
  EXPECT_EQ(sheet.SetBuffer(Id("_Buf"), 77), 88);  // 4 + 16 + 4 + 64
  EXPECT_EQ(sheet.FindBufferOffset(Id("_Buf")), 88);
  // _A exists as a float and as a matrix, but the buffer look-up searches its own category only.
  EXPECT_EQ(sheet.FindBufferOffset(Id("_A")), -1);
}

// The conversion happens on the way in and is undone by the getters, so the stored form has to be
// read as raw bytes through ValueAt.
TEST_F(ShaderValueSheetTest, ColoursAreStoredLinearInLinearProjectsAndStayColours) {
  SetColorSpaceSettingSource([] { return 1; });
  sheet.SetFloat(Id("_Tint"), 0.5f, kSheetSetColor);
  float stored;
  std::memcpy(&stored, sheet.ValueAt(0), 4);
  EXPECT_FLOAT_EQ(stored, SrgbToLinear(0.5f));
  // The value goes through the curve and back, so it returns only to within rounding.
  EXPECT_NEAR(sheet.GetFloatAt(0), 0.5f, 1e-5f);
  sheet.SetFloat(Id("_Tint"), 0.25f);  // no colour flag now: still a colour
  std::memcpy(&stored, sheet.ValueAt(0), 4);
  EXPECT_FLOAT_EQ(stored, SrgbToLinear(0.25f));
  sheet.SetVector(Id("_Col"), {0.5f, 0.5f, 0.5f, 0.5f}, kSheetSetColor);
  const ShaderVector linear = ColorToLinear({0.5f, 0.5f, 0.5f, 0.5f});
  // Compared as bytes because GetVectorAt would convert back and hide what is stored. Only x, y
  // and z are converted; w stays 0.5.
  EXPECT_EQ(std::memcmp(sheet.ValueAt(1), &linear, 16), 0);
  EXPECT_FLOAT_EQ(linear.w, 0.5f);

  SetColorSpaceSettingSource([] { return 0; });
  sheet.SetFloat(Id("_Gamma"), 0.5f, kSheetSetColor);
  // Looked up by name because _Gamma goes in after _Tint at index 1 and moves _Col to 2.
  std::memcpy(&stored, sheet.ValueAt(sheet.Find(kSheetFloat, Id("_Gamma"))), 4);
  EXPECT_FLOAT_EQ(stored, 0.5f);
}

TEST_F(ShaderValueSheetTest, ArraysAreLimitedAndNeverWrittenPastTheirCount) {
  ReportCapture reports;
  // A count of zero is refused quietly: -1 comes back, no entry is made and nothing is reported.
  EXPECT_EQ(sheet.SetArray(Id("_Arr"), kSheetVector, nullptr, 16, 0), -1);
  EXPECT_EQ(sheet.Count(), 0);
  EXPECT_EQ(reports.Count(), 0u);

  const int32_t big = sheet.SetArray(Id("_Big"), kSheetFloat, nullptr, 4, 2000);
  ASSERT_GE(big, 0);
  // 2000 elements are cut to the 1023 an entry can hold, so 1023 * 4 = 4092 bytes are reserved,
  // with one warning.
  EXPECT_EQ(Count(big), 1023);
  EXPECT_EQ(sheet.values.size, 4092u);
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_EQ(reports.reports[0].flags, kReportWarning);

  // Sized for vectors of four floats: 16 floats make 4 elements and 40 make 10.
  std::vector<float> four(16, 1.0f), ten(40, 9.0f);
  const int32_t small = sheet.SetArray(Id("_Small"), kSheetVector, four.data(), 16, 4);
  reports.Clear();
  const size_t before = sheet.values.size;
  // An existing array keeps the length it was created with. Ten vectors offered to four slots
  // write 4 * 16 = 64 bytes and report once; writing all 160 would run past the end of the value
  // block.
  EXPECT_EQ(sheet.SetArray(Id("_Small"), kSheetVector, ten.data(), 16, 10), small);
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_EQ(sheet.values.size, before);
  int32_t count = 0;
  const uint8_t* values = sheet.GetValue(small, &count);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(std::memcmp(values, ten.data(), 64), 0);
  // The zero-filled array before it is untouched by the longer write.
  EXPECT_EQ(sheet.ValueOffset(small), 4092u);
}

// Setting a texture also makes vectors named after it. One float, three vectors and one texture
// give five entries and the boundaries {0, 1, 4, 4, 5, 5}.
TEST_F(ShaderValueSheetTest, TexturesCarryThreeDerivedVectors) {
  sheet.SetFloat(Id("_A"), 1.0f);
  sheet.SetTexture(Id("_MainTex"), static_cast<const SheetTextureSource*>(nullptr));
  EXPECT_EQ(sheet.Count(), 5);
  EXPECT_EQ(Boundaries(), (std::vector<int32_t>{0, 1, 4, 4, 5, 5}));
  for (int32_t i = 1; i < 4; ++i) EXPECT_NE(sheet.entries[i] & kSheetEntryDerived, 0u) << i;
  EXPECT_EQ(sheet.names[1], Id("_MainTex_ScaleOffset"));
  // Setting the same texture again reuses its entry and its vectors, so the count stays at 5.
  sheet.SetTexture(Id("_MainTex"), static_cast<const SheetTextureSource*>(nullptr));
  EXPECT_EQ(sheet.Count(), 5);

  // A float added later moves b1 and the vectors, and the stored indices still find them.
  sheet.SetFloat(Id("_B"), 2.0f);
  SheetTextureSource texture{};
  // The two ids differ so that the check below can tell which one is stored: it is storedId, 9.
  texture.storedId = 9;
  texture.currentId = 10;
  texture.dimension = 2;
  texture.texelX = 0.25f;
  texture.texelY = 0.5f;
  texture.dataWidth = 4;
  texture.dataHeight = 2;
  // The snap to the default is decided per pair. Both scales lie within the tolerance of 1, so
  // both become the exact default; 0.5 is far from 0, so the offset pair is kept as given,
  // 0.000001 included.
  sheet.SetTextureWithScaleOffset(Id("_MainTex"), &texture, 1.000001f, 1.0f, 0.000001f, 0.5f);
  EXPECT_EQ(sheet.Count(), 6);
  const int32_t tex = sheet.Find(kSheetTexture, Id("_MainTex"));
  ShaderTextureValue value;
  // Copied out with memcpy, since the value lives in a plain byte block and has no object of this
  // type to refer to.
  std::memcpy(&value, sheet.ValueAt(tex), 32);
  EXPECT_EQ(value.binding.textureId, 9u);
  EXPECT_EQ(value.binding.dimension, 2);
  // The derived indices count from the start of the vector category, not from the start of the
  // sheet. With _B added that start moved from 1 to 2, so a stored 0 now means index 2. Storing
  // absolute indices would break on each new float.
  EXPECT_EQ(sheet.GetVectorAt(sheet.boundaries[1] + value.derived[1]), (ShaderVector{0.25f, 0.5f, 4, 2}));
  // Scale snaps to the default; the offset pair does not, since only one is within the tolerance.
  EXPECT_EQ(sheet.GetVectorAt(sheet.boundaries[1] + value.derived[0]),
            (ShaderVector{kTextureDefaultScale, kTextureDefaultScale, 0.000001f, 0.5f}));
  // Component 3 is the second offset. With it at 0 the pair becomes (0.000001, 0), both within the
  // tolerance now, so the first offset snaps to 0 as well although it was not set.
  sheet.SetTextureScaleOffsetComponent(Id("_MainTex"), 3, 0.0f);
  EXPECT_EQ(sheet.GetVectorAt(sheet.boundaries[1] + value.derived[0]),
            (ShaderVector{kTextureDefaultScale, kTextureDefaultScale, 0.0f, 0.0f}));

  // Without scale and offset only the texture and two vectors are made.
  ShaderValueSheet other;
  other.Construct(kMemoryTagDefault);
  other.SetTextureNoScaleOffset(Id("_Detail"), &texture);
  EXPECT_EQ(other.Count(), 3);
  other.CopyTextureProperty(Id("_MainTex"), sheet);
  // The copy adds four entries to the three already there: the texture and its three vectors.
  EXPECT_EQ(other.Count(), 7);
  const int32_t copied = other.Find(kSheetTexture, Id("_MainTex"));
  ShaderTextureValue copiedValue;
  std::memcpy(&copiedValue, other.ValueAt(copied), 32);
  EXPECT_EQ(copiedValue.binding.textureId, 9u);
  // The copied texture holds no index for its scale and offset vector. Code that follows
  // derived[0] has to expect -1.
  EXPECT_EQ(copiedValue.derived[0], -1);
  const int32_t texel = other.Find(kSheetVector, Id("_MainTex_TexelSize"));
  ASSERT_GE(texel, 0);
  EXPECT_NE(other.entries[texel] & kSheetEntryDerived, 0u);
  EXPECT_EQ(other.GetVectorAt(texel), (ShaderVector{0.25f, 0.5f, 4, 2}));
  other.DestroyStorage();
}

// The property is created for dimension 4 and then given a texture of dimension 2. The mismatch
// returns false and names the property in the report, yet the id is written, so false does not
// mean that the sheet is unchanged.
TEST_F(ShaderValueSheetTest, WrongTextureDimensionIsReportedAndStillStored) {
  ReportCapture reports;
  sheet.CreateTextureProperty(Id("_Cube"), 4, -1);
  EXPECT_FALSE(sheet.SetTextureRaw(Id("_Cube"), 5, 2, 0));
  ASSERT_EQ(reports.Count(), 1u);
  EXPECT_NE(reports.Last().find("_Cube"), std::string::npos);
  ShaderTextureValue value;
  std::memcpy(&value, sheet.ValueAt(sheet.Find(kSheetTexture, Id("_Cube"))), 32);
  EXPECT_EQ(value.binding.textureId, 5u);
}

// Each hash is the seed of the next: names, then entries, then value bytes. An empty sheet hashes
// to 0 without entering the chain.
TEST_F(ShaderValueSheetTest, HashChainsNamesEntriesAndValues) {
  EXPECT_EQ(sheet.ComputeHash(), 0u);
  sheet.SetFloat(Id("_A"), 1.0f);
  sheet.SetVector(Id("_V"), {1, 2, 3, 4});
  const int32_t count = sheet.Count();
  const uint32_t h1 = MurmurHash2(sheet.names.data, 4 * count, 0x9747b28c);
  const uint32_t h2 = MurmurHash2(sheet.entries.data, 4 * count, h1);
  const uint32_t h3 = MurmurHash2(sheet.values.data, static_cast<uint32_t>(sheet.values.size), h2);
  EXPECT_EQ(sheet.ComputeHash(), h3);
  // layoutHash stops before the values, so two sheets with the same names and entries share it
  // whatever numbers they hold.
  EXPECT_EQ(sheet.layoutHash, h2);

  ShaderValueSheet reordered;
  reordered.Construct(kMemoryTagDefault);
  reordered.SetVector(Id("_V"), {1, 2, 3, 4});
  reordered.SetFloat(Id("_A"), 1.0f);
  // The names are grouped the same way, but _V now has offset 0 and _A offset 16. The offsets are
  // part of the entries, so equal properties set in another order give another hash.
  EXPECT_NE(reordered.ComputeHash(), h3);
  // Clearing also starts the offsets again from 0; otherwise the refill could not reach the same
  // hash.
  reordered.Clear(true);
  reordered.SetFloat(Id("_A"), 1.0f);
  reordered.SetVector(Id("_V"), {1, 2, 3, 4});
  EXPECT_EQ(reordered.ComputeHash(), h3);
  reordered.DestroyStorage();
}

TEST_F(ShaderValueSheetTest, FlatFormRoundTripsIntoBorrowedArrays) {
  sheet.SetFloat(Id("_A"), 1.0f);
  sheet.SetVector(Id("_V"), {1, 2, 3, 4}, kSheetSetColor);
  sheet.SetMatrix(Id("_M"), std::vector<float>(16, 3.0f).data());
  sheet.SetTexture(Id("_T"), static_cast<const SheetTextureSource*>(nullptr));
  sheet.SetArray(Id("_Arr"), kSheetFloat, nullptr, 4, 3);
  sheet.SetBuffer(Id("_B"), 5);
  // Computed before writing so that the hashes compared after reading belong to the final
  // contents.
  sheet.ComputeHash();
  const size_t size = sheet.GetFlatSize();
  // Each property costs 8 bytes, 4 for the name and 4 for the entry. The fixed 32 hold the six
  // boundaries (24 bytes) and the two hashes.
  EXPECT_EQ(size, sheet.values.size + 8 * static_cast<size_t>(sheet.Count()) + 32);
  // Rounded up to whole words; a vector of uint32_t also gives the block 4-byte alignment.
  std::vector<uint32_t> block((size + 3) / 4);
  sheet.WriteFlat(block.data());

  ShaderValueSheet read;
  read.Construct(kMemoryTagDefault);
  read.SetFloat(Id("_Old"), 1.0f);  // owned storage that ReadFlat frees
  ASSERT_TRUE(read.ReadFlat(block.data(), size));
  EXPECT_EQ(std::memcmp(read.boundaries, sheet.boundaries, 24), 0);
  ASSERT_EQ(read.names.size, sheet.names.size);
  EXPECT_EQ(std::memcmp(read.names.data, sheet.names.data, 4 * read.names.size), 0);
  EXPECT_EQ(std::memcmp(read.entries.data, sheet.entries.data, 4 * read.entries.size), 0);
  ASSERT_EQ(read.values.size, sheet.values.size);
  EXPECT_EQ(std::memcmp(read.values.data, sheet.values.data, read.values.size), 0);
  EXPECT_EQ(read.fullHash, sheet.fullHash);
  EXPECT_EQ(read.layoutHash, sheet.layoutHash);
  // After reading, the three arrays point into the block, which has to outlive the sheet or at
  // least last until a change makes it copy.
  EXPECT_FALSE(read.names.OwnsBuffer());
  EXPECT_FALSE(read.entries.OwnsBuffer());
  EXPECT_FALSE(read.values.OwnsBuffer());
  EXPECT_EQ(read.ComputeHash(), sheet.fullHash);
  // A change copies out of the block first; the block is not written.
  const std::vector<uint32_t> kept = block;
  read.SetFloat(Id("_A"), 7.0f);
  EXPECT_EQ(block, kept);
  EXPECT_TRUE(read.values.OwnsBuffer());
  read.DestroyStorage();
  // Nor is it by a copy into a sheet that views it.
  ASSERT_TRUE(read.ReadFlat(block.data(), size));
  ShaderValueSheet small;
  small.Construct(kMemoryTagDefault);
  small.SetFloat(Id("_Z"), 9.0f);
  // The single float of the source would fit in the borrowed arrays, so a copy that reused them
  // for their size alone would write into the block.
  ASSERT_TRUE(read.CopyFrom(small));
  EXPECT_EQ(block, kept);
  EXPECT_EQ(read.Count(), 1);
  EXPECT_FLOAT_EQ(read.GetFloatAt(0), 9.0f);
  read.DestroyStorage();
  small.DestroyStorage();
}

TEST_F(ShaderValueSheetTest, DamagedFlatBlocksAreRefused) {
  sheet.SetFloat(Id("_A"), 1.0f);
  // One float takes 4 + 8 + 32 = 44 bytes, or 11 words.
  const size_t size = sheet.GetFlatSize();
  std::vector<uint32_t> block((size + 3) / 4);
  sheet.WriteFlat(block.data());
  ReportCapture reports;
  ShaderValueSheet read;
  read.Construct(kMemoryTagDefault);
  EXPECT_FALSE(read.ReadFlat(block.data(), 20));         // shorter than the fixed part
  // 32 bytes remain: the fixed part is complete, but its one property needs 12 more.
  EXPECT_FALSE(read.ReadFlat(block.data(), size - 12));  // the counts need more than the block
  std::vector<uint32_t> bad = block;
  // The last boundary is the total count. Times 8 bytes it no longer fits in 32 bits, so a size
  // check done in that width would wrap.
  bad[5] = 0x7FFFFFFF;  // b5
  EXPECT_FALSE(read.ReadFlat(bad.data(), size));
  bad = block;
  // Read as a signed number this is -1, following a boundary of 1.
  bad[2] = 0xFFFFFFFF;  // boundaries running backwards
  EXPECT_FALSE(read.ReadFlat(bad.data(), size));
  // Each of the four refusals reports once and leaves the sheet empty.
  EXPECT_EQ(read.Count(), 0);
  EXPECT_EQ(reports.Count(), 4u);
}

TEST_F(ShaderValueSheetTest, InsertionPastTheOffsetRangeIsRefused) {
  ReportCapture reports;
  // Fifteen matrix arrays of 1023 and a float array bring the values close to 1 MiB.
  for (int i = 0; i < 16; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "_Mat%d", i);
    // 15 * 1023 * 64 + 1000 * 64 = 1046080 bytes, and the float below makes 1046084. Another 1023
    // matrices take 65472 more and cross the limit.
    ASSERT_GE(sheet.SetArray(Id(name), kSheetMatrix, nullptr, 64, i < 15 ? 1023 : 1000), 0);
  }
  sheet.SetFloat(Id("_F"), 1.0f);
  reports.Clear();
  const uint32_t hash = sheet.ComputeHash();
  const std::vector<int32_t> boundaries = Boundaries();
  const size_t valueBytes = sheet.values.size;
  ASSERT_LT(valueBytes, kSheetValueByteLimit);
  ASSERT_GT(valueBytes + 64 * 1023, kSheetValueByteLimit);
  // The refusal has to come before any array is touched: boundaries, value size, names and hash
  // are all compared with what they were.
  EXPECT_EQ(sheet.SetArray(Id("_Over"), kSheetMatrix, nullptr, 64, 1023), -1);
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_EQ(reports.reports[0].flags, kReportError);
  EXPECT_EQ(Boundaries(), boundaries);
  EXPECT_EQ(sheet.values.size, valueBytes);
  EXPECT_FALSE(sheet.HasProperty(Id("_Over")));
  EXPECT_EQ(sheet.ComputeHash(), hash);
}

TEST_F(ShaderValueSheetTest, CopiesLerpsAndClears) {
  sheet.SetFloat(Id("_A"), 2.0f);
  sheet.SetVector(Id("_V"), {1, 1, 1, 1});
  sheet.ComputeHash();
  // The copy is a heap object and carries the computed hash along; it has to give the same hash
  // when computed anew.
  ShaderValueSheet* copy = ShaderValueSheet::ConstructCopy(kMemoryTagDefault, sheet);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->fullHash, sheet.fullHash);
  EXPECT_EQ(copy->ComputeHash(), sheet.fullHash);

  ShaderValueSheet to;
  to.Construct(kMemoryTagDefault);
  to.SetFloat(Id("_A"), 4.0f);
  ShaderValueSheet blended;
  blended.Construct(kMemoryTagDefault);
  blended.Lerp(sheet, to, 0.25f);
  // 2 + (4 - 2) * 0.25 = 2.5.
  EXPECT_FLOAT_EQ(blended.GetFloatAt(blended.Find(kSheetFloat, Id("_A"))), 2.5f);
  // _V is missing from 'to': it blends towards zero.
  EXPECT_EQ(blended.GetVectorAt(blended.Find(kSheetVector, Id("_V"))), (ShaderVector{0.75f, 0.75f, 0.75f, 0.75f}));

  copy->Clear(true);
  EXPECT_EQ(copy->Count(), 0);
  EXPECT_EQ(copy->fullHash, 0u);
  // With false the arrays are released as well, so names.data becomes null.
  copy->Clear(false);
  EXPECT_EQ(copy->names.data, nullptr);
  // The arrays go first, because the pointers to them live in the object freed next, under the tag
  // it was made with.
  copy->DestroyStorage();
  FreeTagged(copy, kMemoryTagDefault);
  to.DestroyStorage();
  blended.DestroyStorage();
}

}  // namespace

namespace {

// Names asked while no name registry runs get no id; the sheet must not file them all under that one
// id, where each would overwrite the last.
TEST_F(ShaderValueSheetTest, NamesWithoutAnIdAreReportedAndRefusedRatherThanSharingAnEntry) {
  sheet.SetFloat(Id("_Kept"), 3.0f);
  ShaderPropertyName::ReleaseRegistry();
  ReportCapture reports;
  const int32_t first = Id("_First");
  const int32_t second = Id("_Second");
  EXPECT_EQ(first, kShaderPropertyNone);
  EXPECT_EQ(second, kShaderPropertyNone);
  EXPECT_EQ(reports.Count(), 2u) << "each look-up without a registry is reported";
  sheet.SetFloat(first, 1.0f);
  sheet.SetVector(second, {1, 2, 3, 4});
  // Two failed look-ups and three refused entries make the five reports; asking for the empty name
  // adds none itself.
  sheet.SetFloat(Id(""), 2.0f);
  EXPECT_EQ(sheet.Count(), 1) << "only the entry with an id";
  EXPECT_EQ(sheet.GetFloatAt(0), 3.0f);
  EXPECT_EQ(reports.Count(), 5u) << "every refused entry is reported; an empty name is no failed look-up";
  // Leaves a registry running again, as the test found it.
  ShaderPropertyName::InitializeRegistry();
}

}  // namespace
