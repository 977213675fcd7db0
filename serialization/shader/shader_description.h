// ShaderDescription: the stored, not yet compiled form of a shader: property descriptions,
// sub-shaders with their passes, names, and the names of the shaders it depends on.
#pragma once

#include <cstdint>

#include "serialization/shader/shader_pass.h"

struct ShaderTextureDefault {
  CoreString textureName;
  int32_t dimension = 1;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};

struct ShaderPropertyDescription {
  CoreString name;
  CoreString displayText;
  RecordArray<CoreString> attributes{kMemoryTagKeywordNames};
  int32_t kind = 0;    // 0 colour, 1 vector, 2 and 3 scalar, 4 texture; others give no default
  uint32_t flags = 0;  // 0x20: a value given as a colour
  float defaultValues[4] = {};
  ShaderTextureDefault textureDefault;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};

struct ShaderDependencyName {
  CoreString keyName;
  CoreString valueName;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};

struct SubShaderDescription {
  RecordArray<ShaderPassDescription> passes{kMemoryTagKeywordNames};
  ShaderTagMap tags;
  int32_t lod = 0;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};

// The layout tree's extra level around the property list (the binary kinds store the list alone).
struct ShaderPropertyList {
  RecordArray<ShaderPropertyDescription>* items;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};

struct ShaderDescription {
  RecordArray<ShaderPropertyDescription> properties{kMemoryTagKeywordNames};
  RecordArray<SubShaderDescription> subShaders{kMemoryTagKeywordNames};
  CoreString name;
  CoreString secondaryName;
  CoreString fallbackName;
  RecordArray<ShaderDependencyName> dependencyNames{kMemoryTagKeywordNames};
  uint8_t silentIfUnsupported = 0;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive);
};
