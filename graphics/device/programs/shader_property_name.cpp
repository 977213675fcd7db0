/*
 * Turns names into 32-bit ids and back through one registry, shared by threads under a read-write
 * spin lock. A name is sought in the map first and then in the built-in tables; one found in
 * neither gets the next number. Requests made while no registry runs are parked with the address
 * of the id to fill, and InitializeRegistry answers them in the order they came. The registry
 * keeps its own copies of names, so a caller's string need not outlive a call made while it runs.
 */
#include "graphics/device/programs/shader_property_name.h"

#include <atomic>
#include <cstring>
#include <map>
#include <new>

#include "foundation/containers/dynamic_array.h"
#include "foundation/hashes/crc32.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "objects/interfaces/managed_string_ref.h"
#include "objects/interfaces/shader_property_names.h"
#include "graphics/device/programs/builtin_property_names.h"
#include "foundation/threads/spin_read_write_word.h"
#include "serialization/shader/keyword_names.h"

namespace {

constexpr MemoryTag kMemoryTagPropertyNames = 20;
constexpr MemoryTag kMemoryTagPropertyNameArray = 68;

struct ByteLess {
  bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

// The map owns the key strings and byId shares the pointers of the registered ones, so texts are
// freed through names alone. Built-in names that were asked for sit in names too, under their
// flagged ids, but take no slot in byId; nextId therefore matches byId's size, not that of names.
struct ShaderPropertyRegistry {
  std::map<const char*, int32_t, ByteLess> names;
  DynamicArray<const char*> byId;
  int32_t nextId = 0;
  SpinReadWriteWord lock;
};

ShaderPropertyRegistry* gRegistry = nullptr;
// Odd while a registry runs.
std::atomic<uint32_t> gRegistryGeneration{0};

struct EarlyRequest {
  int32_t* id;
  const char* name;
};
// Constant-initialised: static initialisers of other files may queue before this file's run.
EarlyRequest gEarlyRequests[kEarlyPropertyRequestCount];
int32_t gEarlyRequestCount = 0;
DynamicArray<EarlyRequest> gEarlyOverflow;

// The 501st request is the first to go to the overflow. The address of the id is kept as well as
// the name, so the object holding it must not move or die before the registry starts.
void QueueEarlyRequest(int32_t* id, const char* name) {
  if (gEarlyRequestCount < kEarlyPropertyRequestCount) {
    gEarlyRequests[gEarlyRequestCount++] = {id, name};
    return;
  }
  gEarlyOverflow.tag = kMemoryTagPropertyNames;
  // Without memory the name stays unresolved (-1), never written past the queue.
  gEarlyOverflow.PushBack({id, name});
}

char* CopyName(const char* name) {
  const size_t length = std::strlen(name);
  char* copy = static_cast<char*>(AllocateTagged(length + 1, 16, kMemoryTagPropertyNames, 0, __FILE__, __LINE__));
  if (copy != nullptr) std::memcpy(copy, name, length + 1);
  return copy;
}

// Matrix index 3 becomes 0x80000003, which is negative as an int32_t, so a missing name is told
// apart by comparing with -1, not by the sign.
int32_t FindBuiltinId(const char* name) {
  int32_t index = 0;
  if (FindBuiltinVectorName(name, &index)) return static_cast<int32_t>(static_cast<uint32_t>(index) | kBuiltinVectorFlag);
  if (FindBuiltinMatrixName(name, &index)) return static_cast<int32_t>(static_cast<uint32_t>(index) | kBuiltinMatrixFlag);
  if (FindBuiltinTextureName(name, &index)) return static_cast<int32_t>(static_cast<uint32_t>(index) | kBuiltinTextureFlag);
  return kShaderPropertyNone;
}

int32_t LookupForLowerLayers(const char* name) { return ShaderPropertyName::IdFromString(name); }
const char* TextForLowerLayers(int32_t id) { return ShaderPropertyName{id}.ToString(); }

}  // namespace

void ShaderPropertyName::FromString(const char* name) {
  ShaderPropertyRegistry* registry = gRegistry;
  if (registry == nullptr) {
    QueueEarlyRequest(&id, name);
    return;
  }
  if (name == nullptr || name[0] == '\0') {
    id = kShaderPropertyNone;
    return;
  }
  registry->lock.LockRead();
  auto found = registry->names.find(name);
  if (found != registry->names.end()) {
    id = found->second;
    registry->lock.UnlockRead();
    return;
  }
  registry->lock.UnlockRead();

  const int32_t builtin = FindBuiltinId(name);
  char* copy = CopyName(name);
  registry->lock.LockWrite();
  // The built-in search and the copy were made with no lock held, so another thread may have
  // registered the name meanwhile; without this second look-up one name could get two ids.
  found = registry->names.find(name);
  if (found != registry->names.end()) {
    id = found->second;
    registry->lock.UnlockWrite();
    FreeTagged(copy, kMemoryTagPropertyNames);
    return;
  }
  if (builtin != kShaderPropertyNone) {
    id = builtin;
    // Only a cache: a built-in name without memory for its copy is found in its table next time.
    if (copy != nullptr) registry->names.emplace(copy, builtin);
    registry->lock.UnlockWrite();
    return;
  }
  // A registered id must name its text, so without a copy (or a slot for it) the name gets no id.
  if (copy == nullptr || !registry->byId.ReserveElements(registry->byId.size + 1)) {
    registry->lock.UnlockWrite();
    FreeTagged(copy, kMemoryTagPropertyNames);
    id = kShaderPropertyNone;
    return;
  }
  // The id equals the slot in byId: after ids 0, 1 and 2 the next name gets 3 and lands in slot 3.
  // The slot was reserved above, so the append cannot run out of memory once the map holds the
  // name.
  const int32_t newId = registry->nextId++;
  registry->names.emplace(copy, newId);
  registry->byId.PushBack(copy);
  registry->lock.UnlockWrite();
  id = newId;
}

const char* ShaderPropertyName::ToString() const {
  // -1 must go first: its two top bits are set too, so the switch would take it for a built-in
  // texture.
  if (id == kShaderPropertyNone) return "";
  const uint32_t bits = static_cast<uint32_t>(id);
  const int32_t index = static_cast<int32_t>(bits & kBuiltinIndexMask);
  switch (bits & kBuiltinKindMask) {
    case kBuiltinMatrixFlag: return GetBuiltinMatrixName(index);
    case kBuiltinTextureFlag: return GetBuiltinTextureName(index);
    case kBuiltinVectorFlag: return GetBuiltinVectorName(index);
    default: break;
  }
  ShaderPropertyRegistry* registry = gRegistry;
  if (registry == nullptr) return "";
  registry->lock.LockRead();
  // The lock guards byId's storage, which a registration may move; the text itself stays put until
  // ReleaseRegistry, so it can be returned after unlocking.
  const char* text = static_cast<size_t>(id) < registry->byId.size ? registry->byId[id] : "";
  registry->lock.UnlockRead();
  return text;
}

int32_t ShaderPropertyName::IdFromString(const char* name) {
  // Before start-up there is no id to give, and no place the answer could be filled in later: a
  // queued request would point into this frame's temporary.
  if (gRegistry == nullptr) {
    if (name != nullptr && name[0] != '\0') ENGINE_ERROR("Shader property '%s' has no id: the name registry is not running", name);
    return kShaderPropertyNone;
  }
  ShaderPropertyName property;
  property.FromString(name);
  return property.id;
}

int32_t ShaderPropertyName::FromManagedString(const ManagedStringRef& name) {
  if (name.IsNull()) return kShaderPropertyNone;
  const int32_t length = name.GetLength();
  char buffer[kManagedStringFastPathUnits];
  if (length < kManagedStringFastPathUnits && NarrowAsciiUtf16(buffer, name.GetUnits(), length)) {
    buffer[length] = '\0';
    return IdFromString(buffer);
  }
  return IdFromString(name.ToStdStringValue().CStr());
}

uint32_t ShaderPropertyName::HashName(const char* name) { return Crc32(name, std::strlen(name)) & 0x0FFFFFFFu; }

int32_t ShaderPropertyName::FromHash(uint32_t hash) {
  ShaderPropertyRegistry* registry = gRegistry;
  if (registry == nullptr) return kShaderPropertyNone;
  int32_t result = kShaderPropertyNone;
  registry->lock.LockRead();
  for (const auto& [name, id] : registry->names) {
    if (HashName(name) == hash) result = id;
  }
  registry->lock.UnlockRead();
  return result;
}

// The built-in tables must exist before queued names are resolved, and gRegistry must be set by
// then because IdFromString answers -1 without it.
void ShaderPropertyName::InitializeRegistry() {
  if (gRegistry != nullptr) return;
  BuildBuiltinPropertyNameTables();
  auto* registry = new (std::nothrow) ShaderPropertyRegistry;
  if (registry == nullptr) return;  // requests stay queued; a later start answers them
  registry->byId.tag = kMemoryTagPropertyNameArray;
  gRegistry = registry;
  gRegistryGeneration.fetch_add(1, std::memory_order_release);
  const int32_t queued = gEarlyRequestCount;
  gEarlyRequestCount = 0;
  for (int32_t i = 0; i < queued; ++i) *gEarlyRequests[i].id = IdFromString(gEarlyRequests[i].name);
  for (const EarlyRequest& request : gEarlyOverflow) *request.id = IdFromString(request.name);
  gEarlyOverflow.FreeStorage();
  gEarlyOverflow = {};
  SetShaderPropertyNameLookup(&LookupForLowerLayers);
  SetShaderPropertyTextLookup(&TextForLowerLayers);
}

// No other thread may be using the registry now: one that fetched the pointer earlier would go on
// into freed memory. Texts that ToString returned for registered names end here too.
void ShaderPropertyName::ReleaseRegistry() {
  ShaderPropertyRegistry* registry = gRegistry;
  if (registry == nullptr) return;
  SetShaderPropertyNameLookup(nullptr);
  SetShaderPropertyTextLookup(nullptr);
  gRegistry = nullptr;
  gRegistryGeneration.fetch_add(1, std::memory_order_release);
  for (auto& entry : registry->names) FreeTagged(const_cast<char*>(entry.first), kMemoryTagPropertyNames);
  registry->names.clear();
  registry->byId.FreeStorage();
  delete registry;
  ReleaseBuiltinPropertyNameTables();
}

bool ShaderPropertyName::IsRegistryStarted() { return gRegistry != nullptr; }

// Reads 0 before the first start, 1 while that registry runs, 2 after its release and 3 after the
// next start, so an id cached under 1 never passes for a current one.
uint32_t ShaderPropertyName::GetRegistryGeneration() { return gRegistryGeneration.load(std::memory_order_acquire); }

int32_t ShaderPropertyName::GetRegisteredCount() {
  ShaderPropertyRegistry* registry = gRegistry;
  if (registry == nullptr) return 0;
  registry->lock.LockRead();
  const int32_t count = registry->nextId;
  registry->lock.UnlockRead();
  return count;
}

// Ids without a text compare as the empty string and so sort first.
bool ShaderPropertyName::LessByText(int32_t a, int32_t b) {
  // strcmp compares as unsigned char.
  return std::strcmp(ShaderPropertyName{a}.ToString(), ShaderPropertyName{b}.ToString()) < 0;
}
