// The XM module codec: the loader of Extended Module files (patterns, instruments with their
// envelopes, samples made into engine sample sounds) and the XM player (row and tick rules, the
// volume column, effects with their memories, envelopes, fade-out, automatic vibrato, linear and
// Amiga periods) on the shared tracker machinery.
#pragma once

#include <cstdint>

#include "audio/engine/codecs/trackers/tracker_module.h"

struct CodecDescriptor;
class TrackerFileReader;

constexpr uint32_t kXmCodecPriority = 1400;
constexpr uint32_t kXmSoundType = 21;
constexpr int32_t kXmCellBytes = 5;
constexpr uint8_t kXmKeyOff = 0xFF;

struct XmEnvelope {
  uint8_t flags = 0;  // bit 0 on, bit 1 sustain, bit 2 loop
  uint8_t count = 0;
  uint16_t points[kXmEnvelopePointSlots][2] = {};
  uint8_t sustain = 0;
  uint8_t loopStart = 0;
  uint8_t loopEnd = 0;
};

struct XmSample : TrackerSample {
  uint8_t defaultVolume = 0;
  uint8_t defaultPan = 0;
  int32_t loopStart = 0;   // frames
  int32_t loopLength = 0;  // frames
  int32_t relativeNote = 0;
  int32_t finetune = 0;  // 1/128 semitone
  int32_t length = 0;    // bytes
  int32_t format = 1;    // 1 8-bit, 2 16-bit
  // The loop bits of the sound's mode (0x1 none, 0x2 forward, 0x4 ping-pong).
  uint32_t loopMode = 0;
};

struct XmInstrument {
  char name[22] = {};
  int32_t sampleCount = 0;
  XmSample samples[kXmMaxSamplesPerInstrument];
  uint8_t sampleMap[96] = {};
  XmEnvelope volumeEnvelope;
  XmEnvelope panningEnvelope;
  uint8_t vibratoType = 0;
  uint8_t vibratoSweep = 0;
  uint8_t vibratoDepth = 0;
  uint8_t vibratoRate = 0;
  uint16_t fadeout = 0;
};

struct XmCell {
  uint8_t note;
  uint8_t instrument;
  uint8_t volume;
  uint8_t effect;
  uint8_t parameter;
};

class XmModule : public TrackerModule {
 public:
  int32_t Open(uint32_t mode, const void* createInfo);
  void Close();

  int32_t Tick(bool audible) override;
  // Rows only (jumps, loops and the visited rows act); the other ticks are not processed.
  void LengthTick() override;
  // The effects of a row that steer the song (jumps, breaks, loops, delays, speed and tempo): the
  // measurement's row, whose voices nobody hears.
  void LengthRow();
  int32_t SeekTick() override { return Tick(true); }
  AudioLock* ReadLock() const override;

  static int32_t AmigaPeriod(int32_t note, int32_t finetune);
  const XmCell* CellAt(int32_t rowIndex, int32_t channel) const;

  XmInstrument* instruments = nullptr;
  XmSample** flatSamples = nullptr;
  int32_t flatSampleCount = 0;
  int32_t headerPatternCount = 0;

 private:
  int32_t LoadPatterns(TrackerFileReader& file, uint32_t start);
  int32_t LoadInstruments(TrackerFileReader& file);
  int32_t LoadSampleData(TrackerFileReader& file, XmSample& sample, uint32_t* dataPosition);
  void ProcessRow();
  // The row the pending jump names (else the current one) through processRow, then the next row
  // made pending. The row step is a template argument so that each caller's step is a direct call
  // the compiler can inline: the length measurement runs it for every row of a song.
  template <void (XmModule::*processRow)()>
  void PlayRow();
  void ProcessTick();
  void ClockStep();
  // The instrument and sample of the channel's instrument index and note index.
  void Lookup(const ChannelEffects& effects, XmInstrument** instrument, XmSample** sample);
  void StartInstrument(MusicChannel* channel, MusicVoice* voice, const XmCell& cell, XmInstrument* instrument,
                       XmSample* sample);
  void ApplyVolumeColumn(MusicChannel* channel, MusicVoice* voice, uint8_t value);
  void VolumeColumnTick(MusicChannel* channel, MusicVoice* voice, uint8_t value);
  void RowEffect(int32_t c, MusicChannel* channel, MusicVoice* voice, const XmCell& cell, XmSample* sample,
                 XmInstrument* instrument, bool portamentoRow, bool* jumped, const int32_t saved[3]);
  void TickEffect(MusicChannel* channel, MusicVoice** voice, const XmCell& cell, XmSample* sample,
                  XmInstrument* instrument);
  static void EnvelopeStep(const XmEnvelope& envelope, EnvelopeState* state, bool keyOff);
  void EnvelopePosition(const XmEnvelope& envelope, EnvelopeState* state, int32_t position);
  void AutoVibrato(MusicVoice* voice, const XmInstrument* instrument);
  void UpdateVoice(int32_t c, MusicVoice* voice);
  static void Vibrato(MusicVoice* voice, ChannelEffects* effects);
  int32_t NotePeriodOf(int32_t realNote, int32_t finetune) const;

  XmInstrument emptyInstrument_;
};

const CodecDescriptor* GetXmCodecDescriptor();
