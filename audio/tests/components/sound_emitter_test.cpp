// The sound emitter against the recording engine: its defaults and setters, its stored forms (with
// the old versions' upgrades and damaged data), its voices, routing and pause, and its distance
// gains, curves and reverb send.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "audio/components/sound_emitter.h"
#include "audio/tests/support/audio_scene_fixture.h"
#include "audio/tests/support/old_sound_emitter_record.h"
#include "foundation/tests/report_capture.h"
#include "objects/entities/entity.h"
#include "objects/entities/entity_creation.h"
#include "objects/transforms/transform.h"
#include "serialization/tests/stored_object.h"

namespace {

// A version-2 emitter: its curves over distance.
struct VersionTwoEmitter {
  // Storing under the component's own type name with an older version number lets a SoundEmitter
  // read this record and take its upgrade path.
  static constexpr const char* kTransferTypeName = "SoundEmitter";
  static constexpr int16_t kTransferVersion = 2;
  float minDistance = 1.0f;
  float maxDistance = 20.0f;
  AnimationCurve spatialBlendCurve;
  AnimationCurve reverbZoneMixCurve;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(minDistance, "minDistance");
    archive.Transfer(maxDistance, "maxDistance");
    archive.Transfer(spatialBlendCurve, "spatialBlendCurve");
    archive.Transfer(reverbZoneMixCurve, "reverbZoneMixCurve");
  }
};

// Joins all captured reports, so a check can look for a phrase without depending on how many
// reports came or in which order.
std::string AllText(const ReportCapture& capture) {
  std::string text;
  for (const CapturedReport& report : capture.reports) text += report.text + "\n";
  return text;
}

// Each key is given as time, value, in slope, out slope.
AnimationCurve CurveOfKeys(std::initializer_list<CurveKey> keys) {
  AnimationCurve curve;
  for (const CurveKey& key : keys) curve.AddKey(key);
  return curve;
}

class SoundEmitterTest : public AudioSceneTest {
 protected:
  SoundEmitterTest() : AudioSceneTest(&RegisterSoundEmitterClass) {}
  // The component is made by name with its entity and then looked up by type. The position is set
  // on the entity's transform, from which the emitter's distance to the listener follows.
  SoundEmitter* NewEmitter(Float3 position = {0, 0, 0}) {
    Entity* entity = NewEntity("SoundEmitter");
    GetTransformOfEntity(entity)->SetLocalPosition(position);
    return static_cast<SoundEmitter*>(FindComponentOfType(entity, &SoundEmitter::typeInfo));
  }
  SoundListener* NewListener(Float3 position) {
    Entity* entity = NewEntity("SoundListener");
    GetTransformOfEntity(entity)->SetLocalPosition(position);
    auto* listener = static_cast<SoundListener*>(FindComponentOfType(entity, &SoundListener::typeInfo));
    // The update runs after the position is set, so the listener has taken up its place before a
    // test computes anything relative to it.
    listener->FrameUpdate();
    return listener;
  }
  SoundAsset* PlayableAsset(const char* path) {
    SoundAsset* asset = NewAsset(path);
    assets.push_back(asset);
    return asset;
  }
  // Every emitter is the manager's until it stops.
  bool Scheduled(const SoundEmitter* e) const { return manager->IsEmitterScheduled(e); }
  // An emitter is scheduled from Play on and becomes active when StartScheduledEmitters runs; the
  // tests call that step by hand to see both states.
  bool Active(const SoundEmitter* e) const { return manager->IsEmitterActive(e); }
};

