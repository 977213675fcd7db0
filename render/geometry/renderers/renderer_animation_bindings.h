// What animation clips animate on a renderer: the material at an index of its material array, any
// float or vector component of a shader property (written into the renderer's own value sheet, read
// from it or else from its materials), and its receive-shadows flag as a float. The three handlers
// are made and registered for the renderer class when the animation module is present.
#pragma once

#include <cstdint>

#include "objects/animation/animation_binding.h"

class Renderer;
class Object;

// Binding kinds registered for the renderer class.
constexpr int32_t kRendererMaterialBindingKind = 21;
constexpr int32_t kRendererShaderPropertyBindingKind = 22;
constexpr int32_t kRendererFlagBindingKind = 26;
// The path texts: "materials[2]", "material._Color.r", "receiveShadows".
constexpr const char* kMaterialsArrayPrefix = "materials";
constexpr const char* kMaterialPropertyPrefix = "material.";
constexpr const char* kRendererFlagPropertyName = "receiveShadows";
// Binding id bits of a shader property.
constexpr uint32_t kBindingNameMask = 0x0FFFFFFFu;
constexpr uint32_t kBindingComponentShift = 28;
constexpr uint32_t kBindingColorBit = 1u << 30;
constexpr uint32_t kBindingFloatBit = 1u << 31;

// -1 unless path begins with prefix and holds both brackets; else the decimal after the first '['.
int32_t ParseArrayIndex(const char* path, const char* prefix);
// The index of a materials-array path; false unless an object reference is wanted.
bool ResolveMaterialArrayPath(const char* path, bool wantsObjectReference, int32_t* index);
// The binding id of a material-property path (name CRC, component and colour bits, or the float
// bit); false for an object reference, another prefix, or a suffix other than one of xyzw/rgba.
bool ResolveMaterialPropertyPath(const char* path, bool wantsObjectReference, uint32_t* id);
// The stored id with its name CRC replaced by the property's name id (-1's bits when none).
uint32_t ResolveBindingProperty(uint32_t id);

void SetAnimatedShaderProperty(Renderer& renderer, uint32_t id, float value);
float GetAnimatedShaderProperty(Renderer& renderer, uint32_t id);

// What the global-illumination module takes when an animated colour reaches its property; absent
// until that module installs it.
using AnimatedGiColorHook = void (*)(Renderer& renderer, const float value[4]);
void SetAnimatedGiColorHook(AnimatedGiColorHook hook, int32_t giColorPropertyId);

// Made and registered when the animation module's interface is published; removed again.
void CreateRendererAnimationBindings();
void DestroyRendererAnimationBindings();
// Entry point for the animation module's binding registry, which no start-up step of game fills yet.
AnimationBindingHandler* GetRendererAnimationBinding(int32_t kind);
