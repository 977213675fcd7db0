// VertexLayoutEntry: one channel layout of the vertex layout cache, shared by every mesh with
// byte-identical channel records, with the declarations made for it per requested channel set. The
// device layer draws with entries too: a declaration is itself the entry of the layout it declares,
// and a device reads its description (layout) and keeps its own object for it in deviceDeclaration.
// The record is declared here, below the device layer; the operations that ask a device for
// declarations are defined with the cache in the render library (vertex_layouts/).
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/threads/spin_read_write_word.h"
#include "graphics/vertex_channels/vertex_format.h"

class VertexLayoutEntry;

struct VertexDeclarationRecord {
  uint32_t channelMask;
  uint32_t extraEntryId;  // 0 without a second entry
  VertexLayoutEntry* declaration;
};

constexpr int32_t kMemoryTagVertexLayouts = 16;

class VertexLayoutEntry {
 public:
  VertexLayoutEntry(uint32_t entryId, const VertexLayoutKey& key);
  ~VertexLayoutEntry();
  VertexLayoutEntry(const VertexLayoutEntry&) = delete;
  VertexLayoutEntry& operator=(const VertexLayoutEntry&) = delete;

  // The declaration for drawing channelMask of this entry, with extra's streams after this entry's
  // when given. Safe on several threads.
  VertexLayoutEntry* GetDeclaration(uint32_t requestedMask, const VertexLayoutEntry* extra);
  // Builds the declaration layout and makes its device object (on a miss of GetDeclaration).
  VertexLayoutEntry* CreateDeclaration(uint32_t requestedMask, const VertexLayoutEntry* extra);
  // 1 + the highest stream of the present channels (1 without any).
  uint32_t GetStreamCount() const;

  uint32_t id;
  uint32_t channelMask;
  VertexLayoutKey layout;
  DynamicArray<VertexDeclarationRecord> declarations;  // sorted by (extraEntryId, channelMask)
  SpinReadWriteWord lock;
  bool useBackendDevice = false;
  // The device's own object for this layout used as a declaration (null until a device made it, and
  // again once that device is gone).
  std::atomic<void*> deviceDeclaration{nullptr};
};
