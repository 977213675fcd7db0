// What the generated-texture tests share: the object system with the texture, material and
// generated classes, a recording device, a recording stand-in for the generator worker, packages
// made with the library's package writer, and a report recorder.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/texture_generation/generator_package_format.h"
#include "render/tests/recorded_reports.h"
#include "render/textures/generated/generated_material.h"
#include "objects/interfaces/managed_asset_lookup.h"
#include "render/textures/generated/generator_worker_manager.h"
#include "render/textures/materials/tests/material_test_support.h"

// Records what materials ask of the worker.
class RecordingWorkerManager : public GeneratorWorkerManager {
 public:
  void QueueUpdate(GeneratedMaterial* material, bool inputsOnly) override {
    updates.push_back(material);
    inputsOnlyUpdates += inputsOnly ? 1 : 0;
  }
  bool QueueBuild(GeneratedMaterial* material) override {
    builds.push_back(material);
    return false;
  }
  void WaitUntilIdle(GeneratedMaterial*) override { ++waits; }
  void WaitForAll() override { ++waits; }
  void CancelQueued() override {}
  void SetPriorityMode(int32_t mode) override { priority = mode; }
  int32_t GetPriorityMode() const override { return priority; }
  void AddAnimated(GeneratedMaterial*) override { ++animatedAdds; }
  void RemoveAnimated(GlobalObjectId) override {}
  void RemoveImageUser(uintptr_t, GlobalObjectId) override {}
  void ForgetResult(GenerationResult*) override {}
  void ReleaseHandle(uintptr_t) override {}

  std::vector<GeneratedMaterial*> updates;
  std::vector<GeneratedMaterial*> builds;
  int32_t inputsOnlyUpdates = 0;
  int32_t waits = 0;
  int32_t animatedAdds = 0;
  int32_t priority = 0;
};

// Keeps the managed exceptions raised for released materials.
class RecordingLookup : public ManagedAssetLookup {
 public:
  void RaiseArgumentException(const char* message) override { raised.push_back(message); }
  std::vector<std::string> raised;
};

class GeneratedTest : public MaterialTest {
 public:
  static inline std::vector<RecordedReport>& reports = RecordedReportList();

 protected:
  void SetUp() override;
  void TearDown() override;

  GeneratedTexture* NewTexture(const char* name = "tex");
  GeneratorPackage* NewPackage(const std::vector<uint8_t>& bytes, const char* name = "pkg");
  // A material of the package and textures, not yet activated.
  GeneratedMaterial* NewMaterial(GeneratorPackage* package, const std::vector<GeneratedTexture*>& textures,
                                 const char* name = "mat");
  size_t Reports(uint32_t flags) const;

  // One graph "flat" with a float input and two outputs (a constant colour and a noise).
  static std::vector<uint8_t> FlatPackage();

  RecordingWorkerManager manager;
  std::vector<Object*> made;
};
