// The scene both render-list sort benchmarks sort: nodes with a mix of lightmaps and static batches,
// entries in node order with a mix of queues, shaders, material keys, submeshes and distances, and
// as many plain 64-bit keys in random order for the std::sort peer.
#pragma once

#include <cstdint>
#include <cstring>
#include <algorithm>
#include <random>
#include <vector>

#include "objects/core/object_system_lifecycle.h"
#include "objects/core/object_table.h"
#include "objects/rendering/renderable.h"
#include "render/pipeline/loop/render_list_entry.h"
#include "serialization/shader/shader.h"

struct RenderListSortScene {
  std::vector<RenderNode> nodes;
  std::vector<RenderListEntry> entries;
  std::vector<uint64_t> plainKeys;
  std::vector<uint64_t> plainWork;
  std::vector<Shader*> shaders;
  std::mt19937 random{7};

  // The objects live until the program ends, which skips static destructors.
  RenderListSortScene(int nodeCount, int entryCount, int plainKeyCount) {
    DefineShaderClass();
    StartObjectSystem();
    for (int i = 0; i < 12; ++i) {
      shaders.push_back(
          static_cast<Shader*>(CreateObjectOfType(&Shader::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked)));
    }
    std::uniform_real_distribution<float> distance(-2500.0f, -0.5f);
    nodes.resize(static_cast<size_t>(nodeCount));
    for (int i = 0; i < nodeCount; ++i) {
      RenderNode& node = nodes[static_cast<size_t>(i)];
      std::memset(&node, 0, sizeof node);
      node.block.sortKey = kDefaultSortKey;
      node.block.lightmapIndices[0] = static_cast<uint16_t>(random() % 8);
      node.block.lightmapIndices[1] = kNoLightmap;
      if (i % 5 == 0) {
        node.block.staticBatch = {static_cast<uint16_t>(i % 64), 4};
        node.batchKey = i % 3;
      }
    }
    for (int i = 0; i < entryCount; ++i) {
      RenderListEntry entry{};
      entry.shader = shaders[random() % shaders.size()];
      entry.nodeIndex = static_cast<int32_t>(static_cast<int64_t>(i) * nodeCount / entryCount);
      entry.queue = static_cast<int16_t>(2000 + 450 * (random() % 2));
      entry.materialKey = static_cast<int32_t>(random() % 40);
      entry.submeshIndex = static_cast<uint16_t>(random() % 3);
      entry.sortDistance = distance(random);
      entry.batchKey = entry.submeshIndex;
      entries.push_back(entry);
    }
    for (int i = 0; i < plainKeyCount; ++i) plainKeys.push_back((static_cast<uint64_t>(random()) << 32) | random());
  }

  // A fresh random order of the plain keys for one iteration of the peer.
  void ShufflePlainKeys() {
    plainWork = plainKeys;
    std::shuffle(plainWork.begin(), plainWork.end(), random);
  }
};
