// The animation binding of the sprite renderer: clips swap the sprite it draws (an object reference
// of class 212 whose value class is 213), under one fixed property name. Made and registered with
// the renderer class's callbacks when the animation module is present; removed with its cleanup.
#pragma once

#include <cstdint>

#include "objects/animation/animation_binding.h"

constexpr int32_t kSpriteBindingKind = 23;
constexpr const char* kSpriteBindingPropertyName = "sprite";

void CreateSpriteAnimationBinding();
void DestroySpriteAnimationBinding();
// Null without the animation module.
// Entry point for the animation module's binding registry, which no start-up step of game fills yet.
AnimationBindingHandler* GetSpriteAnimationBinding();