TEST_F(SoundEmitterTest, ConstructedAndResetEmittersHaveTheirDefaults) {
  // Built on the stack without an entity or a started engine, since defaults, setters and stored
  // forms need neither.
  SoundEmitter fresh(kMemoryTagDefault, 0);
  EXPECT_TRUE(fresh.paused);
  EXPECT_TRUE(fresh.playOnEnable);
  EXPECT_EQ(fresh.priority, 128);
  EXPECT_EQ(fresh.customRolloffCurve.keys.size, 0u);
  EXPECT_EQ(fresh.GetSpatialBlend(), 1.0f) << "the constructor's blend key is (0, 1)";
  EXPECT_EQ(fresh.customRolloffCurve.keys.tag, kEmitterCurveKeyTag);
  EXPECT_EQ(fresh.customRolloffCurve.GetPreWrapMode(), 2);
  EXPECT_EQ(fresh.customRolloffCurve.GetPostWrapMode(), 2);
  EXPECT_EQ(fresh.customRolloffCurve.auxMode, 4);

  // Values away from the defaults, so that Reset has something to restore. Reset also goes further
  // than the constructor: it fills the empty rolloff curve with a fall from (0, 1) to (1, 0) and
  // moves the spatial blend from 1 to 0.
  fresh.pitch = 2.5f;
  fresh.priority = 3;
  fresh.Reset();
  EXPECT_EQ(fresh.priority, 128);
  for (float value : {fresh.pitch, fresh.volume, fresh.dopplerLevel, fresh.minDistance}) EXPECT_EQ(value, 1.0f);
  EXPECT_EQ(fresh.maxDistance, kDefaultMaxDistance);
  ASSERT_EQ(fresh.customRolloffCurve.keys.size, 2u);
  EXPECT_EQ(fresh.customRolloffCurve.keys.data[0].time, 0.0f);
  EXPECT_EQ(fresh.customRolloffCurve.keys.data[0].value, 1.0f);
  EXPECT_EQ(fresh.customRolloffCurve.keys.data[1].time, 1.0f);
  EXPECT_EQ(fresh.customRolloffCurve.keys.data[1].value, 0.0f);
  EXPECT_EQ(fresh.GetSpatialBlend(), 0.0f);
  EXPECT_EQ(fresh.GetSpread(), 0.0f);
  EXPECT_EQ(fresh.GetReverbZoneMix(), 1.0f);

  // Clamps: the maximum distance stays above the minimum by the gap.
  fresh.SetMaxDistance(0.5f);
  // The setter raises 0.5 just to the minimum distance of 1. The gap is added later by
  // CheckConsistency, so between the two calls the distances may be equal.
  EXPECT_EQ(fresh.maxDistance, 1.0f);
  fresh.CheckConsistency();
  EXPECT_FLOAT_EQ(fresh.maxDistance, static_cast<float>(1.0 + kMinDistanceGap));
  fresh.SetSpread(90.0f);
  EXPECT_FLOAT_EQ(fresh.GetSpread(), 90.0f);
}

TEST_F(SoundEmitterTest, CustomCurvesAreNormalisedAndOneKeyOrEmptyCurvesAreLeftAlone) {
  SoundEmitter emitter(kMemoryTagDefault, 0);
  // The last key lies at 40, so times are divided by 40 and slopes multiplied by 40 to keep the
  // shape: the in slope 2 becomes 80, the out slopes 4 and 16 become 160 and 640. Values are
  // unchanged.
  emitter.SetCustomCurve(EmitterCurve::kCustomRolloff, CurveOfKeys({{0, 1, 2, 4}, {40, 0, 8, 16}}));
  const AnimationCurve& curve = emitter.customRolloffCurve;
  ASSERT_EQ(curve.keys.size, 2u);
  EXPECT_EQ(curve.keys.data[0].time, 0.0f);
  EXPECT_EQ(curve.keys.data[1].time, 1.0f);
  EXPECT_FLOAT_EQ(curve.keys.data[0].inSlope, 80.0f);
  EXPECT_FLOAT_EQ(curve.keys.data[0].outSlope, 160.0f);
  EXPECT_FLOAT_EQ(curve.keys.data[1].outSlope, 640.0f);
  EXPECT_EQ(curve.keys.tag, kEmitterCurveKeyTag) << "the stored curve keeps its key tag";

  // A last key at 0 or no keys at all would divide by zero: nothing is scaled.
  emitter.SetCustomCurve(EmitterCurve::kSpatialBlend, CurveOfKeys({{0, 0.5f, 0, 0}}));
  ASSERT_EQ(emitter.spatialBlendCurve.keys.size, 1u);
  EXPECT_EQ(emitter.spatialBlendCurve.keys.data[0].time, 0.0f);
  emitter.SetCustomCurve(EmitterCurve::kSpread, AnimationCurve());
  EXPECT_EQ(emitter.spreadCurve.keys.size, 0u);

  // The returned curve is a heap copy that belongs to the caller, hence the delete below.
  AnimationCurve* copy = emitter.GetCustomCurve(EmitterCurve::kCustomRolloff);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->keys.size, 2u);
  delete copy;
}

