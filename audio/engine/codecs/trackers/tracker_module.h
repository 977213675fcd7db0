// What the tracker codecs share: the module record, its pattern channels and its pool of music
// voices, each note playing as an engine voice through one of the module's own software channels
// into the module unit. The codec's work is the song logic: it walks orders, rows and ticks and,
// after each tick, pushes frequency, volume, pan and start/stop requests to the voices; its read
// advances the song tick by tick and pulls the mixed result out of the module unit.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

#include "audio/engine/codecs/codec_record.h"
#include "audio/engine/codecs/trackers/tracker_constants.h"
#include "audio/engine/codecs/trackers/tracker_module_channel.h"
#include "audio/engine/core/channel_pool.h"
#include "audio/engine/core/codec_descriptor.h"
#include "audio/engine/core/audio_result.h"
#include "audio/engine/core/codec_instance.h"
#include "audio/engine/core/voice_record.h"

class EffectUnit;
class SoftwareChannel;
class SoundResource;
struct AudioEngine;
struct AudioLock;
struct MusicChannel;
class TrackerModule;

// What the row processing asks of a voice during a tick; the voice update of the same tick acts on
// them and clears the byte.
enum VoiceUpdateFlags : uint8_t {
  FrequencyChanged = 0x01,
  VolumeChanged = 0x02,
  PanChanged = 0x04,
  StartNote = 0x08,
  StopVoice = 0x20,
};

// The module unit's kind: the last unit of the module's graph (a format that puts units after it
// makes it an ordinary unit, kind 0).
constexpr int32_t kTrackerModuleUnitKind = 9;
constexpr int32_t kTrackerInnerUnitKind = 0;
// Stop kind of every voice the module stops.
constexpr uint32_t kTrackerStopKind = 4;
// What the module sets on every start of a voice.
constexpr int32_t kTrackerVoiceStartSetting = 1000;
// Position units of the tracker codecs.
constexpr uint32_t kTrackerUnitOrder = 0x100;
constexpr uint32_t kTrackerUnitRow = 0x200;
constexpr uint32_t kTrackerUnitPattern = 0x400;
constexpr uint32_t kTrackerPositionUnits = 0x702;
// Open modes that ask for a measured length.
constexpr uint32_t kTrackerMeasureModes = 0x100 | 0x4000;
constexpr uint32_t kTrackerFloatOutputMode = 0x40;

struct EnvelopeState {
  int32_t tick = 0;
  int32_t node = 0;
  int32_t value = 0;  // 16.16
  int32_t current = 0;
  int32_t step = 0;  // 16.16 per tick
  uint8_t done = 0;
};

// The head every format's sample record begins with.
struct TrackerSample {
  SoundResource* sound = nullptr;
};

struct MusicVoice {
  // Both links to the voice itself, the word after them 0, the engine voice initialised.
  static void Construct(MusicVoice* voice, AudioEngine* engine);
  // A tick's effects start from no slide deltas and no changes to send.
  void StartTick() {
    volumeDelta = 0;
    frequencyDelta = 0;
    updateFlags = 0;
  }

  MusicVoice* next = nullptr;
  MusicVoice* previous = nullptr;
  int32_t index = 0;
  uint8_t inUse = 0;
  uint8_t bank = 0;
  Voice engineVoice;
  TrackerSample* sample = nullptr;
  TrackerModule* module = nullptr;
  uint8_t instrument = 0;
  uint8_t note = 0;
  uint8_t sampleNumber = 0;
  uint8_t background = 0;
  uint8_t updateFlags = 0;
  uint8_t newNoteAction = 0;
  uint8_t envelopeSwitches = 0;
  int32_t period = 0;
  int32_t noteVolume = 0;
  int32_t pan = 0;
  int32_t frequencyDelta = 0;
  int32_t panDelta = 0;
  int32_t startOffset = 0;
  int32_t direction = 1;
  int32_t sampleVolume = 0;
  EnvelopeState volumeEnvelope;
  EnvelopeState panningEnvelope;
  EnvelopeState pitchEnvelope;
  uint8_t fading = 0;
  int32_t fadeoutVolume = 0;
  int32_t autoVibratoPosition = 0;
  int32_t autoVibratoRamp = 0;
  uint8_t keyOff = 0;
  // The tremolo and tremor offset of this tick (MOD and XM).
  int32_t volumeDelta = 0;
  // The real voice a new note silenced and the frames rendered since: it is stopped once its fade
  // to silence has played, since a looped sample never ends on its own (null: none).
  VoiceChannel* fadingChannel = nullptr;
  int32_t fadingFrames = 0;

