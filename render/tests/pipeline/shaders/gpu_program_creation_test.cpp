/*
 * Checks how shader programs are read from byte blobs and turned into ShaderVariant objects. The
 * blob tests build bytes, parse them into a ShaderProgramVariant record and compare its lists with
 * what went in. The creation tests pass a record, alone or with a blob table, to
 * CreateGpuProgramFromTable, then inspect the variant, the calls recorded by the null device and
 * the used property names. Refusals are told apart by a null result and the number of captured
 * reports. Capabilities and the current device are shared state, so tests set them before the
 * calls that depend on them.
 */
#include "render/pipeline/shaders/gpu_program_creation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "graphics/device/programs/builtin_property_names.h"
#include "render/pipeline/shaders/gpu_program_blob.h"
#include "graphics/device/programs/gpu_program_parameters.h"
#include "render/pipeline/shaders/shader_program.h"
#include "render/tests/pipeline/shaders/program_blob_builder.h"
#include "render/tests/pipeline/shaders/shader_assembly_fixture.h"

namespace {

constexpr int32_t kGLSLProgramType = 2;

// A sub-program every device keeps: a shared family, a type the null device runs, its own bytes.
ShaderProgramVariant PlainRecord() {
  ShaderProgramVariant record;
  record.kindA = kFirstSharedProgramFamily;
  record.kindB = kGLSLProgramType;
  // Storage has to exist before the copy below. The three bytes carry no terminator, so readers
  // must go by the size.
  ResizeArrayElements(record.programBytes, 3, record.programBytes.tag);
  std::memcpy(record.programBytes.data, "abc", 3);
  return record;
}

// A blob with every part: keywords, code, two channel pairs and a flags word, the loose parameters
// and one named buffer, and bindings of every kind (one unknown).
std::vector<uint8_t> FullBlob(uint32_t type = kGLSLProgramType) {
  ProgramBlobBuilder blob;
  blob.Header(type, {"KW_ALPHA", "KW_BETA"}, "void main() {}");
  // The parser keeps this word and adds one bit per pair source: 0x100 with sources 0 and 3
  // becomes 0x109 in pairsExtra.
  blob.Word(0x100);                       // flags
  blob.Word(2).Word(0).Word(12).Word(3).Word(5);  // pairs (0, 12) and (3, 5)
  blob.Word(2);                           // constant-buffer records
  blob.Text("$Loose").Word(64).Word(2);
  blob.Parameter("_Tint", 0, 1, 4, 0, 0, 16);     // vector: index 16, dimension 4
  blob.Parameter("_World", 0, 4, 0, 1, 2, 32);    // matrix: index 32, array 2, dimension 4
  blob.Text("_Block").Word(20).Word(1);
  blob.Parameter("_InBlock", 0, 1, 2, 0, 0, 8);
  blob.Word(6);
  // The last word packs two values: the low byte 0x02 becomes subKindA, and the upper 24 bits, all
  // ones, read back as a signed -1 in secondIndex.
  blob.Binding("_MainTex", kBlobBindingTexture, 3, 0xFFFFFF02u);
  // Here the packed word is 0x503: low byte 3 for subKindA, and 5 above it for secondIndex.
  blob.Binding("_Second", kBlobBindingTexture, 1, (5u << 8) | 3u);
  blob.Binding("_Data", kBlobBindingBuffer, 2, 0);
  // Matches the constant-buffer record of the same name above; a created program takes 4 as that
  // buffer's bindIndex.
  blob.Binding("_Block", kBlobBindingConstantBuffer, 4, 0);
  blob.Binding("_Other", kBlobBindingOther, 6, 77);
  // Kind 9 is counted among the six bindings, yet the parser reads past it without failing, and
  // the lists checked later hold just the other five.
  blob.Binding("_Ignored", 9, 1, 1);
  return blob.bytes;
}

// The blob's keywords are numbered by the keyword table.
class GpuProgramBlob : public ::testing::Test {
 protected:
  // Remembers whether this call made the table, so that TearDown destroys it only in that case.
  void SetUp() override { created_ = KeywordNameTable::Create(); }
  void TearDown() override {
    if (created_) KeywordNameTable::Destroy();
  }