TEST_F(SoundEmitterTest, OldStoredVersionsAreUpgraded) {
  // Version 2: curves over distance, divided by the maximum distance (not the reverb mix curve).
  {
    // The maximum distance stays at its default of 20, so the blend key at 10 is read as 10 / 20 =
    // 0.5, while the reverb mix key keeps its time of 10.
    VersionTwoEmitter old;
    old.spatialBlendCurve.AddKey({10, 0.5f, 0, 0});
    old.reverbZoneMixCurve.AddKey({10, 0.7f, 0, 0});
    StoredObject stored;
    stored.Store(old, "SoundEmitter");
    SoundEmitter emitter(kMemoryTagDefault, 0);
    stored.ReadNamed(emitter, "SoundEmitter");
    EXPECT_TRUE(emitter.upgradedFromOldData);
    ASSERT_EQ(emitter.spatialBlendCurve.keys.size, 1u);
    EXPECT_FLOAT_EQ(emitter.spatialBlendCurve.keys.data[0].time, 0.5f);
    EXPECT_FLOAT_EQ(emitter.reverbZoneMixCurve.keys.data[0].time, 10.0f);
  }
  // Version 2 with a maximum distance of 0: nothing is divided.
  {
    // Dividing by this maximum would turn the key time into infinity, so the key must come back at
    // 10 exactly as stored.
    VersionTwoEmitter old;
    old.minDistance = 0.0f;
    old.maxDistance = 0.0f;
    old.spatialBlendCurve.AddKey({10, 0.5f, 0, 0});
    StoredObject stored;
    stored.Store(old, "SoundEmitter");
    SoundEmitter emitter(kMemoryTagDefault, 0);
    stored.ReadNamed(emitter, "SoundEmitter");
    ASSERT_EQ(emitter.spatialBlendCurve.keys.size, 1u);
    EXPECT_EQ(emitter.spatialBlendCurve.keys.data[0].time, 10.0f);
    EXPECT_TRUE(std::isfinite(emitter.spatialBlendCurve.keys.data[0].time));
  }
  // Version 1: the three old floats become a custom curve from 0 to 1, played in mode 2.
  struct Case {
    float rolloff, minVolume, maxVolume;
  };
  // With volume 0.5, the first case gives 0.5 / x and its limits of 0 and 1 never cut in. The
  // second meets both limits: at x = 3 the divisor is (3 - 1) * 2 + 1 = 5 and the gain 0.1, the
  // floor; at x = 0.75 the divisor is 0.5 and the gain of 1 is cut to 0.8.
  for (const Case& c : {Case{1.0f, 0.0f, 1.0f}, Case{2.0f, 0.1f, 0.8f}}) {
    VersionOneEmitter old;
    old.volume = 0.5f;
    old.rolloffFactor = c.rolloff;
    old.minVolume = c.minVolume;
    old.maxVolume = c.maxVolume;
    StoredObject stored;
    stored.Store(old, "SoundEmitter");
    SoundEmitter emitter(kMemoryTagDefault, 0);
    stored.ReadNamed(emitter, "SoundEmitter");
    EXPECT_TRUE(emitter.upgradedFromOldData);
    EXPECT_EQ(emitter.rolloffMode, kRolloffCustom);
    const AnimationCurve& curve = emitter.customRolloffCurve;
    ASSERT_GE(curve.keys.size, 2u);
    EXPECT_EQ(curve.keys.data[0].time, 0.0f);
    EXPECT_FLOAT_EQ(curve.keys.data[curve.keys.size - 1].time, 1.0f);
    // The gains follow volume / ((x - 1) r + 1), limited to the old floor and ceiling.
    for (size_t i = 0; i < curve.keys.size; ++i) {
      // Upgraded key times run from 0 to 1, so multiplying by the maximum distance gives back the
      // distance the old formula worked on.
      const double x = static_cast<double>(curve.keys.data[i].time) * emitter.maxDistance;
      const double d = (x - 1.0) * c.rolloff + 1.0;
      // Close to the source the divisor can reach zero or go negative: at x = 0 it is 0 for a
      // rolloff of 1 and -1 for a rolloff of 2. The plain volume of 0.5 is used there.
      double g = d > 0.0 ? 0.5 / d : 0.5;
      g = std::max<double>(std::min<double>(g, c.maxVolume), c.minVolume);
      EXPECT_NEAR(curve.keys.data[i].value, g, 1e-4) << "key " << i;
    }
  }
}