  // Every field but the links and the engine voice back to its cleared value.
  void ClearSongState();
};

// The effect memories of a pattern channel (each format uses its own part).
struct ChannelEffects {
  uint8_t sampleNumber = 0;
  uint8_t instrument = 0;
  uint8_t noteIndex = 0;
  uint8_t note = 0;
  uint8_t realNote = 0;
  int32_t notePeriod = 0;
  uint8_t lastEffect = 0;
  int32_t portamentoTarget = 0;
  uint8_t portamentoSpeed = 0;
  int8_t vibratoPosition = 0;
  uint8_t vibratoSpeed = 0;
  uint8_t vibratoDepth = 0;
  int8_t tremoloPosition = 0;
  uint8_t tremoloSpeed = 0;
  uint8_t tremoloDepth = 0;
  uint32_t sampleOffsetMemory = 0;
  int32_t loopRow = 0;
  int32_t loopCount = 0;
  uint8_t waveformControl = 0;
  uint8_t portamentoDownMemory = 0;
  uint8_t portamentoUpMemory = 0;
  uint8_t extraFineDownMemory = 0;
  uint8_t extraFineUpMemory = 0;
  uint8_t volumeSlideMemory = 0;
  uint8_t panSlideMemory = 0;
  uint8_t retriggerVolume = 0;
  uint8_t retriggerInterval = 0;
  uint8_t tremorCounter = 0;
  uint8_t tremorOn = 0;
  uint8_t tremorOff = 0;
  uint8_t fineVolumeMemory = 0;
  uint8_t finePortamentoUpMemory = 0;
  uint8_t finePortamentoDownMemory = 0;
};

struct MusicChannel {
  // Head of the circular list of the channel's voices, the newest first; it never plays.
  MusicVoice head;
  ChannelEffects effects;
  int32_t pan = 0;
  int32_t volume = 0;
  float volumeFactor = 1.0f;
  TrackerModule* module = nullptr;

  // The newest voice, null when the channel owns none.
  MusicVoice* FirstVoice() { return head.next != &head ? head.next : nullptr; }
};

struct PatternEntry {
  int32_t rows = 0;
  uint8_t* data = nullptr;
};

// The module's channel group: volume and pitch factors, the paused state, and the module unit every
// voice feeds.
struct ModuleGroup {
  void Init(EffectUnit* moduleUnit);
  int32_t GetPaused(bool* out) const;
  float volume = 1.0f;
  float pitch = 1.0f;
  bool paused = false;
  EffectUnit* unit = nullptr;
};

// Observes what the voice update sends to each engine voice (the tests' trace harness).
struct TrackerVoiceSink {
  virtual ~TrackerVoiceSink() = default;
  // flags: the update flags acted on; frequency in Hz (0 unless FrequencyChanged), level and pan as
  // sent.
  virtual void Sent(int32_t channel, const MusicVoice& voice, uint8_t flags, int32_t frequency, float level,
                    float pan) = 0;
};

class TrackerFileReader;

// A pattern cell, or an empty one (all zero) where the pattern has none.
template <class Cell>
const Cell& CellOrEmpty(const Cell* found) {
  static constexpr Cell kEmpty{};
  return found != nullptr ? *found : kEmpty;
}

class TrackerModule {
 public:
  TrackerModule();
  virtual ~TrackerModule();
  TrackerModule(const TrackerModule&) = delete;
  TrackerModule& operator=(const TrackerModule&) = delete;

  // ---- Shared operations -------------------------------------------------------------------------
  // First free slot (lowest index), linked at the head of the channel's list; 33 when all are used.
  int32_t AllocateVoice(MusicChannel* channel, MusicVoice** out);
  void ReleaseVoiceIfDone(MusicVoice* voice);
  int32_t StartVoice(TrackerSample* sample, MusicVoice* voice, bool filter, EffectUnit* target);
  void StopAllVoices();
  void SetTempo(int32_t value);
  void SetSpeedFactor(float factor);
  void Reset(bool full);
  // What a format clears of its own at every reset (after the shared part).
  virtual void ResetFormat(bool full) { (void)full; }
  // The shared random generator's next value (bits 16..23 of the new seed).
  static int32_t NextRandom();
  // The vibrato and tremolo waveforms at a signed position: 0 sine, 1 ramp, 2 square, 3 random.
  static int32_t Wave(int32_t kind, int32_t position);
  // A volume slide by a parameter: up by its high nibble (at most 64) when that is set, else down
  // by its low nibble (not below 0).
  static void VolumeSlide(MusicVoice* voice, uint8_t parameter);
  // An effect's memory takes its parameter unless that is 0 (which repeats the last one).
  static void Store(uint8_t* memory, uint8_t value) {
    if (value != 0) *memory = value;
  }
  // A waveform position moved on by speed within -32..31.
  static int8_t AdvancePosition(int32_t position, int32_t speed);
  // The ramp waveform's byte at a signed position.
  static int32_t RampWave(int32_t position);
  // The Amiga rule, 0 for a period of 0 or less.
  static int32_t AmigaFrequency(int32_t period);
  // The empty voice this module's effects fall back on.
  MusicVoice* EmptyVoice() { return &emptyVoice_; }
  TrackerSample* EmptySample() { return &emptySample_; }
  // The channel's head voice, the empty voice when it has none.
  MusicVoice* HeadVoice(MusicChannel* channel);
  // Where *voice is the empty voice, a free voice of the channel's takes its place: whether one did
  // (none is free: it stays the empty voice).
  bool TakeFreeVoice(MusicChannel* channel, MusicVoice** voice);

