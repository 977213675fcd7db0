// Rig descriptions that scripts fill as plain managed structures (GameEngine.Animation.HumanBone,
// SkeletonBone and RigDescription of the engine assembly), converted into the builder's
// RigBuildDescription. The structures hold managed references, whose size is the runtime's, so no
// offset is assumed: every field offset and element size is read from the loaded engine assembly
// (once per load, as a script class cache) and checked against the field's type before anything
// is read in place.
#pragma once

#include <cstdint>

#include "animation/rig/rig_build_description.h"
#include "platform/script_runtime/script_runtime_entries.h"

constexpr const char* kScriptRigNamespace = "GameEngine.Animation";
constexpr const char* kScriptHumanBoneClass = "HumanBone";
constexpr const char* kScriptSkeletonBoneClass = "SkeletonBone";
constexpr const char* kScriptRigDescriptionClass = "RigDescription";

// Byte offsets into the value data of one structure (no object header), and the element sizes of
// the two bone arrays.
struct ScriptHumanBoneLayout {
  uint32_t size;
  uint32_t boneName, humanName, limitMinimum, limitMaximum, limitCentre, axisLength, useDefaultLimits;
};
struct ScriptSkeletonBoneLayout {
  uint32_t size;
  uint32_t name, parentName, position, rotation, scale;
};
struct ScriptRigDescriptionLayout {
  uint32_t size;
  uint32_t humanBones, skeletonBones;
  uint32_t tuning[kRigTuningValueCount];
  uint32_t flag;
};
struct ScriptRigLayouts {
  bool valid = false;  // false: a class or field is missing or of another type (reported)
  ScriptHumanBoneLayout humanBone{};
  ScriptSkeletonBoneLayout skeletonBone{};
  ScriptRigDescriptionLayout description{};
};

// The layouts of the loaded engine assembly (read on first use after each load); not valid while
// no assembly is loaded.
const ScriptRigLayouts& GetScriptRigLayouts();
// Reads the layouts from the runtime into out; false (reported once per load) when the structures
// do not match what the conversion reads.
bool ReadScriptRigLayouts(ScriptRigLayouts& out);

// One record each, from the value data of one managed element.
void ConvertScriptHumanBone(const char* script, const ScriptHumanBoneLayout& layout, HumanBoneMapping& native);
void ConvertScriptSkeletonBone(const char* script, const ScriptSkeletonBoneLayout& layout,
                               SkeletonBoneDescription& native);
// Empties the list, then (array present) makes it hold one record per element, converted in index
// order; a null array leaves it empty. False (reported, the list unchanged) when it cannot grow.
bool FillListFromScriptArray(ManagedObject* array, const ScriptHumanBoneLayout& layout,
                             DynamicArray<HumanBoneMapping>& list);
bool FillListFromScriptArray(ManagedObject* array, const ScriptSkeletonBoneLayout& layout,
                             DynamicArray<SkeletonBoneDescription>& list);
// The skeleton bones, then the human bones, then the seven tuning values in order, then the flag
// byte; the root name, root rotation and hierarchy check are not touched. script is the value data
// of a managed RigDescription. False (reported) when the layouts are not valid or a list cannot
// grow.
bool ConvertScriptRigDescription(const void* script, const ScriptRigLayouts& layouts, RigBuildDescription& native);
