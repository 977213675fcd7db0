// Shader constants of the Vulkan back-end. Every constant buffer is a record with a CPU shadow of its
// bytes; writes compare with the shadow and mark the record dirty only when something changed, and
// a dirty record is copied into the manager's uniform ring when a draw first needs it. The ring is
// reused frame after frame, so every record is dirty again after the frame's end. Records are found
// by a 64-bit key; recording devices copy the main table and share key index, shadows and ring
// placements with it by reference counts (atomic, since each table lives on its own thread), writing
// a private copy before they change a shared one.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "graphics/vulkan/vulkan_headers.h"
#include "graphics/vulkan/vulkan_resource.h"

class UniformBufferRing;
class VulkanBuffer;
class VulkanBufferFactory;

// A shadow's bytes, shared by reference count between tables.
struct ConstantBufferShadow {
  uint8_t* data;
  MemoryTag dataTag;
  uint32_t size;
  uint32_t capacity;
  MemoryTag headerTag;
  std::atomic<int32_t> references;
};

// A constant buffer's key: its whole name id and its whole size, so that no two buffers share a
// record by accident of their low bits.
using ConstantBufferKeyValue = int64_t;

struct ConstantBufferKeyEntry {
  ConstantBufferKeyValue key;
  uint32_t recordIndex;
};

struct ConstantBufferKeyIndex {
  DynamicArray<ConstantBufferKeyEntry> entries;
  std::atomic<int32_t> references;
};

// Where a record's last upload lives in the ring; the ring owns the buffers.
class VulkanConstantBufferStorage : public VulkanResource {
 public:
  explicit VulkanConstantBufferStorage(uint64_t storageSize) : size(storageSize) {}

  VulkanBuffer* hostBuffer = nullptr;
  VulkanBuffer* bindBuffer = nullptr;  // what the descriptor names: the mirror when there is one
  uint64_t offset = 0;
  uint64_t size;
  uint32_t ownsBuffers = 0;
  std::atomic<int32_t> references{1};
};

struct VulkanConstantBuffer {
  VkDescriptorBufferInfo bufferInfo;
  ConstantBufferShadow* shadow;
  uint8_t dirty;
  uint8_t hasData;
  int32_t useCount;
  int32_t bindCount;
  VulkanConstantBufferStorage* storage;
  VulkanConstantBufferStorage* heldStorage;  // taken over from another table, dropped at the next binding
  VulkanConstantBuffer* nextStandalone;
};

struct ConstantBufferWriteContext {
  VulkanConstantBuffer* record;
  bool changed;
};

class VulkanConstantBufferManager {
 public:
  static constexpr uint32_t kChunkRecords = 128;
  static constexpr uint32_t kRingCapacity = 0x40000;
  static constexpr int32_t kCounterLimit = 10000;

  // factory null: Init runs later.
  explicit VulkanConstantBufferManager(VulkanBufferFactory* factory = nullptr);
  ~VulkanConstantBufferManager();
  VulkanConstantBufferManager(const VulkanConstantBufferManager&) = delete;
  VulkanConstantBufferManager& operator=(const VulkanConstantBufferManager&) = delete;

  // The ring (256 KiB, mapped, not coherent, mirrored on devices with device-local memory).
  void Init(VulkanBufferFactory* factory);
  // Null (reported, nothing changed) when memory runs out.
  VulkanConstantBuffer* FindOrCreate(ConstantBufferKeyValue key, uint32_t size);
  // The record of a key, null when there is none.
  VulkanConstantBuffer* Find(ConstantBufferKeyValue key) const;
  VulkanConstantBuffer* CreateStandalone(uint32_t size);
  // Releases a record CreateStandalone made (nothing for null or a record that is not one).
  void DestroyStandalone(VulkanConstantBuffer* record);

  ConstantBufferWriteContext OpenWriteContext(VulkanConstantBuffer* record, bool force) const;
  // False (reported, the shadow unchanged) for a range past the record or memory that cannot be had.
  bool WriteValues(ConstantBufferWriteContext& context, const void* data, uint32_t length, uint32_t offset);
  void CloseWriteContext(ConstantBufferWriteContext& context);
  VulkanConstantBuffer* SetData(ConstantBufferKeyValue key, const void* data, uint32_t size, bool force);

  // Copies what this frame wrote into the ring's mirror; before each submission.
  void FlushRing(VkCommandBuffer commandBuffer);
  // The record's placement for this frame, uploading it first when needed.
  const VkDescriptorBufferInfo& GetBufferInfo(VulkanConstantBuffer* record, VkCommandBuffer commandBuffer);
  // As GetBufferInfo; true with the offset when the record still lives in expected.
  bool GetBufferOffsetIfSameBuffer(VulkanConstantBuffer* record, VkBuffer expected, uint64_t* offset,
                                   VkCommandBuffer commandBuffer);
  void EndFrame();
  // Makes this table a copy of other, sharing its key index, shadows and held placements. False
  // (reported, this table unchanged) when memory runs out.
  bool CopyFrom(const VulkanConstantBufferManager& other);
  void Shutdown();
  // Shutdown, and every record, placement and the key index released: the table holds nothing
  // (while the objects its placements go to still exist).
  void ReleaseAll();

  uint32_t GetRecordCount() const { return recordCount_; }
  VulkanConstantBuffer* GetRecord(uint32_t index) const {
    return &records_[index / kChunkRecords][index % kChunkRecords];
  }
  UniformBufferRing* GetRing() const { return ring_; }
  const ConstantBufferKeyIndex* GetKeyIndex() const { return keyIndex_; }

 private:
  bool InitRecord(VulkanConstantBuffer& record, uint32_t size);
  void ReleaseRecord(VulkanConstantBuffer& record);
  bool EnsureRecordCapacity(uint32_t count);
  void Upload(VulkanConstantBuffer* record, VkCommandBuffer commandBuffer);
  void CountBinding(VulkanConstantBuffer* record);

  ConstantBufferKeyIndex* keyIndex_ = nullptr;
  VulkanConstantBuffer** records_ = nullptr;  // chunks of kChunkRecords that never move
  uint32_t chunkCount_ = 0;
  uint32_t recordCount_ = 0;
  UniformBufferRing* ring_ = nullptr;
  VulkanBufferFactory* factory_ = nullptr;
  VulkanConstantBuffer* standalone_ = nullptr;
  uint8_t hasDeviceLocalMemory_ = 0;
};