  // ---- The read, seek and length the formats share -------------------------------------------
  int32_t Read(void* buffer, uint32_t bytes, uint32_t* delivered);
  // Unit 0x100 and 2; other units 25.
  int32_t SetPosition(uint32_t position, uint32_t unit);
  // Runs the song silently to its end; the frames are the result.
  uint32_t MeasureLength();

  // ---- The format's part -----------------------------------------------------------------------
  // One tick (with voice updates when audible).
  virtual int32_t Tick(bool audible) = 0;
  // One tick of the length measurement.
  virtual void LengthTick() { Tick(false); }
  // One tick of a seek by PCM frames.
  virtual int32_t SeekTick() { return Tick(false); }
  // The engine lock held around each pull of the module unit.
  virtual AudioLock* ReadLock() const = 0;
  // A second lock taken after the first around each pull (null: none).
  virtual AudioLock* SecondReadLock() const { return nullptr; }
  // The unit each pull reads: the module unit unless the format puts units after it.
  virtual EffectUnit* OutputUnit() const { return moduleUnit; }

  // The position moves on by one tick (held at the largest position a 32-bit count holds).
  void AddTickToPosition();
  // The pending next order becomes the order: positions holding 254 are skipped (past the last one
  // every voice stops unless they are kept at the end, and the song continues at the restart
  // order), a position holding 255 continues at the restart order.
  void EnterPendingOrder();
  // Sends the voice's flagged changes to its engine voice (the shared voice update: volume and pan
  // as the format computes them); a started note goes through its real voice's filter unit when
  // filter is set, and to target (the module unit when null).
  void SendVoiceUpdate(int32_t channel, MusicVoice* voice, int32_t frequency, float level, float pan,
                       bool filter = false, EffectUnit* target = nullptr);
  // Stops the real voices silenced by new notes whose fade has played, frames after the last call
  // (the read calls it; where the engine drives the song tick by tick, the frames between ticks are
  // not known and the silenced voices end as before, when their bank is taken again).
  void StopFadedVoices(int32_t frames);
  // The real voice a voice plays on now (after its last start), -1 for none.
  int32_t CurrentRealVoice(const MusicVoice* voice) const;
  // Clears the history of the filter unit of the real voice the voice plays on (when filters exist),
  // so that its next note starts from silence rather than the last note's tail.
  void ResetFilterUnit(const MusicVoice* voice);

