// ShaderStateBlock: the render state of a stored shader pass. Every setting is a ShaderStateValue, a
// float that a shader property may drive by name. Stored order differs from memory order: the eight
// target records and separateTargets come before the state values. Version 2; data of version 1
// kept one set of target values at the block level, which the named read moves into target 0.
#pragma once

#include <cstdint>

#include "foundation/text/core_string.h"
#include "objects/interfaces/shader_property_names.h"
#include "serialization/shader/shader_tag_map.h"

// The target defaults the render module's constructor gives values 1, 3 (A) and 7 (B).
constexpr float kShaderTargetDefaultA = 1.0f;
constexpr float kShaderTargetDefaultB = 15.0f;

struct ShaderStateValue {
  float value = 0.0f;
  int32_t propertyName = kNoShaderPropertyId;

  static const char* const kTransferTypeName;
  bool operator==(const ShaderStateValue&) const = default;
  template <class Archive>
  void Transfer(Archive& archive);
};

struct ShaderTargetState {
  ShaderStateValue values[7] = {{kShaderTargetDefaultA, kNoShaderPropertyId}, {}, {kShaderTargetDefaultA, kNoShaderPropertyId},
                                {},
                                {},
                                {},
                                {kShaderTargetDefaultB, kNoShaderPropertyId}};

  static const char* const kTransferTypeName;
  bool operator==(const ShaderTargetState&) const = default;
  template <class Archive>
  void Transfer(Archive& archive);
};

struct ShaderStencilState {
  ShaderStateValue values[4];

  static const char* const kTransferTypeName;
  bool operator==(const ShaderStencilState&) const = default;
  template <class Archive>
  void Transfer(Archive& archive);
};

struct ShaderVectorState {
  ShaderStateValue x, y, z, w;
  int32_t propertyName = kNoShaderPropertyId;  // a property that supplies the whole vector

  static const char* const kTransferTypeName;
  bool operator==(const ShaderVectorState&) const = default;
  template <class Archive>
  void Transfer(Archive& archive);
};

struct ShaderStateBlock {
  CoreString name;
  ShaderStateValue frontValues[6];
  ShaderTargetState targets[8];
  ShaderStencilState stencilStates[3];
  ShaderStateValue backValues[6];
  ShaderVectorState vectorState;
  int32_t intValue1 = 0;
  int32_t intValue2 = 0;
  ShaderTagMap tags;
  int32_t lod = 0;
  uint8_t blockFlag = 0;
  uint8_t separateTargets = 0;  // 1: the eight target records are independent

  static const char* const kTransferTypeName;
  static constexpr int16_t kTransferVersion = 2;
  template <class Archive>
  void Transfer(Archive& archive);
};