TEST_F(SoundEmitterTest, StoredFormsRoundTripAndDamagedOnesAreRefusedClearly) {
  SoundEmitter emitter(kMemoryTagDefault, 0);
  // Reset gives the rolloff curve its two keys, the first at time 0; the byte search further down
  // depends on exactly that.
  emitter.Reset();
  // 0.25 is exact in binary and differs from the blend of 0.75, so the volume can be found later
  // by comparing raw bytes.
  emitter.volume = 0.25f;
  emitter.priority = 7;
  emitter.loop = true;
  emitter.skipReverbAreas = true;
  emitter.SetSpatialBlend(0.75f);
  StoredObject stored;
  stored.Store(emitter, "SoundEmitter");
  {
    SoundEmitter copy(kMemoryTagDefault, 0);
    stored.ReadBinary<BinaryReader>(copy);
    EXPECT_FALSE(stored.failed);
    EXPECT_EQ(copy.volume, 0.25f);
    EXPECT_EQ(copy.priority, 7);
    EXPECT_TRUE(copy.loop);
    EXPECT_TRUE(copy.skipReverbAreas);
    EXPECT_EQ(copy.GetSpatialBlend(), 0.75f);
    EXPECT_EQ(copy.customRolloffCurve.keys.size, 2u);
    // The same data through the named reader: the current version must not be taken for an old
    // one, so the upgrade flag stays clear.
    SoundEmitter named(kMemoryTagDefault, 0);
    stored.ReadNamed(named, "SoundEmitter");
    EXPECT_FALSE(named.upgradedFromOldData);
    EXPECT_EQ(named.priority, 7);
  }
  const std::vector<uint8_t> bytes = stored.Bytes();
  // The last curve's key count sits 12 bytes after its keys; the first curve's count is found by
  // its two known keys.
  size_t countAt = 0;
  // Looks for an integer 2 followed by a float 0, which is the key count and the time of the first
  // key. Words are 4-byte aligned, hence the step. In the last word there is no room for a time,
  // so it stays -1 and cannot match.
  for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    int32_t count = 0;
    float time = -1.0f;
    std::memcpy(&count, bytes.data() + at, 4);
    if (at + 8 <= bytes.size()) std::memcpy(&time, bytes.data() + at + 4, 4);
    if (count == 2 && time == 0.0f) {
      countAt = at;
      break;
    }
  }
  // Offset 0 doubles as the mark for nothing found, so the damage below would hit the wrong bytes
  // if this check were skipped.
  ASSERT_NE(countAt, 0u) << "the custom curve's key count";
  struct Damage {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Damage> damages;
  damages.push_back({"cut short", std::vector<uint8_t>(bytes.begin(), bytes.end() - 6)});
  std::vector<uint8_t> huge = bytes;
  // About 268 million keys, far more than the remaining bytes can hold. The reader has to compare
  // the count with the data left and report it as cut short, not try to make room for it.
  const int32_t hugeCount = 0x10000000;
  std::memcpy(huge.data() + countAt, &hugeCount, 4);
  damages.push_back({"cut short", huge});
  std::vector<uint8_t> nan = bytes;
  const float notANumber = std::numeric_limits<float>::quiet_NaN();
  // The count takes four bytes and the key's time another four, which puts the value at offset 8.
  std::memcpy(nan.data() + countAt + 8, &notANumber, 4);  // the first key's value
  damages.push_back({"not numbers", nan});
  // A stored volume that is not a number reads as stored and takes its default in the consistency check.
  {
    std::vector<uint8_t> nanVolume = bytes;
    const float quarter = 0.25f;
    size_t volumeAt = 0;
    // The first word with the bit pattern of 0.25 is taken as the volume; the loop ends as soon as
    // an offset is found.
    for (size_t at = 0; at + 4 <= bytes.size() && volumeAt == 0; at += 4) {
      if (std::memcmp(bytes.data() + at, &quarter, 4) == 0) volumeAt = at;
    }
    ASSERT_NE(volumeAt, 0u);
    std::memcpy(nanVolume.data() + volumeAt, &notANumber, 4);
    stored.SetBytes(nanVolume);
    SoundEmitter copy(kMemoryTagDefault, 0);
    stored.ReadBinary<BinaryReader>(copy);
    // Reading does not report this one, unlike a curve key that is not a number; the repair to 1
    // happens here.
    copy.CheckConsistency();
    EXPECT_EQ(copy.volume, 1.0f);
  }
  for (const Damage& damage : damages) {
    stored.SetBytes(damage.bytes);
    SoundEmitter copy(kMemoryTagDefault, 0);
    ReportCapture reports;
    stored.ReadBinary<BinaryReader>(copy);
    EXPECT_NE(AllText(reports).find(damage.what), std::string::npos) << AllText(reports);
    // Whatever the damage, the curves may be empty or partly filled afterwards, but a key that is
    // present must have a finite time and value.
    for (const AnimationCurve* curve :
         {&copy.customRolloffCurve, &copy.spatialBlendCurve, &copy.spreadCurve, &copy.reverbZoneMixCurve}) {
      for (size_t i = 0; i < curve->keys.size; ++i) {
        EXPECT_TRUE(std::isfinite(curve->keys.data[i].time) && std::isfinite(curve->keys.data[i].value));
      }
    }
  }
}

TEST_F(SoundEmitterTest, PitchRefusesNonFiniteValuesAndReverseStreams) {
  Start();
  SoundEmitter* emitter = NewEmitter();
  SoundAsset* streamed = PlayableAsset("streamed.ogg");
  streamed->compressionFormat = 1;
  // A load type other than kDecompressOnLoad, together with the format above, makes this a sound
  // that cannot be played in reverse.
  streamed->loadType = kDecompressOnLoad + 2;
  emitter->SetSound(streamed);
  {
    ReportCapture reports;
    emitter->SetPitch(std::numeric_limits<float>::quiet_NaN());
    // A refused pitch leaves the earlier value in place; it is neither clamped nor reset.
    EXPECT_EQ(emitter->pitch, 1.0f);
    EXPECT_NE(AllText(reports).find("not a finite number"), std::string::npos) << AllText(reports);
  }
  {
    ReportCapture reports;
    emitter->SetPitch(-1.0f);
    EXPECT_EQ(emitter->pitch, 1.0f);
    EXPECT_NE(AllText(reports).find("negative pitch"), std::string::npos) << AllText(reports);
  }
  // Decompressed on load, a sound may play backwards.
  streamed->loadType = kDecompressOnLoad;
  // The load type is the one thing changed since the refusal, so the same call now succeeds
  // because of it.
  emitter->SetPitch(-1.0f);
  EXPECT_EQ(emitter->pitch, -1.0f);
}

