/*
 * Checks sounds and streams through two fixtures. SoundResourceTest builds bare objects without an
 * engine, sets their fields by hand and checks unit conversion, argument limits, part tables,
 * markers, names and decoding of freshly encoded Vorbis data. StreamFillTest connects a stream to
 * a codec of static functions that counts from 0 to 99, so the filled buffer shows which frames
 * were read and where looping or silence began. That codec's position is one static value, which
 * SetUp has to reset for each test. Sounds in the first fixture's list are released by TearDown,
 * so a test that releases one itself must take it off the list first.
 */
#include "audio/engine/core/sound_resource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio/engine/codecs/ogg_vorbis_codec.h"
#include "audio/engine/core/audio_file.h"
#include "audio/engine/core/audio_file_reader.h"
#include "audio/engine/core/audio_file_sources.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/plugin_registry.h"
#include "audio/engine/core/tag_list.h"
#include "audio/engine/tests/audio_test_support.h"
#include "audio/engine/tests/codecs/vorbis_test_support.h"

namespace {

// A Vorbis codec of registry opened over bytes as a buffered in-memory file.
void OpenVorbisOver(PluginRegistry& registry, const std::vector<unsigned char>& bytes, CodecInstance** out) {
  // A failed ASSERT here returns from this helper alone, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  ASSERT_EQ(registry.CreateCodecInstance(GetOggVorbisCodecDescriptor(), out), kAudioOk);
  CodecInstance* instance = *out;
  MemoryAudioFile* file = MakeAudioFile<MemoryAudioFile>(bytes.data(), static_cast<uint32_t>(bytes.size()));
  file->Init(nullptr, 2048, 2048);
  ASSERT_EQ(file->Open(nullptr, 0, false, nullptr, 0), kAudioOk);
  // The file has to be open and attached before the descriptor's open call, which gets the codec
  // state and no file argument of its own.
  instance->AttachFile(file);
  ASSERT_EQ(instance->descriptor.open(&instance->state, 0, nullptr), kAudioOk);
}

class SoundResourceTest : public AudioMemoryTest {
 protected:
  void TearDown() override {
    for (SoundResource* sound : sounds_) sound->Release();
    AudioFileReader::DestroyAll();
    AudioMemoryTest::TearDown();
  }
  // The defaults give 16-bit stereo, which is 4 bytes a frame; the byte figures in the tests below
  // rest on that.
  SoundResource* Sample(int32_t format = 2, int32_t channels = 2, uint32_t length = 1000) {
    SoundResource* sound = nullptr;
    EXPECT_EQ(SoundResource::Create(nullptr, &sound), kAudioOk);
    sound->format = format;
    sound->channels = channels;
    sound->length = length;
    sound->mode |= kSoundSoftware;
    sounds_.push_back(sound);
    return sound;
  }
  StreamSound* Stream() {
    StreamSound* sound = nullptr;
    EXPECT_EQ(StreamSound::Create(nullptr, &sound), kAudioOk);
    sound->format = 2;
    sound->channels = 2;
    sound->length = 500;
    sounds_.push_back(sound);
    return sound;
  }
  // Released by the test itself.
  void Forget(SoundResource* sound) { sounds_.erase(std::find(sounds_.begin(), sounds_.end(), sound)); }

