// A playable piece of audio as the engine sees it: a sample held in memory, a stream read while it
// plays, or a parent holding sub-sounds. The base keeps the play defaults and 3D settings, the
// format with its position units, the loop, sub-sounds and their playlist, markers, the limit group
// link and the codec instance the sound decodes through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "audio/engine/core/audio_list.h"
#include "audio/engine/core/sound_create_info.h"

struct AudioEngine;
struct MemoryReport;
struct TagRecord;
class CodecInstance;
class SoundLimitGroup;

constexpr int32_t kSoundNameLength = 256;
constexpr float kSoundDefaultFrequency = 44100.0f;
constexpr float kSoundDefaultMaxDistance = 10000.0f;
constexpr float kSoundFullCircle = 360.0f;
constexpr float kSoundLowerPan = -1.0f;
constexpr int32_t kSoundDefaultPriority = 128;
constexpr uint32_t kSoundUnknownLength = 0xFFFFFFFFu;
constexpr uint32_t kSoundReadBlock = 16384;
// Unit of the playlist's entry count (length only) and of the entry now playing (stream position).
constexpr uint32_t kSoundUnitPlaylistCount = 0x80000;
constexpr uint32_t kSoundUnitPlaylistEntry = 0x10100000;

// Mode bits the base reads.
constexpr uint32_t kSoundLoopOff = 0x1;
constexpr uint32_t kSoundLoopNormal = 0x2;
constexpr uint32_t kSoundLoopBidirectional = 0x4;
constexpr uint32_t kSound2D = 0x8;
constexpr uint32_t kSound3D = 0x10;
constexpr uint32_t kSoundSoftware = 0x40;
constexpr uint32_t kSoundCompressedInMemory = 0x200;
constexpr uint32_t kSoundNonBlocking = 0x10000;
constexpr uint32_t kSoundHeadRelative = 0x40000;
constexpr uint32_t kSoundWorldRelative = 0x80000;
constexpr uint32_t kSoundRolloffInverse = 0x100000;
constexpr uint32_t kSoundRolloffLinear = 0x200000;
constexpr uint32_t kSoundRolloffLinearSquare = 0x400000;
constexpr uint32_t kSoundRolloffCustom = 0x4000000;
constexpr uint32_t kSoundWideNames = 0x1000000;
constexpr uint32_t kSoundSwitchA = 0x40000000;
constexpr uint32_t kSoundSwitchB = 0x80000000;

// State flags.
constexpr uint32_t kSoundInUse = 0x4;
constexpr uint32_t kSoundDataChanged = 0x10;
constexpr uint32_t kSoundReleasing = 0x20;
constexpr uint32_t kSoundStreamPositionState = 0x48;
constexpr uint32_t kSoundStreamOption = 0x80;
constexpr uint32_t kSoundBusyFirst = 0x100;
constexpr uint32_t kSoundBusySecond = 0x200;

// Open states.
constexpr int32_t kSoundReady = 0;
constexpr int32_t kSoundOpening = 1;
constexpr int32_t kSoundOpenFailed = 2;
constexpr int32_t kSoundOpeningFile = 3;
constexpr int32_t kSoundProbing = 4;
constexpr int32_t kSoundMovingPart = 5;
constexpr int32_t kSoundPlaying = 6;
// A seek of a non-blocking stream waits for its worker.
constexpr int32_t kSoundSeekPending = 7;

constexpr int32_t kSoundKindParentOfParts = 19;

// Bytes of samples samples of format in channels channels (the format table; 64-bit product); 0
// for a format that counts nothing.
uint32_t SamplesToBytes(uint32_t samples, int32_t format, int32_t channels);
// Parts first (the parent only detaches them), then the sound unless it is keep.
void ReleaseSoundTree(class SoundResource* sound, const class SoundResource* keep = nullptr);
// The reverse: whole frames only, formats counted in bytes unchanged, others 0.
uint32_t BytesToSamples(uint32_t bytes, int32_t format, int32_t channels);

struct RolloffPoint {
  float distance;
  float level;
  float reserved;
};

struct SoundMarker {
  AudioListNode node;  // owner: the marker
  class SoundResource* sound = nullptr;
  uint32_t offset = 0;
  int32_t subsound = -1;
  int32_t index = 0;
  // The record is the caller's (never freed here).
  bool inCallerRecord = false;
  // Null for a marker made without a name.
  char* name = nullptr;
};

struct PlaylistEntry {
  int32_t index;
  uint32_t length;
};

struct AsyncOpenRecord {
  int32_t result = 0;
  int32_t references = 0;
  // A seek of a non-blocking stream handed to its worker.
  uint32_t seekTarget = 0;
  uint32_t seekUnit = 0;
};

