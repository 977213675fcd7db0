/*
 * Brings up the tables shaders depend on and connects the graphics device layer to the value
 * sheets through function hooks. Start-up does all the work that can fail on a local ShaderSystem,
 * then publishes it to gSystem and installs the hooks. From then on the device layer reaches
 * sheets through the small adapters here, which measure, write, view, count and search them.
 * Shutdown removes the hooks before it frees the tables.
 */
#include "render/pipeline/shaders/shader_system.h"

#include <atomic>
#include <new>

#include "foundation/containers/dynamic_array.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/programs/command_patch.h"
#include "graphics/device/programs/gpu_programs.h"
#include "graphics/device/shader_value_sheet_flat.h"
#include "graphics/device/programs/gpu_program_parameters.h"
#include "render/pipeline/shaders/shader_data.h"
#include "render/pipeline/shaders/shader_pass.h"
#include "render/pipeline/shaders/shader_program.h"
#include "render/pipeline/shaders/tag_name_map.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "serialization/shader/keyword_names.h"

namespace {

constexpr MemoryTag kMemoryTagShaderSystem = 20;
constexpr int32_t kAllLevels = 0x7FFFFFFF;

// The shaders the runtime owns; the loader adds them, shutdown destroys what is left.
struct ShaderRuntimeRegistry {
  DynamicArray<void*> shaders;
};

struct ShaderSystem {
  int32_t* maximumLod = nullptr;
  bool ownsKeywordTable = false;
  ShaderRuntimeRegistry* registry = nullptr;
};
ShaderSystem gSystem;
bool gStarted = false;

size_t SheetFlatSize(const ShaderValueSheet* sheet) { return sheet->GetFlatSize(); }
void WriteFlat(const ShaderValueSheet* sheet, void* block) { sheet->WriteFlat(block); }
bool ReadFlat(ShaderValueSheet* sheet, const void* block, size_t byteSize) { return sheet->ReadFlat(block, byteSize); }

// Makes a heap-allocated sheet over a flat block and returns null when memory runs out or the
// block cannot be read. The result must go back through DeleteFlatView, which frees with the same
// tag.
ShaderValueSheet* NewFlatView(const void* block, size_t byteSize) {
  void* memory = AllocateTagged(sizeof(ShaderValueSheet), alignof(ShaderValueSheet), kMemoryTagShaderSystem, 0,
                                __FILE__, __LINE__);
  if (memory == nullptr) return nullptr;
  auto* sheet = new (memory) ShaderValueSheet;
  sheet->Construct(kMemoryTagShaderSystem);
  if (!sheet->ReadFlat(block, byteSize)) {
    sheet->~ShaderValueSheet();
    FreeTagged(memory, kMemoryTagShaderSystem);
    return nullptr;
  }
  return sheet;
}
void DeleteSheet(ShaderValueSheet* sheet, MemoryTag tag) {
  sheet->DestroyStorage();
  sheet->~ShaderValueSheet();
  FreeTagged(sheet, tag);
}
void DeleteFlatView(ShaderValueSheet* sheet) {
  if (sheet != nullptr) DeleteSheet(sheet, kMemoryTagShaderSystem);
}
// Shared sheets are made by ConstructCopy under their own tag.
void AddSheetReference(ShaderValueSheet* sheet) {
  if (sheet != nullptr) std::atomic_ref<int32_t>(sheet->referenceCount).fetch_add(1, std::memory_order_relaxed);
}
// fetch_sub returns the count before the decrement, so 1 means this was the last reference and the
// sheet is deleted. The acquire-release order makes other threads' earlier writes to the sheet
// visible before its storage goes.
void ReleaseSheet(ShaderValueSheet* sheet) {
  if (sheet == nullptr) return;
  if (std::atomic_ref<int32_t>(sheet->referenceCount).fetch_sub(1, std::memory_order_acq_rel) == 1) {
    DeleteSheet(sheet, sheet->memoryTag);
  }
}

// Finds the bytes a command patch copies, by position when valueIndex is not negative and by name
// otherwise. On false, data and elementCount are left untouched.
bool FindPatchValue(const ShaderValueSheet* sheet, int32_t kind, int32_t valueIndex, int32_t nameId,
                    const uint8_t** data, uint32_t* elementCount) {
  if (sheet == nullptr) return false;
  if (kind == kCommandPatchBuffer) {
    const int32_t offset = sheet->FindBufferOffset(nameId);
    if (offset < 0) return false;
    *data = sheet->values.data + offset;
    *elementCount = 1;
    return true;
  }
  // Kinds other than buffer and texture serve directly as the sheet's category number, so the two
  // numberings must agree for them.
  const int32_t category = kind == kCommandPatchTexture ? kSheetTexture : kind;
  int32_t index = -1;
  if (valueIndex >= 0) {
    // The position counts from the start of the category. With a category spanning entries 4 to 6
    // (end excluded), valueIndex 1 gives entry 5, while 2 gives 6 and is refused rather than
    // reading the next category.
    index = sheet->CategoryBegin(category) + valueIndex;
    if (index >= sheet->CategoryEnd(category)) return false;
  } else {
    index = sheet->Find(category, nameId);
  }
  if (index < 0) return false;
  *data = static_cast<const uint8_t*>(sheet->ValueAt(index));
  // The element count is packed into the entry word; a stored 0 stands for a single element and is
  // returned as 1.
  uint32_t count = (sheet->entries[index] >> kSheetEntryCountShift) & kSheetEntryCountMask;
  // A texture's value is its binding, whose first word is the texture id the patch writes.
  *elementCount = kind == kCommandPatchTexture || count == 0 ? 1 : count;
  return true;
}
// The devices destroy variants they are handed once the work recorded before has run.
void DestroyVariantOnDevice(RenderDevice* device, ShaderVariant* variant) { ShaderVariant::Destroy(variant, device); }

void* AllocateRecord(size_t size) { return AllocateTagged(size, 16, kMemoryTagShaderSystem, 0, __FILE__, __LINE__); }

}  // namespace

