// The voice of a streamed sound: up to 16 sub-voices loop over the stream's ring sample while the
// stream thread refills the ring behind them in decode pieces; the channel keeps the stream's own
// position, loop points and loop count and turns seeks into decoder seeks (those of a non-blocking
// stream through its open worker).
#pragma once

#include <cstdint>

#include "audio/engine/core/audio_list.h"
#include "audio/engine/core/voice_channel.h"

class StreamSound;

constexpr int32_t kStreamMaxSubVoices = 16;
// Stream flags (the stream sound's state word).
constexpr uint32_t kStreamEnded = 0x08;
constexpr uint32_t kStreamDecoded = 0x10;
constexpr uint32_t kStreamIdle = 0x40;
constexpr uint32_t kStreamWhole = 0x80;
constexpr uint32_t kStreamSeekSeen = 0x400;
constexpr uint32_t kStreamPlaying = 0x800;
// Channel state bits of a stream channel.
constexpr uint32_t kChannelStreamStarted = 0x2000;
constexpr uint32_t kChannelSeekPending = 0x4000;
// The ring sample marks itself complete with this bit.
constexpr uint32_t kRingComplete = 0x40;
// The maximum frequency taken from the first sub-voice is at least this.
constexpr float kStreamMaxFrequencyFloor = 96000.0f;

class StreamChannel : public VoiceChannel {
 public:
  StreamChannel();
  ~StreamChannel() override;

  int32_t PrepareTick() override;
  int32_t MoveToGroup(MixGroup* from, MixGroup* to, bool force) override;
  int32_t Start() override;
  // 36 without a first sub-voice.
  int32_t Prepare() override;
  // The voice's per-tick update, applied to every sub-voice.
  int32_t Update(uint32_t elapsedMs) override;
  // The stream thread's pass: 54 while the sound opens or a handed-over seek waits; a decode
  // failure marks the sound failed (open state 2, the code in its open record) and ends the channel.
  int32_t UpdateStream();
  int32_t Stop() override;
  // From the stream thread a channel of a non-blocking stream neither cancels the read nor takes
  // the stream lock. The sub-voices go back to their pools.
  int32_t StopFrom(bool streamThread);
  int32_t SetPaused(bool paused) override;
  int32_t SetVolume(float volume) override;
  int32_t SetFrequency(float hz) override;
  int32_t SetPan(float x, float y) override;
  int32_t ApplyClocks() override;
  int32_t SetSpeakerLevels(float fl, float fr, float c, float lfe, float sl, float sr, float bl, float br) override;
  int32_t SetSpeakerInputLevels(int32_t output, const float* levels, int32_t count) override;
  int32_t SetPosition(uint32_t value, uint32_t unit) override;
  // 36 stopped, 37 no sound, 54 a handed-over seek still pending (unless fromWorker).
  int32_t SetPositionAsync(uint32_t value, uint32_t unit, bool fromWorker) override;
  // 37 for a null output or no sound; a pending handed-over seek in samples reports its target.
  int32_t GetPosition(uint32_t* out, uint32_t unit) override;
  int32_t SetLoopPoints(uint32_t start, uint32_t length) override;
  int32_t SetLoopCount(int32_t count) override;
  int32_t SetLowPassGain(float gain) override;
  int32_t UpdateSpeakerLevels() override;
  int32_t UpdateFilters() override;
  int32_t SetOcclusion(float direct, float reverb) override;
  int32_t SetReverbProperties(const ReverbVoiceProperties* properties) override;
  int32_t GetReverbProperties(ReverbVoiceProperties* properties) override;
  int32_t IsPlaying(bool* out, bool unused = false) override;
  bool IsStarving() override;
  float Audibility() override;
  int32_t GetHeadUnit(EffectUnit** out) override;
  int32_t SetMode(uint32_t bits) override;
  int32_t SetPriority(int32_t priority) override;
  int32_t SetReverbIndex(int32_t index) override;

  StreamSound* Stream() const;

  int32_t sentenceIndex = 0;
  AudioListNode listLink;
  // Playback ended, failed or was stopped.
  bool finished = false;
  uint32_t lastPlayPosition = 0;
  uint32_t writePosition = 0;
  // Samples the sub-voices consumed and samples decoded since the last reset; both wrap.
  uint32_t played = 0;
  uint32_t decoded = 0;
  // In the engine's list of active stream channels (owner: the channel while linked).
  AudioListNode streamLink;
  // Whether the channel is in that list; read under the list's lock.
  bool IsStreamListed() const { return streamLink.owner != nullptr; }
  int32_t subVoiceCount = 1;
  VoiceChannel* subVoices[kStreamMaxSubVoices] = {};

 protected:
  uint32_t ObjectSize() const override { return sizeof(StreamChannel); }

 private:
  template <class Call>
  int32_t ForEachSubVoice(Call call);
  void PauseSubVoices(bool paused);
  void ResetCounters(uint32_t at);
  // A seek to frames the ring still holds from its last whole fill moves only the sub-voices (true,
  // with their result); otherwise false and nothing changes.
  bool SeekWithinRing(StreamSound* stream, uint32_t target, int32_t* result);
  void Unlink();
};