  std::vector<SoundResource*> sounds_;
};

TEST_F(SoundResourceTest, LengthsByUnitAndTheFormatTable) {
  SoundResource* sound = Sample(2, 2, 44100);
  uint32_t value = 0;
  // The default frequency has not been touched, and 44100 frames come out as 1000 ms. In bytes
  // they are 44100 * 4 = 176400.
  ASSERT_EQ(sound->GetLength(&value, kAudioUnitMilliseconds), kAudioOk);
  EXPECT_EQ(value, 1000u);
  ASSERT_EQ(sound->GetLength(&value, kAudioUnitSampleBytes), kAudioOk);
  EXPECT_EQ(value, 176400u);
  sound->length = kSoundUnknownLength;
  ASSERT_EQ(sound->GetLength(&value, kAudioUnitMilliseconds), kAudioOk);
  // An unknown length is passed on as all ones rather than being converted to a time.
  EXPECT_EQ(value, 0xFFFFFFFFu);
  EXPECT_EQ(sound->GetLength(&value, kAudioUnitFileBytes), kAudioNotSupported);

  struct Case {
    int32_t format;
    uint32_t bytes;
  };
  // The sizes are for 100 stereo samples. Format 2 takes 2 bytes per channel, so 100 * 2 * 2 =
  // 400. Format 6 works in blocks, and 100 samples round up to a whole one of 128 bytes. Formats
  // 10 and 15 answer the sample count itself, and 0 and 14 answer 0.
  const Case cases[] = {{6, 128}, {7, 144}, {8, 128}, {9, 128}, {2, 400}, {1, 200}, {3, 600}, {5, 800},
                        {10, 100}, {15, 100}, {0, 0}, {14, 0}};
  for (const Case& c : cases) EXPECT_EQ(SamplesToBytes(100, c.format, 2), c.bytes) << "format " << c.format;
  // The product is taken in 64 bits before the division.
  EXPECT_EQ(SamplesToBytes(0x40000000u, 1, 2), 0x80000000u);
  EXPECT_EQ(BytesToSamples(400, 2, 2), 100u);
  // For block formats this is not the reverse of SamplesToBytes: 100 samples need 128 bytes, but
  // 128 bytes hold 112 samples.
  EXPECT_EQ(BytesToSamples(128, 6, 2), 112u);
  int32_t bits = 0;
  ASSERT_EQ(sound->GetFormat(nullptr, nullptr, nullptr, &bits), kAudioOk);
  EXPECT_EQ(bits, 16);
}

TEST_F(SoundResourceTest, LoopRangesTakeTheInclusiveEnd) {
  SoundResource* sound = Sample(2, 2, 1000);
  // An end of 0 stands for the last frame. The end is inclusive, so 100 to 999 makes a loop of 999
  // - 100 + 1 = 900 frames.
  ASSERT_EQ(sound->SetLoopRange(100, kAudioUnitSamples, 0, kAudioUnitSamples), kAudioOk);
  uint32_t start = 0, end = 0;
  ASSERT_EQ(sound->GetLoopRange(&start, kAudioUnitSamples, &end, kAudioUnitSamples), kAudioOk);
  EXPECT_EQ(start, 100u);
  EXPECT_EQ(end, 999u);
  EXPECT_EQ(sound->loopLength, 900u);
  // Start and end on the same frame are refused.
  EXPECT_EQ(sound->SetLoopRange(500, kAudioUnitSamples, 500, kAudioUnitSamples), kAudioInvalidArgument);
  EXPECT_EQ(sound->SetLoopRange(0, kAudioUnitFileBytes, 10, kAudioUnitSamples), kAudioUnsupported);
  // Bytes by the frame rule (4 a frame), milliseconds by the default frequency.
  sound->defaultFrequency = 1000.0f;
  // At 4 bytes a frame, 40 bytes are frame 10; at 1000 Hz, 200 ms are frame 200. Read back in
  // bytes, that end is 200 * 4 = 800.
  ASSERT_EQ(sound->SetLoopRange(40, kAudioUnitSampleBytes, 200, kAudioUnitMilliseconds), kAudioOk);
  ASSERT_EQ(sound->GetLoopRange(&start, kAudioUnitSamples, &end, kAudioUnitSampleBytes), kAudioOk);
  EXPECT_EQ(start, 10u);
  EXPECT_EQ(end, 800u);
  // A start past the length becomes 0.
  ASSERT_EQ(sound->SetLoopRange(5000, kAudioUnitSamples, 10, kAudioUnitSamples), kAudioOk);
  // The end of 10 lies before the start that was passed, yet the call succeeds, so the start is
  // put to 0 before the two are compared.
  EXPECT_EQ(sound->loopStart, 0u);
}

TEST_F(SoundResourceTest, DefaultsAndThreeDimensionalSettingsAreChecked) {
  SoundResource* sound = Sample();
  // Values out of range are clamped, not refused: volume 2000 to 1000, pan -5 to -1 and priority
  // 300 to 256.
  ASSERT_EQ(sound->SetDefaults(22050.0f, 2000.0f, -5.0f, 300), kAudioOk);
  float volume = 0, pan = 0;
  int32_t priority = 0;
  sound->GetDefaults(nullptr, &volume, &pan, &priority);
  EXPECT_EQ(volume, 1000.0f);
  EXPECT_EQ(pan, -1.0f);
  EXPECT_EQ(priority, 256);
  EXPECT_EQ(sound->Set3DDistanceRange(5.0f, 1.0f), kAudioInvalidArgument);
  EXPECT_EQ(sound->Set3DDistanceRange(-1.0f, 1.0f), kAudioInvalidArgument);
  // Distances must rise from point to point, so two points at 10 are refused.
  RolloffPoint equal[] = {{0, 1, 0}, {10, 0.5f, 0}, {10, 0.2f, 0}};
  EXPECT_EQ(sound->Set3DDistanceCurve(equal, 3), kAudioInvalidArgument);
  // A point's volume may not go above 1.
  RolloffPoint loud[] = {{0, 1, 0}, {10, 1.5f, 0}};
  EXPECT_EQ(sound->Set3DDistanceCurve(loud, 2), kAudioInvalidArgument);
  RolloffPoint good[] = {{0, 1, 0}, {10, 0.5f, 0}, {20, 0, 0}};
  ASSERT_EQ(sound->Set3DDistanceCurve(good, 3), kAudioOk);
  RolloffPoint* kept = nullptr;
  sound->Get3DDistanceCurve(&kept, nullptr);
  // The sound keeps the caller's pointer and makes no copy, so the array must live for as long as
  // the curve is in use.
  EXPECT_EQ(kept, good);
  ASSERT_EQ(sound->SetMode(kSoundLoopNormal | kSoundLoopOff | kSound3D | kSoundSwitchA), kAudioOk);
  // When both loop flags are passed, loop-off wins and is the one loop bit left set.
  EXPECT_EQ(sound->mode & (kSoundLoopOff | kSoundLoopNormal | kSoundLoopBidirectional), kSoundLoopOff);
  EXPECT_EQ(sound->mode & (kSound2D | kSound3D), kSound3D);
  EXPECT_NE(sound->mode & kSoundSwitchA, 0u);
  EXPECT_EQ(sound->SetRepeatCount(-2), kAudioInvalidArgument);
}

TEST_F(SoundResourceTest, SubSoundsAndPlaylists) {
  SoundResource* parent = Sample(2, 2, 0);
  ASSERT_EQ(parent->SetPartTableSize(3), kAudioOk);
  SoundResource* a = Sample(2, 2, 100);
  SoundResource* b = Sample(2, 2, 250);
  ASSERT_EQ(parent->SetPart(0, a), kAudioOk);
  ASSERT_EQ(parent->SetPart(1, b), kAudioOk);
  SoundResource* other = Sample(2, 2, 0);
  ASSERT_EQ(other->SetPartTableSize(1), kAudioOk);
  // A part belongs to one parent at a time, and this one is already in the first table.
  EXPECT_EQ(other->SetPart(0, a), kAudioAlreadyHasParent);
  // The table has 3 entries, so 3 is the first index outside it, even for clearing an entry.
  EXPECT_EQ(parent->SetPart(3, nullptr), kAudioInvalidArgument);
  const int32_t order[] = {1, 0, 1};
  // The playlist may name a part more than once, and each mention counts towards the length: 250 +
  // 100 + 250 = 600.
  ASSERT_EQ(parent->SetPartPlaylist(order, 3), kAudioOk);
  uint32_t value = 0;
  parent->GetLength(&value, kAudioUnitSamples);
  EXPECT_EQ(value, 600u);
  parent->GetLength(&value, kSoundUnitPlaylistCount);
  EXPECT_EQ(value, 3u);
  EXPECT_EQ(parent->SetPartPlaylist(order, 0), kAudioInvalidArgument);
  // A stream cannot join a sample's playlist; nor a part of another format.
  EXPECT_EQ(parent->SetPart(2, Stream()), kAudioMixedSubSoundKinds);
  EXPECT_EQ(parent->SetPart(2, Sample(1, 2, 10)), kAudioUnsupported);
  // Replacing an entry changes the total by the difference.
  SoundResource* c = Sample(2, 2, 50);
  ASSERT_EQ(parent->SetPart(1, c), kAudioOk);
  parent->GetLength(&value, kAudioUnitSamples);
  // Part 1 stands in the playlist twice, so going from 250 to 50 frames takes off 2 * 200, and 600
  // becomes 200.
  EXPECT_EQ(value, 200u);
  // The part that was replaced is not released; it loses its parent and stays with the test.
  EXPECT_EQ(b->parent, nullptr);
  SoundResource* got = nullptr;
  ASSERT_EQ(parent->GetPart(1, &got), kAudioOk);
  EXPECT_EQ(got, c);
  SoundResource* empty = Sample();
  // This sound has no part table, so there is nothing for a playlist to refer to.
  EXPECT_EQ(empty->SetPartPlaylist(nullptr, 1), kAudioSubSoundsMissing);
  // A released part leaves its parent's table.
  Forget(a);
  ASSERT_EQ(a->Release(), kAudioOk);
  ASSERT_EQ(parent->GetPart(0, &got), kAudioOk);
  EXPECT_EQ(got, nullptr);
}

TEST_F(SoundResourceTest, AnEntryTheStreamsReaderHoldsOpenIsNeitherReplacedNorReleased) {
  StreamSound* stream = Stream();
  ASSERT_EQ(stream->SetPartTableSize(2), kAudioOk);
  StreamSound* open = Stream();
  StreamSound* other = Stream();
  ASSERT_EQ(stream->SetPart(0, open), kAudioOk);
  ASSERT_EQ(stream->SetPart(1, other), kAudioOk);
  CodecInstance codec;
  codec.currentSubsound = 0;
  stream->codec = &codec;
  stream->codecShared = true;  // the test's, not the stream's to release
  // An entry counts as held while the codec stands on its subsound and openedPart names it; the
  // test sets both to 0 by hand.
  stream->openedPart = 0;
  EXPECT_EQ(stream->SetPart(0, nullptr), kAudioHeldByParent);
  // The refused release leaves the part whole and still linked to its parent.
  EXPECT_EQ(open->Release(), kAudioHeldByParent);
  EXPECT_EQ(open->parent, stream);
  // Another entry changes as before.
  EXPECT_EQ(stream->SetPart(1, nullptr), kAudioOk);
  // The hold is lifted so that TearDown's releases are not refused, and the pointers are cleared
  // because the codec is a local that is gone by then.
  stream->openedPart = -1;
  stream->codec = nullptr;
  open->codec = nullptr;
}

TEST_F(SoundResourceTest, MarkersStaySortedAndBelongToTheirSound) {
  SoundResource* sound = Sample();
  SoundResource* other = Sample();
  SoundMarker* points[3] = {};
  // The offsets are added out of order; reading them back by index must give 10, 20, 30, while
  // points keeps the order of adding.
  const uint32_t offsets[] = {30, 10, 20};
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(sound->AddMarker(offsets[i], kAudioUnitSamples, i == 0 ? "thirty" : nullptr, &points[i]), kAudioOk);
  int32_t count = 0;
  sound->GetMarkerCount(&count);
  EXPECT_EQ(count, 3);
  for (int32_t i = 0; i < 3; ++i) {
    SoundMarker* marker = nullptr;
    ASSERT_EQ(sound->GetMarker(i, &marker), kAudioOk);
    EXPECT_EQ(marker->offset, 10u * static_cast<uint32_t>(i + 1));
    EXPECT_EQ(marker->index, i);
  }
  char name[8];
  uint32_t bytes = 0;
  ASSERT_EQ(sound->GetMarkerInfo(points[0], name, sizeof name, &bytes, kAudioUnitSampleBytes), kAudioOk);
  EXPECT_STREQ(name, "thirty");
  // The marker at frame 30 lies at 30 * 4 = 120 bytes.
  EXPECT_EQ(bytes, 120u);
  // A marker can be removed through the sound that holds it and through no other.
  EXPECT_EQ(other->RemoveMarker(points[1]), kAudioForeignSyncPoint);
  EXPECT_EQ(sound->AddMarker(5, kAudioUnitFileBytes, nullptr, nullptr), kAudioInvalidArgument);
  ASSERT_EQ(sound->RemoveMarker(points[1]), kAudioOk);
  SoundMarker* first = nullptr;
  ASSERT_EQ(sound->GetMarker(0, &first), kAudioOk);
  EXPECT_EQ(first->offset, 20u);
  // Indexes are renumbered after a removal: 20 moves from index 1 to 0 once 10 is gone.
  EXPECT_EQ(first->index, 0);
  // A caller's record is linked in place and never freed by the sound.
  SoundMarker record;
  SoundMarker* held = &record;
  ASSERT_EQ(sound->AddMarkerInPlace(15, kAudioUnitSamples, nullptr, &held, -1, true), kAudioOk);
  EXPECT_EQ(held, &record);
  EXPECT_TRUE(record.inCallerRecord);
  // The record is a local, so it must be unlinked before the test returns; TearDown releases the
  // sound after that.
  ASSERT_EQ(sound->RemoveMarker(&record), kAudioOk);
}

TEST_F(SoundResourceTest, NamesRespectTheCallersLength) {
  SoundResource* sound = Sample();
  const std::string longName(300, 'n');
  ASSERT_EQ(sound->SetName(longName.c_str()), kAudioOk);
  char big[400];
  ASSERT_EQ(sound->GetName(big, sizeof big), kAudioOk);
  // A name is cut to 256 characters even when the buffer has room for more.
  EXPECT_EQ(std::strlen(big), 256u);
  char small[5] = {'x', 'x', 'x', 'x', 'x'};
  // The length includes the terminator: 4 gives three letters and a zero, and the fifth byte must
  // stay as it was.
  ASSERT_EQ(sound->GetName(small, 4), kAudioOk);
  EXPECT_STREQ(small, "nnn");
  EXPECT_EQ(small[4], 'x');
  EXPECT_EQ(sound->GetName(nullptr, 10), kAudioInvalidArgument);

  SoundResource* wide = Sample();
  wide->mode |= kSoundWideNames;
  ASSERT_EQ(wide->SetName(u"t\u00F6ne"), kAudioOk);
  char16_t out[3] = {1, 1, 1};
  // Here too the length is in bytes: 6 bytes are three char16_t, which leaves room for two letters
  // and the terminator.
  ASSERT_EQ(wide->GetName(out, 6), kAudioOk);
  EXPECT_EQ(out[0], u't');
  EXPECT_EQ(out[1], u'\u00F6');
  EXPECT_EQ(out[2], 0);
  char16_t unnamed[2] = {1, 1};
  // This sound is not in wide mode, yet both bytes of the first char16_t are cleared, so a missing
  // name reads as empty either way.
  ASSERT_EQ(Sample()->GetName(unnamed, 4), kAudioOk);
  EXPECT_EQ(unnamed[0], 0);
}

TEST_F(SoundResourceTest, ASoundDecodesThroughItsCodecAndGivesItsTags) {
  const std::vector<unsigned char> bytes = EncodeSine(2, 44100, 44100, 440.0f, 0.5f, {"ARTIST=x"});
  PluginRegistry registry;
  CodecInstance* instance = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenVorbisOver(registry, bytes, &instance));
  SoundResource* sound = Sample(2, 2, 44100);
  sound->codec = instance;
  int32_t channels = 0;
  ASSERT_EQ(sound->GetCodecChannelCount(&channels), kAudioOk);
  EXPECT_EQ(channels, 2);
  TagRecord tag{};
  ASSERT_EQ(sound->GetTag("ARTIST", 0, &tag), kAudioOk);
  EXPECT_EQ(tag.kind, 3);
  EXPECT_EQ(tag.dataType, 3);
  EXPECT_STREQ(static_cast<const char*>(tag.data), "x");
  // The buffer has 4000 bytes more than the 44100 frames need, so the read must run into the end.
  // It reports that and still counts the 176400 bytes delivered.
  std::vector<unsigned char> pcm(44100 * 4 + 4000);
  uint32_t read = 0;
  EXPECT_EQ(sound->ReadDecoded(pcm.data(), static_cast<uint32_t>(pcm.size()), &read), kAudioEndOfData);
  EXPECT_EQ(read, 44100u * 4u);
  EXPECT_EQ(sound->position, 44100u);
  // The sound stands at its end, so the next read can give data again after this seek alone.
  ASSERT_EQ(sound->ResetAndSeek(1000), kAudioOk);
  ASSERT_EQ(sound->ReadDecoded(pcm.data(), 4000, &read), kAudioOk);
  EXPECT_EQ(read, 4000u);
  // The base holds no sample data of its own.
  EXPECT_EQ(sound->LoadRange(0, 10, &read), kAudioNotASample);
}

