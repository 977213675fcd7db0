// A culling kit for the visibility tests and the reader fuzzer: data blocks are copies of their
// bytes (the block points at them), the data set has the test's renderer slots, and every query
// operation answers nothing.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "render/pipeline/culling/culling_module_interface.h"

class FakeCullingKit : public CullingModuleInterface {
 public:
  ~FakeCullingKit() override {
    for (std::vector<uint8_t>* block : blocks) delete block;
  }
  void* LoadData(const void* bytes, size_t count) override {
    ++loads;
    if (refuse) return nullptr;
    auto* block = new std::vector<uint8_t>(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + count);
    // A zero-size block still needs an address of its own.
    block->reserve(1);
    blocks.push_back(block);
    return block->data();
  }
  void ReleaseData(void* dataBlock) override {
    ++releases;
    for (std::vector<uint8_t>*& block : blocks) {
      if (block != nullptr && block->data() == dataBlock) {
        delete block;
        block = nullptr;
      }
    }
  }
  size_t GetDataSize(const void* dataBlock) override {
    for (const std::vector<uint8_t>* block : blocks) {
      if (block != nullptr && block->data() == dataBlock) return block->size();
    }
    return 0;
  }
  // Drops the records of released blocks.
  void ForgetReleased() {
    std::vector<std::vector<uint8_t>*> live;
    for (std::vector<uint8_t>* block : blocks) {
      if (block != nullptr) live.push_back(block);
    }
    blocks.swap(live);
  }
  int32_t GetStaticObjectCount(const void*) override { return static_cast<int32_t>(slots.size()); }
  int32_t GetStaticObjectUserIndex(const void*, int32_t object) override { return slots[static_cast<size_t>(object)]; }
  // The set frees the bits itself under the kit's tag.
  void* CreatePortalStates(const void*) override {
    ++portalStatesMade;
    return AllocateTagged(16, 16, kMemoryTagCullingData, 0, __FILE__, __LINE__);
  }

  // Every portal change the set forwards, in order.
  void SetPortalOpen(const void*, void*, int32_t portal, uint8_t open) override { portalChanges.push_back({portal, open}); }
  bool LastPortalChange(int32_t portal, uint8_t open) const {
    return !portalChanges.empty() && portalChanges.back().first == portal && portalChanges.back().second == open;
  }

  std::vector<std::pair<int32_t, uint8_t>> portalChanges;
  std::vector<std::vector<uint8_t>*> blocks;
  std::vector<int32_t> slots;
  int loads = 0;
  int releases = 0;
  bool refuse = false;
  int portalStatesMade = 0;
};