using SoundPositionCallback = void (*)(class SoundResource* sound, int32_t subsound, uint32_t position, uint32_t unit);

class SoundResource {
 public:
  // A sound of the engine in the audio memory (43); null engine allowed (no locks, no groups).
  static int32_t Create(AudioEngine* engine, SoundResource** out);
  SoundResource(const SoundResource&) = delete;
  SoundResource& operator=(const SoundResource&) = delete;

  virtual int32_t ReportMemory(MemoryReport* report);
  // 36 while released already, 68/69 while busy, 54 while a worker completes it, 73 for a part its
  // parent holds open; otherwise frees what it owns and the object.
  virtual int32_t Release();
  // The base holds no sample data: 2. The sample kinds give their regions.
  virtual int32_t Lock(uint32_t offset, uint32_t length, void** first, void** second, uint32_t* firstLength,
                       uint32_t* secondLength);
  virtual int32_t Unlock(void* first, void* second, uint32_t firstLength, uint32_t secondLength);
  virtual bool IsStream() const { return false; }
  // The sample kind holding its data in memory, else null.
  virtual class SampleSound* AsSample() { return nullptr; }

  int32_t SetDefaults(float frequency, float volume, float pan, int32_t priority);
  int32_t GetDefaults(float* frequency, float* volume, float* pan, int32_t* priority) const;
  int32_t SetPlayVariation(float frequency, float volume, float pan);
  int32_t GetPlayVariation(float* frequency, float* volume, float* pan) const;
  int32_t Set3DDistanceRange(float minimum, float maximum);
  int32_t Get3DDistanceRange(float* minimum, float* maximum) const;
  int32_t Set3DCone(float inside, float outside, float outsideVolume);
  int32_t Get3DCone(float* inside, float* outside, float* outsideVolume) const;
  // The points are the caller's (kept, not copied); distances rise strictly, levels within 0..1.
  // entry point of the audio engine's API for callers outside the engine: nothing in game calls it.
  int32_t Set3DDistanceCurve(RolloffPoint* points, int32_t count);
  // entry point for tests' checks: a sound's distance curve; game has no reader.
  int32_t Get3DDistanceCurve(RolloffPoint** points, int32_t* count) const;
  int32_t SetMode(uint32_t bits);
  int32_t GetMode(uint32_t* out) const;
  int32_t SetRepeatCount(int32_t count);
  int32_t GetRepeatCount(int32_t* out) const;
  // Units 1, 2 and 4 (else 25); an end at or past the length, or 0, is the last sample; start not
  // below end: 37. The end is inclusive.
  int32_t SetLoopRange(uint32_t start, uint32_t startUnit, uint32_t end, uint32_t endUnit);
  // entry point for tests' checks: a sound's loop range; game has no reader.
  int32_t GetLoopRange(uint32_t* start, uint32_t startUnit, uint32_t* end, uint32_t endUnit) const;
  int32_t GetLength(uint32_t* out, uint32_t unit) const;
  int32_t GetFormat(int32_t* kindOut, int32_t* formatOut, int32_t* channelsOut, int32_t* bitsOut) const;
  // entry point for tests' checks: the channels the codec decodes; game has no reader.
  int32_t GetCodecChannelCount(int32_t* out) const;
  // A copy of at most 256 characters (16-bit with mode 0x1000000); null clears it. 43.
  int32_t SetName(const void* name);
  // At most 256 characters and never more than length bytes with the terminator.
  int32_t GetName(void* buffer, int32_t length) const;
  int32_t SetPart(int32_t index, SoundResource* part);
  // A stream whose reader has entry index open (such an entry can be neither replaced nor released).
  bool HoldsPartOpen(int32_t index) const;
  // A blocking stream whose codec stands on another sub-sound first moves the entry to its start
  // and refills it.
  int32_t GetPart(int32_t index, SoundResource** out);
  int32_t GetPartCount(int32_t* out) const;
  // Makes the sub-sound table of count entries (43); 37 for a negative count or one made already.
  int32_t SetPartTableSize(int32_t count);
  // entry point of the audio engine's API for callers outside the engine: nothing in game calls it.
  int32_t SetPartPlaylist(const int32_t* indices, int32_t count);
  int32_t GetParent(SoundResource** out) const;
  int32_t SetLimitGroup(SoundLimitGroup* group);
  int32_t GetLimitGroup(SoundLimitGroup** out) const;
  int32_t SetUserData(void* value);
  int32_t GetUserData(void** out) const;
  // *point holding a caller record: that record is linked in place. Unit 1, 2 or 4 (else 37).
  int32_t AddMarkerInPlace(uint32_t offset, uint32_t unit, const char* name, SoundMarker** point, int32_t subsound,
                           bool renumber);
  // Always a new marker.
  int32_t AddMarker(uint32_t offset, uint32_t unit, const char* name, SoundMarker** point);
  // entry point of the audio engine's API for callers outside the engine: nothing in game calls it.
  int32_t RemoveMarker(SoundMarker* point);
  // entry point for tests' checks: how many markers a sound holds; game has no reader.
  int32_t GetMarkerCount(int32_t* out) const;
  // entry point for tests' checks: a sound's marker by index; game has no reader.
  int32_t GetMarker(int32_t index, SoundMarker** out) const;
  // entry point for tests' checks: a marker's name and offset; game has no reader.
  int32_t GetMarkerInfo(SoundMarker* point, char* name, int32_t length, uint32_t* offset, uint32_t unit) const;
  // Through the codec (20 when it has no file); the position read back is stored and announced.
  int32_t Seek(int32_t subsound, uint32_t position);
  int32_t ResetAndSeek(uint32_t position);
  int32_t ReadDecoded(void* buffer, uint32_t length, uint32_t* read);
  // entry point of the audio engine's API for callers outside the engine: nothing in game calls it.
  int32_t LoadRange(uint32_t start, uint32_t count, uint32_t* read);
  int32_t ZeroRange(uint32_t start, uint32_t count);
  // A sound whose sub-sounds play as its channels: at most kSoundReadBlock bytes from offset of the
  // interleaved data, copied into the sound's scratch block under the engine's interleave lock
  // (first region only). 37 for null first outputs or an offset past the data, 25 for a sound opened
  // compressed or a format that cannot be interleaved, 43; without sub-sounds the plain Lock.
  int32_t LockInterleaved(uint32_t offset, uint32_t length, void** first, void** second, uint32_t* firstLength,
                          uint32_t* secondLength);
  int32_t GetLoadState(int32_t* state, uint32_t* percent, bool* starving, bool* busy) const;
  int32_t GetTag(const char* name, int32_t index, TagRecord* out) const;
  int32_t GetTagCount(int32_t* count, int32_t* updated) const;
  int32_t GetEngine(AudioEngine** out) const;
  // Forwarded to the codec's optional callbacks; 25 without (a count output is then 0). The speed is
  // kept within 0.01..100.
  // entry point for tests' checks: a tracker sound's channel count; game has no reader.
  int32_t GetMusicChannelCount(int32_t* out) const;
  int32_t SetMusicChannelVolume(int32_t channel, float volume);
  int32_t GetMusicChannelVolume(int32_t channel, float* volume) const;
  // entry point of the audio engine's API for callers outside the engine: nothing in game calls it.
  int32_t SetMusicSpeed(float speed);
  int32_t GetMusicSpeed(float* speed) const;

