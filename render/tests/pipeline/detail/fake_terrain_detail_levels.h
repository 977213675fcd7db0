// A terrain module as the cameras see it: detail-level managers of its own, embedded and constructed
// in place under its memory tag, each serving every camera or one camera only.
#pragma once

#include <memory>
#include <vector>

#include "objects/interfaces/terrain_module_interface.h"
#include "render/pipeline/detail/detail_level_manager.h"

class FakeTerrainDetailLevels : public TerrainModuleInterface {
 public:
  static constexpr MemoryTag kTag = kMemoryTagTerrainModuleInterface;

  struct Owned {
    DetailLevelManager manager;
    const void* onlyCamera;  // null: serves every camera
  };

  ~FakeTerrainDetailLevels() override {
    for (auto& owned : managers) owned->manager.Destroy();
  }
  // Registers another manager (its id from the shared pool); null when none could be had.
  DetailLevelManager* AddManager(const void* onlyCamera = nullptr) {
    auto owned = std::make_unique<Owned>();
    if (!owned->manager.Construct(kTag)) return nullptr;
    owned->onlyCamera = onlyCamera;
    managers.push_back(std::move(owned));
    return &managers.back()->manager;
  }
  // Unregisters a manager: its id goes back to the pool.
  void RemoveManager(DetailLevelManager* manager) {
    for (size_t i = 0; i < managers.size(); ++i) {
      if (&managers[i]->manager != manager) continue;
      manager->Destroy();
      managers.erase(managers.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }

  void* GetHeightField(Object*) override { return nullptr; }
  Float3 GetTerrainSize(Object*) override { return {0.0f, 0.0f, 0.0f}; }
  bool DescribeTerrain(Object*, TerrainCollisionSource&) override { return false; }
  void CollectDetailLevelManagers(const void* camera, DetailLevelManager** out, int32_t count) override {
    ++collections;
    for (auto& owned : managers) {
      const int32_t id = owned->manager.id;
      if (id < 0 || id >= count) continue;
      if (owned->onlyCamera == nullptr || owned->onlyCamera == camera) out[id] = &owned->manager;
    }
    if (overwriteGlobal && count > 0 && !managers.empty()) out[0] = &managers[0]->manager;
  }

  std::vector<std::unique_ptr<Owned>> managers;
  int32_t collections = 0;
  bool overwriteGlobal = false;  // a faulty terrain writing over id 0
};
