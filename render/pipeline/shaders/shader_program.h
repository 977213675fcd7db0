// Shader programs and their keyword variants. A ShaderProgram is one stage of a pass with every
// compiled variant of it, one per keyword set the shader was compiled for. At each application the
// pass asks each stage for the variant that fits the enabled keywords: an earlier answer comes from
// the program's lookup map (keyword set and its XXH32 hash to variant, under a spin reader/writer
// lock); otherwise the best-scoring variant is chosen, its device program made on first use, and the
// answer remembered. Variants whose device program is invalid are recorded as failed keyword sets
// and never chosen again.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"
#include "foundation/threads/spin_read_write_word.h"
#include "graphics/device/programs/gpu_program_parameters.h"
#include "serialization/shader/keyword_names.h"

class GpuProgramBindings;
class RenderDevice;
class Shader;
class ShaderPass;

constexpr uint32_t kKeywordSetHashSeed = 0x9747B287u;
// The stage programs of a pass.
constexpr int32_t kShaderStageCount = 6;
constexpr int32_t kShaderStageVertex = 1;
constexpr int32_t kShaderStageFragment = 2;
// FindVariant's status: 0 found (or nothing to find), 2 the chosen variant failed and the caller retries.
constexpr int32_t kVariantFound = 0;
constexpr int32_t kVariantFailed = 2;
// The penalty weight of a candidate's keyword that was not asked for.
constexpr int32_t kUnrequestedKeywordPenalty = 16;

uint32_t HashKeywordSet(const ShaderKeywordSet& set);

// A pass's sorted set of the property ids its state values and program parameters use.
struct UsedPropertySet {
  SpinReadWriteWord lock;
  DynamicArray<int32_t> ids;
};
// Inserts each id at its sorted place unless present (writer side of the set's lock).
void MergeSortedPropertyIds(UsedPropertySet* set, const int32_t* ids, size_t count);

// The index of the best-scoring candidate: popcount(requested & c) - 16 x popcount(c & ~requested),
// the first of equal scores, never one equal to a failed set; -1 when there is none.
int32_t FindBestKeywordMatch(const ShaderKeywordSet& requested, const ShaderKeywordSet* candidates,
                             size_t candidateCount, const DynamicArray<ShaderKeywordSet>* failedSets);

class ShaderVariant {
 public:
  // Copies the blob; usedProperties (the owning pass's set, or null) receives the ids of the
  // parameters once the device program exists.
  ShaderVariant(const char* name, int32_t programType, const uint8_t* blob, size_t blobSize,
                UsedPropertySet* usedProperties, const ShaderKeywordSet& keywords);
  ~ShaderVariant();
  ShaderVariant(const ShaderVariant&) = delete;
  ShaderVariant& operator=(const ShaderVariant&) = delete;

  // Makes the device program on the current device, once even when several threads ask: a thread
  // that loses the race destroys the program it made.
  void CreateDeviceProgram();
  void EnsureDeviceProgram();
  // Destroys the device program on the device (the current one, else the main one, for null) and
  // frees the parameters, the name and the blob.
  void Release(RenderDevice* device);
  // Release, then frees the variant.
  static void Destroy(ShaderVariant* variant, RenderDevice* device);

  GpuProgramBindings* GetDeviceProgram() const { return deviceProgram_.load(std::memory_order_acquire); }
  bool HasValidDeviceProgram() const;
  const ShaderKeywordSet& GetKeywords() const { return keywords; }

  GpuProgramParameters parameters;
  uint32_t inputChannelMask = 0;
  int32_t bindings[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  int32_t furtherValue = 0;
  ShaderKeywordSet keywords;
  int32_t programType;
  DynamicArray<uint8_t, 4> blob;
  CoreString name;
  UsedPropertySet* usedProperties;

 private:
  std::atomic<GpuProgramBindings*> deviceProgram_{nullptr};
  SpinReadWriteWord lock_;
};

class ShaderProgram {
 public:
  ShaderProgram(int32_t reserveCount, int32_t stage);
  virtual ~ShaderProgram();
  ShaderProgram(const ShaderProgram&) = delete;
  ShaderProgram& operator=(const ShaderProgram&) = delete;

