/*
 * Writes a looping 3D sound emitter into a scene, together with the sound asset it plays unless
 * the caller names one already there. AddSampleChimeEmitter stores the entity first, then fills a
 * SoundEmitterRecord whose Transfer lays the fields out for the archive, and last the chime's
 * asset. The three are linked only by local ids derived from firstId.
 */
#include "tools/content/sample_emitter.h"

#include "curves/keyframe_curve.h"
#include "audio/components/sound_emitter.h"
#include "audio/system/sound_asset.h"
#include "tools/content/first_frame_scene.h"
#include "tools/content/sample_sounds.h"
#include "tools/content/scene_records.h"
#include "tools/content/stored_record.h"

namespace {

// These names serve as template arguments of StoredReferenceRecord, which must be named arrays
// because a string literal cannot be a template argument.
inline constexpr char kSoundAssetReferenceType[] = "Ref<SoundAsset>";
inline constexpr char kMixGroupReferenceType[] = "Ref<MixGroupAsset>";

// The emitter's stored form (type version 4): the switchable base's fields, then the emitter's own
// in their stored order with their aligns.
struct SoundEmitterRecord {
  static constexpr int16_t kTransferVersion = 4;
  StoredReferenceRecord<kSceneEntityReferenceType> owner;
  uint8_t enabled = 1;
  StoredReferenceRecord<kMixGroupReferenceType> outputMixGroup;
  StoredReferenceRecord<kSoundAssetReferenceType> sound;
  // AddSampleChimeEmitter leaves this default alone, so the stored emitter is set to play as soon
  // as it is enabled.
  uint8_t playOnEnable = 1;
  float volume = 1.0f;
  float pitch = 1.0f;
  uint8_t loop = 0;
  uint8_t mute = 0;
  uint8_t spatialize = 0;
  uint8_t spatializeAfterEffects = 0;
  int32_t priority = 128;
  float dopplerLevel = 1.0f;
  float minDistance = 1.0f;
  float maxDistance = kDefaultMaxDistance;
  float pan = 0.0f;
  int32_t rolloffMode = kRolloffLogarithmic;
  uint8_t bypassEffects = 0;
  uint8_t skipListenerEffects = 0;
  uint8_t skipReverbAreas = 0;
  AnimationCurve customRolloffCurve;
  AnimationCurve spatialBlendCurve;
  AnimationCurve spreadCurve;
  AnimationCurve reverbZoneMixCurve;
  template <class Archive>
  void Transfer(Archive& archive) {
    // Works on the whole record, so owner and enabled must keep these names; they come ahead of
    // the emitter's own fields.
    TransferEnableablePart(*this, archive);
    archive.Transfer(outputMixGroup, "outputMixGroup");
    archive.Transfer(sound, "sound");
    archive.Transfer(playOnEnable, "playOnEnable", kFieldBool);
    archive.Align();
    archive.Transfer(volume, "volume");
    archive.Transfer(pitch, "pitch");
    archive.Transfer(loop, "loop", kFieldBool);
    archive.Transfer(mute, "mute", kFieldBool);
    archive.Transfer(spatialize, "spatialize", kFieldBool);
    archive.Transfer(spatializeAfterEffects, "spatializeAfterEffects", kFieldBool);
    archive.Align();
    archive.Transfer(priority, "priority");
    archive.Transfer(dopplerLevel, "dopplerLevel");
    archive.Transfer(minDistance, "minDistance");
    archive.Transfer(maxDistance, "maxDistance");
    archive.Transfer(pan, "pan");
    archive.Transfer(rolloffMode, "rolloffMode");
    // Three one-byte flags in a row leave the position uneven, so the Align after them has to stay
    // before the curves.
    archive.Transfer(bypassEffects, "bypassEffects", kFieldBool);
    archive.Transfer(skipListenerEffects, "skipListenerEffects", kFieldBool);
    archive.Transfer(skipReverbAreas, "skipReverbAreas", kFieldBool);
    archive.Align();
    archive.Transfer(customRolloffCurve, "customRolloffCurve");
    archive.Transfer(spatialBlendCurve, "spatialBlendCurve");
    archive.Transfer(spreadCurve, "spreadCurve");
    archive.Transfer(reverbZoneMixCurve, "reverbZoneMixCurve");
  }
};

// A single key with zero slopes makes the curve give the same value at every time, so
// FlatCurve(curve, 1.0f) reads 1 everywhere.
void FlatCurve(AnimationCurve& curve, float value) {
  curve.SetPreWrapMode(2);
  curve.SetPostWrapMode(2);
  curve.auxMode = 4;
  curve.AddKey({0.0f, value, 0.0f, 0.0f});
}

}  // namespace

void AddSampleChimeEmitter(ObjectFileWriter& writer, int64_t firstId, float listenerZ, float distance, bool bigEndian,
                           int64_t soundAssetId) {
  const int64_t entityId = firstId;
  const int64_t emitterId = firstId + 2;
  // Zero stands for no given asset. With firstId 20 the entity is 20, the emitter 22 and the chime
  // 23; with a given asset 23 stays unused.
  const int64_t assetId = soundAssetId != 0 ? soundAssetId : firstId + 3;
  // In front means towards larger z: a listener at -10 and a distance of 4 put the emitter at -6.
  // The component list must hold emitterId, under which the emitter is stored below.
  AddSceneEntity(writer, soundAssetId != 0 ? "Movie Emitter" : "Chime Emitter", entityId, {0.0f, 1.0f, listenerZ + distance}, {}, {emitterId}, bigEndian);
  SoundEmitterRecord emitter;
  emitter.owner = {0, entityId};
  emitter.sound = {0, assetId};
  emitter.loop = 1;
  emitter.minDistance = 1.0f;
  emitter.rolloffMode = kRolloffLogarithmic;
  // The reset emitter's curves, fully 3D.
  emitter.customRolloffCurve.SetPreWrapMode(2);
  emitter.customRolloffCurve.SetPostWrapMode(2);
  emitter.customRolloffCurve.auxMode = 4;
  // The curve falls from 1 at the near end to 0 at the far end. It is filled although the mode
  // above is logarithmic, since Transfer writes all four curves whatever the mode.
  emitter.customRolloffCurve.AddKey({0.0f, 1.0f, 0.0f, 0.0f});
  emitter.customRolloffCurve.AddKey({1.0f, 0.0f, 0.0f, 0.0f});
  FlatCurve(emitter.spatialBlendCurve, 1.0f);
  FlatCurve(emitter.spreadCurve, 0.0f);
  FlatCurve(emitter.reverbZoneMixCurve, 1.0f);
  writer.AddStored(content_tools::Store(emitter, "SoundEmitter", kClassIdSoundEmitter, emitterId, bigEndian));
  // A given asset is only referred to, so storing it is the caller's task.
  if (soundAssetId != 0) return;

  SoundAsset chime(kMemoryTagDefault, 0);
  chime.SetName("chime");
  chime.frequency = kSampleChimeRate;
  chime.channels = 2;
  chime.bitsPerSample = 16;
  // The length is in seconds, and the casts keep the fraction: 22050 frames at a rate of 44100
  // would give 0.5, where whole-number division would give 0.
  chime.length = static_cast<float>(kSampleChimeFrames) / static_cast<float>(kSampleChimeRate);
  chime.loadType = kDecompressOnLoad;
  chime.preloadData = false;
  // Only a path to the samples is stored, so the data found there has to agree with the rate,
  // channels and sample size set above.
  chime.resource.path.Assign(kSampleChimePath);
  writer.AddStored(content_tools::Store(chime, "SoundAsset", kClassIdSoundAsset, assetId, bigEndian));
}