TEST_F(SoundEmitterTest, PlayStopPauseAndOneShotsKeepTheManagersLists) {
  Start();
  SoundEmitter* emitter = NewEmitter();
  SoundAsset* asset = PlayableAsset("loop.wav");
  emitter->SetSound(asset);
  emitter->Play(0.0);
  VoiceProxy* first = emitter->mainVoice.Get();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(Scheduled(emitter));
  // Moves the emitter on from waiting to started. Without this call it would stay in the scheduled
  // list and the check for the active one would fail.
  manager->StartScheduledEmitters();
  EXPECT_TRUE(Active(emitter));
  // The one-shot gets its own voice beside the main one, and the volume scale of 0.5 is kept on
  // that voice as extraVolume, not on the emitter.
  emitter->PlayTransient(asset, 0.5f);
  ASSERT_EQ(emitter->OneShotCount(), 1u);
  VoiceProxy* oneShot = emitter->FirstOneShot()->voice.Get();
  ASSERT_NE(oneShot, nullptr);
  EXPECT_FLOAT_EQ(oneShot->extraVolume, 0.5f);

  // Play again: the first main voice stops, the one-shot stays.
  const size_t stopsBefore = engine.Count("VoiceStop");
  emitter->Play(0.0);
  // Compared with a count taken just before, exactly one more stop means that the old main voice
  // ended and the one-shot did not.
  EXPECT_EQ(engine.Count("VoiceStop"), stopsBefore + 1);
  EXPECT_NE(emitter->mainVoice.Get(), nullptr);
  EXPECT_EQ(emitter->OneShotCount(), 1u);
  manager->StartScheduledEmitters();

  // Pause then Play: the paused voice resumes, no new one.
  VoiceProxy* second = emitter->mainVoice.Get();
  emitter->Pause();
  EXPECT_TRUE(second->paused);
  EXPECT_FALSE(emitter->IsPlaying()) << "paused";
  // Together with the unchanged proxy pointer, an equal count afterwards shows that Play resumed
  // the paused voice and did not ask the engine for another.
  const size_t voicesBefore = engine.Count("EnginePlaySoundResource");
  emitter->Play(0.0);
  EXPECT_EQ(emitter->mainVoice.Get(), second);
  EXPECT_FALSE(second->paused);
  EXPECT_EQ(engine.Count("EnginePlaySoundResource"), voicesBefore);

  // Stop(false): the one-shot and the active listing stay.
  emitter->Stop(false);
  EXPECT_EQ(emitter->mainVoice.Get(), nullptr);
  EXPECT_EQ(emitter->OneShotCount(), 1u);
  // The remaining one-shot is what keeps the emitter active here; once Stop(true) ends it too, the
  // emitter leaves the list.
  EXPECT_TRUE(Active(emitter));
  // Stop(true): both lists are left.
  emitter->Stop(true);
  EXPECT_EQ(emitter->OneShotCount(), 0u);
  EXPECT_FALSE(Active(emitter));
  EXPECT_FALSE(Scheduled(emitter));

  // A delayed Play is playing at once (it waits in the scheduled list), not while paused.
  emitter->Play(-2.0);
  // A negative argument to Play is a delay in seconds, so this start lies two seconds ahead and
  // the emitter waits in the scheduled list.
  EXPECT_TRUE(Scheduled(emitter));
  EXPECT_TRUE(emitter->IsPlaying());
  // The flag is written directly, without Pause(), so IsPlaying is seen to depend on the flag
  // itself.
  emitter->paused = true;
  EXPECT_FALSE(emitter->IsPlaying());
  emitter->paused = false;

  // An engine that ends the main voice detaches it from the emitter and the scheduled list.
  const VoiceHandle handle = emitter->mainVoice.Get()->GetVoice();
  // The handle is read before the voice ends, because afterwards the emitter no longer leads to a
  // proxy that could give it.
  ASSERT_NE(handle, 0u);
  engine.EndVoice(handle);
  EXPECT_EQ(emitter->mainVoice.Get(), nullptr);
  EXPECT_FALSE(Scheduled(emitter));
}

