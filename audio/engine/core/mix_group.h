// Mix groups: named buses of voices in a tree under the engine's master group. A group's volume,
// gain and pitch multiply down the tree, its mute and pause act on every voice below it, and with
// software mixing a group owns a head unit that its voices mix into, so effects can be inserted
// and its output analysed.
#pragma once

#include <cstdint>

#include "audio/engine/core/audio_list.h"
#include "audio/engine/core/voice_handle.h"

struct AudioEngine;
class EffectUnit;
struct Connection;
class MixGroup;
struct MemoryReport;

// Volume and gain are clamped to 0..this.
constexpr float kMixGroupMaxVolume = 1000.0f;
constexpr char kMixGroupUnitPrefix[] = "Group";
constexpr char kMixGroupUnitSeparator[] = ": ";
constexpr int32_t kMixGroupUnitNameCharacters = 18;

// What a voice is to its group: it sits in the group's voice list and re-applies its own settings
// (which include the group products and the mute and pause of the path) when the group asks.
class MixGroupMember {
 public:
  MixGroupMember();
  virtual ~MixGroupMember();
  MixGroupMember(const MixGroupMember&) = delete;
  MixGroupMember& operator=(const MixGroupMember&) = delete;

  virtual void ApplyVolume(bool changed) = 0;
  virtual void ApplyFrequency() = 0;
  virtual void ApplyMute() = 0;
  virtual void ApplyPaused() = 0;
  // Connects the voice's unit to the group's target (after the old one was left).
  virtual void Reconnect(EffectUnit* oldTarget, EffectUnit* newTarget) = 0;
  virtual VoiceHandle Handle() const = 0;

  MixGroup* Group() const { return group_; }

 private:
  friend class MixGroup;
  AudioListNode groupNode_;  // owner: the member
  MixGroup* group_ = nullptr;
};

class MixGroup {
 public:
  // Null output: 37; 43. Effect-backed (a head unit queued into the master mixer unit) when the
  // engine mixes in software.
  static int32_t Create(AudioEngine* engine, const char* name, MixGroup** out);
  // The master group: 36. Voices go to the master group, children under the master group.
  int32_t Release();
  // The engine's release at close: children first, the master too.
  void ReleaseWithChildren();

  int32_t SetVolume(float volume);
  int32_t SetGain(float gain);
  int32_t SetPitch(float pitch);
  int32_t SetMute(bool mute);
  int32_t SetPaused(bool paused);
  int32_t GetPaused(bool* out) const;
  // Null child: 37; a child already below this group's path is refused with 37 (no cycles).
  int32_t AddGroup(MixGroup* child);
  int32_t GetGroupCount(int32_t* out) const;
  int32_t GetGroup(int32_t index, MixGroup** out) const;
  int32_t GetParent(MixGroup** out) const;
  int32_t GetHeadUnit(EffectUnit** out) const;
  // Null unit: 37; no head unit: 16. The unit joins the chain just below the head (queued).
  int32_t AddEffectUnit(EffectUnit* unit, Connection** connection);
  int32_t GetVoiceCount(int32_t* out) const;
  int32_t GetVoice(int32_t index, VoiceHandle* out) const;
  // The magnitude spectrum (count values) of one channel of the group's recent output.
  int32_t GetFrequencyBands(float* values, int32_t count, int32_t channel, int32_t window);
  int32_t GetRecentSamples(float* values, int32_t count, int32_t channel);

  // Category 0x40: the group; category 2: its name and terminator; the head unit's own report; then
  // each child group's.
  int32_t ReportMemory(MemoryReport* report);

  // Voices join and leave; joining connects the voice to the target unit.
  void AddMember(MixGroupMember* member);
  void RemoveMember(MixGroupMember* member);
  // Whether this group or any ancestor is muted or paused.
  bool MutedOnPath() const;
  bool PausedOnPath() const;

  float EffectiveVolume() const { return effectiveVolume_; }
  float EffectiveGain() const { return effectiveGain_; }
  float EffectivePitch() const { return effectivePitch_; }
  bool Muted() const { return muted_; }
  float DirectFactor() const { return directFactor_; }
  float ReverbFactor() const { return reverbFactor_; }
  EffectUnit* TargetUnit() const { return target_; }
  AudioEngine* Engine() const { return engine_; }
  const char* Name() const { return name_; }
  // The group of a list node of the engine's or a parent's list.
  static MixGroup* FromLink(AudioListNode* node) { return static_cast<MixGroup*>(node->owner); }

  AudioListNode link;  // owner: the group

 private:
  MixGroup() = default;
  ~MixGroup() = default;
  void Destroy(bool withChildren);
  void PropagateVolume();
  void PropagatePitch();
  void PropagateMute();
  void PropagatePaused();
  void RerouteVoices(EffectUnit* target);
  bool IsAncestorOf(const MixGroup* group) const;

  AudioEngine* engine_ = nullptr;
  EffectUnit* head_ = nullptr;
  EffectUnit* target_ = nullptr;
  MixGroup* parent_ = nullptr;
  AudioListNode children_;
  int32_t childCount_ = 0;
  AudioListNode voices_;
  int32_t voiceCount_ = 0;
  char* name_ = nullptr;
  float gain_ = 1.0f, effectiveGain_ = 1.0f;
  float volume_ = 1.0f, effectiveVolume_ = 1.0f;
  float occlusionDirect_ = 0.0f, occlusionReverb_ = 0.0f;
  float directFactor_ = 1.0f, reverbFactor_ = 1.0f;
  float pitch_ = 1.0f, effectivePitch_ = 1.0f;
  bool muted_ = false;
  bool paused_ = false;
};