 private:
  bool created_ = false;
};

// Checks where each part of a complete blob lands in the record, then repeats the parse on every
// shorter length. The parser returns either null or a record that the caller must release.
TEST_F(GpuProgramBlob, AWholeBlobFillsTheRecordAndEveryShorterPrefixFails) {
  const std::vector<uint8_t> bytes = FullBlob();
  EXPECT_EQ(GetGpuProgramBlobType(bytes.data(), bytes.data() + bytes.size()), static_cast<uint32_t>(kGLSLProgramType));
  ShaderProgramVariant* record = ParseGpuProgramBlob(bytes.data(), bytes.data() + bytes.size());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->kindB, kGLSLProgramType);
  EXPECT_TRUE(record->keywords.Has(InternName256("KW_ALPHA")));
  EXPECT_TRUE(record->keywords.Has(InternName256("KW_BETA")));
  EXPECT_EQ(ShaderKeywordSet::CountBits(record->keywords), 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record->programBytes.data), record->programBytes.size),
            "void main() {}");
  ASSERT_EQ(record->bytePairs.pairs.size, 2u);
  EXPECT_EQ(record->bytePairs.pairs[1].byteA, 3);
  EXPECT_EQ(record->bytePairs.pairs[1].byteB, 5);
  EXPECT_EQ(record->bytePairs.pairsExtra, 0x100u | 1u | 8u);
  // The first record holds the loose parameters and makes no buffer, even with a name.
  ASSERT_EQ(record->parameterListA.size, 1u);
  EXPECT_STREQ(record->parameterListA[0].name.CStr(), "_Tint");
  EXPECT_EQ(record->parameterListA[0].slotIndex, 16);
  EXPECT_EQ(record->parameterListA[0].subKindA, 4);
  ASSERT_EQ(record->parameterListB.size, 1u);
  EXPECT_EQ(record->parameterListB[0].slotIndex, 32);
  EXPECT_EQ(record->parameterListB[0].countA, 2);
  ASSERT_EQ(record->parameterBlocks.size, 1u);
  EXPECT_STREQ(record->parameterBlocks[0].name.CStr(), "_Block");
  EXPECT_EQ(record->parameterBlocks[0].byteSize, 20);
  ASSERT_EQ(record->parameterBlocks[0].blockListA.size, 1u);
  EXPECT_EQ(record->parameterBlocks[0].blockListA[0].subKindA, 2);
  ASSERT_EQ(record->parameterListC.size, 2u);
  EXPECT_EQ(record->parameterListC[0].secondIndex, -1);
  EXPECT_EQ(record->parameterListC[0].subKindA, 2);
  EXPECT_EQ(record->parameterListC[1].secondIndex, 5);
  EXPECT_EQ(record->parameterListC[1].subKindA, 3);
  // Bindings are sorted by kind: textures went to list C above, and here buffers go to G, constant
  // buffers to F and the other kind to D.
  ASSERT_EQ(record->parameterListG.size, 1u);
  ASSERT_EQ(record->parameterListF.size, 1u);
  EXPECT_EQ(record->parameterListF[0].slotIndex, 4);
  ASSERT_EQ(record->parameterListD.size, 1u);
  EXPECT_EQ(record->parameterListD[0].slotIndex, 6);
  DestroyParsedGpuProgram(record);

  // A cut anywhere fails the whole parse; each prefix lies in a buffer of its own size.
  for (size_t length = 0; length < bytes.size(); ++length) {
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_EQ(ParseGpuProgramBlob(cut.data(), cut.data() + cut.size()), nullptr) << length;
  }
}

TEST_F(GpuProgramBlob, AForeignFirstWordOrAMissingCodeLengthGivesNoRecord) {
  std::vector<uint8_t> bytes = FullBlob();
  bytes[0] ^= 1;
  EXPECT_EQ(GetGpuProgramBlobType(bytes.data(), bytes.data() + bytes.size()), 0u);
  EXPECT_EQ(ParseGpuProgramBlob(bytes.data(), bytes.data() + bytes.size()), nullptr);
  ProgramBlobBuilder exact;
  exact.Word(kGpuProgramBlobMagic).Word(2).Word(0).Word(0).Word(0).Word(0).Word(0);  // K = 0, then nothing
  ASSERT_EQ(exact.bytes.size(), 28u);
  // Seven bytes are one short of the first word plus the type word, so there is no type to return
  // and the answer is 0.
  EXPECT_EQ(GetGpuProgramBlobType(exact.bytes.data(), exact.bytes.data() + 7), 0u);
  EXPECT_EQ(ParseGpuProgramBlob(exact.bytes.data(), exact.bytes.data() + exact.bytes.size()), nullptr);
  // A count that cannot fit the rest of the blob is refused before anything is read for it.
  ProgramBlobBuilder huge;
  // The seventh word is the keyword count. It claims 4294967295 keywords while four bytes remain,
  // so believing it would mean a huge allocation or reads past the end.
  huge.Word(kGpuProgramBlobMagic).Word(2).Word(0).Word(0).Word(0).Word(0).Word(0xFFFFFFFFu).Word(0);
  EXPECT_EQ(ParseGpuProgramBlob(huge.bytes.data(), huge.bytes.data() + huge.bytes.size()), nullptr);
}

