#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "objects/tags/tag_and_layer_registry.h"
#include "serialization/tests/stored_object.h"
#include "serialization/transfers/array_transfers.h"

namespace {

class Registry : public TagAndLayerRegistry {
 public:
  Registry() : TagAndLayerRegistry(kMemoryTagDefault, 0) {}
};

void SetSortLayers(TagAndLayerRegistry& registry, const std::vector<std::pair<const char*, int32_t>>& layers) {
  DynamicArray<SortLayer> records;
  records.tag = kMemoryTagString;
  for (const auto& [name, id] : layers) {
    SortLayer record;
    record.name.Assign(name);
    record.uniqueId = id;
    records.PushBack(record);
  }
  registry.ApplyStoredSortLayers(records);
}

// A record stored with the registry's binary form but with any arrays (the binary kinds do not
// look at type names), so tests can store what the registry itself would not write.
struct RawRegistry {
  DynamicArray<CoreString> tags;
  DynamicArray<CoreString> layers;
  DynamicArray<CoreString> sortNames;  // each followed by its id
  std::vector<int32_t> sortIds;
  RawRegistry() { tags.tag = layers.tag = sortNames.tag = kMemoryTagDefault; }
  ~RawRegistry() {
    DestroyArrayElements(tags);
    DestroyArrayElements(layers);
    DestroyArrayElements(sortNames);
  }
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferArrayField(tags, "tags", archive);
    TransferArrayField(layers, "layers", archive);
    uint32_t count = static_cast<uint32_t>(sortIds.size());
    archive.Transfer(count, "count");
    for (size_t i = 0; i < sortIds.size(); ++i) {
      archive.Transfer(sortNames[i], "name");
      archive.Align();
      archive.Transfer(sortIds[i], "id");
    }
  }
};

void Add(DynamicArray<CoreString>& names, const std::string& name) {
  CoreString text(name.c_str());
  names.PushBack(text);
}

enum class Reader { kBinary, kNamed };

void StoreAndRead(TagAndLayerRegistry& source, TagAndLayerRegistry& target, Reader kind, ArchiveFlags flags = 0) {
  StoredObject stored;
  stored.Store(source, "TagAndLayerRegistry", flags);
  if (kind == Reader::kBinary) {
    stored.ReadBinary<BinaryReader>(target);
  } else {
    stored.ReadNamed(target, "TagAndLayerRegistry");
  }
  EXPECT_FALSE(stored.failed);
}

TEST(TagAndLayerRegistry, DefaultsNameTheBuiltInTagsLayersAndOneSortLayer) {
  ReportCapture reports;
  Registry registry;
  EXPECT_EQ(reports.Count(), 0u);
  for (int32_t value : {0, 1, 2, 3, 5, 6, 7}) {
    const FlexString& name = registry.TagValueToName(value);
    EXPECT_FALSE(name.Empty()) << value;
    EXPECT_EQ(registry.TagNameToValue(name.CStr()), value);
  }
  EXPECT_TRUE(registry.TagValueToName(4).Empty());
  EXPECT_EQ(registry.TagNameToValue("no such tag"), -1);
  for (int32_t layer = 0; layer < kLayerCount; ++layer) {
    const bool builtin = layer == 0 || layer == 1 || layer == 2 || layer == 4 || layer == 5;
    EXPECT_EQ(registry.GetLayerName(layer).Empty(), !builtin) << layer;
  }
  EXPECT_EQ(registry.LayerNameToIndex(registry.GetLayerName(4).CStr()), 4);
  EXPECT_EQ(registry.LayerNameToIndex("no such layer"), -1);
  EXPECT_EQ(registry.GetSortLayerCount(), 1);
  EXPECT_EQ(registry.GetSortLayerIdAt(0), 0);
  EXPECT_EQ(registry.SortLayerNameFromId(0).CStr(), std::string(kDefaultSortLayerName));
  EXPECT_EQ(registry.SortLayerNameFromId(77).CStr(), std::string(kUnknownSortLayerName));
  EXPECT_EQ(reports.Count(), 0u);

  const FlexString& beyond = registry.GetLayerName(32);
  EXPECT_TRUE(beyond.Empty());
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_EQ(reports.Reports()[0].flags & kReportError, kReportError);
}

