// The stored forms of the flare and halo classes: the 32-byte flare element and what the swapping
// reader reverses, the flare component's ignore mask from a version-1 record, and the halo's colour
// whose bytes no reader reverses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/tests/report_capture.h"
#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/tests/core/tracked_objects.h"
#include "render/lighting/flares/flare_asset.h"
#include "render/lighting/flares/flare_component.h"
#include "render/lighting/flares/flare_constants.h"
#include "render/lighting/flares/light_halo.h"
#include "render/tests/lighting/flares/flare_test_classes.h"
#include "render/tests/lighting/stored_component_head.h"
#include "serialization/tests/stored_object.h"
#include "serialization/tests/version_one_bit_mask.h"
#include "serialization/transfers/object_pointer_transfers.h"
#include "serialization/transfers/value_array_elements.h"
#include "serialization/transfers/value_transfers.h"

namespace {

// Classes are defined before StartObjectSystem and undefined after StopObjectSystem, and TearDown
// destroys the collected objects first, while the object system and their classes still exist.
// Tests therefore never destroy an object themselves.
class FlareTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(DefineFlareTestClasses());
    ASSERT_TRUE(StartObjectSystem());
  }
  void TearDown() override {
    for (Object* object : objects) DestroyObjectNow(object);
    StopObjectSystem();
    UndefineFlareTestClasses();
  }
  template <class T>
  T* New() {
    // The fixture's list goes along so that TearDown can destroy the object.
    return NewTrackedObject<T>(objects);
  }
  std::vector<Object*> objects;
};

// Gives the offset of the first place where the word stands in the host's byte order, or
// bytes.size() if it stands nowhere, which is why callers check the result before indexing.
// Searched values such as 0x01020377 have four different bytes, so a chance match is unlikely.
size_t Find(const std::vector<uint8_t>& bytes, uint32_t word) {
  uint8_t pattern[4];
  std::memcpy(pattern, &word, 4);
  return static_cast<size_t>(std::search(bytes.begin(), bytes.end(), pattern, pattern + 4) - bytes.begin());
}
// Turns the four bytes from at onward around in place; at + 4 must not pass the end of bytes.
void Reverse(std::vector<uint8_t>& bytes, size_t at) { std::reverse(bytes.begin() + at, bytes.begin() + at + 4); }

