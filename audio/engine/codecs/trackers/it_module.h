// The IT codec: the loader of Impulse-format module files (packed patterns, instruments with their
// envelopes and keyboards, samples, 8- and 16-bit compressed sample data, mixing plug-in chunks)
// and the IT player (new-note and duplicate actions, the volume column, effects with their memories,
// envelopes with sustain and loop holds, fade-out, automatic vibrato, linear and Amiga pitch, the
// resonant filter per real voice and plug-in routing) on the shared tracker machinery.
#pragma once

#include <cstdint>

#include "audio/engine/codecs/trackers/tracker_module.h"

struct CodecDescriptor;
class EffectUnit;
class TrackerFileReader;

constexpr uint32_t kItCodecPriority = 1500;
constexpr uint32_t kItSoundType = 10;

// Song flags of the file header.
constexpr uint16_t kItSongInstruments = 0x04;
constexpr uint16_t kItSongLinear = 0x08;
constexpr uint16_t kItSongOldEffects = 0x10;
constexpr uint16_t kItSongSeparateG = 0x20;
constexpr uint16_t kItSongMidiMacros = 0x80;
constexpr uint16_t kItSongExtendedFilter = 0x1000;

// Envelope flags as stored (translated from the file's bits).
constexpr uint8_t kItEnvelopeOn = 0x01;
constexpr uint8_t kItEnvelopeSustain = 0x02;
constexpr uint8_t kItEnvelopeLoop = 0x04;
constexpr uint8_t kItEnvelopeCarry = 0x08;
constexpr uint8_t kItEnvelopeFilter = 0x10;

struct ItSampleRecord : TrackerSample {
  int32_t c5Speed = 0;
  uint8_t defaultVolume = 0;
  uint8_t defaultPan = 0;
  int32_t loopStart = 0;
  int32_t loopLength = 0;
  uint8_t flags = 0;
  uint8_t globalVolume = 0;
  int32_t sustainStart = 0;
  int32_t sustainEnd = 0;
  uint8_t vibratoSpeed = 0;
  uint8_t vibratoDepth = 0;
  uint8_t vibratoWaveform = 0;
  uint8_t vibratoRate = 0;
};

struct ItEnvelopeNode {
  int8_t value;
  uint16_t tick;
};

struct ItEnvelope {
  uint8_t flags = 0;
  uint8_t count = 0;
  ItEnvelopeNode nodes[kItEnvelopeNodes] = {};
  uint8_t loopBegin = 0;
  uint8_t loopEnd = 0;
  uint8_t sustainBegin = 0;
  uint8_t sustainEnd = 0;
};

struct ItInstrument {
  char name[26] = {};
  int32_t sampleCount = 0;
  ItEnvelope volumeEnvelope;
  ItEnvelope panningEnvelope;
  ItEnvelope pitchEnvelope;
  uint16_t fadeout = 0;
  uint8_t globalVolume = 0;
  uint8_t defaultPan = 0;
  uint8_t newNoteAction = 0;
  uint8_t duplicateCheckType = 0;
  uint8_t duplicateCheckAction = 0;
  int8_t pitchPanSeparation = 0;
  uint8_t pitchPanCentre = 0;
  uint8_t randomVolume = 0;
  uint8_t randomPan = 0;
  uint8_t keyboard[kItKeyboardNotes][2] = {};
  int32_t filterCutoff = 0;
  int32_t filterResonance = 0;
  uint8_t midiChannel = 0;
};

struct ItPluginSlot {
  EffectUnit* unit = nullptr;
  uint8_t description[kItPluginDescriptionBytes] = {};
  uint32_t Flags() const;
  uint32_t Routing() const;
};

