// ProbeSetData (class 258): a scene's baked light probes. Positions, one set of second-order
// spherical harmonics per probe, the tetrahedral cells the renderer interpolates in, the occlusion
// of one baked light per probe, and the probe ranges of each contributing source by key. The
// global-illumination side may attach real-time coefficients (not owned) that are added to the baked
// ones. Every transfer and every change of the coefficients fires the lighting-data-changed list.
//
// Stored data are checked as they are read: index entries that name no range are dropped, and a set
// whose cells name missing probes or cells, or that has fewer hull rays than positions, keeps its
// arrays but is unusable for the walk (FindCell answers -1).
#pragma once

#include <cstdint>

#include "foundation/math/spherical_harmonics.h"
#include "objects/core/asset_object.h"
#include "render/lighting/probes/probe_set_records.h"

constexpr ClassId kClassIdProbeSetData = 258;

struct ProbeRangeResult {
  int32_t first;
  int32_t count;
};

class ProbeSetData : public AssetObject {
 public:
  ProbeSetData(MemoryTag memoryTag, int32_t creationMode);
  ~ProbeSetData() override;
  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  ENGINE_DECLARE_TRANSFER_OPERATIONS;

  static Object* Create(MemoryTag memoryTag, int32_t creationMode);
  static TypeInfo typeInfo;

  // {-1, 0} for a key without a range.
  ProbeRangeResult FindRange(const Hash128& key) const;
  // The first probe of key's range in the run-time look-up, or -1.
  int32_t FindFirstProbe(const Hash128& key) const;
  // False (the look-up unchanged) without memory.
  bool RebuildRangeLookup();
  // Copies count records (false, nothing changed, without memory), then fires the list.
  bool SetCoefficients(const SphericalHarmonicsL2* records, int32_t count);
  // An array of one element per probe is attached; null always detaches. Both flush the render
  // device first so that no queued rendering still reads the old array, then fire the list. An
  // array of any other length changes nothing.
  void AttachRealtimeCoefficients(const DynamicArray<SphericalHarmonicsL2>* coefficients);
  const DynamicArray<SphericalHarmonicsL2>* GetRealtimeCoefficients() const { return realtime_; }

  ProbeSetRecord& GetRecord() { return record_; }
  const ProbeSetRecord& GetRecord() const { return record_; }
  DynamicArray<SphericalHarmonicsL2>& GetCoefficients() { return coefficients_; }
  const DynamicArray<SphericalHarmonicsL2>& GetCoefficients() const { return coefficients_; }
  DynamicArray<ProbeOcclusion>& GetOcclusion() { return occlusion_; }
  const DynamicArray<ProbeOcclusion>& GetOcclusion() const { return occlusion_; }
  int32_t GetProbeCount() const { return static_cast<int32_t>(record_.positions.size); }
  // Whether the cells may be walked (see the header's note); set by reading and by CheckCells.
  bool IsUsable() const { return usable_; }
  // After the arrays were filled in memory (the content tools).
  void CheckCells() { usable_ = record_.IsUsable(); }

 private:
  void AfterRead();

  ProbeSetRecord record_;
  DynamicArray<ProbeRangeLookupEntry> rangeLookup_;
  DynamicArray<SphericalHarmonicsL2> coefficients_;
  DynamicArray<ProbeOcclusion> occlusion_;
  const DynamicArray<SphericalHarmonicsL2>* realtime_ = nullptr;
  bool usable_ = true;
};

// The class joins the core class registration (its id is a core class).
bool DefineProbeSetDataClass();
// Tests replace the class table here between cases; `game` keeps the class defined for the run.
void UndefineProbeSetDataClass();

// A probe of a consumer's local index c inside a source range: first + c, or -1 when the range is
// absent or c is outside it.
// Entry point for callers outside the engine: nothing in game calls it.
int32_t MapRangeProbe(const ProbeRangeResult& range, int32_t local);