TEST_F(FlareTransferTest, ElementsAre32BytesAndTheSwappingReaderReversesTheirWordsButNotTheirSwitches) {
  FlareAsset* asset = New<FlareAsset>();
  asset->ResetToDefaults();
  EXPECT_EQ(asset->elements.size, 1u);
  EXPECT_EQ(asset->fog, 1);
  EXPECT_EQ(asset->elements.data[0].size, kFlareDefaultElementSize);
  EXPECT_EQ(asset->elements.data[0].tinted, 1);
  EXPECT_EQ(asset->elements.data[0].rotated, 0);
  // Stored while the asset has one element, as the size to compare the three-element form with.
  StoredObject one;
  one.Store(*asset, "FlareAsset");
  ASSERT_TRUE(asset->ResizeElements(3));
  EXPECT_EQ(asset->elements.data[2].fadeTinted, 1) << "grown elements keep only the fade-tinted switch";
  EXPECT_EQ(asset->elements.data[2].zoomed, 0);
  asset->layout = 0x01020377;
  // The switches alternate 1, 0, 1, 0, so a reader that reversed them as a word would give 0, 1,
  // 0, 1 and fail the checks below.
  asset->elements.data[1] = {0x05060788, 0.25f, 2.0f, {0.5f, 0.125f, 1.0f, 0.75f}, 1, 0, 1, 0};
  StoredObject three;
  three.Store(*asset, "FlareAsset");
  // Two more elements add 2 * 32 bytes: each has seven 4-byte words (image index, position, size,
  // four colour channels) and four 1-byte switches.
  EXPECT_EQ(three.Size(), one.Size() + 64);

  // Kind 0 reads the binary form, kind 1 the named form, and kind 2 a hand-made image in the other
  // byte order. All three must give the same asset.
  for (int kind = 0; kind < 3; ++kind) {
    FlareAsset* read = New<FlareAsset>();
    if (kind == 0) {
      three.ReadBinary<BinaryReader>(*read);
    } else if (kind == 1) {
      three.ReadNamed(*read, "FlareAsset");
    } else {
      std::vector<uint8_t> bytes = three.Bytes();
      const size_t layoutAt = Find(bytes, 0x01020377);
      ASSERT_LT(layoutAt, bytes.size());
      Reverse(bytes, layoutAt);
      Reverse(bytes, layoutAt + 4);  // the count
      for (size_t e = 0; e < 3; ++e) {
        // Elements begin 8 bytes after the layout word, behind the count. Element 1's size, word
        // 2, is thus at layoutAt + 8 + 32 + 8. Bytes 28 to 31 of each element are the switches and
        // stay as they are.
        for (size_t w = 0; w < 7; ++w) Reverse(bytes, layoutAt + 8 + 32 * e + 4 * w);
      }
      StoredObject swapped;
      // What is stored here does not matter to the result, since SetBytes puts the reversed image
      // in its place before the read.
      swapped.Store(*New<FlareAsset>(), "FlareAsset");
      swapped.SetBytes(bytes);
      swapped.ReadBinary<SwappedBinaryReader>(*read, kArchiveSwapBytes);
      EXPECT_FALSE(swapped.failed);
    }
    SCOPED_TRACE(kind);
    EXPECT_EQ(read->layout, 0x01020377);
    ASSERT_EQ(read->elements.size, 3u);
    const FlareElement& e = read->elements.data[1];
    EXPECT_EQ(e.imageIndex, 0x05060788);
    EXPECT_EQ(e.position, 0.25f);
    EXPECT_EQ(e.size, 2.0f);
    EXPECT_EQ(e.color.g, 0.125f);
    EXPECT_EQ(e.color.a, 0.75f);
    EXPECT_EQ(e.tinted, 1);
    EXPECT_EQ(e.rotated, 0);
    EXPECT_EQ(e.zoomed, 1);
    EXPECT_EQ(e.fadeTinted, 0);
    EXPECT_EQ(read->fog, 1);
  }
}

TEST_F(FlareTransferTest, AnElementCountTheDataCannotHoldIsRefusedAndReported) {
  FlareAsset* asset = New<FlareAsset>();
  asset->ResetToDefaults();
  asset->layout = 0x01020377;
  StoredObject stored;
  stored.Store(*asset, "FlareAsset");
  std::vector<uint8_t> bytes = stored.Bytes();
  // The count is the word right behind the layout, so the distinctive layout value locates it.
  const size_t countAt = Find(bytes, 0x01020377) + 4;
  ASSERT_LT(countAt + 4, bytes.size());
  // The largest positive 32-bit value; at 32 bytes an element it would claim about 64 GiB, far
  // more than the stored bytes hold.
  const uint32_t huge = 0x7FFFFFFF;
  std::memcpy(&bytes[countAt], &huge, 4);
  stored.SetBytes(bytes);
  FlareAsset* read = New<FlareAsset>();
  read->ResetToDefaults();
  // Has to exist before the read to catch its report.
  ReportCapture reports;
  stored.ReadBinary<BinaryReader>(*read);
  EXPECT_TRUE(stored.failed);
  EXPECT_GE(reports.Count(), 1u);
  // ResetToDefaults gave the target one element, so both keeping that one and ending empty pass.
  EXPECT_LE(read->elements.size, 1u) << "no list grown for the stored count";
}

// A flare component as an older layout stored it: its ignore mask in a version-1 record.
struct OldFlareComponent {
  // Writes only the component head and the mask, so every other flare field is absent from the
  // stored data.
  StoredComponentHead head;
  BitMask32 mask{0x20u};
  template <class Archive>
  void Transfer(Archive& archive) {
    head.Transfer(archive);
    TransferVersionOneBitMask(archive, mask, "ignoredLayers");
  }
};

