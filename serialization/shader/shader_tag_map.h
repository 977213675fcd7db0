// ShaderTagMap: the tags of sub-shaders, passes and state blocks. In memory tag-name id to tag-value
// id (ids of the render module's name table); stored as a map of texts in ascending name order.
#pragma once

#include <cstdint>
#include <map>

#include "foundation/text/core_string.h"
#include "objects/interfaces/shader_build_interface.h"
#include "serialization/transfers/record_array.h"

struct ShaderTagTextPair {
  CoreString first;
  CoreString second;

  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(first, kPairFirstFieldName);
    archive.Align();
    archive.Transfer(second, kPairSecondFieldName);
    archive.Align();
  }
};

struct ShaderTagMap {
  std::map<int32_t, int32_t> tags;

  static const char* const kTransferTypeName;
  bool operator==(const ShaderTagMap&) const = default;

  // Stored entries are added to the ids already held, overwriting equal names.
  template <class Archive>
  void Transfer(Archive& archive);
};
