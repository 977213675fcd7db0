/*
 * Turns vertex channel layouts into shared entries and into the declarations a device draws with.
 * A draw asks a layout entry for a channel mask; the entry looks in its own sorted records and, on
 * a miss, composes a complete layout, which goes back through the global cache and so becomes an
 * ordinary entry carrying the device's object. Channels that the device requires and the layout
 * lacks are pointed at extra stream slots, which the default-stream code fills at draw time. The
 * cache mutex guards the entry list, and a lock in each entry guards its records.
 */
#include "graphics/device/geometry/vertex_layout_cache.h"

#include <cstring>
#include <new>

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/geometry/dynamic_vertex_buffer.h"
#include "graphics/device/geometry/immediate_geometry.h"
#include "graphics/device/graphics_capabilities.h"
#include "graphics/device/render_device.h"
#include "graphics/device/render_device_registry.h"
#include "graphics/device/render_device_shared_maps.h"
#include "graphics/vertex_channels/vertex_data.h"

namespace {

// Stays null until GetVertexLayoutCache first runs, which lets ForgetVertexLayoutDeclarations test
// for a cache without making one.
VertexLayoutCache* gCache = nullptr;
// Raw storage for placement new: no destructor runs at process exit, so entries remain usable
// while other static objects are being destroyed.
alignas(VertexLayoutCache) unsigned char gCacheStorage[sizeof(VertexLayoutCache)];

// The predefined layouts registered so far.
constexpr int kMaxPredefinedLayouts = 64;
// Both this array and its count are initialised before any constructor runs, so layouts in other
// modules can register in whatever order their static constructors come.
PredefinedVertexLayout* gPredefined[kMaxPredefinedLayouts];
int gPredefinedCount = 0;

inline bool DeclarationBefore(const VertexDeclarationRecord& r, uint32_t extraId, uint32_t mask) {
  return r.extraEntryId != extraId ? r.extraEntryId < extraId : r.channelMask < mask;
}

// Lower bound of (extraId, mask) in the sorted records.
size_t FindDeclaration(const DynamicArray<VertexDeclarationRecord>& records, uint32_t extraId, uint32_t mask) {
  // With records (0,5), (0,7), (3,1) as (extraId, mask), a search for (0,6) returns 1: the place
  // to insert it, not a match. Callers must therefore compare the record found, after checking the
  // index against size.
  size_t low = 0, high = records.size;
  while (low < high) {
    const size_t middle = (low + high) / 2;
    if (DeclarationBefore(records.data[middle], extraId, mask)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

// Read afresh on each call, because the mask belongs to the current device's capabilities and
// changes with them.
uint32_t RequiredChannels() { return GetGraphicsCapabilities()->vertexChannelMask; }

// The device argument goes unused: CreateDeclaration picks the device itself when it needs a new
// object.
VertexLayoutEntry* LookUpForDevice(RenderDevice*, VertexLayoutEntry* layout, uint32_t channelMask) {
  return layout != nullptr ? layout->GetDeclaration(channelMask, nullptr) : nullptr;
}

int32_t CompleteDefaultStreams(RenderDevice* device, VertexStream* streams, int32_t streamCount, int32_t maxStreams,
                               int32_t vertexCount, uint32_t shaderChannels, uint32_t availableChannels) {
  // A negative count is clamped first; cast directly, -1 would ask for 4294967295 vertices.
  return AppendDefaultVertexStreams(device, streams, streamCount, maxStreams,
                                    vertexCount > 0 ? static_cast<uint32_t>(vertexCount) : 0, shaderChannels,
                                    availableChannels);
}

}  // namespace

// Every byte counts, those of unused channels included, so keys must start zeroed or equal layouts
// would get separate entries.
bool CompareVertexLayoutKeys(const VertexLayoutKey& a, const VertexLayoutKey& b) {
  return std::memcmp(&a, &b, sizeof(VertexLayoutKey)) < 0;
}

// ---- Entries ------------------------------------------------------------------------------------

VertexLayoutEntry::VertexLayoutEntry(uint32_t entryId, const VertexLayoutKey& key) : id(entryId), layout(key) {
  channelMask = 0;
  for (uint32_t i = 0; i < kVertexChannelCount; ++i) {
    if (layout.channels[i].dimension != 0) channelMask |= 1u << i;
  }
  declarations.tag = kMemoryTagVertexLayouts;
}

VertexLayoutEntry::~VertexLayoutEntry() { declarations.FreeStorage(); }

// Counts up to the highest stream in use, gaps included: streams 0 and 2 give 3. A layout without
// channels still gives 1.
uint32_t VertexLayoutEntry::GetStreamCount() const {
  uint32_t highest = 0;
  for (uint32_t i = 0; i < kVertexChannelCount; ++i) {
    if ((channelMask & (1u << i)) != 0 && layout.channels[i].dimension != 0 && layout.channels[i].stream > highest) {
      highest = layout.channels[i].stream;
    }
  }
  return highest + 1;
}

VertexLayoutEntry* VertexLayoutEntry::GetDeclaration(uint32_t requestedMask, const VertexLayoutEntry* extra) {
  // Dropping bits that cannot matter lets more requests share a record. With channelMask 1 and
  // required channels 4, requests 5 and 13 both become 5, provided bit 3 is no texture coordinate.
  // Texture coordinates stay because an earlier one can stand in for them.
  const uint32_t mask = requestedMask & (RequiredChannels() | channelMask | kTexCoordChannelMask);
  // Entry ids start at 1, so 0 is free to mean that there is no extra layout.
  const uint32_t extraId = extra != nullptr ? extra->id : 0;
  lock.LockRead();
  const size_t at = FindDeclaration(declarations, extraId, mask);
  if (at < declarations.size && declarations.data[at].extraEntryId == extraId &&
      declarations.data[at].channelMask == mask) {
    VertexLayoutEntry* found = declarations.data[at].declaration;
    lock.UnlockRead();
    return found;
  }
  // The lock must be released before creating. CreateDeclaration takes the cache mutex, while
  // ForgetDeclarations takes that mutex first and then this lock; holding both in the opposite
  // order could deadlock.
  lock.UnlockRead();
  VertexLayoutEntry* created = CreateDeclaration(mask, extra);
  if (created == nullptr) return nullptr;
  SpinWriteHold hold(lock);
  // Another thread may have added records since the read lock was released, so the place is
  // searched again. If it stored this same request, its record is kept and no duplicate goes in.
  const size_t place = FindDeclaration(declarations, extraId, mask);
  const bool stored = place < declarations.size && declarations.data[place].extraEntryId == extraId &&
                      declarations.data[place].channelMask == mask;
  // When the array cannot grow, the declaration is still returned; it is just not recorded, and
  // the next request composes it again.
  if (!stored && declarations.ReserveElements(declarations.size + 1)) {
    std::memmove(declarations.data + place + 1, declarations.data + place,
                 (declarations.size - place) * sizeof(VertexDeclarationRecord));
    declarations.data[place] = {mask, extraId, created};
    ++declarations.size;
  }
  return created;
}

VertexLayoutEntry* VertexLayoutEntry::CreateDeclaration(uint32_t requestedMask, const VertexLayoutEntry* extra) {
  // Slots are handed out in sequence: the layout's own streams, then the extra layout's, then the
  // defaults. If the layout uses streams 0 and 1, the extra layout's stream 0 becomes 2 and the
  // first default stream gets 3.
  uint32_t next = GetStreamCount();
  VertexChannelInfo shifted[kVertexChannelCount] = {};
  if (extra != nullptr) {
    uint32_t highest = 0;
    for (uint32_t i = 0; i < kVertexChannelCount; ++i) {
      shifted[i] = extra->layout.channels[i];
      if (shifted[i].dimension == 0) continue;
      if ((extra->channelMask & (1u << i)) != 0 && shifted[i].stream > highest) highest = shifted[i].stream;
      shifted[i].stream = static_cast<uint8_t>(shifted[i].stream + next);
    }
    next += 1 + highest;
  }
  const uint32_t required = RequiredChannels();
  VertexLayoutKey declaration{};
  VertexChannelInfo lastTexCoord{};
  int32_t defaultStream[2] = {-1, -1};  // kind 0, kind 1
  for (uint32_t i = 0; i < kVertexChannelCount && (1u << i) <= requestedMask; ++i) {
    VertexChannelInfo candidate = layout.channels[i];
    if (extra != nullptr && shifted[i].dimension != 0) candidate = shifted[i];
    const bool texCoord = ((1u << i) & kTexCoordChannelMask) != 0;
    // Remembered even when this channel is not requested, so a later texture coordinate that the
    // layouts lack can reuse its data.
    if (texCoord && candidate.dimension != 0) lastTexCoord = candidate;
    if ((requestedMask & (1u << i)) == 0) continue;
    if (candidate.dimension != 0) {
      declaration.channels[i] = candidate;
    } else if (texCoord && lastTexCoord.dimension != 0) {
      declaration.channels[i] = lastTexCoord;
    } else if ((required & (1u << i)) != 0) {
      const bool kindOne = i == kChannelNormal || i == kChannelTangent;
      int32_t& stream = defaultStream[kindOne ? 1 : 0];
      // A slot is taken when the first channel of a kind needs it, in ascending channel order.
      // AppendDefaultVertexStreams adds its streams in the same order; changing one without the
      // other would bind the wrong data to a slot.
      if (stream < 0) stream = static_cast<int32_t>(next++);
      // Two four-byte values share a default stream's vertex: normal at 0 and tangent at 4 in kind
      // 1, colour at 0 and the other channels at 4 in kind 0.
      const uint8_t offset = (i == kChannelNormal || i == kChannelColor) ? 0 : 4;
      declaration.channels[i] = {static_cast<uint8_t>(stream), offset, kVertexFormatUNorm8, 4};
    }
  }
  VertexLayoutEntry* entry = GetVertexLayoutCache()->GetEntry(declaration);
  if (entry == nullptr) return nullptr;
  if (entry->deviceDeclaration.load(std::memory_order_acquire) == nullptr) {
    RenderDevice* device = useBackendDevice ? GetBackendRenderDevice() : GetCurrentRenderDevice();
    void* made = device != nullptr ? device->CreateVertexLayout(&entry->layout) : nullptr;
    void* expected = nullptr;
    // Threads can reach this together for one entry; the first pointer stored stays, and later
    // ones do not replace it.
    if (made != nullptr) entry->deviceDeclaration.compare_exchange_strong(expected, made, std::memory_order_acq_rel);
  }
  return entry;
}

// ---- The cache ----------------------------------------------------------------------------------

VertexLayoutCache::VertexLayoutCache() { entries_.tag = kMemoryTagVertexLayouts; }

VertexLayoutCache::~VertexLayoutCache() {
  for (VertexLayoutEntry* entry : entries_) DeleteTagged(entry, kMemoryTagVertexLayouts);
  entries_.FreeStorage();
}

VertexLayoutEntry* VertexLayoutCache::GetEntry(const VertexLayoutKey& key) {
  MutexLock hold(mutex_);
  size_t low = 0, high = entries_.size;
  while (low < high) {
    const size_t middle = (low + high) / 2;
    if (CompareVertexLayoutKeys(entries_.data[middle]->layout, key)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low < entries_.size && std::memcmp(&entries_.data[low]->layout, &key, sizeof key) == 0) {
    return entries_.data[low];
  }
  // Space is reserved before the entry is made, so nothing can fail after the entry exists. The
  // counter also advances only on success, which leaves no gaps in the ids.
  if (!entries_.ReserveElements(entries_.size + 1)) return nullptr;
  auto* entry = NewTagged<VertexLayoutEntry>(kMemoryTagVertexLayouts, counter_ + 1, key);
  if (entry == nullptr) return nullptr;
  ++counter_;
  std::memmove(entries_.data + low + 1, entries_.data + low, (entries_.size - low) * sizeof(VertexLayoutEntry*));
  entries_.data[low] = entry;
  ++entries_.size;
  return entry;
}

size_t VertexLayoutCache::GetEntryCount() {
  MutexLock hold(mutex_);
  return entries_.size;
}

void VertexLayoutCache::ForgetDeclarations(const RenderDeviceSharedMaps* maps) {
  MutexLock hold(mutex_);
  for (VertexLayoutEntry* entry : entries_) {
    {
      SpinWriteHold records(entry->lock);
      // Only the count is cleared; the storage is kept for the records that follow. The entries
      // these records pointed to belong to the cache and live on.
      entry->declarations.size = 0;
    }
    void* object = entry->deviceDeclaration.load(std::memory_order_acquire);
    // An object made by another device is not held by these maps and must stay.
    if (object != nullptr && maps != nullptr && maps->Holds(entry->layout, object)) {
      entry->deviceDeclaration.store(nullptr, std::memory_order_release);
    }
  }
}

VertexLayoutCache* GetVertexLayoutCache() {
  static VertexLayoutCache* made = [] {
    gCache = new (gCacheStorage) VertexLayoutCache();
    return gCache;
  }();
  return made;
}

void ForgetVertexLayoutDeclarations(const RenderDeviceSharedMaps* maps) {
  // Nothing was ever declared while the cache has not been made.
  if (gCache != nullptr) gCache->ForgetDeclarations(maps);
}

// ---- Predefined layouts and default streams -----------------------------------------------------

PredefinedVertexLayout::PredefinedVertexLayout(uint32_t mask) : channelMask(mask) {
  // Keeps the object's address, so a registered layout must outlive every call of
  // ResolvePredefinedVertexLayouts. Beyond 64 layouts nothing is recorded and entry stays null.
  if (gPredefinedCount < kMaxPredefinedLayouts) gPredefined[gPredefinedCount++] = this;
}

VertexLayoutEntry* GetVertexLayoutWithDimension(uint32_t mask, uint32_t channel, uint8_t dimension) {
  VertexChannelFormat formats[kVertexChannelCount];
  for (uint32_t i = 0; i < kVertexChannelCount; ++i) formats[i] = kDefaultChannelFormats[i];
  // Changes a local copy, leaving the shared default formats alone. A channel out of range changes
  // nothing and yields the plain default layout.
  if (channel < kVertexChannelCount) formats[channel].dimension = dimension;
  VertexLayoutKey key{};
  ComputeVertexChannelOffsets(mask, formats, key.channels);
  return GetVertexLayoutCache()->GetEntry(key);
}

// Can be repeated: equal keys find the same entries again.
void ResolvePredefinedVertexLayouts() {
  for (int i = 0; i < gPredefinedCount; ++i) {
    VertexLayoutKey key{};
    ComputeVertexChannelOffsets(gPredefined[i]->channelMask, kDefaultChannelFormats, key.channels);
    gPredefined[i]->entry = GetVertexLayoutCache()->GetEntry(key);
  }
}

int32_t AppendDefaultVertexStreams(RenderDevice* device, VertexStream* streams, int32_t streamCount,
                                   int32_t maxStreams, uint32_t vertexCount, uint32_t requestedMask,
                                   uint32_t presentMask) {
  if (device == nullptr) return streamCount;
  const uint32_t missing = requestedMask & RequiredChannels() & ~presentMask;
  bool kindMet[2] = {false, false};
  for (uint32_t i = 0; i < kVertexChannelCount && (1u << i) <= missing; ++i) {
    if ((missing & (1u << i)) == 0) continue;
    const int kind = (i == kChannelNormal || i == kChannelTangent) ? 1 : 0;
    if (kindMet[kind]) continue;
    // Marked before the slot check, so a full stream array is reported once per kind. If normal
    // and tangent are both missing with two streams bound, one kind 1 stream goes into slot 2 and
    // the count becomes 3.
    kindMet[kind] = true;
    if (streamCount >= maxStreams) {
      ENGINE_ERROR("A draw has no stream slot left for the default stream of kind %d", kind);
      continue;
    }
    streams[streamCount++] = device->GetDefaultVertexStream(kind, vertexCount);
  }
  return streamCount;
}

void InstallVertexLayoutHooks() {
  SetVertexDeclarationLookup(&LookUpForDevice);
  SetDefaultStreamCompletion(&CompleteDefaultStreams);
}