// Round trip: the parser must give back the values WriteGpuProgramBlob was handed. The bytes then
// go into a table whose second entry is looked up.
TEST_F(GpuProgramBlob, TheWriterMakesBlobsTheParserReads) {
  GpuProgramBlobContents contents;
  contents.type = 6;
  contents.keywords = {"ONE"};
  contents.code = "text of five";
  contents.channelPairs = {{2, 14}};
  // In _Dir the 4 is the array size, which comes back as countA, and the 3 before it is the
  // dimension.
  contents.buffers = {{"", 0, {{"_Color", {0, 1, 4, 0, 0, 0}}}}, {"_Lights", 48, {{"_Dir", {0, 1, 3, 0, 4, 16}}}}};
  contents.bindings = {{"_MainTex", kBlobBindingTexture, 0, 0x0102u}};
  std::vector<uint8_t> bytes;
  WriteGpuProgramBlob(contents, bytes);
  ShaderProgramVariant* record = ParseGpuProgramBlob(bytes.data(), bytes.data() + bytes.size());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->kindB, 6);
  EXPECT_EQ(record->programBytes.size, 12u);
  EXPECT_EQ(record->bytePairs.pairsExtra, 1u << 2);
  EXPECT_STREQ(record->parameterListA[0].name.CStr(), "_Color");
  ASSERT_EQ(record->parameterBlocks.size, 1u);
  EXPECT_EQ(record->parameterBlocks[0].blockListA[0].countA, 4);
  EXPECT_EQ(record->parameterListC[0].secondIndex, 1);
  DestroyParsedGpuProgram(record);
  const std::vector<uint8_t> table = MakeGpuProgramBlobTable({bytes, {1, 2, 3}});
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  // Starts as true so that the check below proves the lookup wrote false.
  bool damaged = true;
  ASSERT_TRUE(GetBlobTableEntry(table.data(), table.size(), 1, &data, &size, &damaged));
  EXPECT_FALSE(damaged);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(data[2], 3);
}

class GpuProgramCreationTest : public ShaderAssemblyTest {
 protected:
  // Without a table, a null pointer and size 0 are passed and the program is built from the record
  // itself. With one, the record's programIndex picks the entry.
  ShaderVariant* Create(const ShaderProgramVariant& record, const std::vector<uint8_t>* table = nullptr) {
    return CreateGpuProgramFromTable(record, &used, nullptr, table != nullptr ? table->data() : nullptr,
                                     table != nullptr ? table->size() : 0);
  }
  bool Used(const char* name) {
    return std::find(used.ids.begin(), used.ids.end(), Id(name)) != used.ids.end();
  }
  void TearDown() override {
    used.ids.FreeStorage();
    ShaderAssemblyTest::TearDown();
  }
  UsedPropertySet used;
};