  // The first step of every open: a file without random access is no module; the instance takes
  // the format's sound type with no subsounds, and the file goes back to its start.
  int32_t BeginOpen(TrackerFileReader& file, uint32_t soundType);
  // Creation of the module unit, the voices and the real voices (2 per voice).
  int32_t CreateUnitAndVoices(const char* unitName, int32_t voiceCount);
  // The end of every open once the song is loaded: the stereo output format named after the song,
  // the unit and voices, the measured length when the mode asks for it, and a full reset.
  int32_t FinishOpen(const char* unitName, uint32_t fileLength, uint32_t mode);
  // An in-memory sample sound of lengthBytes bytes, of the given channels, format and rate, its
  // data zeroed for the caller to fill (FillSampleSound).
  int32_t CreateSampleSound(uint32_t mode, uint32_t lengthBytes, int32_t format, int32_t rate, SoundResource** out,
                            int32_t channels = 1);
  // Loop points in frames, start and length clamped to the sound's data first (a file's loop never
  // reaches past its sample).
  static int32_t SetSampleLoop(SoundResource* sound, uint32_t start, uint32_t length);
  // Copies bytes (at most the sound's length) into the sound through its lock.
  static int32_t FillSampleSound(SoundResource* sound, const void* data, uint32_t bytes);
  // The codec's "Channel count" tag (an integer, the count the format reports), and the text tags
  // of a song's names and message.
  int32_t TagChannelCount(int32_t count);
  int32_t AddTextTag(const char* name, const void* text, uint32_t length, bool unique);
  // The first channelCount pattern channels, each with its head voice; out of memory when one cannot
  // be made (those made are the module's to release).
  int32_t MakeChannels();
  // The output the song mixes to: the format the creation details name, else float where the mode
  // asks for it, else 16-bit; at the engine's mix rate.
  void ChooseOutput(uint32_t mode, const void* createInfo);
  // Releases everything the shared part owns (after StopAllVoices).
  void ReleaseShared();
  // The rows of the pattern at an order position, 0 for a missing one.
  int32_t PatternRows(int32_t orderIndex) const;
  // The visited-row mark of (order, row): whether it was set before; sets it.
  bool VisitRow(int32_t orderIndex, int32_t rowIndex);
  // After a row: without a jump from it the next row follows; past the pattern's rows, the next order
  // (the restart order after the last). Inline, as the row start below.
  void ScheduleFollowingRow(int32_t patternRows) {
    if (nextRow != -1) return;
    nextRow = row + 1;
    if (nextRow >= patternRows) {
      nextOrder = order + 1 >= orderCount ? restartOrder : order + 1;
      nextRow = 0;
    }
  }
  // Marks the current row visited; one visited before finishes the song (the answer). Inline: every
  // row of a played or measured song starts with it.
  bool FinishAtVisitedRow() {
    if (!VisitRow(order, row)) return false;
    finished = 1;
    return true;
  }
  void ClearVisitedRows(int32_t orderIndex, int32_t from, int32_t to);
  // The pattern loop effect of one channel on a row: 0 marks the loop's start, n plays the rows back
  // to it n more times (their visits forgotten, so the length measurement plays them again).
  void StepPatternLoop(ChannelEffects& fx, int32_t orderIndex, int32_t row, int32_t count, int32_t* nextRow);

  // ---- Fields --------------------------------------------------------------------------------------
  CodecInstance* instance = nullptr;
  AudioEngine* engine = nullptr;
  char songName[256] = {};
  PatternEntry* patterns = nullptr;
  EffectUnit* moduleUnit = nullptr;
  int32_t moduleUnitKind = kTrackerModuleUnitKind;
  uint8_t* visitedRows = nullptr;
  uint8_t orders[kTrackerOrderSlots] = {};
  int32_t channelCount = 0;
  MusicChannel* channels[kTrackerMaxChannels] = {};
  int32_t voiceCount = 0;
  MusicVoice* voices = nullptr;
  ChannelPool* voicePool = nullptr;
  SoftwareChannel* realVoices = nullptr;
  EffectUnit** filterUnits = nullptr;
  ModuleGroup moduleGroup;
  int32_t samplesLeftInTick = 0;
  int32_t samplesPerTick = 0;
  int32_t position = 0;
  int32_t readCounter = 1;
  int32_t initialSpeed = 6;
  int32_t initialTempo = 125;
  uint8_t initialPans[kTrackerMaxChannels] = {};
  uint8_t initialVolumes[kTrackerMaxChannels] = {};
  uint8_t initialGlobalVolume = 64;
  int32_t orderCount = 0;
  int32_t usedPatternCount = 0;
  int32_t patternCount = 0;
  int32_t instrumentCount = 0;
  int32_t sampleCount = 0;
  int32_t restartOrder = 0;
  float speedFactor = 1.0f;
  int32_t mixVolume = 128;
  int32_t globalVolume = 64;
  uint8_t globalVolumeSlideMemory = 0;
  uint16_t songFlags = 0;
  uint8_t playing = 0;
  uint8_t finished = 0;
  uint8_t keepVoicesAtEnd = 0;
  // Set by the tick whose row was found visited before (that tick is not part of the song).
  uint8_t revisited = 0;
  int32_t tick = 0;
  int32_t speed = 6;
  int32_t tempo = 125;
  int32_t row = 0;
  int32_t order = 0;
  int32_t patternDelay = 0;
  int32_t finePatternDelay = 0;
  int32_t nextRow = -1;
  int32_t nextOrder = -1;
  // The output: rate, format and channels of the wave format.
  int32_t outputRate = 48000;
  int32_t outputFormat = 2;
  WaveFormatRecord waveFormat{};
  float panWidth = 1.0f;
  // The channel through which the engine drives the whole module.
  TrackerModuleChannel moduleChannel;
  // Set while the length is measured: voice updates only clear their flags (nothing is heard).
  uint8_t silentUpdates = 0;
  // Set when the group volume changed: every voice update of the next tick sends its volume again.
  uint8_t volumeRefresh = 0;
  // Test observation of the voice updates (null: none).
  TrackerVoiceSink* sink = nullptr;