TEST_F(FlareTransferTest, AVersionOneIgnoreMaskWithBitFiveGainsTheUpperLayers) {
  OldFlareComponent old;
  StoredObject stored;
  stored.Store(old, "FlareComponent");
  FlareComponent* read = New<FlareComponent>();
  read->ResetToDefaults();
  // Set ahead of the read as a marker: the old record has no brightness, so this value must
  // survive.
  read->brightness = 0.5f;
  stored.ReadNamed(*read, "FlareComponent");
  EXPECT_FALSE(stored.failed);
  // Bit 5 is 0x20; with it set, the upgrade adds the upper sixteen bits: 0x00000020 | 0xFFFF0000 =
  // 0xFFFF0020.
  EXPECT_EQ(read->ignoreLayers, 0xFFFF0020u);
  EXPECT_EQ(read->brightness, 0.5f) << "absent fields keep their values";

  FlareComponent* source = New<FlareComponent>();
  source->ResetToDefaults();
  EXPECT_EQ(source->ignoreLayers, kFlareDefaultIgnoreLayers);
  EXPECT_EQ(source->slot, -1);
  // The same mask as in the old record, now written by the current class. It must come back
  // without the upper bits, which shows that the upgrade depends on the record's version and not
  // on bit 5 alone.
  source->ignoreLayers = 0x20;
  source->fadeSpeed = 7.0f;
  source->directional = 1;
  StoredObject current;
  current.Store(*source, "FlareComponent");
  for (int kind = 0; kind < 2; ++kind) {
    FlareComponent* copy = New<FlareComponent>();
    if (kind == 0) {
      current.ReadBinary<BinaryReader>(*copy);
    } else {
      current.ReadNamed(*copy, "FlareComponent");
    }
    EXPECT_EQ(copy->ignoreLayers, 0x20u) << "a version-2 mask is taken as stored";
    EXPECT_EQ(copy->fadeSpeed, 7.0f);
    EXPECT_EQ(copy->directional, 1);
  }
}

TEST_F(FlareTransferTest, AHaloResetIsOpaqueMidGreyAndItsColourBytesAreNeverReversed) {
  LightHalo* halo = New<LightHalo>();
  halo->ResetToDefaults();
  const uint8_t grey[4] = {0x80, 0x80, 0x80, 0xFF};
  // Compares the bytes in memory order, red first and alpha last, so the channel order is checked
  // along with the values.
  EXPECT_EQ(std::memcmp(&halo->color, grey, 4), 0);
  EXPECT_EQ(halo->size, kHaloDefaultSize);
  EXPECT_EQ(halo->haloId, 0);
  halo->color = {0x11, 0x22, 0x33, 0x44};
  halo->size = 2.5f;
  StoredObject stored;
  stored.Store(*halo, "LightHalo");
  std::vector<uint8_t> bytes = stored.Bytes();
  // The colour's bytes 11 22 33 44 read as one little-endian word are 0x44332211, the value Find
  // turns back into those bytes on a little-endian host.
  const size_t colorAt = Find(bytes, 0x44332211u);
  ASSERT_LT(colorAt, bytes.size());
  EXPECT_EQ(colorAt + 8, bytes.size()) << "colour word, then size word";
  for (int kind = 0; kind < 3; ++kind) {
    LightHalo* read = New<LightHalo>();
    if (kind == 0) {
      stored.ReadBinary<BinaryReader>(*read);
    } else if (kind == 1) {
      stored.ReadNamed(*read, "LightHalo");
    } else {
      std::vector<uint8_t> swappedBytes = bytes;
      // Only the size word is reversed. Were the swapping reader to reverse the colour too, red
      // would come back as 0x44 instead of 0x11.
      Reverse(swappedBytes, colorAt + 4);
      StoredObject swapped;
      swapped.Store(*New<LightHalo>(), "LightHalo");
      swapped.SetBytes(swappedBytes);
      swapped.ReadBinary<SwappedBinaryReader>(*read, kArchiveSwapBytes);
    }
    SCOPED_TRACE(kind);
    EXPECT_EQ(read->color.r, 0x11);
    EXPECT_EQ(read->color.a, 0x44);
    EXPECT_EQ(read->size, 2.5f);
  }
}

}  // namespace