// The block's 20 bytes are rounded up to the next multiple of 16, so the device is asked for 32,
// and the variant stores that rounded size too.
TEST_F(GpuProgramCreationTest, ConstantBuffersAreDeclaredRoundedUpAndTheirParametersRecorded) {
  ShaderProgramVariant record = PlainRecord();
  AddVectorParameter(record, "_Loose", 0, 0, 0, 4);
  BeginConstantBuffer(record, "_Block", 20);
  AddVectorParameter(record, "_InBlock", 16, 0, 0, 4);
  AddConstantBufferBinding(record, "_Block", 3);
  AddTextureParameter(record, "_MainTex", 0, 0, 2);
  ShaderVariant* variant = Create(record);
  ASSERT_NE(variant, nullptr);
  const std::vector<RecordedCall> declared = nullDevice.Only(kRenderDeviceOperationDeclareConstantBuffer);
  ASSERT_EQ(declared.size(), 1u);
  EXPECT_EQ(declared[0].numbers, (std::vector<double>{static_cast<double>(Id("_Block")), 32, 0}));
  ASSERT_EQ(variant->parameters.GetConstantBufferCount(), 1);
  EXPECT_EQ(variant->parameters.GetConstantBuffer(0).size, 32);
  EXPECT_EQ(variant->parameters.GetConstantBuffer(0).bindIndex, 3);
  EXPECT_EQ(variant->parameters.GetConstantBufferList(0).values.size, 1u);
  EXPECT_EQ(variant->parameters.GetLooseList().values.size, 1u);
  EXPECT_TRUE(Used("_Loose") && Used("_InBlock") && Used("_MainTex"));
  EXPECT_TRUE(std::is_sorted(used.ids.begin(), used.ids.end()));
  EXPECT_STREQ(std::string(reinterpret_cast<const char*>(variant->blob.data), variant->blob.size).c_str(), "abc");
  ShaderVariant::Destroy(variant, nullptr);
}

// Three matrices go in, but _ProgramPerDraw is a built-in name: it moves to the table of built-in
// bindings, leaving two in the loose list and no used name.
TEST_F(GpuProgramCreationTest, BuiltinMatrixParametersGoToTheTableAndOthersStayInTheLists) {
  ShaderProgramVariant record = PlainRecord();
  AddMatrixParameter(record, "_World", 0, 0, 0, 4);
  AddMatrixParameter(record, "_ProgramPerDraw", 48, 2, 0, 3);
  AddMatrixParameter(record, "_ObjectToWorld", 64, 0, 0, 4);  // a device matrix: an ordinary parameter here
  ShaderVariant* variant = Create(record);
  ASSERT_NE(variant, nullptr);
  int32_t index = -1;
  ASSERT_TRUE(FindBuiltinParameterName("_ProgramPerDraw", &index));
  const GpuProgramParameters& parameters = variant->parameters;
  EXPECT_EQ(parameters.GetLooseList().values.size, 2u);
  EXPECT_FALSE(Used("_ProgramPerDraw"));
  // Walks the whole table, so a binding written to the wrong entry shows up too; -1 marks an entry
  // without a location.
  for (int32_t entry = 0; entry < kBuiltinParameterNameCount; ++entry) {
    const BuiltinMatrixBinding& binding = parameters.GetBuiltinMatrixBindings().entries[entry];
    if (entry != index) {
      EXPECT_EQ(binding.location, -1) << entry;
      continue;
    }
    EXPECT_EQ(binding.location, 48);
    EXPECT_EQ(binding.rows, 4);
    EXPECT_EQ(binding.columns, 3);
    EXPECT_EQ(binding.arraySize, 2u);
  }
  // A copy must bring the built-in table along with the lists, or the copied parameters would lose
  // this matrix.
  GpuProgramParameters copy;
  ASSERT_TRUE(copy.CopyFrom(parameters));
  EXPECT_EQ(copy.GetBuiltinMatrixBindings().entries[index].location, 48);
  ShaderVariant::Destroy(variant, nullptr);
}

// Two results are checked: the bindings, indexed by source channel and holding the target minus 12
// (target 14 gives 2), and the mask, with one bit per source channel.
TEST_F(GpuProgramCreationTest, ChannelBindingsFillTheChannelTableAndTheMask) {
  ShaderProgramVariant plain = PlainRecord();
  ShaderVariant* variant = Create(plain);
  ASSERT_NE(variant, nullptr);
  EXPECT_EQ(variant->inputChannelMask, 1u) << "no bindings: channel 0 alone";
  ShaderVariant::Destroy(variant, nullptr);

  ShaderProgramVariant record = PlainRecord();
  ChannelBindingErrors errors;
  // Arguments are source, then target. This binding loses target 14 to source 5 on the next line,
  // but its bit stays in the mask.
  AddChannelBinding(record, 3, 14, true, &errors);
  AddChannelBinding(record, 5, 14, true, &errors);
  AddChannelBinding(record, 1, 2, true, &errors);
  AddChannelBinding(record, 4, -1, true, &errors);  // counted, not bound
  AddChannelBinding(record, 2, 2, true, &errors);   // refused: channel 2 goes to input 1
  EXPECT_EQ(errors.count, 1);
  ASSERT_EQ(record.bytePairs.pairs.size, 2u);
  EXPECT_EQ(record.bytePairs.pairs[0].byteA, 5) << "the second binding of a target keeps its source";
  // Bits 3, 5, 1 and 4 give 0x3A: the replaced source 3 and the unbound source 4 still count, the
  // refused source 2 does not.
  EXPECT_EQ(record.bytePairs.pairsExtra, (1u << 3) | (1u << 5) | (1u << 1) | (1u << 4));
  variant = Create(record);
  ASSERT_NE(variant, nullptr);
  EXPECT_EQ(variant->bindings[5], 2);
  EXPECT_EQ(variant->bindings[3], -1);
  EXPECT_EQ(variant->bindings[1], -1) << "targets below the table range are not table entries";
  EXPECT_EQ(variant->inputChannelMask, record.bytePairs.pairsExtra);
  ShaderVariant::Destroy(variant, nullptr);
}