TEST_F(SoundResourceTest, StreamPositionsAreChecked) {
  StreamSound* stream = Stream();
  uint32_t value = 0;
  // The stream is 500 frames long, so 501 is refused before any change; 400 bytes at 4 a frame are
  // frame 100.
  EXPECT_EQ(stream->SetPosition(501, kAudioUnitSamples), kAudioPastEnd);
  ASSERT_EQ(stream->SetPosition(400, kAudioUnitSampleBytes), kAudioOk);
  ASSERT_EQ(stream->GetPosition(&value, kAudioUnitSamples), kAudioOk);
  EXPECT_EQ(value, 100u);
  // While a stream is opening, even reading its position is turned down.
  stream->openState = kSoundOpening;
  EXPECT_EQ(stream->GetPosition(&value, kAudioUnitSamples), kAudioNotReady);
  EXPECT_EQ(stream->SetRepeatCount(3), kAudioNotReady);
}

TEST_F(SoundResourceTest, AFailedAllocationLeavesTheSoundAsItWas) {
  TestHeap::Get().Install();
  SoundResource* sound = Sample();
  // The limit is set after Sample(), which must still be able to allocate the sound.
  TestHeap::Get().failAbove = 8;
  EXPECT_EQ(sound->SetName("x"), kAudioOutOfMemory);
  EXPECT_EQ(sound->name, nullptr);
  EXPECT_EQ(sound->AddMarker(1, kAudioUnitSamples, nullptr, nullptr), kAudioOutOfMemory);
  // Starting at -1 shows that the 0 below was written by the call.
  int32_t count = -1;
  sound->GetMarkerCount(&count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(sound->SetPartTableSize(4), kAudioOutOfMemory);
  // The count must not grow when the table could not be allocated, or later calls would index a
  // table that is not there.
  EXPECT_EQ(sound->partCount, 0);
  TestHeap::Get().failAbove = UINT64_MAX;
}

}  // namespace

