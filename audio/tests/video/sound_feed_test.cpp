/*
 * Feeds sound assets from outside in three ways: a download read through file callbacks, a movie
 * whose 16-bit samples are pushed into the asset's feed buffer and taken out by the engine's read
 * callback, and script samples served in chunks of floats. The engine here records calls, so the
 * tests inspect the creation data it kept and call the callbacks themselves in its place. A
 * provider belongs to the asset once AttachStream has accepted it; until then, or after a refusal,
 * the test has to free it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "audio/engine/core/audio_result.h"
#include "audio/system/sound_feed.h"
#include "audio/system/sound_feed_state.h"
#include "audio/system/sound_resource_cache.h"
#include "audio/tests/support/audio_test_fixture.h"
#include "audio/tests/video/memory_download.h"
#include "foundation/tests/report_capture.h"

namespace {

using SoundFeedTest = AudioTest;

// Stands in for a player: it states a format, ignores the voice and counts how often an asset says
// it is going away. It produces no samples; the test pushes those itself.
class FakeMovieAudio final : public VideoAudioSource {
 public:
  int32_t GetAudioRate() const override { return 22050; }
  int32_t GetAudioChannels() const override { return 3; }
  void SetVoice(VoiceProxyRef*) override {}
  void ForgetAudioAsset(SoundAsset*) override { ++forgotten; }
  int forgotten = 0;
};

// A push is stored whole or not at all, and the count must stay below 65,536. From empty, 65,535
// bytes fit, and after that not even one more.
TEST_F(SoundFeedTest, TheFeedBufferRefusesAPushThatWouldReach64KiB) {
  SoundAsset* asset = NewAsset("");
  ASSERT_NE(asset->EnsureFeedState(), nullptr);
  std::vector<uint8_t> bytes(65536, 7);
  EXPECT_FALSE(asset->PushFeedBytes(bytes.data(), 65536)) << "65,536 at once";
  EXPECT_EQ(asset->GetFeedBufferedBytes(), 0u);
  EXPECT_TRUE(asset->PushFeedBytes(bytes.data(), 65535));
  EXPECT_FALSE(asset->PushFeedBytes(bytes.data(), 1)) << "one more byte";
  EXPECT_EQ(asset->GetFeedBufferedBytes(), 65535u);

  // Taking keeps the order of what is left.
  asset->ClearFeedBuffer();
  const uint8_t pushed[] = {1, 2, 3, 4, 5};
  ASSERT_TRUE(asset->PushFeedBytes(pushed, sizeof pushed));
  uint8_t taken[3] = {};
  // Asks for six bytes when five are buffered. The array holds only three, so the refusal has to
  // come before anything is copied. The takes that follow show that the five bytes are still
  // there.
  EXPECT_FALSE(asset->TakeFeedBytes(taken, 6));
  ASSERT_TRUE(asset->TakeFeedBytes(taken, 3));
  EXPECT_EQ(taken[2], 3);
  ASSERT_TRUE(asset->TakeFeedBytes(taken, 2));
  EXPECT_EQ(taken[0], 4);
  EXPECT_EQ(taken[1], 5);
  DestroyObjectNow(asset);
}

// Each block is filled with its own index modulo 256, so a lost, repeated or torn block shows up
// as a wrong byte in the reader. One thread only pushes and the other only takes.
TEST_F(SoundFeedTest, PushesAndTakesOnTwoThreadsLoseNothing) {
  SoundAsset* asset = NewAsset("");
  ASSERT_NE(asset->EnsureFeedState(), nullptr);
  constexpr int kBlocks = 2000;
  std::thread reader([asset] {
    uint8_t block[16];
    for (int i = 0; i < kBlocks;) {
      // A take fails without removing anything when fewer than 16 bytes are buffered, so the same
      // block is simply tried again.
      if (!asset->TakeFeedBytes(block, sizeof block)) {
        std::this_thread::yield();
        continue;
      }
      // A failed assertion leaves only this lambda. The pushing thread still finishes, because all
      // 2,000 blocks come to 32,000 bytes and fit in the buffer without a reader.
      for (uint8_t b : block) ASSERT_EQ(b, static_cast<uint8_t>(i));
      ++i;
    }
  });
  for (int i = 0; i < kBlocks;) {
    uint8_t block[16];
    std::memset(block, i, sizeof block);
    if (asset->PushFeedBytes(block, sizeof block)) {
      ++i;
    } else {
      std::this_thread::yield();
    }
  }
  // The reader uses the asset until it returns, so it must be joined before the asset is
  // destroyed.
  reader.join();
  DestroyObjectNow(asset);
}

// Case does not matter, and the whole extension has to match: "wa" and "modules" are unknown
// although they resemble known ones. Unknown gives type 0. A known type need not be streamable, as
// mp2 and mp3 show.
TEST_F(SoundFeedTest, ExtensionsPickTheEngineTypeAndRefuseWhatCannotStream) {
  const struct {
    const char* extension;
    int32_t type;
    bool streamable;
  } cases[] = {{"wav", 20, true}, {"MP3", 13, false}, {"mp2", 13, false}, {"ogg", 14, true},
               {"it", 10, true},  {"xm", 21, true},   {"S3M", 17, true},  {"mod", 12, true},
               {"oggx", 0, false}, {"wa", 0, false},  {"", 0, false},     {"modules", 0, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(DetectSoundTypeFromExtension(c.extension), c.type) << c.extension;
    EXPECT_EQ(IsStreamableAudioExtension(c.extension), c.streamable) << c.extension;
  }
  char extension[16];
  // The query is cut off first, or its ".wav" would win. The result is in lower case.
  ExtractUrlExtension("http://host/a.b/music.XM?x=1.wav", extension, sizeof extension);
  EXPECT_STREQ(extension, "xm");
  // The dot in the directory "a.b" does not count; only the last part of the path is searched.
  ExtractUrlExtension("http://host/a.b/noextension", extension, sizeof extension);
  EXPECT_STREQ(extension, "");
}

TEST_F(SoundFeedTest, DownloadsOfRefusedTypesAreNotAttached) {
  Start();
  const struct {
    const char* url;
    bool stream;
    bool attached;
  } cases[] = {{"http://x/song.mp3", false, false}, {"http://x/song.mod", true, false},
               {"http://x/song.mod", false, true},  {"http://x/song", false, false},
               {"http://x/song.ogg", true, true}};
  for (const auto& c : cases) {
    SoundAsset* asset = NewAsset("");
    ReportCapture reports;
    // A hundred bytes are expected and none has arrived, so acceptance depends on the address and
    // the stream flag alone.
    MemoryStreamProvider* provider = MemoryStreamProvider::Make(std::vector<uint8_t>(100, 1), 0);
    const bool attached = asset->AttachStream(provider, c.url, nullptr, c.stream, 0, 0);
    EXPECT_EQ(attached, c.attached) << c.url;
    // A refusal must be reported, and an accepted download must not be.
    EXPECT_EQ(reports.Count() > 0, !c.attached) << c.url;
    if (!attached) {
      // The provider was built with placement new in a tagged block, so it takes an explicit
      // destructor call and then a free under the same tag, 26.
      provider->~MemoryStreamProvider();
      FreeTagged(provider, 26);
    } else {
      EXPECT_EQ(asset->feed->provider, provider);
      // A stream opens at once (the engine retries the reads); a whole-file sound waits for the end.
      EXPECT_EQ(asset->IsReadyToPlay(), c.stream) << c.url;
      // The test may still write through its pointer: the asset now owns the provider but has not
      // destroyed it.
      provider->received = 100;
      EXPECT_TRUE(asset->IsReadyToPlay()) << c.url;
    }
    DestroyObjectNow(asset);
  }
}

TEST_F(SoundFeedTest, ProviderFilesReadWhatHasArrived) {
  std::vector<uint8_t> bytes(100);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  MemoryStreamProvider* provider = MemoryStreamProvider::Make(bytes, 0);
  uint64_t size = 0;
  void* handle = nullptr;
  void* user = nullptr;
  EXPECT_EQ(SoundFeedOpen(nullptr, false, &size, &handle, &user), kAudioInvalidArgument);
  // Not ready is no final failure: the same call succeeds below once bytes have arrived.
  EXPECT_EQ(SoundFeedOpen(provider, false, &size, &handle, &user), kAudioNotReady) << "nothing received yet";
  provider->received = 40;
  ASSERT_EQ(SoundFeedOpen(provider, false, &size, &handle, &user), kAudioOk);
  // The size reported is the full 100 bytes, not the 40 received so far.
  EXPECT_EQ(size, 100u);
  uint8_t out[64] = {};
  uint32_t read = 0;
  EXPECT_EQ(SoundFeedRead(handle, out, 30, &read, user), kAudioOk);
  EXPECT_EQ(read, 30u);
  // The position is 30 and 40 bytes have arrived, so the ten left, 30 to 39, are delivered
  // together with the end-of-data result. A caller must therefore look at the count even when the
  // result is not kAudioOk.
  EXPECT_EQ(SoundFeedRead(handle, out, 30, &read, user), kAudioEndOfData);
  EXPECT_EQ(read, 10u);
  EXPECT_EQ(out[9], 39);
  EXPECT_EQ(SoundFeedRead(handle, out, 30, &read, user), kAudioEndOfData) << "at exactly the received count";
  EXPECT_EQ(read, 0u);
  // Seeks are limited by what has arrived: 41 is refused while 40 bytes are there, although the
  // file is 100 long.
  EXPECT_EQ(SoundFeedSeek(handle, 41, user), kAudioSeekOutOfRange);
  provider->received = 100;
  EXPECT_EQ(SoundFeedSeek(handle, 101, user), kAudioSeekOutOfRange);
  EXPECT_EQ(SoundFeedSeek(handle, 99, user), kAudioOk);
  EXPECT_EQ(SoundFeedRead(handle, out, 1, &read, user), kAudioOk);
  EXPECT_EQ(out[0], 99);
  EXPECT_EQ(SoundFeedClose(nullptr, user), kAudioInvalidArgument);
  EXPECT_EQ(SoundFeedClose(handle, user), kAudioOk);
  // Closing the file leaves the provider alone; it was never attached to an asset, so the test
  // frees it.
  provider->~MemoryStreamProvider();
  FreeTagged(provider, 26);
}

TEST_F(SoundFeedTest, AMovieFedSoundReadsExactlyWhatIsBuffered) {
  Start();
  SoundAsset* asset = NewAsset("");
  FakeMovieAudio movie;
  // Attaching copies the movie's rate and channel count into the asset before an engine sound
  // exists.
  asset->AttachVideo(&movie);
  EXPECT_EQ(asset->channels, 3);
  EXPECT_EQ(asset->frequency, 22050);
  EXPECT_EQ(asset->bitsPerSample, 16);
  EXPECT_EQ(asset->feed->typeHint, 16);
  ASSERT_TRUE(asset->IsReadyToPlay());
  EXPECT_EQ(engine.lastCreateInfo.readCallback, &VideoAudioReadCallback);
  EXPECT_EQ(engine.lastCreateInfo.readCallbackData, asset);

  // The engine sound names its asset through its own user data, the wrapping entry's tag.
  SoundResourceEntry* entry = asset->handle.GetEntry();
  ASSERT_NE(entry, nullptr);
  SoundResource* sound = entry->playable;
  ASSERT_NE(sound, nullptr);
  ASSERT_EQ(engine.SoundOf(sound)->userData, &entry->userDataTag);
  int16_t out[4] = {};
  // An empty buffer is answered with not ready instead of silence.
  EXPECT_EQ(VideoAudioReadCallback(sound, out, sizeof out, nullptr), kAudioNotReady);
  const int16_t pcm[4] = {1, -2, 3, -4};
  ASSERT_TRUE(asset->PushFeedBytes(pcm, sizeof pcm));
  // Eight bytes are not a whole number of 6-byte frames for three channels; the callback deals in
  // bytes and does not mind.
  EXPECT_EQ(VideoAudioReadCallback(sound, out, sizeof out, nullptr), kAudioOk);
  EXPECT_EQ(out[3], -4);
  EXPECT_EQ(asset->GetFeedBufferedBytes(), 0u);
  // User data of another type, none, or no sound: 23 and the buffered bytes stay, whatever value
  // the callback itself was given.
  ASSERT_TRUE(asset->PushFeedBytes(pcm, sizeof pcm));
  // Names the right entry as its owner but carries another number and type name, so the callback
  // must check what kind of tag it has before following the owner.
  SoundEntryUserDataTag foreign{12345u, entry, "OtherType"};
  for (void* userData : {static_cast<void*>(&foreign), static_cast<void*>(nullptr)}) {
    engine.SoundOf(sound)->userData = userData;
    EXPECT_EQ(VideoAudioReadCallback(sound, out, sizeof out, asset), kAudioFileNotFound);
    EXPECT_EQ(asset->GetFeedBufferedBytes(), sizeof pcm);
  }
  EXPECT_EQ(VideoAudioReadCallback(nullptr, out, sizeof out, asset), kAudioFileNotFound);
  // A copy of the genuine tag in which only the owner is missing.
  SoundEntryUserDataTag ownerless = entry->userDataTag;
  ownerless.owner = nullptr;
  engine.SoundOf(sound)->userData = &ownerless;
  EXPECT_EQ(VideoAudioReadCallback(sound, out, sizeof out, asset), kAudioFileNotFound);
  EXPECT_EQ(asset->GetFeedBufferedBytes(), sizeof pcm);
  // Put back before the asset goes, so that the sound no longer points at a local of this test.
  engine.SoundOf(sound)->userData = &entry->userDataTag;
  asset->AttachVideo(nullptr);
  EXPECT_EQ(asset->GetVideoSourceQuiet(), nullptr);
  asset->AttachVideo(&movie);
  DestroyObjectNow(asset);
  // Exactly one: detaching with null above did not notify the movie, only the destruction did.
  EXPECT_EQ(movie.forgotten, 1) << "a dying asset tells the movie it fed";
}

TEST_F(SoundFeedTest, AScriptSoundGivesTheEngineItsLengthInFloatBytes) {
  Start();
  SoundAsset* asset = NewAsset("");
  ASSERT_TRUE(asset->CreateUserSound("generated", 1000, 2, 48000, true));
  // 1000 frames of 2 channels with 4-byte floats make 8000 bytes.
  EXPECT_EQ(engine.lastCreateInfo.length, 8000u);
  EXPECT_EQ(engine.lastCreateInfo.format, 5);
  EXPECT_EQ(engine.lastCreateInfo.readCallback, &ScriptPcmReadCallback);
  // The recorded call is text with numbers in decimal, so 0x4D2 is looked for as 1234. The second
  // sound, made with false as its last argument, has 0x552, or 1362.
  EXPECT_NE(engine.CallsOf("EngineCreateSoundResource").back().find(std::to_string(0x4D2u)), std::string::npos)
      << engine.CallsOf("EngineCreateSoundResource").back();
  EXPECT_STREQ(asset->GetName(), "generated");
  EXPECT_EQ(asset->bitsPerSample, 32);
  ASSERT_TRUE(asset->CreateUserSound("decoded", 10, 1, 48000, false));
  EXPECT_NE(engine.CallsOf("EngineCreateSoundResource").back().find(std::to_string(0x552u)), std::string::npos);
  DestroyObjectNow(asset);
}

// The context handed to FillCounting. The counter runs on from chunk to chunk, so the joined
// output counts up without a gap only if the chunks are placed end to end.
struct ChunkLog {
  std::vector<size_t> sizes;
  float next = 0.0f;
};

bool FillCounting(float* chunk, size_t floats, void* context) {
  auto* log = static_cast<ChunkLog*>(context);
  log->sizes.push_back(floats);
  for (size_t i = 0; i < floats; ++i) chunk[i] = log->next++;
  return true;
}

TEST_F(SoundFeedTest, ALargeScriptReadArrivesInChunksNoLargerThanTheArray) {
  std::vector<float> out(5000, -1.0f);
  ChunkLog log;
  // The request is in bytes and the array size in floats: 20000 bytes are 5000 floats, served as
  // 4096 and then the remaining 904.
  ServeFloatRequestInChunks(out.data(), 20000, 4096, &FillCounting, &log);
  ASSERT_EQ(log.sizes.size(), 2u);
  EXPECT_EQ(log.sizes[0], 4096u);
  EXPECT_EQ(log.sizes[1], 904u);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], static_cast<float>(i)) << i;
  // A refused chunk is silence, the rest still arrives.
  std::vector<float> quiet(10, -1.0f);
  // Ten floats through an array of four, with each chunk refused. The output starts at -1, so the
  // zeros must have been written.
  ServeFloatRequestInChunks(quiet.data(), 40, 4, [](float*, size_t, void*) { return false; }, nullptr);
  for (float v : quiet) EXPECT_EQ(v, 0.0f);
}

}  // namespace