// Each row is source, target and expected verdict. With source 7, target 27 is accepted and 28
// refused; target -1 is accepted even with source 9. A refusal must add exactly one error.
TEST(ChannelBindings, ValidationFollowsTheFixedChannelTargets) {
  struct Case {
    int32_t source, target;
    bool valid;
  } const cases[] = {{0, 0, true},  {0, 1, false}, {1, 2, true},  {2, 1, true},   {2, 2, false}, {3, 3, true},
                     {7, 11, true}, {7, 12, true}, {7, 27, true}, {7, 28, false}, {8, 3, false}, {9, -1, true},
                     {5, 2, false}, {-1, 5, false}};
  for (const Case& c : cases) {
    ChannelBindingErrors errors;
    EXPECT_EQ(ValidateChannelBinding(c.source, c.target, &errors), c.valid) << c.source << " " << c.target;
    EXPECT_EQ(errors.count, c.valid ? 0 : 1);
  }
  ShaderProgramVariant record;
  AddChannelBinding(record, 0, 1, true, nullptr);  // refused, reported, nothing changed
  EXPECT_EQ(record.bytePairs.pairs.size, 0u);
  EXPECT_EQ(record.bytePairs.pairsExtra, 0u);
}

// Separates two refusals: a record of another family is skipped in silence, since a shader may
// carry programs for several devices, while a type the device cannot run is reported.
TEST_F(GpuProgramCreationTest, ForeignFamiliesAndUnsupportedTypesCreateNothingQuietly) {
  GetGraphicsCapabilities()->programFamily = 2;
  ReportCapture capture;
  ShaderProgramVariant record = PlainRecord();
  record.kindA = 1;
  EXPECT_EQ(Create(record), nullptr);
  record.kindA = 2;
  ShaderVariant* own = Create(record);
  EXPECT_NE(own, nullptr);
  ShaderVariant::Destroy(own, nullptr);
  EXPECT_EQ(capture.Count(), 0u);
  record.kindB = 99;  // no device runs it: refused with a warning
  EXPECT_EQ(Create(record), nullptr);
  EXPECT_EQ(capture.Count(), 1u);
}

// The limits are low enough for small records to break them: two textures against 1, one buffer
// against 0. Repeating the texture case adds no report, while the buffer case adds its own, which
// makes 2.
TEST_F(GpuProgramCreationTest, TooManyTexturesOrBuffersDropTheProgramWithOneReport) {
  GetGraphicsCapabilities()->maxTextureParameters = 1;
  GetGraphicsCapabilities()->maxBufferParameters = 0;
  ReportCapture capture;
  ShaderProgramVariant textures = PlainRecord();
  AddTextureParameter(textures, "_A", 0, 0, 2);
  AddTextureParameter(textures, "_B", 1, 1, 2);
  EXPECT_EQ(Create(textures), nullptr);
  EXPECT_EQ(Create(textures), nullptr);
  EXPECT_EQ(capture.Count(), 1u) << "reported once";
  ShaderProgramVariant buffers = PlainRecord();
  AddBufferParameter(buffers, "_Data", 0, 1);
  EXPECT_EQ(Create(buffers), nullptr);
  EXPECT_EQ(capture.Count(), 2u);
}

