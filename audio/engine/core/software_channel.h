// The channel of a voice the engine mixes itself: a panned channel owning a short chain of units.
// The head unit feeds the voice's mix group through the group connection, which carries the voice's
// levels and volume; behind it, optionally, a low-pass and a high-pass unit, and then the reader: the
// embedded sample playback unit for a sound in memory, a pooled decoder for a sound kept compressed,
// or a pass-through unit for a given source unit. The reader also feeds the reverbs. Every graph
// change goes through the engine's change queue; the mixer reads the send source and the group
// connection, which are published only after the queueing.
#pragma once

#include <atomic>
#include <cstdint>

#include "audio/engine/core/panned_channel.h"
#include "audio/engine/core/sample_playback_unit.h"
#include "audio/engine/dsp/effect_unit.h"

class ReverbSendTable;
class SoundReaderUnit;
struct Connection;
struct ReverbSendSets;

// Where a channel takes a decoder for a sound kept compressed in memory. An engine without decoder
// pools answers 25 (no pool for the format).
class DecoderPoolSource {
 public:
  virtual ~DecoderPoolSource() = default;
  // A reader for the sample format (7 IMA ADPCM, 11 MPEG, 15 embedded Vorbis), marked in use.
  virtual int32_t TakeReader(int32_t format, SoundReaderUnit** out) = 0;
  // Clears the reader's in-use mark.
  virtual void ReturnReader(SoundReaderUnit* reader) = 0;
};

// The direct path's result for the group connection and the filters.
struct DirectPathLevels {
  float volume = 0.0f;
  bool lowPassEnabled = false;
  float lowPassCutoff = 0.0f;
  bool highPassEnabled = false;
  float highPassCutoff = 0.0f;
};

// What the direct path reads (the voice's and its group's factors), as plain numbers.
struct DirectPathInputs {
  float volume = 1.0f;
  float gain = 1.0f;           // G
  float directLevel = 1.0f;    // D
  float distanceGain = 1.0f;   // Ad
  float coneGain = 1.0f;       // Ac
  float panLevel = 0.0f;       // L
  float groupVolume = 1.0f;
  float soundGroupVolume = 1.0f;
  float directOcclusion = 0.0f;          // Od
  float geometryDirectOcclusion = 0.0f;  // Gd
  float groupDirectFactor = 1.0f;
  float lowPassGain = 1.0f;
  bool muted = false;
  bool hasLowPass = false;
  bool hasHighPass = false;
  bool listenerAngleFilter = false;
  bool distanceFilter = false;
  float listenerAngle = 0.0f;
  float innerAngle = 180.0f;
  float outerAngle = 360.0f;
  float behindCutoff = 5000.0f;
  bool customHighPass = false;
  float customHighPassValue = 0.0f;
  float distance = 0.0f;
  float minDistance = 1.0f;
  float maxDistance = 10000.0f;
  float distanceCutoff = 1500.0f;  // Fc
};

// The direct path's rule: the volume, and the cutoffs with the bypass of each filter.
DirectPathLevels ComputeDirectPath(const DirectPathInputs& in);

class SoftwareChannel : public PannedChannel {
 public:
  SoftwareChannel() = default;
  ~SoftwareChannel() override;

  // The base's place, then the head and sample playback units (and the filters the engine's init
  // flags ask for, when the engine has them); the channel's engine must be set first (else 79).
  int32_t Init(int32_t index, OutputInstance* output, void* owner, EffectUnit* extra) override;
  // Builds the chain for the voice's sound (or its source unit) and connects it; the units stay
  // inactive until Play (a paused channel keeps them so).
  int32_t Start() override;
  int32_t StartWithSource(EffectUnit* source);
  int32_t PrepareStreamReader(SoundReaderUnit* reader);
  int32_t Play();
  int32_t Stop() override;
  int32_t SetPaused(bool paused) override;
  int32_t GetPaused(bool* out) override;
  int32_t IsPlaying(bool* out, bool unused = false) override;
  int32_t ConnectReverbSends(EffectUnit* sendSource);
  int32_t MoveToGroup(MixGroup* from, MixGroup* to, bool force) override;
  int32_t ReportMemory(MemoryReport* report) override;
  int32_t ApplyClocks() override;
  int32_t ApplyClockValues(uint64_t start, uint64_t stop) override;
  // Stops and releases the owned units; the embedded ones are released without freeing.
  int32_t Release();