bool InitializeShaderSystem() {
  if (gStarted) return true;
  ShaderSystem system;
  void* lod = AllocateRecord(sizeof(int32_t));
  // The second block is only requested when the first was obtained, so the one null test below
  // covers both failures.
  void* registry = lod != nullptr ? AllocateRecord(sizeof(ShaderRuntimeRegistry)) : nullptr;
  if (registry == nullptr) {
    FreeTagged(lod, kMemoryTagShaderSystem);
    ENGINE_REPORT(kReportMemoryError, "The shader system cannot start: out of memory");
    return false;
  }
  system.maximumLod = new (lod) int32_t(kAllLevels);
  if (KeywordNameTable::Get() == nullptr) {
    if (!KeywordNameTable::Create()) {
      FreeTagged(lod, kMemoryTagShaderSystem);
      FreeTagged(registry, kMemoryTagShaderSystem);
      return false;
    }
    // A table that already existed is not owned, so neither a later failure here nor shutdown
    // destroys it.
    system.ownsKeywordTable = true;
  }
  if (NameToIdMap::Get() == nullptr && !NameToIdMap::Create()) {
    if (system.ownsKeywordTable) KeywordNameTable::Destroy();
    FreeTagged(lod, kMemoryTagShaderSystem);
    FreeTagged(registry, kMemoryTagShaderSystem);
    return false;
  }
  system.registry = new (registry) ShaderRuntimeRegistry;
  system.registry->shaders.tag = kMemoryTagShaderSystem;
  // Nothing after this point can fail. Every earlier return leaves gSystem and gStarted as they
  // were, so start-up can be tried again.
  gSystem = system;
  ShaderValueSheetFlatHooks hooks;
  hooks.getFlatSize = &SheetFlatSize;
  hooks.writeFlat = &WriteFlat;
  hooks.readFlat = &ReadFlat;
  hooks.newFlatView = &NewFlatView;
  hooks.deleteFlatView = &DeleteFlatView;
  hooks.addReference = &AddSheetReference;
  hooks.release = &ReleaseSheet;
  hooks.findPatchValue = &FindPatchValue;
  SetShaderValueSheetFlatHooks(hooks);
  InstallProgramValueStreamHooks();
  SetDestroyShaderVariantHook(&DestroyVariantOnDevice);
  SetApplyShaderVariantsHook(&ApplyVariantProgramValues);
  gStarted = true;
  return true;
}

void ShutdownShaderSystem() {
  if (!gStarted) return;
  gStarted = false;
  // The hooks are reset first, so the device layer no longer calls into this file while the tables
  // are being freed.
  SetShaderValueSheetFlatHooks(ShaderValueSheetFlatHooks{});
  RemoveProgramValueStreamHooks();
  SetDestroyShaderVariantHook(nullptr);
  SetApplyShaderVariantsHook(nullptr);
  ForgetRuntimeTagIds();
  gSystem.registry->shaders.FreeStorage();
  gSystem.registry->~ShaderRuntimeRegistry();
  FreeTagged(gSystem.registry, kMemoryTagShaderSystem);
  if (gSystem.ownsKeywordTable) KeywordNameTable::Destroy();
  NameToIdMap::Destroy();
  FreeTagged(gSystem.maximumLod, kMemoryTagShaderSystem);
  // Clearing the pointers makes GetGlobalMaximumLod fall back to all levels, and a limit set
  // earlier does not survive a restart.
  gSystem = ShaderSystem{};
}

bool IsShaderSystemStarted() { return gStarted; }

int32_t GetGlobalMaximumLod() { return gSystem.maximumLod != nullptr ? *gSystem.maximumLod : kAllLevels; }
// Before start-up there is nowhere to keep the limit, so the call is ignored.
void SetGlobalMaximumLod(int32_t lod) {
  if (gSystem.maximumLod != nullptr) *gSystem.maximumLod = lod;
}
