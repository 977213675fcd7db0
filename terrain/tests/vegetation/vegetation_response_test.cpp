// The response asset's stored form: its exact binary layout, the binary and byte-swapped readers,
// named reading of partly stored curves, and registration with the manager on activation.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "serialization/tests/stored_object.h"
#include "terrain/tests/vegetation/vegetation_test_support.h"
#include "terrain/vegetation/vegetation_response_manager.h"

namespace {

using VegetationResponseAsset = VegetationFixture;

// Gives every float a value of its own, 0.5, 1.75, 3 and so on, all exact, so a field that is
// skipped, shifted or exchanged fails the comparison. The flags are one byte each and get 1, 8, 15
// and so on.
void FillDistinct(VegetationResponseSettings& settings) {
  float words[(1376 - kResponseFlagCount) / 4];
  for (size_t i = 0; i < std::size(words); ++i) words[i] = 0.5f + static_cast<float>(i) * 1.25f;
  std::memcpy(&settings, words, sizeof words);
  for (int i = 0; i < kResponseFlagCount; ++i) settings.flags[i] = static_cast<uint8_t>(i * 7 + 1);
}

TEST_F(VegetationResponseAsset, TheSettingsAreExactly1376BytesInTheirTableLayout) {
  EXPECT_EQ(sizeof(VegetationResponseSettings), 1376u);
  // These offsets are the reference's word indices times four: 126, 192 and 304 give 504, 768 and
  // 1216. Moving a field breaks stored data and the reference together.
  EXPECT_EQ(offsetof(VegetationResponseSettings, parameters.tripleA), 504u);
  EXPECT_EQ(offsetof(VegetationResponseSettings, parameters.quintupleA), 768u);
  EXPECT_EQ(offsetof(VegetationResponseSettings, parameters.lane57Curve), 1216u);
  EXPECT_EQ(offsetof(VegetationResponseSettings, flags), 1348u);
  VegetationResponse* response = NewResponse();
  StoredObject stored;
  stored.Store(*response, "VegetationResponse");
  // The name (an empty string: its 4-byte length) and the settings.
  EXPECT_EQ(stored.Size(), 4u + 1376u);
}

TEST_F(VegetationResponseAsset, WrittenSettingsReadBackUnchangedAndSwappedBytesReadIdentically) {
  VegetationResponse* source = NewResponse();
  FillDistinct(source->record.settings);
  StoredObject stored;
  stored.Store(*source, "VegetationResponse");
  std::vector<uint8_t> bytes = stored.Bytes();
  // The settings start after the four bytes of the empty name's length and are stored exactly as
  // they lie in memory.
  ASSERT_EQ(std::memcmp(bytes.data() + 4, &source->record.settings, 1376), 0);

  // Each reader fills a new response, so no value can be left over from the read before.
  VegetationResponse* read = NewResponse();
  stored.ReadBinary<BinaryReader>(*read);
  EXPECT_FALSE(stored.failed);
  EXPECT_EQ(std::memcmp(&read->record.settings, &source->record.settings, 1376), 0);

  // Every 4-byte value reversed (the name's length and every float); the flag bytes as they are.
  for (size_t at = 0; at < 4 + 1348; at += 4) ReverseRange(bytes, at, 4);
  stored.SetBytes(bytes);
  VegetationResponse* swapped = NewResponse();
  // The flag goes with the swapping reader, which has to turn each float round while leaving
  // single bytes alone. Reversing the flags as well would mix up their order.
  stored.ReadBinary<SwappedBinaryReader>(*swapped, kArchiveSwapBytes);
  EXPECT_FALSE(stored.failed);
  EXPECT_EQ(std::memcmp(&swapped->record.settings, &source->record.settings, 1376), 0);

  // The named reader over the full layout reads the same.
  StoredObject named;
  named.Store(*source, "VegetationResponse");
  VegetationResponse* byName = NewResponse();
  named.ReadNamed(*byName, "VegetationResponse");
  EXPECT_EQ(std::memcmp(&byName->record.settings, &source->record.settings, 1376), 0);
}

// A stored response from a tool that writes only a few points of one curve and one group value.
struct PartialResponse {
  // Supplies only the base asset fields; the settings come from the small structs below.
  VegetationResponse* response;
  struct Group {
    float value1;
    // The partial structs carry the type names of the real ones, so the stored layout looks like a
    // response with most of its fields absent.
    static constexpr const char* kTransferTypeName = "ResponseCurveTriple";
    template <class Archive>
    void Transfer(Archive& archive) {
      archive.Transfer(value1, "value1");
    }
  };
  struct Parameters {
    float points[2];
    Group triple;
    static constexpr const char* kTransferTypeName = "ResponseParameterBlock";
    template <class Archive>
    void Transfer(Archive& archive) {
      // Each point of a curve is stored under a name of its own, which is why points 2 and 7 can
      // appear without their neighbours.
      archive.Transfer(points[0], "lane24CurvePoint2");
      archive.Transfer(points[1], "lane24CurvePoint7");
      archive.Transfer(triple, "tripleB");
    }
  };
  struct Settings {
    Parameters parameters;
    static constexpr const char* kTransferTypeName = "VegetationResponseSettings";
    template <class Archive>
    void Transfer(Archive& archive) {
      archive.Transfer(parameters, "parameters");
    }
  };
  // The braces follow the nesting: 4 and 8 are the two curve points and 0.125 is the value1 of
  // tripleB.
  Settings settings{{{4.0f, 8.0f}, {0.125f}}};
  template <class Archive>
  void Transfer(Archive& archive) {
    // The base fields go first, as in a full response, and the settings follow under their own
    // name.
    response->AssetObject::Transfer(archive);
    archive.Transfer(settings, "settings");
  }
};

TEST_F(VegetationResponseAsset, StoredDataWithSomeCurvePointsKeepsTheOthersAtTheirDefaults) {
  PartialResponse partial{NewResponse()};
  StoredObject stored;
  stored.Store(partial, "VegetationResponse");
  VegetationResponse* read = NewResponse();
  stored.ReadNamed(*read, "VegetationResponse");
  // Starts from the defaults and changes just the three stored values, so the comparison also
  // fails if the reader clears a field it did not find.
  VegetationResponseSettings expected;
  expected.Construct();
  expected.parameters.lane24Curve.points[2] = 4.0f;
  expected.parameters.lane24Curve.points[7] = 8.0f;
  expected.parameters.tripleB.value1 = 0.125f;
  EXPECT_EQ(std::memcmp(&read->record.settings, &expected, sizeof expected), 0);
  EXPECT_EQ(read->record.settings.parameters.lane24Curve.points[3], 0.0f);
}

TEST_F(VegetationResponseAsset, ActivationRegistersTheRecordOnceAndDestructionUnregistersIt) {
  // Runs before any CompleteSetup, since registration needs a manager to register with.
  SetUpVegetationResponses();
  VegetationResponseManager* manager = GetVegetationResponseManager();
  ASSERT_NE(manager, nullptr);
  VegetationResponse* a = NewResponse();
  VegetationResponse* b = NewResponse();
  // The 7 is a marker: the check for 1 below shows that registering overwrote it.
  a->record.outputs.lanes[0] = 7.0f;
  a->CompleteSetup(0);
  // Setting up twice must not add a second entry, so the size below is 2 and not 3.
  a->CompleteSetup(0);
  b->CompleteSetup(0);
  ASSERT_EQ(manager->entries.size, 2u);
  EXPECT_EQ(manager->entries.data[0].record, &a->record);
  EXPECT_EQ(manager->entries.data[1].record, &b->record);
  // Registration resets the outputs once.
  EXPECT_EQ(a->record.outputs.lanes[0], 1.0f);
  EXPECT_EQ(a->record.lastUpdateTime, 0.0);
  DestroyObjectNow(a);
  // The fixture's list still begins with the destroyed response, the first one made here, so its
  // entry is dropped by hand.
  loose.erase(loose.begin());
  ASSERT_EQ(manager->entries.size, 1u);
  // Destroying the first response closes the gap, and the second record moves to entry 0.
  EXPECT_EQ(manager->entries.data[0].record, &b->record);
  TearDownVegetationResponses();
  EXPECT_EQ(GetVegetationResponseManager(), nullptr);
}

}  // namespace