 private:
  MusicVoice emptyVoice_;
  TrackerSample emptySample_;
  // Real voices constructed so far (released at close).
  int32_t realVoicesMade_ = 0;
  // Voices with a fading real voice (StopFadedVoices has work).
  int32_t fadingVoices_ = 0;
};

// The head of every tracker codec's instance record: the engine part, then the module (built in
// the storage behind the head at open, null until then).
// The note volume change a retrigger of the given kind makes (1-5 and 9-13 steps, 6, 7, 14 and 15
// factors; 0 and 8 none), shared by the formats that retrigger so.
void ApplyRetriggerVolume(int32_t& volume, uint32_t kind);

// Releases the sample sound of every sample of samples (each with a sound field) and forgets it.
template <class Samples>
void ReleaseSampleSounds(Samples& samples) {
  for (auto& sample : samples) {
    if (sample.sound != nullptr) sample.sound->Release();
    sample.sound = nullptr;
  }
}

struct TrackerCodecRecord {
  CodecInstance instance;
  TrackerModule* module;
};

// The shared music callbacks of the tracker codec descriptors.
namespace TrackerCodec {
// The module behind a codec state, null before a successful construction.
TrackerModule* ModuleOf(CodecState* state);
int32_t GetLength(CodecState* state, uint32_t* length, uint32_t unit);
int32_t GetPosition(CodecState* state, uint32_t* position, uint32_t unit);
int32_t GetChannelCount(CodecState* state, int32_t* out);
int32_t SetChannelVolume(CodecState* state, int32_t channel, float volume);
int32_t GetChannelVolume(CodecState* state, int32_t channel, float* volume);
int32_t SetSpeed(CodecState* state, float factor);
int32_t GetSpeed(CodecState* state, float* out);
int32_t Read(CodecState* state, void* buffer, uint32_t bytes, uint32_t* delivered);
int32_t SetPosition(CodecState* state, int32_t subSound, uint32_t position, uint32_t unit);
// Fills the shared descriptor values (reads and seeks included).
void FillSharedDescriptor(CodecDescriptor* descriptor);
// The second music operation of the module codecs: one audible tick of the song.
int32_t OneAudibleTick(CodecState* state);
// A module file past a limit the module's tables hold is refused with a report that says which (25).
int32_t RefuseModule(const char* what);

// A codec's open and close of its module type, built in the storage behind its record's head.
template <class Record, class Module>
int32_t OpenModule(CodecState* state, uint32_t mode, void* createInfo) {
  Record* record = CodecRecordOf<Record>(state);
  record->module = nullptr;
  Module* module = new (record->storage) Module();
  record->module = module;
  module->instance = &record->instance;
  module->engine = record->instance.engine;
  return module->Open(mode, createInfo);
}
template <class Record, class Module>
int32_t CloseModule(CodecState* state) {
  Record* record = CodecRecordOf<Record>(state);
  if (record->module == nullptr) return kAudioOk;
  Module* module = static_cast<Module*>(record->module);
  module->Close();
  module->~Module();
  record->module = nullptr;
  return kAudioOk;
}
// The descriptor of a module codec: the shared values, the open and close of its module type, its
// name, sound type and record size and, where its songs play tick by tick, the music operations.
template <class Record, class Module>
CodecDescriptor MakeModuleDescriptor(const char* name, uint32_t soundType, bool musicOperations) {
  CodecDescriptor descriptor;
  std::memset(static_cast<void*>(&descriptor), 0, sizeof descriptor);
  descriptor.name = name;
  descriptor.version = 0x10100;
  FillSharedDescriptor(&descriptor);
  descriptor.open = OpenModule<Record, Module>;
  descriptor.close = CloseModule<Record, Module>;
  if (musicOperations) {
    descriptor.musicOperationA = TrackerModuleChannel::Get;
    descriptor.musicOperationB = OneAudibleTick;
  }
  descriptor.soundType = soundType;
  descriptor.instanceSize = sizeof(Record);
  return descriptor;
}
}  // namespace TrackerCodec

// The most ticks a length measurement or a seek walks (ticks <= 0: the default of about four
// million). Fuzz targets lower it, so that an input with endless loops costs milliseconds, not seconds.
void SetTrackerTickLimit(int64_t ticks);
