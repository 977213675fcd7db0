// The vegetation wind pool that the terrain module installs: the response manager's records behind
// the VegetationWindPool interface. A handle names one of the manager's pooled instances (a renderer
// that a spherical zone reaches); the values a renderer keeps are its phases, advanced at most once
// per frame. Handles carry the generation of the manager they were made under, so that a handle
// kept across a restart of the manager is treated as none. Main thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "terrain/components/vegetation_component.h"

class VegetationResponseManager;
struct ResponseInstance;

class ResponseWindPool final : public VegetationWindPool {
 public:
  ~ResponseWindPool() override;
  const void* RefreshRenderer(VegetationWindValues& values, uint32_t& handle, const AABB& bounds,
                              Object* source) override;
  void ReleaseInstance(uint32_t& handle) override;
  void DefineResponseSheetLayout(ShaderValueSheet& sheet, bool compact) override;
  void FillResponseSheet(ShaderValueSheet& sheet, bool compact, const void* state,
                         const VegetationWindValues& values) override;
  void FillCompactResponseSheetFrom(ShaderValueSheet& to, const ShaderValueSheet& from) override;
  ShaderVector SumPulsedZoneVectors(const AABB& bounds) override;

  // Live handles (tests, diagnostics).
  // Entry point for tests' checks: the live handles; game has no reader.
  uint32_t CountInstances() const;

 private:
  // The manager, after dropping every handle of an earlier one; null when none is set up.
  VegetationResponseManager* CurrentManager();
  ResponseInstance** Find(uint32_t handle);
  uint32_t Add(ResponseInstance* instance);

  DynamicArray<ResponseInstance*> slots_;  // handle - 1 (low bits) indexes it; null: free
  VegetationResponseManager* manager_ = nullptr;
  uint32_t generation_ = 1;
};

// Installs the terrain module's pool as the vegetation wind pool (once), setting up the response
// manager when start-up has not; removing it tears down a manager the install set up.
void InstallResponseWindPool();
void RemoveResponseWindPool();
