/*
 * Drives the engine's sound creation with good, damaged, mislabelled and delayed sources, and
 * checks the result code, the sound handed back and, where a creation fails or a header lies, the
 * engine's memory count. A test describes its source in a SoundCreateInfo or a WaveFormatRecord,
 * makes the sound and releases it itself. The probe codecs, network source, report listener and
 * gated file reach the engine as plain functions, so what they record lives in function statics
 * that outlast a test and must be reset before use. The two tests of waiting opens hold a worker
 * inside a file's open, and the gate's mutex and condition variable put their steps in order.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/core/audio_engine.h"
#include "audio/engine/core/async_open_worker.h"
#include "audio/engine/core/audio_file_sources.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/channel_output.h"
#include "audio/engine/core/codec_trial.h"
#include "audio/engine/core/codec_descriptor.h"
#include "audio/engine/core/network_file_maker.h"
#include "audio/engine/core/plugin_registry.h"
#include "audio/engine/core/sample_sound.h"
#include "audio/engine/core/sound_create_info.h"
#include "audio/engine/core/sound_resource.h"
#include "audio/engine/tests/codecs/sound_file_writer.h"
#include "audio/engine/tests/codecs/vorbis_test_support.h"
#include "audio/engine/tests/core/engine_test_support.h"
#include "foundation/reporting/report.h"
#include "foundation/text/core_string.h"

namespace {

// Codecs that refuse everything and record the order they were asked in.
struct ProbeLog {
  // The open callbacks are static functions that ignore their arguments, so they append to this
  // one list. It keeps its content between tests; clear it before a creation whose order is to be
  // read.
  static std::vector<int>& Order() {
    static std::vector<int> order;
    return order;
  }
  // Each Id yields a separate function, so the function pointer in a descriptor is enough to tell
  // which codec was asked.
  template <int Id>
  static int32_t Refuse(CodecState*, uint32_t, void*) {
    Order().push_back(Id);
    // Codec 2 refuses with a different code to show that end of data does not stop the walk: codec
    // 3 is still asked after it, and the creation as a whole answers unsupported.
    return Id == 2 ? kAudioEndOfData : kAudioUnsupported;
  }
};

// Gives a codec with nothing but a name, an open function and a kind, the number that
// suggestedSoundType is matched against. A test that needs more, such as a read function, adds it
// to the result.
CodecDescriptor RefusingCodec(CodecOpen open, uint32_t kind) {
  CodecDescriptor d;
  // Fields not set below stay zero, so the other callbacks are null. The cast to void* avoids the
  // warning some compilers give when memset clears a class type.
  std::memset(static_cast<void*>(&d), 0, sizeof d);
  d.name = "refusing";
  d.open = open;
  d.soundType = kind;
  return d;
}

// A file whose open waits until the test lets it go, then fails as not found; and the completions
// the workers report.
struct Gate {
  // One gate serves the whole program because the file callbacks are static functions, called on a
  // worker while the test thread holds or opens the gate.
  static Gate& Get() {
    static Gate gate;
    return gate;
  }
  std::mutex mutex;
  std::condition_variable changed;
  // Guarded by the mutex while a request is under way. It stays true until Closed resets it, so
  // later opens pass straight through.
  bool open = false;
  // Tells the test that the worker is now held inside an open, so that a request made afterwards
  // has to queue behind it.
  bool entered = false;
  // Kept in the order of the reports, which is what lets a test check the queue order as well as
  // the results.
  std::vector<std::pair<SoundResource*, int32_t>> completed;

  // Fails with not found whether the gate was opened or the 60 seconds ran out, so a test that
  // never opens the gate ends with failures instead of hanging. The name is ignored, so no such
  // file need exist.
  static int32_t Open(const void*, bool, uint64_t*, void**, void**) {
    Gate& gate = Get();
    std::unique_lock<std::mutex> hold(gate.mutex);
    gate.entered = true;
    gate.changed.notify_all();
    gate.changed.wait_for(hold, std::chrono::seconds(60), [&gate] { return gate.open; });
    return kAudioFileNotFound;
  }
  // Open never succeeds, so there is no file behind these three functions; they complete the set
  // of callbacks.
  static int32_t Close(void*, void*) { return 0; }
  static int32_t Read(void*, void*, uint32_t, uint32_t* read, void*) {
    *read = 0;
    return kAudioEndOfData;
  }
  static int32_t Seek(void*, uint32_t, void*) { return 0; }
  // Adds the completion under the mutex and wakes WaitFor, which then evaluates its condition
  // again.
  static void Opened(SoundResource* sound, int32_t result) {
    Gate& gate = Get();
    std::lock_guard<std::mutex> hold(gate.mutex);
    gate.completed.emplace_back(sound, result);
    gate.changed.notify_all();
  }
  // The condition runs with the mutex held, so it may read the gate's fields but must not lock the
  // mutex itself. Returns false if the condition still does not hold after 60 seconds.
  template <class Condition>
  bool WaitFor(Condition condition) {
    std::unique_lock<std::mutex> hold(mutex);
    return changed.wait_for(hold, std::chrono::seconds(60), condition);
  }
  // Closes the gate, forgets what completed before and gives the creation details of a file whose
  // open waits at the gate.
  static SoundCreateInfo Closed() {
    // The resets take no lock, so call this only while no request from before can still reach the
    // gate.
    Gate& gate = Get();
    gate.open = false;
    gate.entered = false;
    gate.completed.clear();
    // The completion callback is left unset here; a test that wants to see completions sets opened
    // to Gate::Opened itself.
    SoundCreateInfo gated;
    gated.fileCallbacks.open = Open;
    gated.fileCallbacks.close = Close;
    gated.fileCallbacks.read = Read;
    gated.fileCallbacks.seek = Seek;
    return gated;
  }
};

// Adds to the engine fixture a start with 32 passed to Init and a release that copes with sounds
// split into parts.
class SoundCreationTest : public EngineTest {
 protected:
  // Returns null if no engine could be made, so callers assert on the pointer first. The check on
  // Init is an EXPECT because the fatal ASSERT macros only work in functions that return void.
  AudioEngine* Started() {
    AudioEngine* engine = Make();
    if (engine != nullptr) {
      EXPECT_EQ(engine->Init(32, 0, nullptr), kAudioOk);
    }
    return engine;
  }
  // The parts go first: they are reached through the parent, which must still exist while they are
  // released, and releasing the parent does not release them. A sound without parts is simply
  // released.
  static void ReleaseTree(SoundResource* sound) {
    for (int32_t i = 0; i < sound->partCount; ++i)
      if (sound->parts[i] != nullptr) {
        EXPECT_EQ(sound->parts[i]->Release(), kAudioOk);
      }
    EXPECT_EQ(sound->Release(), kAudioOk);
  }
};

TEST_F(SoundCreationTest, BadRequestsAreRefusedBeforeAnythingIsMade) {
  AudioEngine* engine = Make();
  ASSERT_NE(engine, nullptr);
  SoundResource* sound = nullptr;
  const unsigned char byte = 0;
  // Source and output pointer are both given, so the refusal comes from the missing Init and not
  // from a bad argument.
  EXPECT_EQ(engine->CreateSoundResource(&byte, 0, nullptr, &sound), kAudioNotInitialised);
  ASSERT_EQ(engine->Init(32, 0, nullptr), kAudioOk);
  EXPECT_EQ(engine->CreateSoundResource(nullptr, 0, nullptr, &sound), kAudioInvalidArgument);
  EXPECT_EQ(engine->CreateSoundResource(&byte, 0, nullptr, nullptr), kAudioInvalidArgument);
  SoundCreateInfo info;
  info.length = 1;
  // A size field 4 bytes short of the structure is refused even though the data and its length are
  // in order.
  info.size = static_cast<int32_t>(sizeof(SoundCreateInfo)) - 4;
  EXPECT_EQ(engine->CreateSoundResource(&byte, kSoundOpenMemory, &info, &sound), kAudioInvalidArgument);
  info.size = 136;
  // Where the structure happens to be 136 bytes, this size is the right one and there is nothing
  // to refuse, so the check is left out.
  if (sizeof(SoundCreateInfo) != 136) {
    EXPECT_EQ(engine->CreateSoundResource(&byte, kSoundOpenMemory, &info, &sound), kAudioInvalidArgument);
  }
  // Opens without a file need the channel count, rate and format.
  SoundCreateInfo user;
  // Only the channel count is filled in; rate and format are still missing.
  user.channels = 1;
  EXPECT_EQ(engine->CreateSoundResource(nullptr, kSoundOpenUser, &user, &sound), kAudioInvalidArgument);
  EXPECT_EQ(sound, nullptr);
}

TEST_F(SoundCreationTest, UnknownDataTriesEveryCodecOnceInPriorityOrder) {
  AudioEngine* engine = Started();
  ASSERT_NE(engine, nullptr);
  ProbeLog::Order().clear();
  // Registered out of order; kinds 16 and 19 are skipped for a plain memory open.
  CodecDescriptor third = RefusingCodec(ProbeLog::Refuse<3>, 90);
  CodecDescriptor first = RefusingCodec(ProbeLog::Refuse<1>, 91);
  CodecDescriptor second = RefusingCodec(ProbeLog::Refuse<2>, 92);
  CodecDescriptor raw = RefusingCodec(ProbeLog::Refuse<16>, kCodecKindRaw);
  CodecDescriptor user = RefusingCodec(ProbeLog::Refuse<19>, kCodecKindUser);
  // Registration runs 30, 10, 11, 20, 21, so the expected 1, 2, 3 can only come from sorting by
  // priority, lowest first. The raw and user codecs at 11 and 21 sit between the others, so asking
  // them would show as 16 or 19 inside the list.
  ASSERT_EQ(engine->plugins->RegisterCodec(&third, nullptr, 30), kAudioOk);
  ASSERT_EQ(engine->plugins->RegisterCodec(&first, nullptr, 10), kAudioOk);
  ASSERT_EQ(engine->plugins->RegisterCodec(&raw, nullptr, 11), kAudioOk);
  ASSERT_EQ(engine->plugins->RegisterCodec(&second, nullptr, 20), kAudioOk);
  ASSERT_EQ(engine->plugins->RegisterCodec(&user, nullptr, 21), kAudioOk);
  const std::vector<unsigned char> noise(4096, 0x5A);
  SoundCreateInfo info;
  info.length = static_cast<uint32_t>(noise.size());
  // Taken after the registrations, so that memory they hold does not count as left behind by the
  // failed creation.
  const uint64_t before = GetAudioMemory().CurrentBytes();
  SoundResource* sound = nullptr;
  EXPECT_EQ(engine->CreateSoundResource(noise.data(), kSoundOpenMemory, &info, &sound), kAudioUnsupported);
  EXPECT_EQ(sound, nullptr);
  EXPECT_EQ(GetAudioMemory().CurrentBytes(), before);
  // The built-in Ogg codec stands behind the game's three (priority 1200).
  EXPECT_EQ(ProbeLog::Order(), (std::vector<int>{1, 2, 3}));
  // A suggested kind narrows the walk to that codec.
  ProbeLog::Order().clear();
  // Kind 92 is the second codec, the one that answers end of data, yet the creation still reports
  // unsupported.
  info.suggestedSoundType = 92;
  EXPECT_EQ(engine->CreateSoundResource(noise.data(), kSoundOpenMemory, &info, &sound), kAudioUnsupported);
  EXPECT_EQ(ProbeLog::Order(), (std::vector<int>{2}));
}

TEST_F(SoundCreationTest, AnOggBlockBecomesADecodedSampleWithTheDefaultNameAndTheBlockIsNotKept) {
  AudioEngine* engine = Started();
  ASSERT_NE(engine, nullptr);
  std::vector<unsigned char> bytes = EncodeSine(1, 48000, 24000, 880.0f, 0.5f);
  ASSERT_FALSE(bytes.empty());
  SoundCreateInfo info;
  info.length = static_cast<uint32_t>(bytes.size());
  info.defaultName = "chime";
  SoundResource* sound = nullptr;
  ASSERT_EQ(engine->CreateSoundResource(bytes.data(), kSoundOpenMemory | kSound2D, &info, &sound), kAudioOk);
  // The caller's block may go at once.
  std::fill(bytes.begin(), bytes.end(), 0);
  // The zeroes matter because shrink_to_fit is only a request: if the memory stays in place, a
  // sample still reading from it would be silent and fail the level check below.
  bytes.clear();
  bytes.shrink_to_fit();
  EXPECT_EQ(sound->openState, kSoundReady);
  EXPECT_EQ(sound->format, 2);
  EXPECT_EQ(sound->channels, 1);
  EXPECT_EQ(sound->length, 24000u);
  EXPECT_FLOAT_EQ(sound->defaultFrequency, 48000.0f);
  // The request named only memory and 2D, so the software flag was added by the creation.
  EXPECT_NE(sound->mode & kSoundSoftware, 0u);
  EXPECT_NE(sound->mode & kSound2D, 0u);
  char name[64] = {};
  ASSERT_EQ(sound->GetName(name, sizeof name), kAudioOk);
  EXPECT_STREQ(name, "chime");
  void* data = nullptr;
  uint32_t length = 0;
  // 24000 mono samples of two bytes each make 48000 bytes. The range starts at 0 and does not
  // wrap, so the second pointer and length are not needed.
  ASSERT_EQ(sound->Lock(0, 48000, &data, nullptr, &length, nullptr), kAudioOk);
  ASSERT_EQ(length, 48000u);
  // The decoded sine against a plain sum: RMS of amplitude 0.5 is 0.354.
  const int16_t* samples = static_cast<const int16_t*>(data);
  // A double, because one squared sample can reach 2^30 and 22000 of them would overflow 32 bits.
  // The first 2000 samples are left out, hence the division by 22000; dividing by 32768 brings the
  // level to the scale of the amplitude.
  double sum = 0;
  for (uint32_t i = 2000; i < 24000; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  // The tolerance is 5 percent of the expected level, so about 0.336 to 0.371 passes.
  EXPECT_NEAR(std::sqrt(sum / 22000.0) / 32768.0, 0.5 / std::sqrt(2.0), 0.05 * 0.5 / std::sqrt(2.0));
  EXPECT_EQ(sound->Unlock(data, nullptr, length, 0), kAudioOk);
  EXPECT_EQ(sound->Release(), kAudioOk);
}

TEST_F(SoundCreationTest, AFileOnDiskIsNamedAfterItsPathAndNetworkNamesAreNotOpenedAsFiles) {
  AudioEngine* engine = Started();
  ASSERT_NE(engine, nullptr);
  const std::vector<unsigned char> bytes = EncodeSine(2, 44100, 4410, 440.0f, 0.5f);
  const std::string path = ::testing::TempDir() + "sound_creation_tone.ogg";
  FILE* out = std::fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
  std::fclose(out);
  SoundResource* sound = nullptr;
  ASSERT_EQ(engine->CreateSoundResource(path.c_str(), 0, nullptr, &sound), kAudioOk);
  EXPECT_EQ(sound->channels, 2);
  // Length counts samples per channel: the stereo file gives 4410, not 8820.
  EXPECT_EQ(sound->length, 4410u);
  char name[64] = {};
  ASSERT_EQ(sound->GetName(name, sizeof name), kAudioOk);
  EXPECT_STREQ(name, "sound_creation_tone.ogg");
  EXPECT_EQ(sound->Release(), kAudioOk);
  // Mode 0x8000000 keeps no name.
  ASSERT_EQ(engine->CreateSoundResource(path.c_str(), kSoundKeepNoName, nullptr, &sound), kAudioOk);
  EXPECT_EQ(sound->name, nullptr);
  EXPECT_EQ(sound->Release(), kAudioOk);
  std::remove(path.c_str());
  EXPECT_EQ(engine->CreateSoundResource(path.c_str(), 0, nullptr, &sound), kAudioFileNotFound);
  // Without a network reader (the engine's own taken away) such names are refused, never looked up
  // as files.
  SetNetworkFileMaker(nullptr);
  EXPECT_EQ(engine->CreateSoundResource("http://127.0.0.1/tone.ogg", 0, nullptr, &sound), kAudioNotSupported);
  // The variable still held the address of the sample released above, so null here shows that a
  // failed creation clears the caller's pointer.
  EXPECT_EQ(sound, nullptr);
}

// A network source over bytes in memory that records the names it was opened with.
class RecordedNetworkFile : public MemoryAudioFile {
 public:
  // The maker receives nothing but the engine, so the content to serve is passed through this
  // static. The test changes it only after the sounds made from it are released.
  static std::vector<unsigned char>& Bytes() {
    static std::vector<unsigned char> bytes;
    return bytes;
  }
  static std::vector<std::string>& Names() {
    static std::vector<std::string> names;
    return names;
  }
  static AudioFile* Make(AudioEngine*) {
    return MakeAudioFile<RecordedNetworkFile>(Bytes().data(), static_cast<uint32_t>(Bytes().size()));
  }
  RecordedNetworkFile(const void* data, uint32_t length) : MemoryAudioFile(data, length) {}

 protected:
  // Turns either name width into one narrow string, so a single list can be compared, then leaves
  // the opening to the memory file. A null name is recorded as an empty string.
  int32_t OpenSource(const void* name, bool wideName, uint64_t* size, uint32_t* alignment) override {
    std::string narrow;
    for (size_t i = 0; name != nullptr; ++i) {
      // Wide names are read as 16-bit units. The push below keeps the low byte of each, which
      // loses nothing for the ASCII names used here.
      const uint32_t c = wideName ? static_cast<const uint16_t*>(name)[i] : static_cast<const unsigned char*>(name)[i];
      if (c == 0) break;
      narrow.push_back(static_cast<char>(c));
    }
    Names().push_back(narrow);
    return MemoryAudioFile::OpenSource(name, wideName, size, alignment);
  }
};

TEST_F(SoundCreationTest, NetworkNamesAreReadThroughTheRegisteredNetworkSource) {
  AudioEngine* engine = Started();
  ASSERT_NE(engine, nullptr);
  RecordedNetworkFile::Bytes() = EncodeSine(1, 22050, 2205, 440.0f, 0.5f);
  RecordedNetworkFile::Names().clear();
  SetNetworkFileMaker(&RecordedNetworkFile::Make);
  SoundResource* sound = nullptr;
  // Schemes compare without regard to case, in both name widths; other names stay files.
  ASSERT_EQ(engine->CreateSoundResource("HTTP://127.0.0.1:8000/tone.ogg", 0, nullptr, &sound), kAudioOk);
  EXPECT_EQ(sound->length, 2205u);
  EXPECT_EQ(sound->Release(), kAudioOk);
  // A u16string has the 16-bit units that OpenSource reads when wideName is set; a wchar_t string
  // would not on platforms where that type is 32 bits wide.
  const std::u16string wide = u"mms://127.0.0.1/radio";
  ASSERT_EQ(engine->CreateSoundResource(wide.c_str(), kSoundWideNames, nullptr, &sound), kAudioOk);
  EXPECT_EQ(sound->Release(), kAudioOk);
  // The first name only begins like a known scheme and the second lacks a slash, so both are
  // looked up on disk. Not found, instead of not supported, shows this, as does their absence from
  // the recorded names.
  EXPECT_EQ(engine->CreateSoundResource("httpx://127.0.0.1/none.ogg", 0, nullptr, &sound), kAudioFileNotFound);
  EXPECT_EQ(engine->CreateSoundResource("http:/", 0, nullptr, &sound), kAudioFileNotFound);
  const std::vector<std::string> expected = {"HTTP://127.0.0.1:8000/tone.ogg", "mms://127.0.0.1/radio"};
  // Exactly two entries also means that the source was opened once for each creation.
  EXPECT_EQ(RecordedNetworkFile::Names(), expected);
  // Bytes no codec knows end the creation with 25 and leave no sound behind.
  RecordedNetworkFile::Bytes().assign(300, 0x5A);
  EXPECT_EQ(engine->CreateSoundResource("https://127.0.0.1/noise", 0, nullptr, &sound), kAudioUnsupported);
  EXPECT_EQ(sound, nullptr);
  SetNetworkFileMaker(nullptr);
  // The same name now gives another code: without a maker it is refused as a name, before there
  // are bytes for a codec to judge.
  EXPECT_EQ(engine->CreateSoundResource("https://127.0.0.1/noise", 0, nullptr, &sound), kAudioNotSupported);
}

TEST_F(SoundCreationTest, TruncatedOrRandomMemoryLeavesNoSoundAndNoMemory) {
  AudioEngine* engine = Started();
  ASSERT_NE(engine, nullptr);
  const std::vector<unsigned char> good = EncodeSine(2, 44100, 8000, 440.0f, 0.5f);
  // Keeps the cuts below inside the file, since the longest fixed one takes 121 bytes.
  ASSERT_GT(good.size(), 200u);
  // The seed is fixed and the standard defines the generator's sequence, so the noise is the same
  // in each run.
  std::mt19937 random(7);
  std::vector<std::vector<unsigned char>> inputs;
  // The added one turns the cuts into lengths of 1, 2, 41 and 121 bytes and one byte more than a
  // third of the file, so no input is empty.
  for (size_t cut : {size_t{0}, size_t{1}, size_t{40}, size_t{120}, good.size() / 3}) inputs.emplace_back(good.begin(), good.begin() + static_cast<long>(cut + 1));
  for (int i = 0; i < 4; ++i) {
    std::vector<unsigned char> noise(512 + static_cast<size_t>(i) * 700);
    for (unsigned char& b : noise) b = static_cast<unsigned char>(random());
    inputs.push_back(noise);
  }
  const uint64_t before = GetAudioMemory().CurrentBytes();
  for (const std::vector<unsigned char>& input : inputs) {
    SoundCreateInfo info;
    info.length = static_cast<uint32_t>(input.size());
    SoundResource* sound = nullptr;
    const int32_t result = engine->CreateSoundResource(input.data(), kSoundOpenMemory, &info, &sound);
    EXPECT_TRUE(result == kAudioUnsupported || result == kAudioEndOfData) << result << " for " << input.size();
    EXPECT_EQ(sound, nullptr);
    // Compared after each input, so a leak shows up at the input that caused it.
    EXPECT_EQ(GetAudioMemory().CurrentBytes(), before);
  }
}

// A header that claims far more coded bytes than the block holds sizes the sample by the block.
TEST_F(SoundCreationTest, ALengthFieldBeyondTheFileSizesTheSampleByTheFile) {
  AudioEngine* engine = Started();
  ASSERT_NE(engine, nullptr);
  // Taken at its word, the length field would mean 134217727 frames of 16 bytes, or about 3.76
  // billion samples, from a block with a single frame.
  const std::vector<unsigned char> bytes = VagFile(0x7FFFFFF0u, 22050, VagFrame(0, 0, std::vector<int>(28, 1)));
  SoundCreateInfo info;
  info.length = static_cast<uint32_t>(bytes.size());
  const uint64_t before = GetAudioMemory().CurrentBytes();
  SoundResource* sound = nullptr;
  ASSERT_EQ(engine->CreateSoundResource(bytes.data(), kSoundOpenMemory, &info, &sound), kAudioOk);
  // 28 samples per 16-byte frame over the 64 bytes the block holds.
  EXPECT_LE(sound->length, 28u * 64u / 16u);
  EXPECT_GE(sound->length, 28u);
  // The bound on length alone would not notice a large buffer behind a short sample, so the memory
  // taken is limited too.
  EXPECT_LT(GetAudioMemory().CurrentBytes() - before, 64u * 1024u);
  EXPECT_EQ(sound->Release(), kAudioOk);
}

// A header whose sample rate the engine's float frequency cannot carry back to a whole number is
// refused, with a report, however the sound is made; the bytes are a fuzzer's find (rate 0x7FFFFFFF).
std::vector<std::string>& RateReports() {
  static std::vector<std::string> reports;
  return reports;
}
// Keeps only reports about sample rates, so that other messages do not upset the count of one
// expected below, and copies the text into a string of its own.
void KeepRateReport(const CoreString* message, const CoreString*, int32_t, uint8_t) {
  if (std::strstr(message->CStr(), "sample rate") != nullptr) RateReports().emplace_back(message->CStr());
}

TEST_F(SoundCreationTest, ARateBeyondWhatTheEngineCanPlayIsRefusedWithAReport) {
  AudioEngine* engine = Started();
  ASSERT_NE(engine, nullptr);
  const unsigned char found[] = {
      0x56, 0x41, 0x47, 0x4f, 0x00, 0x00, 0x06, 0x25, 0x25, 0x25, 0x25, 0x25, 0x00, 0x00, 0x00, 0x00,
      0x7f, 0xff, 0xff, 0xff, 0x25, 0x25, 0x25, 0x25, 0x25, 0x25, 0x25, 0x25, 0x25, 0x25, 0x25, 0xae,
      0x74, 0xec, 0x25, 0x25, 0x25, 0x25, 0x00, 0x02, 0x25, 0x25, 0x25, 0x25, 0x25, 0x25, 0x25, 0x02,
      0xff, 0xf6, 0x00, 0x00, 0x00, 0x06, 0x07, 0x02, 0xff, 0xf6};
  const std::vector<unsigned char> frame = VagFrame(0, 0, std::vector<int>(28, 1));
  // This file and the next differ only in rate, by 1 Hz on either side of the limit: the highest
  // rate must be accepted and the one above it refused.
  const std::vector<unsigned char> highest = VagFile(32, static_cast<uint32_t>(kSoundMaxRate), frame);
  const std::vector<unsigned char> above = VagFile(32, static_cast<uint32_t>(kSoundMaxRate) + 1, frame);
  const uint64_t before = GetAudioMemory().CurrentBytes();
  ASSERT_TRUE(AddReportListener(&KeepRateReport));
  for (const uint32_t mode :
       {kSoundOpenMemory, kSoundOpenMemory | kSoundCompressedInMemory, kSoundOpenMemory | kSoundStreamMode}) {
    struct Case {
      const unsigned char* bytes;
      size_t size;
      // Decides which outcome is expected and gives the number that the report must contain.
      uint32_t rate;
    };
    for (const Case& c : {Case{found, sizeof found, 0x7FFFFFFFu}, Case{above.data(), above.size(), kSoundMaxRate + 1u},
                          Case{highest.data(), highest.size(), kSoundMaxRate}}) {
      // Cleared for each case, so that the count below belongs to this one creation.
      RateReports().clear();
      SoundCreateInfo info;
      info.length = static_cast<uint32_t>(c.size);
      SoundResource* sound = nullptr;
      const int32_t result = engine->CreateSoundResource(c.bytes, mode, &info, &sound);
      if (c.rate <= kSoundMaxRate) {
        EXPECT_EQ(result, kAudioOk) << mode;
        EXPECT_TRUE(RateReports().empty()) << mode;
        if (sound != nullptr) ReleaseTree(sound);
        continue;
      }
      EXPECT_EQ(result, kAudioUnsupported) << mode << " size " << c.size;
      EXPECT_EQ(sound, nullptr);
      // An ASSERT, because the next line reads the first entry. One report is expected even though
      // more than one codec may look at the data.
      ASSERT_EQ(RateReports().size(), 1u) << mode;
      EXPECT_NE(RateReports()[0].find(std::to_string(c.rate) + " Hz"), std::string::npos) << RateReports()[0];
    }
  }
  RemoveReportListener(&KeepRateReport);
  // Releases can leave graph changes that are applied only when the engine is updated, so the
  // update has to come before the memory is compared.
  engine->Update();
  EXPECT_EQ(GetAudioMemory().CurrentBytes(), before);
}

// A codec that claims its MPEG frames, kept compressed, run to nearly 4 GiB, whatever the file
// holds; its reads hand out the file's bytes.
struct OverclaimingCodec {
  // Open hands the codec state a pointer to this record, so it has to live on after Open returns.
  static WaveFormatRecord& Format() {
    static WaveFormatRecord format{};
    return format;
  }
  static int32_t Open(CodecState* state, uint32_t, void*) {
    WaveFormatRecord& format = Format();
    std::memset(&format, 0, sizeof format);
    format.format = 11;
    format.channels = 2;
    format.rate = 48000;
    // This is 256 bytes short of 4 GiB. The sample count below is a modest 4608, four frames of
    // 1152, so only the byte length is out of proportion.
    format.lengthBytes = 0xFFFFFF00u;
    format.lengthSamples = 1152 * 4;
    format.blockAlign = 1;
    state->waveFormats = &format;
    return kAudioOk;
  }
  static int32_t Read(CodecState* state, void* buffer, uint32_t bytes, uint32_t* delivered) {
    // Passes on what the file delivers, so reading comes up short after the real 3000 bytes
    // whatever length was claimed.
    return state->readFile(state->fileHandle, buffer, bytes, delivered);
  }
};

TEST_F(SoundCreationTest, CompressedDataClaimingMoreBytesThanTheFileHoldsTakesTheFilesBytes) {
  AudioEngine* engine = Started();
  ASSERT_NE(engine, nullptr);
  CodecDescriptor codec = RefusingCodec(OverclaimingCodec::Open, 93);
  codec.read = OverclaimingCodec::Read;
  // Priority 1 puts this codec ahead of the built-in Ogg codec at 1200, and its open accepts
  // whatever it is given.
  ASSERT_EQ(engine->plugins->RegisterCodec(&codec, nullptr, 1), kAudioOk);
  const std::vector<unsigned char> bytes(3000, 0x55);
  SoundCreateInfo info;
  info.length = static_cast<uint32_t>(bytes.size());
  const uint64_t before = GetAudioMemory().CurrentBytes();
  SoundResource* sound = nullptr;
  ASSERT_EQ(engine->CreateSoundResource(bytes.data(), kSoundOpenMemory | kSoundCompressedInMemory, &info, &sound),
            kAudioOk);
  ASSERT_NE(sound->AsSample(), nullptr);
  // The buffer must end at the 3000 bytes that were read, not at the claimed length.
  EXPECT_EQ(sound->AsSample()->buffer->byteLength, bytes.size());
  EXPECT_LT(GetAudioMemory().CurrentBytes() - before, 64u * 1024u);
  EXPECT_EQ(sound->Release(), kAudioOk);
}

TEST_F(SoundCreationTest, AFailedAllocationAnywhereRefusesTheCreationAndFreesEverything) {
  // Goes in before the engine is made, so that blocks the engine takes at its start and gives back
  // later belong to the same heap.
  TestHeap::Get().Install();
  AudioEngine* engine = Started();
  ASSERT_NE(engine, nullptr);
  const std::vector<unsigned char> bytes = EncodeSine(1, 22050, 4000, 440.0f, 0.5f);
  SoundCreateInfo info;
  info.length = static_cast<uint32_t>(bytes.size());
  EXPECT_GE(CreateSoundRefusingEachAllocation(engine, bytes, kSoundOpenMemory, &info, 200), 0);
}

TEST_F(SoundCreationTest, NonBlockingRequestsReturnAtOnceAndCompleteInQueueOrderOnTheirWorker) {
  AudioEngine* engine = Started();
  ASSERT_NE(engine, nullptr);
  SoundCreateInfo gated = Gate::Closed();
  Gate& gate = Gate::Get();
  gated.opened = Gate::Opened;
  SoundResource* first = nullptr;
  ASSERT_EQ(engine->CreateSoundResource("held.ogg", kSoundNonBlocking | kSoundSoftware, &gated, &first), kAudioOk);
  ASSERT_NE(first, nullptr);
  // Without this wait the worker might not have begun the first request, and the checks below
  // would not show a request queued behind a busy worker.
  ASSERT_TRUE(gate.WaitFor([&gate] { return gate.entered; }));
  // The worker is held inside the first request: the second waits in state 1.
  const std::vector<unsigned char> bytes = EncodeSine(1, 48000, 4800, 880.0f, 0.5f);
  SoundCreateInfo memory;
  memory.length = static_cast<uint32_t>(bytes.size());
  memory.opened = Gate::Opened;
  memory.defaultName = "queued";
  SoundResource* second = nullptr;
  ASSERT_EQ(engine->CreateSoundResource(bytes.data(), kSoundNonBlocking | kSoundOpenMemory, &memory, &second), kAudioOk);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->openState, kSoundOpening);
  // A sound whose open is pending cannot be released: the call is refused and the sound remains,
  // to be released at the end.
  EXPECT_EQ(second->Release(), kAudioNotReady);
  // Starts out non-zero, so that the zero below shows the refused play clearing the handle.
  VoiceHandle early = 0x1234;
  EXPECT_EQ(engine->PlaySoundResource(-1, second, false, &early), kAudioNotReady);
  EXPECT_EQ(early, 0u);
  // Another index has its own worker; an index past the five is refused.
  memory.loaderIndex = kAsyncOpenWorkerCount;
  SoundResource* refused = nullptr;
  EXPECT_EQ(engine->CreateSoundResource(bytes.data(), kSoundNonBlocking | kSoundOpenMemory, &memory, &refused),
            kAudioInvalidArgument);
  EXPECT_EQ(refused, nullptr);
  {
    // The flag is set under the mutex so that the worker cannot check it, miss the change and then
    // sleep through the notification.
    std::lock_guard<std::mutex> hold(gate.mutex);
    gate.open = true;
  }
  gate.changed.notify_all();
  ASSERT_TRUE(gate.WaitFor([&gate] { return gate.completed.size() == 2; }));
  // Read without the mutex, which is fine once both requests have reported and no more completions
  // are due. The first one failing does not keep the second from being opened.
  EXPECT_EQ(gate.completed[0], std::make_pair(first, kAudioFileNotFound));
  EXPECT_EQ(gate.completed[1], std::make_pair(second, kAudioOk));
  EXPECT_EQ(first->openState, kSoundOpenFailed);
  int32_t state = -1;
  // The query returns the code the open failed with, not just the fact that it failed.
  EXPECT_EQ(first->GetLoadState(&state, nullptr, nullptr, nullptr), kAudioFileNotFound);
  EXPECT_EQ(second->openState, kSoundReady);
  EXPECT_EQ(second->length, 4800u);
  char name[32] = {};
  ASSERT_EQ(second->GetName(name, sizeof name), kAudioOk);
  EXPECT_STREQ(name, "queued");
  // A failed open still leaves a sound object that belongs to the caller and has to be released.
  EXPECT_EQ(first->Release(), kAudioOk);
  EXPECT_EQ(second->Release(), kAudioOk);
}

TEST_F(SoundCreationTest, ADescriptionWithMoreChannelsThanAPartHoldsIsSplitUnderAParent) {
  AudioEngine* engine = Started();
  ASSERT_NE(engine, nullptr);
  ASSERT_NE(engine->softwareMixer, nullptr);
  // Sets the limit directly, so that the split is known: 20 channels over parts of 8 make 8, 8 and
  // 4.
  engine->softwareMixer->channelsPerPart = 8;
  WaveFormatRecord description{};
  std::strcpy(description.name, "wide");
  description.format = 2;
  description.channels = 20;
  description.rate = 48000;
  description.lengthSamples = 100;
  SoundResource* sound = nullptr;
  ASSERT_EQ(engine->CreateSampleFromDescription(kSoundSoftware, &description, &sound), kAudioOk);
  EXPECT_EQ(sound->kind, kSoundKindParentOfParts);
  ASSERT_EQ(sound->partCount, 3);
  const int32_t expected[3] = {8, 8, 4};
  for (int32_t i = 0; i < 3; ++i) {
    ASSERT_NE(sound->parts[i], nullptr);
    EXPECT_EQ(sound->parts[i]->channels, expected[i]);
    EXPECT_EQ(sound->parts[i]->parent, sound);
    // 100 samples of two bytes per channel give 1600, 1600 and 800 bytes.
    EXPECT_EQ(static_cast<SampleSound*>(sound->parts[i])->buffer->byteLength, 100u * 2u * static_cast<uint32_t>(expected[i]));
  }
  ReleaseTree(sound);
  // More than the parts together hold; a length nobody knows.
  description.channels = 8 * kSampleMaxParts + 1;
  // Drops the address of the released parent, so that the null check at the end speaks for the two
  // failing calls.
  sound = nullptr;
  // One channel more than the largest number of parts can carry at 8 channels each.
  EXPECT_EQ(engine->CreateSampleFromDescription(kSoundSoftware, &description, &sound), kAudioTooManyChannels);
  description.channels = 2;
  // The channel count is back to a valid 2, so the unknown length alone causes the refusal, which
  // is reported as out of memory.
  description.lengthSamples = kSoundUnknownLength;
  EXPECT_EQ(engine->CreateSampleFromDescription(kSoundSoftware, &description, &sound), kAudioOutOfMemory);
  EXPECT_EQ(sound, nullptr);
}

}  // namespace

namespace {

TEST_F(SoundCreationTest, ShuttingDownFailsQueuedOpensSoTheirReleaseNeverWaits) {
  AudioEngine* engine = Started();
  ASSERT_NE(engine, nullptr);
  SoundCreateInfo gated = Gate::Closed();
  Gate& gate = Gate::Get();
  SoundResource* held = nullptr;
  ASSERT_EQ(engine->CreateSoundResource("held.ogg", kSoundNonBlocking | kSoundSoftware, &gated, &held), kAudioOk);
  // The worker has to be inside the first open before the second request is made, so that the
  // second is still waiting when the shutdown begins.
  ASSERT_TRUE(gate.WaitFor([&gate] { return gate.entered; }));
  SoundResource* queued = nullptr;
  ASSERT_EQ(engine->CreateSoundResource("queued.ogg", kSoundNonBlocking | kSoundSoftware, &gated, &queued), kAudioOk);
  EXPECT_EQ(queued->Release(), kAudioNotReady);
  // The shutdown waits for the open in progress; the gate lets it finish once the shutdown runs.
  std::thread closing([engine] { EXPECT_EQ(engine->Close(false), kAudioOk); });
  {
    std::lock_guard<std::mutex> hold(gate.mutex);
    gate.open = true;
  }
  gate.changed.notify_all();
  // The sounds' states are read only after Close has returned, when the worker is done with them.
  closing.join();
  // The state is failed whether the shutdown dropped this request or the worker still took it to
  // the open gate, where it gets not found.
  EXPECT_EQ(queued->openState, kSoundOpenFailed);
  EXPECT_EQ(queued->Release(), kAudioOk);
  EXPECT_EQ(held->openState, kSoundOpenFailed);
  // Both sounds outlive the engine's Close and are released by the caller afterwards.
  EXPECT_EQ(held->Release(), kAudioOk);
}

}  // namespace
