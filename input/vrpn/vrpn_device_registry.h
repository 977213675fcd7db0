// The project's network tracking devices (buttons, analog controls and trackers) by name, and their
// current values. A global manager in its global slot, stored with the project; the remotes behind
// the values are made on first use, shared by every record of one kind and device, and pumped once
// a frame. The remote table exists only while the project has network services on. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/vector_math.h"
#include "foundation/text/core_string.h"
#include "objects/core/manager_object.h"

constexpr ClassId kClassIdVrpnDeviceRegistry = 236;
constexpr MemoryTag kMemoryTagVrpnRemotes = 82;
extern const char* const kVrpnDeviceRegistryTypeName;

enum VrpnDeviceKind : int32_t { kVrpnButton = 0, kVrpnAnalog = 1, kVrpnTracker = 2, kVrpnOtherKind = 3 };
constexpr int32_t kVrpnChannelCount = 32;

struct VrpnDeviceRecord {
  CoreString name;    // the project's name, unique over both lists
  CoreString device;  // the server's device name
  CoreString host;    // empty: not connected
  uint8_t buttonState = 0;
  float analogValue = 0.0f;
  Float3 position = {0.0f, 0.0f, 0.0f};
  Quat rotation = {0.0f, 0.0f, 0.0f, 1.0f};
  int32_t kind = kVrpnButton;
  int32_t channel = 0;
  CoreString remoteKey;
  bool remoteKeyStale = true;

  static constexpr const char* kTransferTypeName = "VrpnDevice";
  template <class Archive>
  void Transfer(Archive& archive);
};

class VrpnDeviceRegistry : public GlobalManager {
 public:
  VrpnDeviceRegistry(MemoryTag memoryTag, int32_t creationMode);
  ~VrpnDeviceRegistry() override;

  TypeInfo* GetTypeInfo() const override { return &typeInfo; }
  static constexpr int16_t kTransferVersion = 1;
  ENGINE_DECLARE_TRANSFER_OPERATIONS;
  static TypeInfo typeInfo;

  VrpnDeviceRecord* FindDevice(const char* name);
  bool IsDeviceConnected(const char* name);
  // Refused with a log line when the name is taken.
  bool AddDevice(const char* name, const char* device, const char* host, int32_t channel, int32_t kind);
  // Only devices added at run time change; the remote key stays.
  bool ChangeDevice(const char* name, const char* device, const char* host, int32_t channel, int32_t kind);
  // Reads every record's value from its remote, configured devices first.
  void UpdateRecords();

  DynamicArray<VrpnDeviceRecord>& ConfiguredDevices() { return configuredDevices_; }
  std::vector<VrpnDeviceRecord>& AddedDevices() { return addedDevices_; }

  // The value snapshot: per record of both lists, button byte, analog float, position, rotation.
  void WriteValues(std::vector<uint8_t>& out) const;
  // The bytes of the value snapshot: one block per record.
  size_t ValuesSize() const;
  // False (nothing changed) when bytes do not hold one value block per record.
  bool ReadValues(const uint8_t* bytes, size_t size);

 private:
  DynamicArray<VrpnDeviceRecord> configuredDevices_;
  std::vector<VrpnDeviceRecord> addedDevices_;
};

// The registry in its global slot, or null.
VrpnDeviceRegistry* GetVrpnDeviceRegistry();
// The registry's values as the cluster's frame snapshot carries them (the module's start installs
// them, its stop takes them away): the values of the slot-18 registry, none without one.
void InstallVrpnValueTransfers(bool install);

// The remote table: made when the graphics start with network services on, destroyed at module stop.
bool CreateVrpnRemoteTable();
void DestroyVrpnRemoteTable();
bool HasVrpnRemoteTable();
// entry point for tests' checks: how many remotes are open; game has no reader.
size_t GetVrpnRemoteCount();
// Frame-hook slot 2: every record's value, then every remote's pump, in key order.
void UpdateVrpnDevices();

void RegisterVrpnDeviceRegistryClass();
// The module: the class, and a start that makes the table and the frame hook when the project asks.
void RegisterVrpnDeviceModule();
