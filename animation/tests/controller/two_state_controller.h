// Test helper: a registered state-machine asset of two states A and B, each playing a 1 s clip that
// holds the root position at (0, y, 0) (y 2 for A, 4 for B); A goes to B at its exit point 0.5 over
// 0.5. The clips move the root through its values, not as root motion. Every object made is
// appended to made (clips before the asset), so that destroying them in order frees the asset last.
#pragma once

#include <vector>

#include "animation/clips/clip_asset.h"
#include "animation/controller/controller_animation_component.h"
#include "animation/controller/state_machine_asset.h"
#include "animation/tests/controller/controller_node_fixture.h"
#include "animation/tests/controller/sampled_clip_fixture.h"
#include "objects/core/object_table.h"
#include "objects/entities/entity.h"

// A clip over 1 s whose three sampled curves hold the root position (0, y, 0).
inline ClipAsset* NewHoldingClip(float y, std::vector<Object*>& made) {
  ClipAsset* clip = NewSampledClip({PositionKey(0)}, 3, {0, y, 0, 0, y, 0}, 1.0f);
  made.push_back(clip);
  return clip;
}

// stateIds, when given, become the two states' first ids (their listener keys). The clip bindings
// are built once the caller has added what it needs.
inline StateMachineAsset* NewTwoStateController(std::vector<Object*>& made, const uint32_t* stateIds = nullptr) {
  auto* asset = static_cast<StateMachineAsset*>(
      CreateObjectOfType(&StateMachineAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  ControllerSketch sketch;
  sketch.Build(asset->GetAllocator(), {0}, {0}, 1, 2, 1);
  if (stateIds != nullptr) {
    sketch.State(0, 0)->matchIdA = stateIds[0];
    sketch.State(0, 1)->matchIdA = stateIds[1];
  }
  TransitionDefinition* t = sketch.Transitions(asset->GetAllocator(), 0, 0, 1);
  t->destination = 1;
  t->hasExitPoint = 1;
  t->exitPoint = 0.5f;
  t->duration = 0.5f;
  asset->SetDefinition(sketch.root, 0);
  asset->SetStoredFlag(0);
  asset->Clips().PushBack(NewHoldingClip(2.0f, made)->GetObjectId());
  asset->Clips().PushBack(NewHoldingClip(4.0f, made)->GetObjectId());
  made.push_back(asset);
  asset->BuildClipBindings();
  return asset;
}

// A controller component playing asset on entity, set up as one made at run time.
inline ControllerAnimationComponent* AddControllerComponent(Entity* entity, ControllerAssetBase* asset) {
  auto* component = static_cast<ControllerAnimationComponent*>(CreateObjectOfType(
      &ControllerAnimationComponent::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  component->controllerAsset = asset->GetObjectId();
  entity->AddComponentInternal(component);
  entity->CompleteSetup(kSetupCreatedAtRunTime);
  return component;
}

// A registered state-machine asset of one state playing clip (appended to made before the asset),
// the state carrying nodeFlag; without a layer the machine is played by none (clip may be null).
inline StateMachineAsset* NewOneClipController(ClipAsset* clip, std::vector<Object*>& made, uint8_t nodeFlag = 0,
                                               bool withLayer = true) {
  auto* asset = static_cast<StateMachineAsset*>(
      CreateObjectOfType(&StateMachineAsset::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
  ControllerSketch sketch;
  if (withLayer) {
    sketch.Build(asset->GetAllocator(), {0}, {0}, 1, 1, 1);
  } else {
    sketch.Build(asset->GetAllocator(), {}, {}, 1, 1, 1);
  }
  sketch.State(0, 0)->nodeFlag = nodeFlag;
  asset->SetDefinition(sketch.root, 0);
  asset->SetStoredFlag(0);
  if (clip != nullptr) asset->Clips().PushBack(clip->GetObjectId());
  made.push_back(asset);
  asset->BuildClipBindings();
  return asset;
}
