/*
 * Stores a content manifest and reads it back through the binary and the named reader, checking
 * both the values and the places of some bytes. The object system has to run around each test,
 * because class hashes are tied to registered types. Other tests read data of the first layout
 * version, a count too large for the data, and a data version older than the accepted one, which
 * ends the process.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/type_registry.h"
#include "objects/manifest/content_manifest.h"
#include "serialization/tests/stored_object.h"

namespace {

// Supplies the base class's constructor arguments, so that tests can declare manifests as plain
// locals.
class Manifest : public ContentManifest {
 public:
  Manifest() : ContentManifest(kMemoryTagDefault, 0) {}
};

// Sixteen consecutive values, so HashOf(10) holds 10 to 25. Different starting values give
// different hashes, and a shifted or reordered hash does not compare equal.
Hash128 HashOf(uint8_t value) {
  Hash128 hash;
  for (int i = 0; i < 16; ++i) hash.bytes[i] = static_cast<uint8_t>(value + i);
  return hash;
}

// A manifest with something in every field; class hashes name a registered class, an id no class
// has and no class at all.
void Fill(Manifest& manifest) {
  for (const char* scene : {"Content/A.scene", "Content/Sub/B.scene"}) manifest.ScenePaths().PushBack(CoreString(scene));
  manifest.PreloadedPluginNames().PushBack(CoreString("audio.so"));
  manifest.NamedEntries().PushBack(CoreString("headset"));
  manifest.ClassHashes().PushBack({FindTypeById(1), HashOf(10)});
  manifest.ClassHashes().PushBack({nullptr, HashOf(20)});
  manifest.ClassHashes().PushBack({GetTypeRegistry()->GetOrCreatePlaceholderType(9999), HashOf(30)});
  manifest.ScriptTypeHashes().PushBack({HashOf(1), HashOf(2)});
  manifest.ScriptTypeHashes().PushBack({HashOf(3), HashOf(4)});
  // Every third switch is on, a mix that shows when a switch comes back under another number.
  for (int32_t number = 1; number <= kManifestSwitchCount; ++number) manifest.SetSwitch(number, number % 3 == 0);
  manifest.DataVersion() = "2.1.0";
  manifest.Text() = "text setting";
  for (int32_t kind : {21, 17, 4}) manifest.AllowedRendererKinds().PushBack(kind);
}

class ContentManifestTransfer : public ::testing::Test {
 protected:
  // Fill and the lookups use the type registry, so the system must be up before a manifest is
  // filled. A failed start ends the test before its body runs.
  void SetUp() override { ASSERT_TRUE(StartObjectSystem()); }
  void TearDown() override { StopObjectSystem(); }
};

TEST_F(ContentManifestTransfer, EveryReaderGetsBackWhatWasWritten) {
  Manifest source;
  Fill(source);
  StoredObject stored;
  stored.Store(source, "ContentManifest");
  for (int kind = 0; kind < 2; ++kind) {
    Manifest read;
    if (kind == 0) {
      stored.ReadBinary<BinaryReader>(read);
    } else {
      stored.ReadNamed(read, "ContentManifest");
    }
    EXPECT_FALSE(stored.failed);
    ASSERT_EQ(read.ScenePaths().size, 2u);
    EXPECT_STREQ(read.ScenePaths()[1].CStr(), "Content/Sub/B.scene");
    // The lookup takes the scene's short form, without the leading Content/ and the .scene ending,
    // and gives its index in the list.
    EXPECT_EQ(read.FindSceneIndex("Sub/B"), 1);
    EXPECT_STREQ(read.PreloadedPluginNames()[0].CStr(), "audio.so");
    EXPECT_STREQ(read.NamedEntries()[0].CStr(), "headset");
    for (int32_t number = 1; number <= kManifestSwitchCount; ++number) {
      EXPECT_EQ(read.GetSwitch(number), number % 3 == 0) << number;
    }
    EXPECT_STREQ(read.DataVersion().CStr(), "2.1.0");
    EXPECT_STREQ(read.Text().CStr(), "text setting");
    EXPECT_EQ(read.FindClassHash(FindTypeById(1)), HashOf(10));
    EXPECT_EQ(read.FindClassHash(nullptr), HashOf(20));
    // The id no class has came back as its placeholder, and is found by it.
    EXPECT_EQ(read.FindClassHash(GetTypeRegistry()->GetOrCreatePlaceholderType(9999)), HashOf(30));
    EXPECT_EQ(read.FindScriptTypeHash(HashOf(3)), HashOf(4));
    ASSERT_EQ(read.AllowedRendererKinds().size, 3u);
    EXPECT_EQ(read.AllowedRendererKinds()[0], 21);
  }
}

TEST_F(ContentManifestTransfer, SwitchesTwoAndThreeAreStoredAfterEleven) {
  Manifest source;
  for (int32_t number = 1; number <= kManifestSwitchCount; ++number) source.SetSwitch(number, false);
  source.SetSwitch(2, true);
  // With just 2 and 11 on, their places tell the orders apart: they stand next to each other at
  // positions 8 and 9 of the switch bytes, where numeric order would put them at 1 and 10.
  source.SetSwitch(11, true);
  StoredObject stored;
  stored.Store(source, "ContentManifest");
  const std::vector<uint8_t> bytes = stored.Bytes();
  // Three empty string arrays, then the switch bytes 1, 4, 5, ..., 11, 2, 3, 12, 13, 14.
  const std::vector<uint8_t> switches(bytes.begin() + 12, bytes.begin() + 26);
  EXPECT_EQ(switches, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(bytes[26], 0);  // alignment
  EXPECT_EQ(bytes[27], 0);
}

// The same fields stored by the first layout version, which had no first switch.
struct FirstVersionManifest {
  // The wrapper forwards to the manifest, so it stores the same fields. It declares no
  // kTransferVersion of its own, and its data is read as the first version.
  Manifest manifest;
  template <class Archive>
  void Transfer(Archive& archive) {
    manifest.Transfer(archive);
  }
};

TEST_F(ContentManifestTransfer, FirstVersionDataTurnsTheFirstSwitchOn) {
  FirstVersionManifest old;
  old.manifest.SetSwitch(1, false);
  StoredObject stored;
  stored.Store(old, "ContentManifest");
  Manifest read;
  // Off before the read, so the switch can be on afterwards only if the reader turned it on.
  read.SetSwitch(1, false);
  stored.ReadNamed(read, "ContentManifest");
  EXPECT_TRUE(read.GetSwitch(1));

  Manifest current;
  current.SetSwitch(1, false);
  StoredObject second;
  second.Store(current, "ContentManifest");
  // Reads into the same manifest, whose first switch is now on. Data of the current version must
  // bring back the stored value, off.
  second.ReadNamed(read, "ContentManifest");
  EXPECT_FALSE(read.GetSwitch(1));
}

TEST_F(ContentManifestTransfer, OversizedCountsAreRefusedBeforeAnythingIsSized) {
  ReportCapture reports;
  Manifest source;
  Fill(source);
  StoredObject stored;
  stored.Store(source, "ContentManifest");
  std::vector<uint8_t> bytes = stored.Bytes();
  bytes[0] = bytes[1] = bytes[2] = bytes[3] = 0xFF;  // the scene count
  stored.SetBytes(bytes);
  Manifest read;
  stored.ReadBinary<BinaryReader>(read);
  EXPECT_TRUE(stored.failed);
  EXPECT_EQ(read.ScenePaths().size, 0u);
}

TEST_F(ContentManifestTransfer, DataOlderThanTheAcceptedVersionEndsTheProgram) {
  // In this style the child process runs the whole test again from its start, so everything ahead
  // of EXPECT_EXIT has to succeed there too.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The oldest accepted version itself still loads, so the limit is inclusive, and a higher
  // version is no obstacle.
  for (const char* version : {kOldestAcceptedDataVersion, "9.0.0"}) {
    Manifest source;
    source.DataVersion() = version;
    StoredObject stored;
    stored.Store(source, "ContentManifest");
    Manifest read;
    stored.ReadBinary<BinaryReader>(read);
    EXPECT_STREQ(read.DataVersion().CStr(), version);
  }
  Manifest old;
  old.DataVersion() = "0.9.9";
  // Storing an old version does not end the process; the version check acts on reading, which is
  // why just the read is inside EXPECT_EXIT.
  StoredObject stored;
  stored.Store(old, "ContentManifest");
  EXPECT_EXIT(
      {
        Manifest read;
        stored.ReadBinary<BinaryReader>(read);
      },
      ::testing::ExitedWithCode(1), "");  // the report goes to the log on standard output
}

}  // namespace