// What an IT channel remembers beyond the memories every format shares.
struct ItChannelState {
  uint8_t lastCommand = 0;
  int32_t noteVolume = 0;
  int32_t volumeDelta = 0;
  uint8_t portamentoMemory = 0;
  uint8_t gMemory = 0;
  uint8_t portamentoDone = 0;
  uint8_t vibratoKind = 8;
  int32_t panbrelloPosition = 0;
  uint8_t panbrelloSpeed = 0;
  uint8_t panbrelloDepth = 0;
  uint8_t arpeggioMemory = 0;
  uint8_t channelVolumeSlideMemory = 0;
  uint8_t sMemory = 0;
  uint8_t vibratoWaveform = 0;
  uint8_t tremoloWaveform = 0;
  uint8_t panbrelloWaveform = 0;
  uint8_t highOffset = 0;
  uint8_t volumeColumnMemory = 0;
  uint8_t retriggerCounter = 0;
  // The last tremolo offset (kept when the tremolo waveform has no value).
  int32_t tremoloDelta = 0;
};

// Bits of a compressed sample block, least significant first from 32-bit little-endian words.
class ItBitReader {
 public:
  // source .. end: the work buffer holding the series of blocks.
  ItBitReader(const uint8_t* source, const uint8_t* end) : cursor_(source), end_(end) {}
  ~ItBitReader();
  ItBitReader(const ItBitReader&) = delete;
  ItBitReader& operator=(const ItBitReader&) = delete;
  // The next block into a buffer of its own: 25 when its byte count or its bytes run past the work
  // buffer, 43 without memory.
  int32_t LoadBlock();
  // k bits (1..32) of the block; bits past its end read as 0.
  uint32_t Read(int32_t bits);
  void FreeBlock();

 private:
  const uint8_t* cursor_;
  const uint8_t* end_;
  uint8_t* block_ = nullptr;
  uint32_t words_ = 0;
  uint32_t word_ = 0;  // index of the current word
  uint32_t current_ = 0;
  int32_t bitsLeft_ = 0;
};

// Decodes frames of one channel of compressed data into destination, stride values apart.
// 37 for a null cursor or destination; 25 for a width above the format's or a block past the data.
int32_t ItDecompress8(ItBitReader* cursor, int8_t* destination, uint32_t frames, bool it215, uint32_t stride);
int32_t ItDecompress16(ItBitReader* cursor, int16_t* destination, uint32_t frames, bool it215, uint32_t stride);

class ItModule : public TrackerModule {
 public:
  int32_t Open(uint32_t mode, const void* createInfo);
  void Close();
  int32_t Restart(bool full);

  int32_t Tick(bool audible) override;
  void ResetFormat(bool full) override;
  AudioLock* ReadLock() const override;
  AudioLock* SecondReadLock() const override;
  EffectUnit* OutputUnit() const override { return musicUnit != nullptr ? musicUnit : moduleUnit; }

  // The row pointer back at the start of the current order's pattern.
  void RestartPatternData();
  // Rebuilds the 64 cells from the packed data at the row pointer; 33 without row data.
  int32_t UnpackRow();
  const uint8_t* Cell(int32_t channel) const { return unpackedRow[channel]; }
  ItChannelState& State(int32_t channel) { return channelStates[channel]; }

  // One tick of an envelope walk over node values already in the units of the result: sustain and
  // loop holds, the end, the step between nodes; updateFlag joins the voice's flags when the walk
  // moved on.
  static void ProcessEnvelope(EnvelopeState* state, MusicVoice* voice, const ItEnvelope& envelope,
                              const int32_t* values, uint8_t updateFlag);
  // The pitch envelope of a voice for its written note (period units, or filter units).
  void ProcessPitchEnvelope(MusicVoice* voice, const ItEnvelope& envelope, int32_t note);
  // The period of a real note for a C5 speed.
  int32_t NotePeriod(int32_t realNote, uint32_t c5Speed) const;
  // The frequency of a period (linear or Amiga by the song flags); 0 for a period of 0.
  int32_t PeriodFrequency(int32_t period) const;

