/*
 * Keeps a table from integer handles to the response manager's instances, so that a renderer holds
 * a plain number instead of a pointer. The refresh and release paths first ask for the current
 * manager, which empties the table when the manager has changed, and then look the handle up. The
 * layout, fill and sum methods forward to free functions of the same names. Install and remove own
 * the single pool object, and the manager too if the install had to set one up.
 */
#include "terrain/components/response_wind_pool.h"

#include <cstring>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "render/lighting/zone_component.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "terrain/rendering/patch_renderer.h"
#include "terrain/vegetation/response_sheets.h"
#include "terrain/vegetation/vegetation_response.h"
#include "terrain/vegetation/vegetation_response_manager.h"
#include "terrain/vegetation/zone_evaluation.h"

namespace {

// A handle holds the slot index plus one in its low 20 bits and the generation in the upper 12.
// Slot 0 under generation 1 gives 0x00100001; the plus one keeps 0 free to mean no handle.
constexpr uint32_t kHandleIndexBits = 20;
constexpr uint32_t kHandleIndexMask = (1u << kHandleIndexBits) - 1u;
constexpr uint32_t kHandleGenerationMask = (1u << (32 - kHandleIndexBits)) - 1u;

ResponseWindPool* gInstalledPool = nullptr;
// The response manager set up by the install (start-up had not made one), torn down with the pool.
bool gOwnsManager = false;

// The conversions below copy the phases with memcpy, one sized by each struct's array, so the two
// structs need to keep equal sizes.
static_assert(sizeof(VegetationWindValues) == sizeof(RendererResponseRecord),
              "a renderer's kept values are its phase time and its phases");

RendererResponseRecord ToRenderer(const VegetationWindValues& values) {
  RendererResponseRecord renderer;
  renderer.phaseTime = values.stamp;
  std::memcpy(renderer.phases, values.values, sizeof renderer.phases);
  return renderer;
}

void FromRenderer(const RendererResponseRecord& renderer, VegetationWindValues& values) {
  values.stamp = renderer.phaseTime;
  std::memcpy(values.values, renderer.phases, sizeof values.values);
}

}  // namespace

// CurrentManager empties slots_ when the manager has changed, so the loop cannot hand instances of
// an earlier manager to the present one.
ResponseWindPool::~ResponseWindPool() {
  // The instances belong to the manager's pool: give back those it still holds.
  if (VegetationResponseManager* manager = CurrentManager()) {
    for (ResponseInstance* instance : slots_) manager->ReleaseInstance(instance);
  }
  slots_.FreeStorage();
}

VegetationResponseManager* ResponseWindPool::CurrentManager() {
  VegetationResponseManager* manager = GetVegetationResponseManager();
  if (manager != manager_) {
    // Another manager (or none): the handles of the old one name nothing now.
    slots_.Clear();
    manager_ = manager;
    // The generation stays within 12 bits and skips 0: after 4095 the sum masks to 0 and becomes
    // 1.
    generation_ = ((generation_ + 1) & kHandleGenerationMask) != 0 ? (generation_ + 1) & kHandleGenerationMask : 1;
  }
  return manager;
}

// Returns the address of the slot, so that the caller can clear it in place. The address holds
// only until slots_ grows or is cleared.
ResponseInstance** ResponseWindPool::Find(uint32_t handle) {
  if (handle == 0 || (handle >> kHandleIndexBits) != generation_) return nullptr;
  // Low bits of 0 wrap to 0xFFFFFFFF here, which the bounds test below rejects.
  const uint32_t index = (handle & kHandleIndexMask) - 1u;
  return index < slots_.size && slots_.data[index] != nullptr ? &slots_.data[index] : nullptr;
}

// Reuses the first free slot before growing the table. Returns 0 when the table is full or cannot
// grow; the instance then still belongs to the caller.
uint32_t ResponseWindPool::Add(ResponseInstance* instance) {
  size_t index = 0;
  while (index < slots_.size && slots_.data[index] != nullptr) ++index;
  // The index plus one has to fit in 20 bits, so the last usable index is 1048574.
  if (index >= kHandleIndexMask) return 0;
  if (index == slots_.size && slots_.PushBack(nullptr) == nullptr) return 0;
  slots_.data[index] = instance;
  return (generation_ << kHandleIndexBits) | static_cast<uint32_t>(index + 1);
}

uint32_t ResponseWindPool::CountInstances() const {
  uint32_t count = 0;
  for (const ResponseInstance* instance : slots_) count += instance != nullptr ? 1u : 0u;
  return count;
}