TEST(TagAndLayerRegistry, SortLayerValuesCountFromTheDefaultLayer) {
  for (Reader kind : {Reader::kBinary, Reader::kNamed}) {
    Registry source;
    SetSortLayers(source, {{"Back", 5}, {"Default", 0}, {"Front", 9}});
    Registry read;
    StoreAndRead(source, read, kind);
    EXPECT_EQ(read.GetBasePosition(), 1);
    EXPECT_EQ(read.SortLayerValueFromId(5), -1);
    EXPECT_EQ(read.SortLayerValueFromId(0), 0);
    EXPECT_EQ(read.SortLayerValueFromId(9), 1);
    EXPECT_EQ(read.SortLayerValueFromId(4), 0);
    EXPECT_EQ(read.SortLayerValueFromName("Front"), 1);
    EXPECT_EQ(read.SortLayerValueFromName(""), 0);
    EXPECT_EQ(read.SortLayerIdFromName("Back"), 5);
    EXPECT_EQ(read.SortLayerIdFromName("Nowhere"), 0);
    EXPECT_TRUE(read.IsValidSortLayerId(9));
    EXPECT_FALSE(read.IsValidSortLayerId(4));
    EXPECT_EQ(read.SortLayerNameFromId(9).CStr(), std::string("Front"));
  }
}

TEST(TagAndLayerRegistry, SortLayersWithoutTheDefaultGetItInFront) {
  for (Reader kind : {Reader::kBinary, Reader::kNamed}) {
    // Stored without id 0: the raw form stands for a file written elsewhere.
    RawRegistry raw;
    raw.sortIds = {3, 8};
    Add(raw.sortNames, "A");
    Add(raw.sortNames, "B");
    StoredObject stored;
    Registry read;
    if (kind == Reader::kBinary) {
      stored.Store(raw, "TagAndLayerRegistry");
      stored.ReadBinary<BinaryReader>(read);
    } else {
      Registry source;
      SetSortLayers(source, {{"A", 3}, {"B", 8}});  // the default is put in front here too
      ASSERT_EQ(source.GetSortLayerCount(), 3);
      stored.Store(source, "TagAndLayerRegistry");
      stored.ReadNamed(read, "TagAndLayerRegistry");
    }
    ASSERT_EQ(read.GetSortLayerCount(), 3);
    EXPECT_EQ(read.GetSortLayerIdAt(0), 0);
    EXPECT_EQ(read.GetBasePosition(), 0);
    EXPECT_EQ(read.SortLayerValueFromId(3), 1);
    EXPECT_EQ(read.SortLayerValueFromId(8), 2);
  }
}

TEST(TagAndLayerRegistry, StoredTagsAreNumberedFromTheFirstUserTagAndEmptyOnesDropOutOfFiles) {
  RawRegistry raw;
  for (const char* name : {"Enemy", "", "Pickup"}) Add(raw.tags, name);
  StoredObject stored;
  stored.Store(raw, "TagAndLayerRegistry");
  Registry read;
  stored.ReadBinary<BinaryReader>(read);
  EXPECT_EQ(read.TagNameToValue("Enemy"), 20000);
  EXPECT_TRUE(read.TagValueToName(20001).Empty());
  EXPECT_EQ(read.TagNameToValue("Pickup"), 20002);

  // Into a file the empty tag is left out, so the next read renumbers the tag after it.
  for (Reader kind : {Reader::kBinary, Reader::kNamed}) {
    Registry again;
    StoreAndRead(read, again, kind, kArchiveFromFile);
    EXPECT_EQ(again.TagNameToValue("Enemy"), 20000);
    EXPECT_EQ(again.TagNameToValue("Pickup"), 20001);
    EXPECT_TRUE(again.TagValueToName(20002).Empty());
  }
  // Without the flag the empty name is kept in its place.
  Registry kept;
  StoreAndRead(read, kept, Reader::kBinary);
  EXPECT_EQ(kept.TagNameToValue("Pickup"), 20002);
}

TEST(TagAndLayerRegistry, StoredLayersNameOnlyTheUserSlots) {
  RawRegistry raw;
  for (int i = 0; i < 40; ++i) Add(raw.layers, "Stored" + std::to_string(i));
  StoredObject stored;
  stored.Store(raw, "TagAndLayerRegistry");
  Registry builtin;
  Registry read;
  stored.ReadBinary<BinaryReader>(read);
  EXPECT_FALSE(stored.failed);
  for (int32_t i = 0; i < kLayerCount; ++i) {
    const std::string expected = i < kFirstUserLayer ? builtin.GetLayerName(i).CStr() : "Stored" + std::to_string(i);
    EXPECT_EQ(read.GetLayerName(i).CStr(), expected) << i;
  }
  EXPECT_EQ(read.LayerNameToIndex("Stored3"), -1);
  EXPECT_EQ(read.LayerNameToIndex("Stored31"), 31);
  EXPECT_EQ(read.LayerNameToIndex("Stored32"), -1);

  // And through the registry's own form, named and binary.
  for (Reader kind : {Reader::kBinary, Reader::kNamed}) {
    Registry again;
    StoreAndRead(read, again, kind);
    EXPECT_EQ(again.GetLayerName(9).CStr(), std::string("Stored9"));
    EXPECT_EQ(again.GetLayerName(3).CStr(), std::string(""));
  }
}

