/*
 * Checks the binary layout of the shader description records and the name table that passes share.
 * Records are filled with telltale values and stored through StoredObject; the bytes are then
 * walked with ByteCursor, or read back into new records by the binary, byte-swapped or named
 * reader. Storing a pass also numbers its names and keywords, and reading it turns the indices
 * back into names, which two tests do directly through PassNameTable. The fixture's environment
 * must be in place first, since property names, tags and keywords are looked up through it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "serialization/shader/shader_description.h"
#include "serialization/tests/shader/shader_test_support.h"
#include "serialization/tests/stored_object.h"
#include "serialization/tests/test_support.h"

namespace {

// Walks a record's binary form in the order a test expects it.
class ByteCursor {
 public:
  explicit ByteCursor(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  uint32_t U32() {
    uint32_t value;
    // Bounds-checks the last of the four bytes, then steps back to the first, so a read that runs
    // past the end throws instead of copying. memcpy allows a position that is not aligned for
    // uint32_t.
    std::memcpy(&value, &bytes_.at(position_ + 3) - 3, 4);
    position_ += 4;
    return value;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  uint8_t U8() { return bytes_.at(position_++); }
  uint16_t U16() {
    // Low byte first: the bytes 9, 0 give 9.
    uint16_t value = static_cast<uint16_t>(bytes_.at(position_) | bytes_.at(position_ + 1) << 8);
    position_ += 2;
    return value;
  }
  // A 4-byte length, the characters without a terminator, then padding to a multiple of four.
  // "KNOWN" takes 4 + 5 + 3 = 12 bytes.
  std::string Text() {
    uint32_t length = U32();
    std::string text(reinterpret_cast<const char*>(&bytes_.at(position_)), length);
    position_ += length;
    Align();
    return text;
  }
  // Rounds the position up to a multiple of four: 10 becomes 12, and 12 stays 12. This works
  // because vector offsets start at 0, as the stored record does.
  void Align() { position_ = (position_ + 3) & ~size_t{3}; }
  size_t Position() const { return position_; }
  // Asks for the exact end, so bytes left over after the last expected field make a test fail.
  bool AtEnd() const { return position_ == bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
  size_t position_ = 0;
};

// A state block as version 1 stored it: the seven target values at the block level.
struct VersionOneStateBlock {
  CoreString name;
  ShaderStateValue values[7];
  // Starts at 1 so that the test can tell the stored byte from the 0 it expects after the read.
  uint8_t separateTargets = 1;
  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    static const char* const names[7] = {kTargetValue1FieldName, kTargetValue2FieldName, kTargetValue3FieldName,
                                         kTargetValue4FieldName, kTargetValue5FieldName, kTargetValue6FieldName,
                                         kTargetValue7FieldName};
    archive.Transfer(name, kShaderNameFieldName);
    archive.Align();
    archive.Transfer(separateTargets, kSeparateTargetsFieldName);
    archive.Align();
    // The order of names has to match values, since the named reader finds each value by the name
    // paired with it here.
    for (int i = 0; i < 7; ++i) archive.Transfer(values[i], names[i]);
  }
};
// The old block goes by the type name kTypeNameShaderStateBlock and not by its own C++ name.
const char* const VersionOneStateBlock::kTransferTypeName = kTypeNameShaderStateBlock;

// A record stored as the one field of an object.
template <class T>
struct Holder {
  T value;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(value, "value");
  }
};

class ShaderRecords : public ::testing::Test {
 protected:
  // Built before each test body and torn down after it, so keywords and tag numbers start afresh;
  // property ids don't, as their table is static.
  ShaderTestEnvironment environment;
};

TEST_F(ShaderRecords, NewVariantDefaultsAndTheKindBytesAreSignExtended) {
  ShaderProgramVariant fresh;
  EXPECT_EQ(fresh.programIndex, 0xFFFFFFFFu);
  EXPECT_EQ(fresh.kindA, 3);
  EXPECT_EQ(fresh.kindB, 0);

  ShaderProgramVariant variant;
  // 255 doesn't fit a signed byte: its low byte 0xFF widens to -1, while 0x7F stays 127.
  variant.kindA = 0xFF;  // only the low byte is stored
  variant.kindB = 0x7F;
  StoredObject stored;
  stored.Store(variant, "Variant");
  EXPECT_EQ(variant.kindA, -1);  // the writer leaves the field as the stored byte widened
  ByteCursor bytes(stored.Bytes());
  EXPECT_EQ(bytes.U32(), 0xFFFFFFFFu);  // programIndex
  EXPECT_EQ(bytes.U32(), 0u);           // no byte pairs
  EXPECT_EQ(bytes.U32(), 0u);           // pairsExtra
  EXPECT_EQ(bytes.U32(), 0u);           // no keyword indices
  EXPECT_EQ(bytes.U8(), 0xFF);
  EXPECT_EQ(bytes.U8(), 0x7F);

  for (int kind = 0; kind < 3; ++kind) {
    ShaderProgramVariant read;
    // Neither the default 3 nor the stored -1, so a reader that skips the field shows up.
    read.kindA = 5;
    if (kind == 0) stored.ReadBinary<BinaryReader>(read);
    if (kind == 1) stored.ReadNamed(read, "Variant");
    if (kind == 2) {
      // The same variant in the other byte order: only the 4-byte words turn round.
      std::vector<uint8_t> swapped = stored.Bytes();
      // Covers programIndex, the pair count, pairsExtra and the keyword count. Bytes 16 to 19 hold
      // the two kind bytes and their padding, which have no byte order, so the next loop goes on
      // at 20 with the list counts.
      for (size_t at = 0; at + 4 <= 16; at += 4) ReverseRange(swapped, at, 4);
      for (size_t at = 20; at + 4 <= swapped.size(); at += 4) ReverseRange(swapped, at, 4);
      StoredObject other;
      other.Store(variant, "Variant");
      other.SetBytes(swapped);
      other.ReadBinary<SwappedBinaryReader>(read);
    }
    EXPECT_EQ(read.kindA, -1) << kind;
    EXPECT_EQ(read.kindB, 0x7F) << kind;
    StoredObject again;
    // Writing the result again and comparing all bytes also covers the fields that aren't checked
    // one by one.
    again.Store(read, "Variant");
    EXPECT_EQ(again.Bytes(), stored.Bytes()) << kind;
  }
}

// One record in each list, each with its own sentinel slot index, so that a list read in memory
// order (G before D) shows.
void FillSentinels(ShaderProgramVariant& variant) {
  ResizeArrayElements(variant.parameterListA, 1, variant.parameterListA.tag);
  variant.parameterListA[0].slotIndex = 101;
  variant.parameterListA[0].kind = 5;
  ResizeArrayElements(variant.parameterListB, 1, variant.parameterListB.tag);
  variant.parameterListB[0].slotIndex = 102;
  ResizeArrayElements(variant.parameterListC, 1, variant.parameterListC.tag);
  variant.parameterListC[0].slotIndex = 103;
  ResizeArrayElements(variant.parameterListD, 1, variant.parameterListD.tag);
  variant.parameterListD[0].slotIndex = 104;
  ResizeArrayElements(variant.parameterBlocks, 1, variant.parameterBlocks.tag);
  // A block has no slot index, so its byte size carries the telltale value.
  variant.parameterBlocks[0].byteSize = 105;
  ResizeArrayElements(variant.parameterListF, 1, variant.parameterListF.tag);
  variant.parameterListF[0].slotIndex = 106;
  ResizeArrayElements(variant.parameterListG, 1, variant.parameterListG.tag);
  variant.parameterListG[0].slotIndex = 107;
  variant.parameterListG[0].thirdIndex = 207;
  // Three 2-byte indices take 6 bytes and end off a 4-byte boundary, which makes any padding after
  // them visible.
  ResizeArrayElements(variant.keywordIndices, 3, variant.keywordIndices.tag);
  variant.keywordIndices[0] = 9;
  variant.keywordIndices[1] = 8;
  variant.keywordIndices[2] = 7;
  ResizeArrayElements(variant.bytePairs.pairs, 1, variant.bytePairs.pairs.tag);
  // A negative value shows whether the byte is read back as signed: it is stored as 0xFE and must
  // return as -2, not 254.
  variant.bytePairs.pairs[0].byteA = -2;
  variant.bytePairs.pairs[0].byteB = 3;
  variant.bytePairs.pairsExtra = 44;
  variant.programIndex = 12;
}

TEST_F(ShaderRecords, VariantListsKeepTheirStoredOrder) {
  ShaderProgramVariant variant;
  FillSentinels(variant);
  StoredObject stored;
  stored.Store(variant, "Variant");

  // Walks all 148 bytes: 28 up to the end of the kind bytes, 20 each for A, B and C, 12 for D, 20
  // for the block, 12 for F and 16 for G.
  ByteCursor bytes(stored.Bytes());
  EXPECT_EQ(bytes.U32(), 12u);
  EXPECT_EQ(bytes.U32(), 1u);
  EXPECT_EQ(bytes.U8(), 0xFE);  // byte pairs: two signed bytes each, then alignment
  EXPECT_EQ(bytes.U8(), 3);
  bytes.Align();
  EXPECT_EQ(bytes.U32(), 44u);
  EXPECT_EQ(bytes.U32(), 3u);
  EXPECT_EQ(bytes.U16(), 9);
  EXPECT_EQ(bytes.U16(), 8);
  EXPECT_EQ(bytes.U16(), 7);  // no alignment before the kind bytes
  // The indices fill bytes 20 to 25, so the kind bytes sit at 26 and 27. With padding after the
  // indices, this would read 0 instead of 3.
  EXPECT_EQ(bytes.U8(), 3);
  EXPECT_EQ(bytes.U8(), 0);
  bytes.Align();
  EXPECT_EQ(bytes.U32(), 1u);  // A
  // The name index is -1 because the variant is stored alone, without a pass whose name table
  // could number it.
  EXPECT_EQ(bytes.I32(), -1);
  EXPECT_EQ(bytes.I32(), 101);
  EXPECT_EQ(bytes.I32(), 0);
  EXPECT_EQ(bytes.U8(), 5);
  bytes.U8();
  bytes.Align();
  EXPECT_EQ(bytes.U32(), 1u);  // B
  // Fields without a telltale value are still read, to keep the cursor in step with the record.
  bytes.I32();
  EXPECT_EQ(bytes.I32(), 102);
  bytes.I32();
  bytes.U8();
  bytes.U8();
  bytes.Align();
  EXPECT_EQ(bytes.U32(), 1u);  // C
  bytes.I32();
  EXPECT_EQ(bytes.I32(), 103);
  bytes.I32();
  // Records in C end with one byte where A and B have two; the padding brings all three to the
  // same 16 bytes.
  bytes.U8();
  bytes.Align();
  EXPECT_EQ(bytes.U32(), 1u);  // D
  bytes.I32();
  EXPECT_EQ(bytes.I32(), 104);
  EXPECT_EQ(bytes.U32(), 1u);  // blocks: name index, two empty lists, byte size
  EXPECT_EQ(bytes.I32(), -1);
  EXPECT_EQ(bytes.U32(), 0u);
  EXPECT_EQ(bytes.U32(), 0u);
  EXPECT_EQ(bytes.I32(), 105);
  EXPECT_EQ(bytes.U32(), 1u);  // F
  bytes.I32();
  EXPECT_EQ(bytes.I32(), 106);
  EXPECT_EQ(bytes.U32(), 1u);  // G, last
  bytes.I32();
  EXPECT_EQ(bytes.I32(), 107);
  EXPECT_EQ(bytes.I32(), 207);
  EXPECT_TRUE(bytes.AtEnd());

  for (bool named : {false, true}) {
    ShaderProgramVariant read;
    if (named) {
      stored.ReadNamed(read, "Variant");
    } else {
      stored.ReadBinary<BinaryReader>(read);
    }
    // ASSERT stops the test here if the list is empty, before element 0 is used.
    ASSERT_EQ(read.parameterListG.size, 1u) << named;
    EXPECT_EQ(read.parameterListG[0].thirdIndex, 207) << named;
    EXPECT_EQ(read.parameterListD[0].slotIndex, 104) << named;
    EXPECT_EQ(read.parameterBlocks[0].byteSize, 105) << named;
    EXPECT_EQ(read.parameterListF[0].slotIndex, 106) << named;
    EXPECT_EQ(read.bytePairs.pairs[0].byteA, -2) << named;
    ASSERT_EQ(read.keywordIndices.size, 3u) << named;
    EXPECT_EQ(read.keywordIndices[2], 7) << named;
  }
}

TEST_F(ShaderRecords, PassNamesAndKeywordsSurviveAWriteAndRead) {
  ShaderPassDescription pass;
  // Bit n of the mask stands for programSlots[n], so the value 4 marks slot 2.
  pass.programMask = 1u << 2;
  ShaderProgramSlot& slot = pass.programSlots[2];
  ResizeArrayElements(slot.variants, 1, slot.variants.tag);
  ShaderProgramVariant& variant = slot.variants[0];
  ResizeArrayElements(variant.parameterListA, 2, variant.parameterListA.tag);
  variant.parameterListA[0].name = "_Tint";
  variant.parameterListA[1].name = "_Scale";
  ResizeArrayElements(variant.parameterListD, 1, variant.parameterListD.tag);
  // The same text as in list A, so both records share one entry and the table ends up with four
  // names, not five.
  variant.parameterListD[0].name = "_Tint";
  variant.keywords.Set(InternName256("FOG_LINEAR"));
  variant.keywords.Set(InternName256("OUR_OWN_SWITCH"));
  // Slot 4 is not in the mask: its stored indices stay as they are.
  ResizeArrayElements(pass.programSlots[4].variants, 1, pass.programSlots[4].variants.tag);
  ResizeArrayElements(pass.programSlots[4].variants[0].keywordIndices, 1,
                      pass.programSlots[4].variants[0].keywordIndices.tag);
  // Index 0 is a real entry of the table, "_Tint" here, so resolving this slot by mistake would
  // give it a keyword.
  pass.programSlots[4].variants[0].keywordIndices[0] = 0;
  pass.name = "Main";
  pass.state.name = "StateName";
  pass.state.frontValues[2] = {2.5f, TestPropertyId("_Blend")};
  pass.state.targets[5].values[6].value = 3.0f;
  pass.state.separateTargets = 1;
  pass.state.tags.tags[environment.render.LookUpTagName("Queue")] = environment.render.LookUpTagName("Opaque");
  pass.tags.tags[environment.render.LookUpTagName("Mode")] = environment.render.LookUpTagName("Forward");

  StoredObject stored;
  stored.Store(pass, "Pass");
  // Store has filled the table of the pass it wrote, which is why Store takes a record it can
  // change.
  ASSERT_EQ(pass.nameTable.Size(), 4u);  // _Tint, _Scale and the two keywords
  for (bool named : {false, true}) {
    SCOPED_TRACE(named);
    ShaderPassDescription read;
    if (named) {
      stored.ReadNamed(read, "Pass");
    } else {
      stored.ReadBinary<BinaryReader>(read);
    }
    EXPECT_FALSE(stored.failed);
    EXPECT_EQ(read.programMask, 1u << 2);
    ASSERT_EQ(read.programSlots[2].variants.size, 1u);
    const ShaderProgramVariant& got = read.programSlots[2].variants[0];
    EXPECT_STREQ(got.parameterListA[0].name.CStr(), "_Tint");
    EXPECT_STREQ(got.parameterListA[1].name.CStr(), "_Scale");
    EXPECT_STREQ(got.parameterListD[0].name.CStr(), "_Tint");
    EXPECT_EQ(got.keywords, variant.keywords);
    // The variant itself is stored and read although its slot is outside the mask; just the step
    // from index to keyword is left out.
    EXPECT_EQ(ShaderKeywordSet::CountBits(read.programSlots[4].variants[0].keywords), 0);
    EXPECT_EQ(read.programSlots[4].variants[0].keywordIndices[0], 0);
    EXPECT_STREQ(read.name.CStr(), "Main");
    EXPECT_STREQ(read.state.name.CStr(), "StateName");
    EXPECT_EQ(read.state.frontValues[2], pass.state.frontValues[2]);
    EXPECT_EQ(read.state.targets[5].values[6].value, 3.0f);
    // An untouched target must still equal a new one, which shows that the value set in target 5
    // didn't land elsewhere.
    EXPECT_EQ(read.state.targets[0], ShaderTargetState());
    EXPECT_EQ(read.state.separateTargets, 1);
    EXPECT_EQ(read.state.tags, pass.state.tags);
    EXPECT_EQ(read.tags, pass.tags);
  }
}

TEST_F(ShaderRecords, AKeywordIndexOutsideTheNameTableIsSkipped) {
  ShaderPassDescription pass;
  pass.programMask = 1u << 1;
  ResizeArrayElements(pass.programSlots[1].variants, 1, pass.programSlots[1].variants.tag);
  pass.programSlots[1].variants[0].keywords.Set(InternName256("KNOWN"));
  StoredObject stored;
  stored.Store(pass, "Pass");
  std::vector<uint8_t> bytes = stored.Bytes();
  // The table's one entry: count, "KNOWN" (5 + 3 padding), index 0. The variant's keyword index
  // follows the byte pairs; make it point past the table.
  ByteCursor cursor(bytes);
  ASSERT_EQ(cursor.U32(), 1u);
  ASSERT_EQ(cursor.Text(), "KNOWN");
  ASSERT_EQ(cursor.I32(), 0);
  std::vector<uint8_t> pattern = {1, 0, 0, 0, 0, 0};  // one keyword index, 0
  // Starting at 16 passes over the table's count (4 bytes) and its text (12). The pattern is a
  // count of 1 followed by the two bytes of index 0.
  auto at = std::search(bytes.begin() + 16, bytes.end(), pattern.begin(), pattern.end());
  ASSERT_NE(at, bytes.end());
  // Changes the low byte of the 16-bit index from 0 to 9, while the table has one entry. The
  // length stays the same, so everything after it still lines up.
  at[4] = 9;
  stored.SetBytes(bytes);
  ShaderPassDescription read;
  stored.ReadBinary<BinaryReader>(read);
  // The bad index costs the variant its keyword, not its place in the list.
  ASSERT_EQ(read.programSlots[1].variants.size, 1u);
  EXPECT_EQ(ShaderKeywordSet::CountBits(read.programSlots[1].variants[0].keywords), 0);
}

TEST_F(ShaderRecords, VersionOneStateBlocksKeepTheirTargetValuesInTheBlock) {
  Holder<VersionOneStateBlock> old;
  // The values 10 to 16 differ, so two fields that trade places are noticed.
  for (int i = 0; i < 7; ++i) old.value.values[i].value = 10.0f + static_cast<float>(i);
  old.value.values[3].propertyName = TestPropertyId("_Src");
  StoredObject stored;
  stored.Store(old, "Holder");
  Holder<ShaderStateBlock> read;
  // Set beforehand to prove that the read leaves targets without stored data alone.
  read.value.targets[1].values[0].value = 99.0f;
  // Needs the named reader, which goes by the stored layout tree. ReadBinary would take the bytes
  // in the order of the new block's own fields.
  stored.ReadNamed(read, "Holder");
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(read.value.targets[0].values[i].value, 10.0f + static_cast<float>(i)) << i;
  }
  EXPECT_EQ(read.value.targets[0].values[3].propertyName, TestPropertyId("_Src"));
  EXPECT_EQ(read.value.targets[1].values[0].value, 99.0f);  // absent: unchanged
  EXPECT_EQ(read.value.separateTargets, 0);                 // although the data had the byte 1
}

TEST_F(ShaderRecords, SharedNamesAreNumberedOnceInFirstUseOrderAcrossTheStages) {
  ShaderPassDescription pass;
  pass.programMask = (1u << 1) | (1u << 3);
  ResizeArrayElements(pass.programSlots[1].variants, 1, pass.programSlots[1].variants.tag);
  ResizeArrayElements(pass.programSlots[3].variants, 1, pass.programSlots[3].variants.tag);
  ShaderProgramVariant& first = pass.programSlots[1].variants[0];
  ShaderProgramVariant& second = pass.programSlots[3].variants[0];
  // Stage 1: the other binding comes last, after the block's members, though it is listed first here.
  ResizeArrayElements(first.parameterListD, 1, first.parameterListD.tag);
  first.parameterListD[0].name = "_Late";
  ResizeArrayElements(first.parameterListA, 1, first.parameterListA.tag);
  first.parameterListA[0].name = "_A";
  ResizeArrayElements(first.parameterListC, 1, first.parameterListC.tag);
  first.parameterListC[0].name = "_B";
  ResizeArrayElements(first.parameterBlocks, 1, first.parameterBlocks.tag);
  first.parameterBlocks[0].name = "_Block";
  ResizeArrayElements(first.parameterBlocks[0].blockListB, 1, first.parameterBlocks[0].blockListB.tag);
  first.parameterBlocks[0].blockListB[0].name = "_InBlockMatrix";
  ResizeArrayElements(first.parameterBlocks[0].blockListA, 1, first.parameterBlocks[0].blockListA.tag);
  // A name inside a block shares the table with the lists outside it, so this reuses index 0.
  first.parameterBlocks[0].blockListA[0].name = "_A";
  // Stage 3 shares every name but one.
  ResizeArrayElements(second.parameterListB, 1, second.parameterListB.tag);
  second.parameterListB[0].name = "_B";
  ResizeArrayElements(second.parameterListG, 1, second.parameterListG.tag);
  second.parameterListG[0].name = "_Late";
  ResizeArrayElements(second.parameterListF, 1, second.parameterListF.tag);
  second.parameterListF[0].name = "_Block";
  ResizeArrayElements(second.parameterListA, 1, second.parameterListA.tag);
  second.parameterListA[0].name = "_New";
  second.keywords.Set(InternName256("SHARED_KEYWORD"));
  // Stage 1 gives _A 0, _B 1, _Block 2, _InBlockMatrix 3 and _Late 4. Stage 3 finds three of these
  // again and adds _New as 5 and its keyword as 6.
  PassNameTable::Rebuild(pass);
  const std::vector<std::pair<std::string, int32_t>> expected = {
      {"_A", 0}, {"_B", 1}, {"_Block", 2}, {"_InBlockMatrix", 3}, {"_Late", 4}, {"_New", 5}, {"SHARED_KEYWORD", 6}};
  ASSERT_EQ(pass.nameTable.Size(), expected.size());
  for (const auto& [name, index] : expected) {
    const auto* entry = pass.nameTable.Find(name.c_str());
    // Stops before a null entry is dereferenced on the next line.
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry->second, index) << name;
  }
  EXPECT_EQ(first.parameterBlocks[0].blockListA[0].nameIndex, 0);
  EXPECT_EQ(second.parameterListG[0].nameIndex, 4);
  ASSERT_EQ(second.keywordIndices.size, 1u);
  EXPECT_EQ(second.keywordIndices[0], 6);

  // Expansion: a record without an index, or with one the table lacks, keeps its name.
  first.parameterListA[0].nameIndex = -1;
  first.parameterListA[0].name = "_Kept";
  // The table holds seven entries, 0 to 6, so 40 finds nothing and "_B" has to survive.
  first.parameterListC[0].nameIndex = 40;
  // This record still has the valid index 1 from Rebuild, so Resolve must fill the emptied name
  // with "_B" again.
  second.parameterListB[0].name = "";
  PassNameTable::Resolve(pass);
  EXPECT_STREQ(first.parameterListA[0].name.CStr(), "_Kept");
  EXPECT_STREQ(first.parameterListC[0].name.CStr(), "_B");
  EXPECT_STREQ(second.parameterListB[0].name.CStr(), "_B");
  EXPECT_TRUE(second.keywords.Has(InternName256("SHARED_KEYWORD")));
}

TEST_F(ShaderRecords, StoredByteFieldsOfMinusOneReadBackAsMinusOne) {
  ShaderProgramVariant variant;
  variant.kindA = -1;
  ResizeArrayElements(variant.bytePairs.pairs, 1, variant.bytePairs.pairs.tag);
  // Both bytes are stored as 0xFF, which would come back as 255 if the reader widened them without
  // the sign.
  variant.bytePairs.pairs[0] = {-1, -1};
  StoredObject stored;
  stored.Store(variant, "Variant");
  ShaderProgramVariant read;
  read.kindA = 5;
  stored.ReadBinary<BinaryReader>(read);
  EXPECT_EQ(read.kindA, -1);
  ASSERT_EQ(read.bytePairs.pairs.size, 1u);
  EXPECT_EQ(read.bytePairs.pairs[0].byteA, -1);
  EXPECT_EQ(read.bytePairs.pairs[0].byteB, -1);
}

}  // namespace