namespace {

TEST_F(SoundResourceTest, ASampleInUseReportsPlayingUntilTheMixerPassesItsStop) {
  SoundResource* sound = Sample();
  int32_t state = -1;
  ASSERT_EQ(sound->GetLoadState(&state, nullptr, nullptr, nullptr), kAudioOk);
  EXPECT_EQ(state, kSoundReady);
  sound->stateFlags |= kSoundInUse;
  sound->playingCount = 1;
  sound->GetLoadState(&state, nullptr, nullptr, nullptr);
  EXPECT_EQ(state, kSoundPlaying);
  // The last voice stopped at mix clock 0 (no engine): still playing until the clock moves.
  sound->playingCount = 0;
  sound->stopStamp = 0;
  sound->GetLoadState(&state, nullptr, nullptr, nullptr);
  EXPECT_EQ(state, kSoundPlaying);
  // Without an engine the clock stays at 0, so the test changes the stamp instead: 5 no longer
  // matches the clock and the stop counts as passed.
  sound->stopStamp = 5;
  sound->GetLoadState(&state, nullptr, nullptr, nullptr);
  EXPECT_EQ(state, kSoundReady);
}

}  // namespace

namespace {

// 16-bit mono samples whose value is their index (one sound of 100 samples).
struct CountingCodec {
  // The position is a function-local static, so all codec instances share it and tests can move it
  // directly.
  static uint32_t& At() {
    static uint32_t at = 0;
    return at;
  }
  static WaveFormatRecord& Format() {
    static WaveFormatRecord format{};
    return format;
  }
  static int32_t Read(CodecState*, void* buffer, uint32_t bytes, uint32_t* delivered) {
    int16_t* out = static_cast<int16_t*>(buffer);
    uint32_t n = 0;
    while (n < bytes / 2 && At() < 100) out[n++] = static_cast<int16_t>(At()++);
    *delivered = n * 2;
    // The end is reported when a request comes up short. A read that stops exactly at sample 100
    // still answers kAudioOk, and the next one gives 0 bytes and the end.
    return n < bytes / 2 ? kAudioEndOfData : kAudioOk;
  }
  // The position is taken as a sample index without a look at its unit, which fits the
  // positionUnits set in the fixture.
  static int32_t SetPosition(CodecState*, int32_t, uint32_t position, uint32_t) {
    At() = position;
    return kAudioOk;
  }
  static int32_t GetPosition(CodecState*, uint32_t* out, uint32_t) {
    *out = At();
    return kAudioOk;
  }
  static int32_t GetWaveFormat(CodecState*, int32_t, WaveFormatRecord* out) {
    *out = Format();
    return kAudioOk;
  }
};

// A stream whose buffer is a plain block (the sample kinds give theirs the same way).
class BlockStream : public StreamSound {
 public:
  // 250 samples are 500 bytes. The -1 filler is neither silence nor a codec value, so places that
  // were not written stand out.
  std::vector<int16_t> block = std::vector<int16_t>(250, -1);
  // The region comes back in one piece with no second part, so offset + bytes must stay within the
  // 500 bytes of the block.
  int32_t Lock(uint32_t offset, uint32_t bytes, void** first, void** second, uint32_t* firstLength,
               uint32_t* secondLength) override {
    *first = reinterpret_cast<unsigned char*>(block.data()) + offset;
    *firstLength = bytes;
    *second = nullptr;
    *secondLength = 0;
    return kAudioOk;
  }
  int32_t Unlock(void*, void*, uint32_t, uint32_t) override { return kAudioOk; }
};

class StreamFillTest : public AudioMemoryTest {
 protected:
  void SetUp() override {
    AudioMemoryTest::SetUp();
    CountingCodec::At() = 0;
    WaveFormatRecord& format = CountingCodec::Format();
    format = WaveFormatRecord{};
    format.format = 2;
    format.channels = 1;
    format.rate = 8000;
    format.lengthSamples = 100;
    format.blockAlign = 2;
    // Operations not filled in below stay null, and the test of missing codec operations depends
    // on that.
    std::memset(static_cast<void*>(&descriptor_), 0, sizeof descriptor_);
    descriptor_.read = CountingCodec::Read;
    descriptor_.setPosition = CountingCodec::SetPosition;
    descriptor_.getPosition = CountingCodec::GetPosition;
    descriptor_.getWaveFormat = CountingCodec::GetWaveFormat;
    descriptor_.positionUnits = kAudioUnitSamples;
    // CreateKind makes a BlockStream, so the buffer that gets filled is the visible block.
    ASSERT_EQ(StreamSound::CreateKind(nullptr, &stream_), kAudioOk);
    ASSERT_EQ(registry_.CreateCodecInstance(&descriptor_, &stream_->codec), kAudioOk);
    EmptyAudioFile* file = MakeAudioFile<EmptyAudioFile>(1000u);
    file->Init(nullptr, 0, 0);
    ASSERT_EQ(file->Open(nullptr, 0, false, nullptr, 0), kAudioOk);
    stream_->codec->AttachFile(file);
    // Opening needs the codec and its file in place, and takes the length and frequency over from
    // the codec's wave format.
    ASSERT_EQ(stream_->OpenPart(0, false), kAudioOk);
  }
  void TearDown() override {
    stream_->Release();
    AudioMemoryTest::TearDown();
  }
  PluginRegistry registry_;
  CodecDescriptor descriptor_;
  BlockStream* stream_ = nullptr;
};

TEST_F(StreamFillTest, AStreamThatDoesNotLoopEndsInSilence) {
  EXPECT_EQ(stream_->length, 100u);
  EXPECT_EQ(stream_->defaultFrequency, 8000.0f);
  uint32_t filled = 0;
  EXPECT_EQ(stream_->Fill(0, 500, &filled), kAudioEndOfData);
  // Silence counts as filled: 100 samples come from the codec and 150 zeros make up the rest of
  // the 500 bytes.
  EXPECT_EQ(filled, 500u);
  for (int i = 0; i < 250; ++i) EXPECT_EQ(stream_->block[i], i < 100 ? i : 0) << i;
}

TEST_F(StreamFillTest, ALoopingStreamStartsOverAtItsLoopStart) {
  ASSERT_EQ(stream_->SetMode(kSoundLoopNormal), kAudioOk);
  // Frames 20 to 59 make a loop of 40. Sample 60 is therefore frame 20 again, and the last one,
  // 249, is 20 + 189 % 40 = 49.
  ASSERT_EQ(stream_->SetLoopRange(20, kAudioUnitSamples, 59, kAudioUnitSamples), kAudioOk);
  stream_->bufferBytes = 500;
  // Refill must clear this flag, which is set here so that the check below means something.
  stream_->stateFlags |= kSoundDataChanged;
  ASSERT_EQ(stream_->Refill(), kAudioOk);
  EXPECT_EQ(stream_->stateFlags & kSoundDataChanged, 0u);
  // 0..59, then 20..59 over and over.
  for (int i = 0; i < 250; ++i) EXPECT_EQ(stream_->block[i], i < 60 ? i : 20 + (i - 60) % 40) << i;
}

}  // namespace