// The record's programIndex picks the table entry, whose contents then replace the record's own
// bytes and parameters. Three cases follow: a readable blob, an entry that is not a blob, and a
// blob of an unsupported type.
TEST_F(GpuProgramCreationTest, ABlobEntryIsParsedAndItsRecordBuildsTheProgram) {
  const std::vector<uint8_t> table = MakeGpuProgramBlobTable({{0xAA, 0xBB}, FullBlob()});
  ShaderProgramVariant record = PlainRecord();
  record.programIndex = 1;
  ShaderVariant* variant = Create(record, &table);
  ASSERT_NE(variant, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(variant->blob.data), variant->blob.size), "void main() {}");
  EXPECT_TRUE(variant->keywords.Has(InternName256("KW_BETA")));
  EXPECT_EQ(variant->parameters.GetTextureCount(), 2u);
  EXPECT_EQ(variant->parameters.GetConstantBufferCount(), 1);
  EXPECT_EQ(variant->parameters.GetConstantBuffer(0).bindIndex, 4);
  EXPECT_EQ(variant->bindings[0], 0) << "pair (0, 12)";
  ShaderVariant::Destroy(variant, nullptr);
  // An entry in another layout warns and falls back on the record's own program.
  ReportCapture capture;
  record.programIndex = 0;
  variant = Create(record, &table);
  ASSERT_NE(variant, nullptr);
  // These are the three bytes of PlainRecord, not the 14 of the blob's code.
  EXPECT_EQ(variant->blob.size, 3u);
  EXPECT_EQ(capture.Count(), 1u);
  ShaderVariant::Destroy(variant, nullptr);
  // A blob of a type the device cannot run drops the program.
  const std::vector<uint8_t> foreign = MakeGpuProgramBlobTable({FullBlob(99)});
  // The record itself still says type 2, but the blob's 99 is what counts.
  EXPECT_EQ(Create(record, &foreign), nullptr);
}

// Broken input must give no program, and a repeated attempt must not report again. The count grows
// by one for each of three kinds of damage: entry size, entry record, channel source.
TEST_F(GpuProgramCreationTest, DamagedEntriesAndChannelSourcesCreateNoProgramAndReportOnce) {
  ReportCapture capture;
  // The entry's offset + size passes the end of the table by one byte; the table is exactly its size.
  std::vector<uint8_t> table = MakeGpuProgramBlobTable({FullBlob()});
  const uint32_t size = static_cast<uint32_t>(FullBlob().size()) + 1;
  // Byte 8 holds the size of entry 0, after the entry count and the entry's offset.
  std::memcpy(table.data() + 8, &size, 4);
  ShaderProgramVariant record = PlainRecord();
  record.programIndex = 0;
  EXPECT_EQ(Create(record, &table), nullptr);
  EXPECT_EQ(Create(record, &table), nullptr);
  EXPECT_EQ(capture.Count(), 1u);
  // An entry record past the table's end counts as damaged too.
  std::vector<uint8_t> shortTable = {2, 0, 0, 0, 4, 0, 0, 0};
  // Index 1 is below the claimed count of 2, so this is damage and not a missing entry. The table
  // is eight bytes long, so the record for entry 1 lies outside it.
  record.programIndex = 1;
  EXPECT_EQ(Create(record, &shortTable), nullptr);
  EXPECT_EQ(capture.Count(), 2u);
  // A stored source of 9 would index past the channel table.
  ShaderProgramVariant bad = PlainRecord();
  // The pair is written straight into the list, past the checks of AddChannelBinding, so creation
  // has to test stored sources itself.
  ResizeChannelBindings(bad.bytePairs.pairs, 1, bad.bytePairs.pairs.tag);
  bad.bytePairs.pairs[0] = {9, 12};
  EXPECT_EQ(Create(bad), nullptr);
  EXPECT_EQ(Create(bad), nullptr);
  EXPECT_EQ(capture.Count(), 3u);
  // An index past the entry count on a null device is no error: the record is used.
  record.programIndex = 5;
  ShaderVariant* variant = Create(record, &table);
  EXPECT_NE(variant, nullptr);
  ShaderVariant::Destroy(variant, nullptr);
  EXPECT_EQ(capture.Count(), 3u);
}