// The first stored form: the layers as 32 separate string fields.
struct FirstFormRegistry {
  DynamicArray<CoreString> tags;
  CoreString layers[kLayerCount];
  FirstFormRegistry() { tags.tag = kMemoryTagDefault; }
  ~FirstFormRegistry() { DestroyArrayElements(tags); }
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferArrayField(tags, "tags", archive);
    for (int32_t i = 0; i < kLayerCount; ++i) {
      const std::string name = (i < kFirstUserLayer ? "builtinLayer" : "userLayer") + std::to_string(i);
      archive.Transfer(layers[i], name.c_str());
      archive.Align();
    }
  }
};

TEST(TagAndLayerRegistry, FirstFormLayerFieldsNameTheUserSlots) {
  FirstFormRegistry old;
  for (int32_t i = 0; i < kLayerCount; ++i) old.layers[i] = ("Old" + std::to_string(i)).c_str();
  Add(old.tags, "Enemy");
  StoredObject stored;
  stored.Store(old, "TagAndLayerRegistry");
  Registry builtin;
  Registry read;
  stored.ReadNamed(read, "TagAndLayerRegistry");
  EXPECT_EQ(read.GetLayerName(0).CStr(), std::string(builtin.GetLayerName(0).CStr()));
  EXPECT_EQ(read.GetLayerName(7).CStr(), std::string(""));
  EXPECT_EQ(read.GetLayerName(8).CStr(), std::string("Old8"));
  EXPECT_EQ(read.GetLayerName(31).CStr(), std::string("Old31"));
  EXPECT_EQ(read.TagNameToValue("Enemy"), 20000);
  // No sort layers stored: the default one stays.
  EXPECT_EQ(read.GetSortLayerCount(), 1);
}

TEST(TagAndLayerRegistry, UserLayerNamedLikeABuiltInLogsOnceAndStillTakesTheName) {
  ReportCapture reports;
  Registry registry;
  const std::string builtin = registry.GetLayerName(0).CStr();
  registry.SetLayerName(12, builtin.c_str());
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_EQ(reports.Reports()[0].flags, kReportLog);
  EXPECT_EQ(registry.LayerNameToIndex(builtin.c_str()), 0);
  EXPECT_EQ(registry.GetLayerName(12).CStr(), builtin);
  // A named slot keeps its first name.
  registry.SetLayerName(12, "Other");
  EXPECT_EQ(reports.Count(), 2u);
  EXPECT_EQ(registry.GetLayerName(12).CStr(), builtin);
}

TEST(TagAndLayerRegistry, OversizedStoredCountsLeaveTheDefaults) {
  ReportCapture reports;
  RawRegistry raw;
  Add(raw.tags, "Enemy");
  StoredObject stored;
  stored.Store(raw, "TagAndLayerRegistry");
  const std::vector<uint8_t> original = stored.Bytes();
  // The tag count, then the layer count (after "Enemy" and its alignment).
  for (size_t at : {size_t{0}, size_t{16}}) {
    std::vector<uint8_t> bytes = original;
    ASSERT_EQ(bytes[16], 0u);  // no layers stored
    bytes[at] = bytes[at + 1] = bytes[at + 2] = bytes[at + 3] = 0xFF;
    stored.SetBytes(bytes);
    Registry read;
    stored.ReadBinary<BinaryReader>(read);
    EXPECT_TRUE(stored.failed);
    EXPECT_EQ(read.GetSortLayerCount(), 1);
    EXPECT_EQ(read.GetLayerName(9).CStr(), std::string(""));
    EXPECT_EQ(read.TagNameToValue(read.TagValueToName(5).CStr()), 5);
    EXPECT_EQ(read.TagNameToValue("Enemy"), at == 0 ? -1 : 20000);
  }
}

}  // namespace