namespace {

TEST_F(StreamFillTest, CodecOperationsTheCodecLacksAnswerUnsupported) {
  int32_t count = 5;
  EXPECT_EQ(stream_->GetMusicChannelCount(&count), kAudioUnsupported);
  // The count is set to 0 even though the call fails, so a caller does not go on with its old
  // value.
  EXPECT_EQ(count, 0);
  EXPECT_EQ(stream_->SetMusicSpeed(2.0f), kAudioUnsupported);
  // The function is put into this instance's own descriptor. It accepts 100 alone, so success with
  // 1e6 proves that the speed was clamped before it reached the codec.
  stream_->codec->descriptor.setMusicSpeed = [](CodecState*, float speed) { return speed == 100.0f ? 0 : 37; };
  EXPECT_EQ(stream_->SetMusicSpeed(1e6f), kAudioOk);
}

// The sample's chime as the content tool makes it: 0.5 s of 880 Hz at -12 dBFS on both channels.
TEST_F(SoundResourceTest, TheSampleChimeFixtureDecodesToItsLevelOnBothChannels) {
  // -12 dB is 10^(-12/20), about 0.251. A sine's RMS is its amplitude over the square root of 2,
  // about 0.178 here, and the check allows 5 percent for lossy coding.
  const float amplitude = std::pow(10.0f, -12.0f / 20.0f);
  const std::vector<unsigned char> bytes = EncodeSine(2, 48000, 24000, 880.0f, amplitude, {"TITLE=chime"}, true);
  PluginRegistry registry;
  CodecInstance* instance = nullptr;
  ASSERT_NO_FATAL_FAILURE(OpenVorbisOver(registry, bytes, &instance));
  EXPECT_EQ(instance->state.waveFormats->lengthSamples, 24000u);
  SoundResource* sound = Sample(2, 2, 24000);
  sound->codec = instance;
  std::vector<int16_t> pcm(24000 * 2);
  uint32_t read = 0;
  // This asks for exactly the 24000 frames there are, so the answer is kAudioOk and not the end of
  // the data.
  ASSERT_EQ(sound->ReadDecoded(pcm.data(), 24000 * 4, &read), kAudioOk);
  for (int c = 0; c < 2; ++c) {
    double sum = 0;
    // Channels are interleaved, so channel c takes every second sample from index c, 24000 in all.
    for (size_t i = static_cast<size_t>(c); i < pcm.size(); i += 2) sum += static_cast<double>(pcm[i]) * pcm[i];
    const double rms = std::sqrt(sum / 24000.0) / 32768.0;
    EXPECT_NEAR(rms, amplitude / std::sqrt(2.0), 0.05 * amplitude / std::sqrt(2.0)) << "channel " << c;
  }
}

}  // namespace