// The middle record belongs to family 1 while the device's is 0. It must be dropped without
// leaving a gap, so the third record becomes variant 1; keyword bits 3 and 4 show which record
// each variant came from.
TEST_F(GpuProgramCreationTest, AProgramSetKeepsTheUsableSubProgramsInOrder) {
  GetGraphicsCapabilities()->programFamily = 0;
  RecordArray<ShaderProgramVariant> subPrograms;
  ResizeArrayElements(subPrograms, 3, subPrograms.tag);
  subPrograms[0] = PlainRecord();
  subPrograms[0].keywords.Set(3);
  subPrograms[1] = PlainRecord();
  subPrograms[1].kindA = 1;  // another device's
  subPrograms[2] = PlainRecord();
  subPrograms[2].keywords.Set(4);
  ShaderProgram* set = CreateProgramSet(subPrograms, kShaderStageFragment, 17, &used, nullptr);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->stage, kShaderStageFragment);
  EXPECT_EQ(set->passValue, 17);
  ASSERT_EQ(set->variants.size, 2u);
  EXPECT_TRUE(set->variants[0]->keywords.Has(3));
  EXPECT_TRUE(set->variants[1]->keywords.Has(4));
  EXPECT_TRUE(set->IsUsable());
  set->Release();
}

// The function returns a position in the given list, not a platform value. When the block a
// renderer needs is absent, it falls back on position 0 and reports that.
TEST_F(GpuProgramCreationTest, TheFamilyIndexFollowsTheRenderer) {
  const uint32_t families[] = {kProgramPlatformDirect3D11, kProgramPlatformGLSL, kProgramPlatformVulkan};
  EXPECT_EQ(FindProgramFamilyIndex(families, 3), 0u) << "the null device takes the first";
  RecordingRenderDevice gl(kRendererOpenGLCore);
  SetCurrentRenderDevice(&gl);
  EXPECT_EQ(FindProgramFamilyIndex(families, 3), 1u);
  ReportCapture capture;
  // The count of 1 hides the GLSL entry, so the OpenGL device finds no block of its own.
  EXPECT_EQ(FindProgramFamilyIndex(families, 1), 0u);
  EXPECT_EQ(capture.Count(), 1u);
  // Direct3D 9 has a block of its own, which no other renderer picks.
  const uint32_t withDirect3D9[] = {kProgramPlatformGLSL, kProgramPlatformVulkan, kProgramPlatformDirect3D9};
  // The OpenGL device is still current here and finds GLSL at position 0, with no new report.
  EXPECT_EQ(FindProgramFamilyIndex(withDirect3D9, 3), 0u);
  RecordingRenderDevice d3d9(kRendererDirect3D9);
  SetCurrentRenderDevice(&d3d9);
  EXPECT_EQ(FindProgramFamilyIndex(withDirect3D9, 3), 2u);
  EXPECT_EQ(FindProgramFamilyIndex(families, 3), 0u);
  EXPECT_EQ(capture.Count(), 2u) << "a shader without the block reports it";
  // Direct3D 12 reads the Direct3D 11 block, wherever it stands.
  RecordingRenderDevice d3d12(kRendererDirect3D12);
  SetCurrentRenderDevice(&d3d12);
  const uint32_t direct3D11Last[] = {kProgramPlatformGLSL, kProgramPlatformVulkan, kProgramPlatformDirect3D11};
  EXPECT_EQ(FindProgramFamilyIndex(direct3D11Last, 3), 2u);
  // No Direct3D 11 block is listed here, and the Direct3D 9 block does not serve instead, so this
  // is a reported fallback.
  EXPECT_EQ(FindProgramFamilyIndex(withDirect3D9, 3), 0u);
  EXPECT_EQ(capture.Count(), 3u);
  // The devices above are locals; the current device must point back at the fixture's own before
  // they go out of scope.
  SetCurrentRenderDevice(&nullDevice);
}

// New pairs must be -1, since a zeroed pair would read as source 0 bound to target 0, which
// validation accepts. The tag argument counts only while the list has no storage: 20 is taken, the
// later 1 ignored.
TEST(ChannelBindings, ResizingFillsNewBindingsWithNone) {
  RecordArray<ShaderBytePair> bindings{kMemoryTagDefault};
  ASSERT_TRUE(ResizeChannelBindings(bindings, 2, 20));
  EXPECT_EQ(bindings.tag, 20);
  bindings[0] = {1, 2};
  bindings[1] = {3, 4};
  ASSERT_TRUE(ResizeChannelBindings(bindings, 5, 1));
  EXPECT_EQ(bindings.tag, 20) << "a list with storage keeps its tag";
  EXPECT_EQ(bindings[1].byteB, 4);
  for (size_t i = 2; i < 5; ++i) EXPECT_TRUE(bindings[i].byteA == -1 && bindings[i].byteB == -1) << i;
}

}  // namespace