  uint8_t unpackedRow[kItChannels][kItCellBytes] = {};
  uint8_t lastNote[kItChannels] = {};
  uint8_t lastInstrument[kItChannels] = {};
  uint8_t lastVolume[kItChannels] = {};
  uint8_t lastCommand[kItChannels] = {};
  uint8_t lastParameter[kItChannels] = {};
  uint8_t lastMask[kItChannels] = {};
  ItInstrument* instruments = nullptr;
  ItSampleRecord** sampleTable = nullptr;
  ItSampleRecord sampleRecords[kItMaxRecords];
  const uint8_t* rowData = nullptr;
  const uint8_t* rowEnd = nullptr;
  int32_t realVoiceCount = 0;
  ItPluginSlot* pluginSlots[kItPluginSlots] = {};
  uint32_t channelPlugins[kItChannels] = {};
  EffectUnit* musicUnit = nullptr;
  uint32_t* patternBytes = nullptr;
  int16_t compatibleVersion = 0;
  ItChannelState channelStates[kItChannels];

 private:
  int32_t ReadHeaderChunks(TrackerFileReader& file, uint32_t limit);
  int32_t ReadPluginChunk(TrackerFileReader& file, int32_t slot, uint32_t size);
  int32_t ReadMessage(TrackerFileReader& file, uint32_t offset, uint32_t length);
  int32_t ReadInstrument(TrackerFileReader& file, uint32_t offset, ItInstrument* instrument, bool* filter);
  int32_t ReadSampleHeader(TrackerFileReader& file, int32_t index, uint32_t offset, uint8_t* convert,
                           uint32_t* dataOffset);
  int32_t ReadPatterns(TrackerFileReader& file, const uint32_t* offsets, int32_t headerCount);
  int32_t ReadSampleData(TrackerFileReader& file, const uint8_t* convert, const uint32_t* dataOffsets);
  int32_t CreateUnits(bool filters);

  void ProcessRow(bool render);
  void NewNote(MusicChannel* channel, ItChannelState& it, MusicVoice** voice, bool portamento);
  void DuplicateCheck(MusicChannel* channel, const ItInstrument* instrument);
  // P(n) of the Amiga rule for a sample's C5 speed.
  int32_t AmigaNotePeriod(int32_t note, uint32_t c5Speed) const;
  void ApplyVolumeColumn(MusicChannel* channel, ItChannelState& it, MusicVoice* voice, const uint8_t* cell,
                         bool triggerTick);
  void Command(int32_t c, MusicChannel* channel, ItChannelState& it, MusicVoice* voice, const uint8_t* cell,
               bool* jumped);
  void ExtendedCommand(MusicChannel* channel, ItChannelState& it, MusicVoice* voice, uint8_t memory);
  void VolumeSlide(ItChannelState& it, MusicVoice* voice, uint8_t memory);
  void PanSlide(MusicChannel* channel, MusicVoice* voice, uint8_t memory);
  void TonePortamento(ChannelEffects& fx, ItChannelState& it, MusicVoice* voice);
  void Vibrato(ChannelEffects& fx, ItChannelState& it, MusicVoice* voice);
  void FineVibrato(ChannelEffects& fx, ItChannelState& it, MusicVoice* voice);
  void Tremolo(ChannelEffects& fx, ItChannelState& it, MusicVoice* voice);
  void Panbrello(ItChannelState& it, MusicVoice* voice);
  void AutoVibrato(MusicVoice* voice);
  void UpdateVoices(int32_t c);
  void UpdateVoice(int32_t c, MusicVoice* voice);
  void KeyOffVoice(MusicVoice* voice);
  bool InstrumentMode() const { return (songFlags & kItSongInstruments) != 0; }
  const ItInstrument* InstrumentOf(int32_t number) const;
  ItSampleRecord* ItSample(const MusicVoice* voice);
  const ItSampleRecord* SampleOfNumber(int32_t number) const;
  EffectUnit* FilterUnitOf(const MusicVoice* voice) const;

  ItSampleRecord emptyRecord_;
  ItInstrument emptyInstrument_;
};

const CodecDescriptor* GetItCodecDescriptor();
