// A shader in its stored form with program blocks, for the tools that make shader content (the
// shader's own writer stores none): the asset name, the description, one LZ4 block per platform
// and the dependencies, in the shader's stored field order.
#pragma once

#include <cstdint>
#include <string>

#include "objects/core/shared_string.h"
#include "serialization/shader/shader.h"
#include "serialization/transfers/object_pointer_transfers.h"

struct ShaderStoredImage {
  SharedString name;
  ShaderDescription description;
  ShaderProgramBlocks blocks;
  RecordArray<GlobalObjectId> dependencies;
  uint8_t keepDependencies = 1;

  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(name, kAssetNameFieldName, kFieldCarried);
    archive.Transfer(description, kShaderDescriptionFieldName);
    blocks.Transfer(archive);
    TransferReferenceArrayField(dependencies, kPackageDependenciesFieldName, archive);
    archive.Transfer(keepDependencies, kKeepDependenciesFieldName);
    archive.Align();
  }

  // Appends the block of a platform, LZ4-compressed from programs, recording storedSize as its size
  // after decompression (-1: its true size). False (reported) when it cannot be compressed.
  bool AddBlock(uint32_t platform, const std::string& programs, int64_t storedSize = -1);
};