  void AddReference() { referenceCount_.fetch_add(1, std::memory_order_relaxed); }
  // Destroys the program when the last reference goes.
  void Release();
  int32_t GetReferenceCount() const { return referenceCount_.load(std::memory_order_relaxed); }

  // The variant for the requested keywords (null when none fits). stageMask names the pass's stages
  // that have programs; resolved, when given, receives the keyword set of a variant that failed.
  ShaderVariant* FindVariant(Shader* shader, ShaderPass* pass, const ShaderKeywordSet& requested, uint32_t stageMask,
                             ShaderKeywordSet* resolved, int32_t* status);
  ShaderVariant* FindBestVariant(const ShaderKeywordSet& requested);
  void CheckVariant(ShaderVariant* variant, const ShaderKeywordSet& requested, ShaderKeywordSet* resolved,
                    int32_t* status);
  void AddFailedKeywords(const ShaderKeywordSet& set);
  // The loader: takes ownership. A variant whose device program exists but is invalid is not kept
  // (its keywords become a failed set) unless the current device is the null device.
  void AddVariant(ShaderVariant* variant);
  // Hands every variant whose keywords equal one of the sets to the device for destruction, and
  // forgets every remembered answer.
  void RemoveVariants(const DynamicArray<ShaderKeywordSet>& sets);
  bool HasVariantFor(const DynamicArray<ShaderKeywordSet>& sets) const;
  bool IsUsable() const { return loaded != 0 && variants.size > 0; }
  void UpdateInstancingFlag();

  // Reads of the failed sets for the pass (under the failed-set lock).
  template <typename Visit>
  void VisitFailedSets(Visit visit) {
    SpinReadHold hold(failedLock_);
    visit(failedSets);
  }
  // The number of remembered answers (tests and diagnostics).
  // Entry point for tests' checks: the remembered programs; game has no reader.
  uint32_t GetRememberedCount();

  DynamicArray<ShaderVariant*> variants;
  DynamicArray<ShaderKeywordSet> variantKeywords;
  DynamicArray<ShaderKeywordSet> failedSets;
  int32_t passValue = -1;
  int32_t stage;
  uint8_t loaded = 0;
  uint8_t usesInstancingKeywords = 0;

 private:
  // The remembered answers: an open-addressing table that hits read without writing anything shared
  // (no lock word, no counter), so that threads finding variants do not pass one cache line between
  // them. A slot is written once, under the write lock, and published by its filled flag; a table
  // that grows or is reset stays readable for threads still probing it until the program is destroyed.
  struct LookupSlot {
    std::atomic<uint32_t> filled;
    uint32_t hash;
    ShaderVariant* value;
    ShaderKeywordSet set;
  };
  // A table header; its mask + 1 slots follow it in the same block.
  struct LookupTable {
    uint32_t mask;
    uint32_t count;
    LookupTable* older;  // the table made before this one
    LookupSlot* Slots() { return reinterpret_cast<LookupSlot*>(this + 1); }
  };
  static_assert(sizeof(LookupTable) % alignof(LookupSlot) == 0);
  static LookupTable* CreateLookupTable(uint32_t slotCount, LookupTable* older);
  // The slot holding the set, or the empty slot where it would go (present says which).
  static LookupSlot* ProbeSlot(LookupTable* table, const ShaderKeywordSet& set, uint32_t hash, bool* present);
  // Under the write lock: remembers the answer, growing the table at half load.
  void RememberAnswer(const ShaderKeywordSet& set, uint32_t hash, ShaderVariant* variant);
  void ResetLookupMap();

  std::atomic<int32_t> referenceCount_{1};
  SpinReadWriteWord failedLock_;
  // Taken only by threads that add answers.
  alignas(64) SpinReadWriteWord mapLock_;
  alignas(64) std::atomic<LookupTable*> table_{nullptr};
  // Every table made, newest first (linked by older), freed with the program.
  LookupTable* tables_ = nullptr;
};
