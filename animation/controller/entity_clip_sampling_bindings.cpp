// The clip a script samples onto an entity, with the clip's own wrap mode.
#include "animation/clips/clip_asset.h"
#include "animation/controller/entity_clip_sampling.h"
#include "animation_bindings.gen.h"

bool Body_ClipAsset_SampleOnEntity(ClipAsset& native, Entity* entity, float time) {
  if (entity == nullptr) return false;
  SampleClipOnEntity(entity, &native, time, native.wrapMode);
  return true;
}
