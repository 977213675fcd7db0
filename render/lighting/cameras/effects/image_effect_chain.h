// ImageEffectChain: a camera's image effects in two stages and the two pooled temporary targets
// the chain alternates between. The chain runner adds and calls the effects; this code acquires,
// replaces and chooses the targets.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"

class Object;
class RenderTarget;

using ImageEffectCallback = void (*)(Object* component, RenderTarget* source, RenderTarget* destination);

struct ImageEffectEntry {
  Object* component;
  ImageEffectCallback callback;
  uint8_t formatSwitch;  // from this effect on, the chain works in the default (non-HDR) format
  uint8_t firstStage;
};

// The name every temporary target of the chain gets.
extern const char* const kImageEffectTargetName;

struct ImageEffectChain {
  DynamicArray<ImageEffectEntry> firstList;
  DynamicArray<ImageEffectEntry> secondList;
  RenderTarget* firstTarget = nullptr;
  RenderTarget* secondTarget = nullptr;
  RenderTarget* entryTarget = nullptr;

  RenderTarget* GetFirstTarget() const { return firstTarget; }
  bool HasEffects() const { return firstList.size != 0 || secondList.size != 0; }
  RenderTarget* ChooseTarget(bool a, bool b) const;
  // Acquires both targets from the pool (screen size): A with depth and the HDR format when hdr is
  // set, B without depth and the default format once a first-stage effect switches formats.
  void Prepare(bool force, bool hdr, int32_t antiAliasing);
  // A fresh default-format target in place of old (released to the pool); null for null.
  RenderTarget* ReplaceTarget(RenderTarget* old);
  // Both targets back to the pool.
  void ReleaseTargets();
};