TEST_F(SoundEmitterTest, GroupsAreRoutedByTheFourRowsAndBypassSkipsTheEffectGroup) {
  Start();
  SoundEmitter* emitter = NewEmitter();
  emitter->EnsureAudioResources();
  ASSERT_NE(emitter->voiceGroup, nullptr);
  ASSERT_NE(emitter->effectGroup, nullptr);
  // Asks the engine interface for the parent, so the checks see the real group tree and not what
  // the emitter remembers about it.
  auto parentOf = [](MixGroup* group) {
    MixGroup* parent = nullptr;
    EXPECT_EQ(AudioApi::MixGroupGetParent(group, &parent), kAudioOk);
    return parent;
  };
  struct Row {
    bool skipListenerEffects, listenerVolumeExempt;
    MixGroup* target;
  };
  // The first flag chooses between the filtered and the unfiltered side, the second between the
  // group with the listener volume and the one without.
  const Row rows[] = {{false, false, manager->filteredVolumeGroup},
                      {false, true, manager->filteredGroup},
                      {true, false, manager->unfilteredVolumeGroup},
                      {true, true, manager->unfilteredGroup}};
  for (const Row& row : rows) {
    // Each row starts from the routing the previous row left, so the setters must move groups that
    // already have a parent.
    emitter->SetSkipListenerEffects(row.skipListenerEffects);
    emitter->SetListenerVolumeExempt(row.listenerVolumeExempt);
    ASSERT_NE(row.target, nullptr);
    EXPECT_EQ(parentOf(emitter->effectGroup), row.target);
    EXPECT_EQ(parentOf(emitter->voiceGroup), emitter->effectGroup);
  }
  // The last row left both flags set, so the target is still unfilteredGroup. Bypass takes the
  // voice group out from under the effect group, which itself stays where it was.
  emitter->SetBypassEffects(true);
  EXPECT_EQ(parentOf(emitter->voiceGroup), manager->unfilteredGroup) << "straight under the target";
  EXPECT_EQ(parentOf(emitter->effectGroup), manager->unfilteredGroup);
  emitter->SetBypassEffects(false);
  EXPECT_EQ(parentOf(emitter->voiceGroup), emitter->effectGroup);

  emitter->ReleaseAudioResources();
  EXPECT_EQ(emitter->voiceGroup, nullptr);
  // One release for the voice group and one for the effect group.
  EXPECT_EQ(engine.Count("MixGroupRelease"), 2u);
}

TEST_F(SoundEmitterTest, TheScriptPauseSparesExemptEmittersAndDelaysTheOthersScheduledStart) {
  Start();
  SoundAsset* asset = PlayableAsset("loop.wav");
  SoundEmitter* exempt = NewEmitter();
  SoundEmitter* other = NewEmitter();
  exempt->SetListenerPauseExempt(true);
  for (SoundEmitter* e : {exempt, other}) {
    e->SetSound(asset);
    // A delay of one second, which is 48000 samples in the clock values checked below.
    e->Play(-1.0);
  }
  // The clock must be set before the scheduled emitters start, since the delay is turned into an
  // absolute clock value at that moment: 1000 + 48000 = 49000.
  engine.mixClock = 1000;
  manager->StartScheduledEmitters();
  ASSERT_TRUE(other->scheduledStartSet);
  uint32_t high = 0, low = 0;
  other->mainVoice.Get()->GetDelay(1, &high, &low);
  // The 64-bit start arrives as two 32-bit words; widening the high word before the shift keeps
  // its bits.
  const uint64_t start = (static_cast<uint64_t>(high) << 32) | low;
  EXPECT_EQ(start, 1000u + 48000u);

  manager->SetPaused(true);
  EXPECT_FALSE(exempt->mainVoice.Get()->paused);
  EXPECT_TRUE(other->mainVoice.Get()->paused);
  // The clock at the pause is kept so that resuming can tell how long the pause lasted.
  EXPECT_EQ(other->pauseClock, 1000u);
  EXPECT_TRUE(exempt->IsPlaying());
  // Past the low word: the shift carries into the high word.
  engine.mixClock = 1000 + 0x100000000ull;
  // The clock moved on by 2^32 during the pause, so the start moves by the same amount: the low
  // word stays 49000, the high word becomes 1, and the remaining second of delay is preserved.
  manager->SetPaused(false);
  EXPECT_FALSE(other->mainVoice.Get()->paused);
  EXPECT_EQ(other->pauseClock, 0u);
  other->mainVoice.Get()->GetDelay(1, &high, &low);
  EXPECT_EQ((static_cast<uint64_t>(high) << 32) | low, start + 0x100000000ull);

  // Paused before its scheduled start, the emitter still counts as playing; past the start it does not.
  other->Pause();
  EXPECT_TRUE(other->IsPlaying()) << "the scheduled start is still to come";
  // One sample past the moved start. Nothing is called on the emitter in between, so IsPlaying
  // must compare the start with the current clock each time.
  engine.mixClock = start + 0x100000000ull + 1;
  EXPECT_FALSE(other->IsPlaying()) << "the scheduled start has passed";
}

