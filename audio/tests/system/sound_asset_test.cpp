/*
 * Checks how a sound asset turns its stored settings into an engine mode, an open sound or a
 * voice, and how it survives being written and read back. The engine is a recording fake, so
 * results are read from the asset's own fields and from the calls the fake logged. Cases that open
 * sounds call Start() first; the mode and storage cases work on the asset alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/system/sound_resource_cache.h"
#include "audio/system/voice_proxy.h"
#include "audio/tests/support/audio_test_fixture.h"
#include "foundation/tests/report_capture.h"
#include "serialization/tests/stored_object.h"

namespace {

using SoundAssetTest = AudioTest;

TEST_F(SoundAssetTest, EngineModeFollowsLoadTypeChannelsLengthAndCompression) {
  SoundAsset* asset = NewAsset("sounds/a.ogg");
  const struct {
    int32_t loadType;
    int32_t channels;
    float length;
    int32_t compression;
    uint32_t mode;
  } cases[] = {
      {kStreaming, 2, 0.3f, 0, 0x252},          // short clips are never streamed
      {kStreaming, 6, 0.3f, 0, 0xD2},           // with more channels it stays streaming
      {kCompressedInMemory, 6, 1.0f, 1, 0xD2},  // compressed multichannel data streams
      {kCompressedInMemory, 6, 1.0f, 0, 0x252},
      {kDecompressOnLoad, 2, 1.0f, 4, 0x132},
      {kDecompressOnLoad, 2, 1.0f, 5, 0x132},
      {kDecompressOnLoad, 2, 1.0f, 8, 0x132},
      {kDecompressOnLoad, 2, 1.0f, 3, 0x152},
  };
  // One asset serves all rows, so each row sets all four inputs and nothing carries over from the
  // row before.
  for (const auto& c : cases) {
    asset->loadType = c.loadType;
    asset->channels = c.channels;
    asset->length = c.length;
    asset->compressionFormat = c.compression;
    EXPECT_EQ(asset->ComputeEngineMode(), c.mode) << c.loadType << " " << c.channels << " " << c.compression;
  }
  // Channels 2 and length 1.0 remain from the last row. Loading in the background adds 0x10000 to
  // 0x152; the tracker flag then drops that bit and adds 0x4000, giving 0x4152.
  asset->loadType = kDecompressOnLoad;
  asset->compressionFormat = 0;
  asset->loadInBackground = true;
  EXPECT_EQ(asset->ComputeEngineMode(), 0x10152u);
  asset->isTrackerModule = true;
  ReportCapture reports;
  EXPECT_EQ(asset->ComputeEngineMode(), 0x4152u) << "a tracker module always opens at once";
  EXPECT_EQ(reports.Count(), 1u);
  DestroyObjectNow(asset);
}

TEST_F(SoundAssetTest, EqualRangeSubSoundAndModeShareOneEngineSound) {
  Start();
  SoundAsset* first = NewAsset("sounds/shared.wav", 16, 400);
  SoundAsset* second = NewAsset("sounds/shared.wav", 16, 400);
  SoundAsset* otherSub = NewAsset("sounds/shared.wav", 16, 400);
  // Set before loading, because the load decides which engine sound the asset gets. Three loads
  // then make two engine sounds: one for the equal pair, one for sub-sound 1.
  otherSub->subsoundIndex = 1;
  first->LoadAudioData();
  second->LoadAudioData();
  otherSub->LoadAudioData();
  EXPECT_EQ(first->handle.GetEntry(), second->handle.GetEntry());
  EXPECT_NE(first->handle.GetEntry(), otherSub->handle.GetEntry());
  EXPECT_EQ(engine.Count("EngineCreateSoundResource"), 2u);
  for (SoundAsset* asset : {first, second, otherSub}) DestroyObjectNow(asset);
}

TEST_F(SoundAssetTest, PreloadKeepsTheWhole64BitRangeAndActivationRegistersIt) {
  Start();
  SoundAsset* asset = NewAsset("sounds/pack.bin", 0x10, 0x20);
  // Preloading parks the opened entry in pendingEntry; activation moves it into the handle and
  // clears pendingEntry.
  asset->QueuePreload();
  ASSERT_NE(asset->pendingEntry, nullptr);
  asset->Activate(2);
  EXPECT_EQ(asset->pendingEntry, nullptr);
  ASSERT_NE(asset->handle.GetEntry(), nullptr);
  EXPECT_EQ(asset->handle.GetEntry()->range.offset, 0x10u);
  EXPECT_TRUE(asset->IsReadyToPlay());
  // Past 4 GiB the engine's 32-bit record cannot name the data: refused, never read at offset 0x10.
  SoundAsset* far = NewAsset("sounds/pack.bin", 0x100000010ull, 0x20);
  ReportCapture reports;
  far->QueuePreload();
  // Cut to 32 bits, 0x100000010 is 0x10, the range the first asset already opened. The creation
  // count alone could miss a wrongly shared entry, so the null pendingEntry matters too.
  EXPECT_EQ(far->pendingEntry, nullptr);
  EXPECT_EQ(reports.Count(), 1u);
  EXPECT_EQ(engine.Count("EngineCreateSoundResource"), 1u);
  DestroyObjectNow(asset);
  DestroyObjectNow(far);
}

TEST_F(SoundAssetTest, CreateVoiceDelaysItsStartOnTheMixClock) {
  Start();
  SoundAsset* asset = NewAsset("sounds/tone.wav");
  VoiceProxy* proxy = asset->CreateVoice(false, 0, 48000);
  ASSERT_NE(proxy, nullptr);
  ASSERT_NE(proxy->GetVoice(), 0u);
  // The fake logs calls as text; the 48000 given to CreateVoice must come back as the last
  // argument.
  const std::vector<std::string> delays = engine.CallsOf("VoiceSetDelay");
  ASSERT_EQ(delays.size(), 1u);
  EXPECT_EQ(delays[0], "VoiceSetDelay(" + std::to_string(proxy->GetVoice()) + ", 1, 0, 48000)");
  EXPECT_EQ(engine.CallsOf("VoiceSetPaused").back(), "VoiceSetPaused(" + std::to_string(proxy->GetVoice()) + ", false)");
  DestroyObjectNow(asset);
}

TEST_F(SoundAssetTest, StoredAssetsRoundTripAndDamagedOnesAreRefused) {
  // The offset needs 33 bits, so a reader or writer that kept only 32 would return 0x23456789.
  SoundAsset* source = NewAsset("sounds/chime.ogg", 0x123456789ull, 0x2000);
  source->SetName("chime");
  source->loadType = kCompressedInMemory;
  source->compressionFormat = 4;
  source->preloadData = false;
  StoredObject stored;
  stored.Store(*source, "SoundAsset");
  SoundAsset* copy = NewAsset("");
  stored.ReadBinary<BinaryReader>(*copy);
  EXPECT_FALSE(stored.failed);
  EXPECT_EQ(copy->resource.offset, 0x123456789ull);
  EXPECT_EQ(copy->resource.size, 0x2000u);
  EXPECT_STREQ(copy->resource.path.CStr(), "sounds/chime.ogg");
  EXPECT_EQ(copy->loadType, kCompressedInMemory);
  EXPECT_FALSE(copy->preloadData);
  SoundAsset* named = NewAsset("");
  stored.ReadNamed(*named, "SoundAsset");
  EXPECT_EQ(named->resource.offset, 0x123456789ull);
  EXPECT_EQ(named->compressionFormat, 4);

  const std::vector<uint8_t> whole = stored.Bytes();
  std::vector<std::vector<uint8_t>> damaged;
  // Prefixes run from empty up to four bytes short: 100 stored bytes would give cuts 0 to 96.
  for (size_t cut = 0; cut + 3 < whole.size(); ++cut) damaged.emplace_back(whole.begin(), whole.begin() + cut);
  // The resource path's length word: after the name (4 + 8 bytes) and 9 words of fields.
  std::vector<uint8_t> hugePath = whole;
  const uint32_t length = 0x7FFFFFFF;
  // This comes to byte 44. The 8 covers "chime" padded from 5 bytes, so a longer name or a new
  // field stored ahead of the path moves the offset.
  const size_t at = 4 + 8 + 9 * 4 - 4;
  std::memcpy(hugePath.data() + at, &length, 4);
  damaged.push_back(hugePath);
  for (const std::vector<uint8_t>& bytes : damaged) {
    stored.SetBytes(bytes);
    SoundAsset* read = NewAsset("sounds/kept.wav");
    // Starts after the asset is made, so only the read's reports count. A refused read must also
    // leave the old path in place.
    ReportCapture reports;
    stored.ReadBinary<BinaryReader>(*read);
    EXPECT_GE(reports.Count(), 1u) << bytes.size();
    EXPECT_STREQ(read->resource.path.CStr(), "sounds/kept.wav") << bytes.size();
    DestroyObjectNow(read);
  }
  DestroyObjectNow(source);
  DestroyObjectNow(copy);
  DestroyObjectNow(named);
}

}  // namespace
