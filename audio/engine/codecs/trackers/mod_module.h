// The MOD codec: four-to-32-channel modules of the Amiga layout (31 samples, a 128-entry order
// table, 64-row patterns of 4-byte cells, the signature at byte 1080), played through the shared
// tracker machinery with the MOD row and tick effects.
#pragma once

#include <cstdint>

#include "audio/engine/codecs/trackers/tracker_module.h"

struct CodecDescriptor;

constexpr uint32_t kModCodecPriority = 1200;
constexpr uint32_t kModSoundType = 12;
constexpr int32_t kModCellBytes = 5;

struct ModSample : TrackerSample {
  uint32_t c5Speed = kTrackerC5Speed;
  uint8_t defaultVolume = 0;
  uint32_t loopStart = 0;   // bytes
  uint32_t loopLength = 0;  // bytes
  uint32_t length = 0;      // bytes
};

// An unpacked cell.
struct ModCell {
  uint8_t note;
  uint8_t sample;
  uint8_t volume;
  uint8_t effect;
  uint8_t parameter;
};

class ModModule : public TrackerModule {
 public:
  int32_t Open(uint32_t mode, const void* createInfo);
  void Close();

  int32_t Tick(bool audible) override;
  void LengthTick() override { Tick(false); }
  // MOD seeks run the ticks with their voice updates.
  int32_t SeekTick() override { return Tick(true); }
  AudioLock* ReadLock() const override;

  // The shared steps the S3M player reuses: the period toward the target by speed x 4, and one
  // vibrato step (frequency delta from the waveform, then the position advances).
  static void TonePortamento(MusicVoice* voice, ChannelEffects* effects);
  static void Vibrato(MusicVoice* voice, ChannelEffects* effects);
  static void Tremolo(MusicVoice* voice, ChannelEffects* effects);

  // The period of a note for a sample's C5 speed.
  static int32_t NotePeriod(int32_t note, uint32_t c5Speed);
  const ModCell* CellAt(int32_t rowIndex, int32_t channel) const;

  ModSample samples[kModSampleCount];

 private:
  void ProcessRow(bool audible);
  void TickEffects();
  void UpdateVoice(int32_t channel, MusicVoice* voice);
  ModSample* ChannelSample(const MusicChannel* channel);
  int32_t LoadSamples(class TrackerFileReader& file, uint32_t fileLength);
};

const CodecDescriptor* GetModCodecDescriptor();