TEST_F(SoundEmitterTest, RolloffGainsFollowTheirModes) {
  SoundEmitter* emitter = NewEmitter();
  struct Case {
    int32_t mode;
    float minDistance, maxDistance, distance, gain;
  };
  // Logarithmic gain at 4 with a minimum of 1 is 1 / 4, and anything nearer than the minimum gives
  // 1. Linear gain is 0.5 halfway and 0 past the maximum; equal distances leave no range to divide
  // by and give 1. The custom curve is read at distance / maximum, 5 / 10, and a maximum of 0
  // gives 1. An unknown mode does not attenuate.
  const Case cases[] = {
      {kRolloffLogarithmic, 1.0f, 500.0f, 4.0f, 0.25f},
      {kRolloffLogarithmic, 1.0f, 500.0f, 0.5f, 1.0f},
      {kRolloffLogarithmic, 1.0f, 500.0f, kRolloffDistanceFloor / 2, 1.0f},
      {kRolloffLinear, 2.0f, 2.0f, 10.0f, 1.0f},
      {kRolloffLinear, 0.0f, 10.0f, 5.0f, 0.5f},
      {kRolloffLinear, 0.0f, 10.0f, 20.0f, 0.0f},
      {kRolloffCustom, 0.0f, 0.0f, 3.0f, 1.0f},
      {kRolloffCustom, 0.0f, 10.0f, 5.0f, 0.5f},
      {7, 1.0f, 10.0f, 50.0f, 1.0f},
  };
  // Supplies the falling two-key curve that the custom rows read: at 0.5 it gives 0.5.
  emitter->Reset();
  manager->rolloffScale = 1.0f;
  for (const Case& c : cases) {
    emitter->rolloffMode = c.mode;
    emitter->minDistance = c.minDistance;
    emitter->maxDistance = c.maxDistance;
    EXPECT_FLOAT_EQ(emitter->ComputeRolloffGain(c.distance), c.gain)
        << "mode " << c.mode << " at " << c.distance << " (" << c.minDistance << ".." << c.maxDistance << ")";
  }
  // A rolloff scale stretches the distance beyond the minimum.
  manager->rolloffScale = 2.0f;
  emitter->rolloffMode = kRolloffLogarithmic;
  emitter->minDistance = 1.0f;
  // The 3 units beyond the minimum count double, so the gain is 1 / (1 + 3 * 2) = 1 / 7.
  EXPECT_FLOAT_EQ(emitter->ComputeRolloffGain(4.0f), 1.0f / 7.0f);
}

TEST_F(SoundEmitterTest, VoicesGetBlendSpreadPanAndTheReverbSendByDistance) {
  Start();
  NewListener({0, 0, 0});
  // Four units from the listener, which yields the rolloff of 0.25 expected near the end.
  SoundEmitter* emitter = NewEmitter({0, 0, 4});
  SoundAsset* asset = PlayableAsset("loop.wav");
  emitter->SetSound(asset);
  emitter->Play(0.0);
  VoiceProxy* proxy = emitter->mainVoice.Get();
  ASSERT_NE(proxy, nullptr);
  // A curve with a single key has the same value everywhere, so the spread does not depend on the
  // distance.
  emitter->SetCustomCurve(EmitterCurve::kSpread, CurveOfKeys({{0, 0.5f, 0, 0}}));
  struct Case {
    float mix;
    int32_t level;
  };
  // A mix of 0 or less has no logarithm and takes the lowest level, -10000. Up to 1 the level is
  // logarithmic and ends at 0; above 1 it rises linearly with the excess. The last row widens
  // 1.05f itself to double, because the float is not exactly 1.05 and the cut to an integer could
  // otherwise come out differently.
  const Case cases[] = {{0.0f, -10000},
                        {-0.3f, -10000},
                        {0.5f, static_cast<int32_t>(std::log10(0.5) * kReverbLogScale)},
                        {1.0f, 0},
                        {1.05f, static_cast<int32_t>((static_cast<double>(1.05f) - 1.0) * kReverbBoostScale)}};
  for (const Case& c : cases) {
    // The key is replaced in the curve directly, without a setter, so the voices have to be
    // updated by hand before the send is read.
    emitter->reverbZoneMixCurve.EraseKeys(0, static_cast<int32_t>(emitter->reverbZoneMixCurve.keys.size));
    emitter->reverbZoneMixCurve.AddKey({0, c.mix, 0, 0});
    emitter->UpdateVoices3D();
    VoiceReverbSend send;
    proxy->GetReverbProperties(&send);
    EXPECT_EQ(send.level, c.level) << "mix " << c.mix;
  }
  // The curve still holds the mix of 1.05, so the level of -10000 comes from the skip flag alone.
  emitter->SetSkipReverbAreas(true);
  emitter->UpdateVoices3D();
  VoiceReverbSend skipped;
  proxy->GetReverbProperties(&skipped);
  EXPECT_EQ(skipped.level, -10000);
  EXPECT_FLOAT_EQ(proxy->GetProperties().spread, 0.5f * kSpreadRange) << "whatever the distance";

  // The engine's attenuation callback answers the emitter's gain for its voices, 1 for others.
  emitter->Reset();
  emitter->minDistance = 1.0f;
  // The distance passed in is 0, yet the gain is 1 / 4: the callback works from the positions of
  // emitter and listener, not from its argument.
  EXPECT_FLOAT_EQ(SoundEmitterRolloffCallback(proxy->GetVoice(), 0.0f), 0.25f);
  VoiceUserDataTag foreign;
  // The owner is a real proxy, so the type hash is the one thing that tells the callback this
  // voice is not an emitter's.
  foreign.typeHash = 12345;
  foreign.owner = proxy;
  const VoiceHandle stranger = 0x00990001;
  AudioApi::VoiceSetUserData(stranger, &foreign);
  EXPECT_EQ(SoundEmitterRolloffCallback(stranger, 0.0f), 1.0f);
  // Removes the pointer to the local tag before it goes out of scope, and covers a voice that has
  // no user data at all.
  AudioApi::VoiceSetUserData(stranger, nullptr);
  EXPECT_EQ(SoundEmitterRolloffCallback(stranger, 0.0f), 1.0f);
}