// The manager may take, keep or drop the instance through slot; the code afterwards brings the
// table and the caller's handle in line with that. The values travel through a renderer record and
// are copied back, since the manager advances them there.
const void* ResponseWindPool::RefreshRenderer(VegetationWindValues& values, uint32_t& handle, const AABB& bounds,
                                              Object* source) {
  VegetationResponseManager* manager = CurrentManager();
  if (manager == nullptr || source == nullptr || !IsA(source, &VegetationResponse::typeInfo)) {
    std::memset(&values, 0, sizeof values);
    return nullptr;
  }
  ResponseInstance** kept = Find(handle);
  if (kept == nullptr) handle = 0;
  ResponseInstance* slot = kept != nullptr ? *kept : nullptr;
  RendererResponseRecord renderer = ToRenderer(values);
  const VegetationResponseRecord* record =
      manager->RefreshRenderer(renderer, slot, bounds, *static_cast<VegetationResponse*>(source));
  FromRenderer(renderer, values);
  if (kept != nullptr && slot == nullptr) {
    // The manager let the instance go: it settled on the shared vector.
    *kept = nullptr;
    handle = 0;
  } else if (kept == nullptr && slot != nullptr) {
    handle = Add(slot);
    // Without a handle nobody could release this instance later, so it goes back to the manager at
    // once.
    if (handle == 0) {
      manager->ReleaseInstance(slot);
      return nullptr;
    }
  }
  return record;
}

// The handle ends as 0 on every path, so a second release of it finds nothing and does no harm.
void ResponseWindPool::ReleaseInstance(uint32_t& handle) {
  VegetationResponseManager* manager = CurrentManager();
  ResponseInstance** kept = Find(handle);
  if (kept != nullptr) {
    if (manager != nullptr) manager->ReleaseInstance(*kept);
    *kept = nullptr;
  }
  handle = 0;
}

// The leading :: in this and the next methods selects the free function; without it the name would
// resolve to the member itself.
void ResponseWindPool::DefineResponseSheetLayout(ShaderValueSheet& sheet, bool compact) {
  ::DefineResponseSheetLayout(sheet, compact ? 1 : 0);
}

// The state has to be the record pointer that RefreshRenderer returned, since it is cast back to
// that type unchecked.
void ResponseWindPool::FillResponseSheet(ShaderValueSheet& sheet, bool compact, const void* state,
                                         const VegetationWindValues& values) {
  ::FillResponseSheet(sheet, compact ? 1 : 0, static_cast<const VegetationResponseRecord*>(state), ToRenderer(values));
}

void ResponseWindPool::FillCompactResponseSheetFrom(ShaderValueSheet& to, const ShaderValueSheet& from) {
  ::FillCompactResponseSheetFrom(to, from);
}

ShaderVector ResponseWindPool::SumPulsedZoneVectors(const AABB& bounds) {
  float sum[4];
  ::SumPulsedZoneVectors(GetZoneList(), sum, bounds);
  return ShaderVector{sum[0], sum[1], sum[2], sum[3]};
}

void InstallResponseWindPool() {
  if (gInstalledPool != nullptr) return;
  if (GetVegetationResponseManager() == nullptr) {
    // The module may start after the start-up steps ran: the pool needs the manager behind it.
    SetUpVegetationResponses();
    // Ownership is claimed only if the set-up really produced a manager, so that removal never
    // tears down one made elsewhere.
    gOwnsManager = GetVegetationResponseManager() != nullptr;
  }
  void* block = AllocateTagged(sizeof(ResponseWindPool), alignof(ResponseWindPool), kMemoryTagTerrainRendering,
                               kAllocateNoFailureReport, __FILE__, __LINE__);
  if (block == nullptr) {
    ReportMessage("No memory for the vegetation wind pool: vegetation does not move in the wind", 0, __FILE__, __LINE__,
                  kReportError, 0, 0, 0);
    if (gOwnsManager) TearDownVegetationResponses();
    gOwnsManager = false;
    return;
  }
  gInstalledPool = new (block) ResponseWindPool();
  SetVegetationWindPool(gInstalledPool);
}

// The order matters: the interface pointer is cleared first, and only if it still names this pool.
// The destructor then returns instances to the manager, so it has to run before the manager is
// torn down. It is called by hand because the pool was built in place in a tagged block.
void RemoveResponseWindPool() {
  if (gInstalledPool == nullptr) return;
  if (GetVegetationWindPool() == gInstalledPool) SetVegetationWindPool(nullptr);
  gInstalledPool->~ResponseWindPool();
  FreeTagged(gInstalledPool, kMemoryTagTerrainRendering);
  gInstalledPool = nullptr;
  if (gOwnsManager) TearDownVegetationResponses();
  gOwnsManager = false;
}
