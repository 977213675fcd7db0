// UploadChannelRegistry: the engine-wide owner of upload channels, one per channel kind, with the
// list of open channels that it steps once a frame. A global manager in its global slot; main
// thread only.
#pragma once

#include <cstdint>
#include <list>
#include <map>

#include "objects/core/manager_object.h"
#include "network/telemetry/upload_channel.h"

constexpr ClassId kClassIdUploadChannelRegistry = 301;
constexpr int32_t kSlotUploadChannelRegistry = 20;
constexpr int32_t kFrameHookUploadChannels = 8;
constexpr uint32_t kWebServiceClassModulePosition = 16;
constexpr uint32_t kHttpClientModulePosition = 25;
extern const char* const kUploadChannelRegistryTypeName;

class UploadChannelRegistry : public GlobalManager, public UploadChannelActiveList {
 public:
  UploadChannelRegistry(MemoryTag memoryTag, int32_t creationMode);
  ~UploadChannelRegistry() override;

  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static constexpr int16_t kTransferVersion = 1;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  static TypeInfo typeInfo;

  // Kinds 1 and 2; null for the others.
  UploadChannel* GetOrCreateChannel(uint32_t kind);
  void AddActive(UploadChannel* channel) override;
  void RemoveActive(UploadChannel* channel) override;
  void ForgetChannel(UploadChannel* channel) override;
  // Steps the open channels; one that reports finished leaves the list and stays in the map.
  void Update();
  void DestroyAllChannels();

  size_t GetActiveCount() const { return active_.size(); }
  size_t GetChannelCount() const { return channels_.size(); }

 private:
  std::map<uint32_t, UploadChannel*> channels_;
  std::list<UploadChannel*> active_;
};

UploadChannelRegistry* GetUploadChannelRegistry();
void UpdateUploadChannels();
void RegisterUploadChannelRegistryClass();
// The module of the registry's class, and the HTTP client's module (no work of its own).
void RegisterWebServiceClassRuntimeModule();
void RegisterHttpClientRuntimeModule();