TEST_F(SoundEmitterTest, WithASpatializerTheVoicesAreLeftToIt) {
  Start();
  NewListener({0, 0, 0});
  SoundEmitter* emitter = NewEmitter({0, 0, 4});
  emitter->SetSound(PlayableAsset("loop.wav"));
  emitter->Play(0.0);
  VoiceProxy* proxy = emitter->mainVoice.Get();
  ASSERT_NE(proxy, nullptr);
  // A stand-in spatializer unit and parameter block (as the plug-in factory would give them).
  SpatializerData data{};
  EffectUnit* unit = nullptr;
  EffectDescriptor description{};
  ASSERT_EQ(AudioApi::EngineCreateEffectUnit(manager->GetEngine(), &description, &unit), kAudioOk);
  // The unit and its data are put in place before the setters below, which pass the values on to
  // the voice and to the parameter block at once.
  emitter->spatializerUnit = unit;
  emitter->spatializerData = &data;
  emitter->SetSpatialBlend(0.6f);
  emitter->SetPan(0.4f);
  // The proxy gets fixed neutral values in place of the emitter's blend and pan, so these are not
  // applied once by the engine and again by the plug-in.
  EXPECT_FLOAT_EQ(proxy->GetProperties().level, 1.0f);
  EXPECT_FLOAT_EQ(proxy->GetProperties().spread, kSpatializerSpread);
  EXPECT_FLOAT_EQ(proxy->GetProperties().pan, 0.0f);
  EXPECT_FLOAT_EQ(data.spatialBlend, 0.6f) << "the plug-in gets the emitter's own values";
  EXPECT_FLOAT_EQ(data.stereoPan, 0.4f);
  // At this distance the emitter would otherwise attenuate; with a spatializer the gain stays 1
  // and attenuation is left to the plug-in.
  EXPECT_EQ(SoundEmitterRolloffCallback(proxy->GetVoice(), 0.0f), 1.0f);
  // The listener is at the origin: the source matrix carries the emitter's place.
  EXPECT_FLOAT_EQ(data.sourceMatrix[14], 4.0f);
  // The emitter must let go of both before the unit is released and the local block goes out of
  // scope, or it would keep dangling pointers into its own teardown.
  emitter->spatializerData = nullptr;
  emitter->spatializerUnit = nullptr;
  AudioApi::EffectUnitRelease(unit);
}

TEST_F(SoundEmitterTest, WithoutASoundOrAScriptFilterPlayWarnsAndMakesNoVoice) {
  Start();
  SoundEmitter* emitter = NewEmitter();
  // Opened after the emitter is made, so the reports searched below come from Play.
  ReportCapture reports;
  emitter->Play(0.0);
  EXPECT_EQ(emitter->mainVoice.Get(), nullptr);
  EXPECT_NE(AllText(reports).find("no sound and no script filter"), std::string::npos) << AllText(reports);
  // Having nothing to play, the emitter must not be left waiting in the scheduled list either.
  EXPECT_FALSE(Scheduled(emitter));
}

}  // namespace