namespace {

TEST_F(StreamFillTest, ABlockingStreamMovesItsCodecToThePartAskedFor) {
  stream_->codec->state.subsoundCount = 2;
  ASSERT_EQ(stream_->SetPartTableSize(2), kAudioOk);
  BlockStream* part = nullptr;
  ASSERT_EQ(StreamSound::CreateKind(nullptr, &part), kAudioOk);
  // SetPart turns away a part whose format differs from its parent's, so these must match before
  // the call.
  part->format = 2;
  part->channels = 1;
  ASSERT_EQ(stream_->SetPart(1, part), kAudioOk);
  // A stream's part does not get a codec of its own; it shares the parent's.
  EXPECT_EQ(part->codec, stream_->codec);
  part->bufferBytes = 100;
  // Moving the codec away from 0 makes the check meaningful: samples from 0 upwards show that
  // GetPart rewound it before filling.
  CountingCodec::At() = 77;
  SoundResource* got = nullptr;
  ASSERT_EQ(stream_->GetPart(1, &got), kAudioOk);
  EXPECT_EQ(got, part);
  EXPECT_EQ(stream_->codec->currentSubsound, 1);
  EXPECT_EQ(part->length, 100u);
  // bufferBytes is 100, so 50 samples are filled and the rest of the block is not looked at.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(part->block[i], i) << i;
  // The fixture does not know this part, so the test takes it out of the table and releases it
  // itself.
  ASSERT_EQ(stream_->SetPart(1, nullptr), kAudioOk);
  part->Release();
}

}  // namespace