  AudioListNode engineNode;
  AudioEngine* engine = nullptr;
  CodecInstance* codec = nullptr;
  // The codec is the parent's (not released with this sound).
  bool codecShared = false;
  void* name = nullptr;
  uint32_t mode = kSoundLoopOff | kSound2D | kSoundRolloffInverse | kSoundWorldRelative;
  uint32_t stateFlags = 0;
  int32_t kind = 0;
  int32_t format = 0;
  int32_t channels = 1;
  uint32_t speakerMask = 0;
  uint32_t length = kSoundUnknownLength;
  uint32_t loopStart = 0;
  uint32_t loopLength = 0;
  int32_t loopCount = -1;
  uint32_t position = 0;
  float defaultVolume = 1.0f;
  float defaultFrequency = kSoundDefaultFrequency;
  float defaultPan = 0.0f;
  int32_t defaultPriority = kSoundDefaultPriority;
  float frequencyVariation = 0.0f;
  float volumeVariation = 0.0f;
  float panVariation = 0.0f;
  float minDistance = 1.0f;
  float maxDistance = kSoundDefaultMaxDistance;
  float coneInside = kSoundFullCircle;
  float coneOutside = kSoundFullCircle;
  float coneOutsideVolume = 1.0f;
  RolloffPoint* rolloffPoints = nullptr;
  int32_t rolloffCount = 0;
  SoundResource** parts = nullptr;
  int32_t partCount = 0;
  int32_t partsFilled = 0;
  SoundResource* parent = nullptr;
  int32_t indexInParent = -1;
  // Which of its codec's sounds this one is: its place in its parent when it decodes through the
  // parent's codec, else the codec's first.
  int32_t CodecIndex() const { return (codec == nullptr || codecShared) && indexInParent >= 0 ? indexInParent : 0; }
  PlaylistEntry* playlist = nullptr;
  int32_t playlistCount = 0;
  AudioListNode markers;
  int32_t markerCount = 0;
  int32_t playingCount = 0;
  uint64_t stopStamp = UINT64_MAX;
  int32_t openState = kSoundReady;
  void* userData = nullptr;
  SoundLimitGroup* limitGroup = nullptr;
  AudioListNode limitGroupNode;
  AsyncOpenRecord* asyncOpen = nullptr;
  SoundReadCallback readCallback = nullptr;
  void* readCallbackData = nullptr;
  SoundPositionCallback positionCallback = nullptr;
  // LockInterleaved's block (made on first use) and the region it last granted.
  unsigned char* interleaveScratch = nullptr;
  uint32_t interleaveOffset = 0;
  uint32_t interleaveLength = 0;

