// A block from the writer, loaded for a test and released with it.
#pragma once

#include <cstdint>
#include <vector>

#include "culling/data/visibility_block_writer.h"
#include "culling/data/visibility_data_block.h"

class LoadedVisibilityBlock {
 public:
  explicit LoadedVisibilityBlock(const BlockWriterLayout& layout) : bytes_(WriteVisibilityBlock(layout)) {
    block = LoadVisibilityData(bytes_.data(), bytes_.size());
  }
  ~LoadedVisibilityBlock() { ReleaseVisibilityData(block); }
  LoadedVisibilityBlock(const LoadedVisibilityBlock&) = delete;
  LoadedVisibilityBlock& operator=(const LoadedVisibilityBlock&) = delete;
  VisibilityDataBlock* block;

 private:
  std::vector<uint8_t> bytes_;
};