  // ---- Levels, filters, frequency and position ---------------------------------------------------
  int32_t SetVolume(float volume) override;
  int32_t RefreshVolume();
  int32_t SetOcclusion(float direct, float reverb) override;
  // With reverb sets: the direct level, then the send level (the properties' room level) into the
  // named instances (bits 0x10..0x80; none named: instance 0), their connections made when missing.
  // Without: the base's sends.
  int32_t SetReverbProperties(const ReverbVoiceProperties* properties) override;
  int32_t GetReverbProperties(ReverbVoiceProperties* properties) override;
  int32_t SetLowPassGain(float gain) override;
  int32_t SetFrequency(float hz) override;
  int32_t SetPan(float x, float y) override;
  int32_t SetSpeakerLevels(float fl, float fr, float c, float lfe, float sl, float sr, float bl, float br) override;
  int32_t SetSpeakerInputLevels(int32_t output, const float* levels, int32_t count) override;
  int32_t ApplyLevelMatrix(float volume) override;
  int32_t SetPosition(uint32_t value, uint32_t unit) override;
  int32_t GetPosition(uint32_t* out, uint32_t unit) override;
  int32_t GetSpectrum(float* values, int32_t count, int32_t channelOffset, int32_t window);
  int32_t GetWaveData(float* values, int32_t count, int32_t channelOffset);
  int32_t SetLoopPoints(uint32_t start, uint32_t length) override;
  int32_t SetLoopCount(int32_t count) override;
  int32_t GetLoopCount(int32_t* out) override;
  int32_t SetMode(uint32_t bits) override;
  int32_t GetHeadUnit(EffectUnit** out) override;

  EffectUnit* Head() const { return head_; }
  SamplePlaybackUnit* Playback() const { return playback_; }
  EffectUnit* LowPass() const { return lowPass_; }
  EffectUnit* HighPass() const { return highPass_; }
  EffectUnit* OwnUnit() const { return ownUnit_; }
  SoundReaderUnit* PooledReader() const { return pooledReader_; }
  EffectUnit* SendSource() const { return sendSource_.load(std::memory_order_acquire); }
  Connection* GroupConnection() const { return groupConnection_.load(std::memory_order_acquire); }

  // Null: the engine's decoder pools are absent.
  DecoderPoolSource* decoderPools = nullptr;
  // Setters do nothing while this is 1 or more.
  int32_t updateSuppression = 0;
  float lowPassGain = 1.0f;
  float distanceFilterCutoff = 1500.0f;
  float customHighPass = 0.0f;
  float directOcclusion = 0.0f;
  float reverbOcclusion = 0.0f;

 protected:
  uint32_t ObjectSize() const override { return sizeof(SoftwareChannel); }

 private:
  EffectUnit* GroupHead() const;
  // head <- [low-pass <- [high-pass <-]] reader, and the mix group's head <- head.
  int32_t ConnectChain(EffectUnit* reader);
  int32_t DisconnectChainInputs();
  int32_t UpdateDirectPath(float volume);
  // The sends of one set: kind 0 the standard set, 1 the 3D reverb, 2 a user reverb.
  int32_t UpdateReverbSend(ReverbSendTable* set, int32_t kind, float volume);
  int32_t UpdateAllSends(float volume);
  // Every instance of every set that has a unit, with its set's kind.
  template <class Call>
  int32_t ForEachSendInstance(Call call);
  // The send source's connections into the reverbs: disconnected unless the unit goes with its own
  // removal, and the voice's records cleared in every case.
  void DisconnectSends(EffectUnit* source, bool removed);
  // The matrix also goes to the sends that follow the pan.
  int32_t ApplySendLevels(const float* matrix, int32_t rows, int32_t stride);
  ReverbSendSets* Sets() const;
  int32_t ChannelCount(int32_t* out) const;
  // The reader that serves the voice now.
  EffectUnit* Reader() const;
  void SetUnitsActive(bool active);

  EffectUnit* head_ = nullptr;
  EffectUnit headStorage_;
  SamplePlaybackUnit* playback_ = nullptr;
  SamplePlaybackUnit playbackStorage_;
  EffectUnit* ownUnit_ = nullptr;
  EffectUnit* lowPass_ = nullptr;
  EffectUnit* highPass_ = nullptr;
  std::atomic<EffectUnit*> sendSource_{nullptr};
  SoundReaderUnit* pooledReader_ = nullptr;
  std::atomic<Connection*> groupConnection_{nullptr};
  // The unit the head was last connected into (its group's head).
  EffectUnit* connectedHead_ = nullptr;
  float directLevelApplied_ = 1.0f;
};