 protected:
  SoundResource();
  virtual ~SoundResource();
  // The object's own size for the memory report.
  virtual uint32_t ObjectSize() const { return sizeof(SoundResource); }
  uint32_t ToSamples(uint32_t value, uint32_t unit) const;
  // Told after the loop mode or the loop points changed (the in-memory sample rewrites its guard).
  virtual int32_t LoopChanged() { return 0; }
  // A sound whose channels the engine split into parts repeats each property change on every part
  // (their answers are not the caller's).
  template <class Change>
  void ForEachChannelPart(Change change) {
    if (kind != kSoundKindParentOfParts || parts == nullptr) return;
    for (int32_t i = 0; i < partCount; ++i)
      if (parts[i] != nullptr) change(parts[i]);
  }
  uint32_t FromSamples(uint32_t samples, uint32_t unit) const;

 private:
  void Renumber();
  bool PartMatches(const SoundResource* part, int32_t* result) const;
};

// A sound read while it plays: its own position and the loop count copy (its stream reader comes
// with the sound creation).
class StreamSound : public SoundResource {
 public:
  // Made from a kind that provides its own stream buffer (a sample sound's Lock and Unlock).
  template <class T>
  static int32_t CreateKind(AudioEngine* engine, T** out);
  static int32_t Create(AudioEngine* engine, StreamSound** out);
  bool IsStream() const override { return true; }
  // Open state 0 or 7, else 54.
  int32_t GetPosition(uint32_t* out, uint32_t unit) const;
  // Past the loop end (or the length when the loop is off): 38; a file that cannot seek takes only
  // 0 while at 0 (20).
  int32_t SetPosition(uint32_t value, uint32_t unit);

  // Decodes bytes bytes into the stream buffer from start (through Lock and Unlock), following the
  // playlist (entries without a sub-sound skipped, 75 when none has one) or the loop; at the end of a
  // sound that does not loop the rest is silence and the answer 22.
  int32_t Fill(uint32_t start, uint32_t bytes, uint32_t* filled);
  // From the buffer position to the buffer's end, then from its start; clears the data-changed flag.
  int32_t Refill();
  // Makes the codec stand on sub-sound index and takes its format. On the engine's thread a
  // non-blocking stream only records the index (the file reader finishes the work).
  int32_t OpenPart(int32_t index, bool fromReader);
  // What the stream channel asks of its stream: frames samples decoded into the ring at startFrame,
  // the decoder moved to frame, the whole ring filled.
  virtual int32_t DecodeInto(uint32_t startFrame, uint32_t frames);
  virtual int32_t SeekStream(uint32_t frame);
  virtual int32_t FillRing();

  uint32_t streamPosition = 0;
  int32_t loopCountCopy = -1;
  int32_t currentEntry = 0;
  // The stream buffer's size and the next byte to fill (the stream reader sets them up).
  uint32_t bufferBytes = 0;
  uint32_t bufferPosition = 0;
  int32_t openedPart = -1;
  // The sample the channel's sub-voices loop over (its parts, one per channel, when split).
  SoundResource* ringSample = nullptr;
  // Samples decoded per refill.
  uint32_t decodePiece = 0;
  // The channel playing the stream, while one does.
  class StreamChannel* playingChannel = nullptr;
  // The stream channel real channels are handed to when a voice plays the stream (null: the stream
  // cannot play on the engine's channels).
  class StreamChannel* channelRecord = nullptr;

 protected:
  StreamSound() = default;
  uint32_t ObjectSize() const override { return sizeof(StreamSound); }

 private:
  int32_t FillRegion(unsigned char* region, uint32_t bytes);
};

void* AllocateSoundMemory(size_t size);

template <class T>
int32_t StreamSound::CreateKind(AudioEngine* engine, T** out) {
  if (out == nullptr) return 37;
  void* memory = AllocateSoundMemory(sizeof(T));
  if (memory == nullptr) return 43;
  T* sound = new (memory) T();
  sound->engine = engine;
  *out = sound;
  return 0;
}
