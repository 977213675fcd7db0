// The S3M module codec: the loader of Scream-format module files (channel settings, orders,
// parapointers, sample headers and data, packed 64-row patterns, default pans) and the S3M player
// (row and tick effects A to X with their memories) on the shared tracker machinery, reusing the
// MOD codec's tone portamento and vibrato steps.
#pragma once

#include <cstdint>

#include "audio/engine/codecs/trackers/tracker_module.h"

struct CodecDescriptor;
class TrackerFileReader;

constexpr uint32_t kS3mCodecPriority = 1300;
constexpr uint32_t kS3mSoundType = 17;
constexpr uint8_t kS3mNoteCut = 0xFF;

struct S3mSample : TrackerSample {
  uint32_t c2Speed = 0;
  uint8_t defaultVolume = 0;
  int32_t loopStart = 0;   // frames
  int32_t loopLength = 0;  // frames
};

struct S3mCell {
  uint8_t note;
  uint8_t instrument;
  uint8_t volume;
  uint8_t effect;
  uint8_t parameter;
};

class S3mModule : public TrackerModule {
 public:
  int32_t Open(uint32_t mode, const void* createInfo);
  void Close();

  int32_t Tick(bool audible) override;
  AudioLock* ReadLock() const override;

  const S3mCell* CellAt(int32_t rowIndex, int32_t channel) const;
  // Q(n): the note's period for a C2 speed (the table's period for 0).
  static int32_t NotePeriod(int32_t noteIndex, uint32_t c2Speed);

  S3mSample samples[kS3mMaxSamples];
  // The module channel of each file channel, -1 for an unmapped one.
  int8_t channelMap[kS3mFileChannels] = {};
  uint8_t arpeggioMemory[kS3mFileChannels] = {};

 private:
  int32_t ReadSamples(TrackerFileReader& file, const uint16_t* parapointers, uint32_t* dataPositions);
  int32_t ReadPatterns(TrackerFileReader& file, const uint16_t* parapointers, int32_t headerCount);
  int32_t ReadSampleData(TrackerFileReader& file, const uint32_t* dataPositions);
  void ProcessRow(bool audible);
  void ProcessTick();
  void RowEffect(int32_t c, MusicChannel* channel, MusicVoice* voice, const S3mCell& cell, S3mSample* sample,
                 bool* jumped, int32_t savedVolume, int32_t savedPeriod);
  void TickEffect(int32_t c, MusicChannel* channel, MusicVoice** voice, const S3mCell& cell, S3mSample* sample);
  void VolumeSlide(MusicVoice* voice, uint8_t memory);
  static void FineVibrato(MusicVoice* voice, ChannelEffects* effects);
  static void Tremolo(MusicVoice* voice, ChannelEffects* effects);
  static void TremorStep(MusicVoice* voice, ChannelEffects* effects);
  void NoteStart(MusicChannel* channel, MusicVoice* voice, int32_t c);
  void UpdateVoice(int32_t c, MusicVoice* voice);
  S3mSample* SampleOf(const ChannelEffects& effects);
  bool FastSlides() const { return (songFlags & 1) != 0; }
};

const CodecDescriptor* GetS3mCodecDescriptor();
