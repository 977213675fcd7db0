/*
 * Feeds named tracking devices with button, analog and tracker values received over VRPN. The
 * registry holds the records, the project's configured ones and those added at run time, while
 * gRemotes holds one connection per remote key, opened when a record first needs it. Every frame
 * step copies the stored values into the records and then runs the remotes, whose handlers store
 * new ones, so a change reaches its record one step later. The table and the frame hook exist only
 * after the graphics-ready event with the manifest's switch on. The records' values can also be
 * packed into bytes and read back elsewhere.
 */
#include "input/vrpn/vrpn_device_registry.h"

#include <cstring>
#include <map>
#include <new>
#include <string>

#include "app/frame/frame_hooks.h"
#include "app/modules/module_registry.h"
#include "foundation/reporting/report.h"
#include "input/vrpn/vrpn_script_bindings.h"
#include "objects/core/type_registry.h"
#include "objects/interfaces/engine_event_lists.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/tracker_value_snapshot.h"
#include "objects/manifest/content_manifest.h"
#include "platform/vrpn/vrpn_remote.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/array_transfers.h"

TypeInfo VrpnDeviceRegistry::typeInfo;
const char* const kVrpnDeviceRegistryTypeName = "VrpnDeviceRegistry";

namespace {

// The tracker devices step in slot 3, which the frame runs just before slot 2, the cluster step.
constexpr int32_t kSlotVrpnUpdate = 3;
// Writing and reading share this name, so stored registries are found again only while it stays
// the same.
constexpr char kDevicesField[] = "devices";
// The remote key: a prefix per kind, then the device name.
const char* const kKindPrefixes[] = {"button:", "analog:", "tracker:", "other:"};
// Button byte, analog float, three position floats and four rotation floats: 33 bytes per record,
// without padding. WriteValues and ReadValues use these offsets as plain numbers, so a new value
// has to be added in all three places.
constexpr size_t kValueBlockSize = 1 + 4 + 12 + 16;

struct Sensor {
  float position[3];
  float rotation[4];
};

// One remote with the latest values its change handler stored.
struct RemoteBlock {
  int32_t kind;
  VrpnRemote* remote;
  float analog[kVrpnChannelCount];
  uint8_t buttons[kVrpnChannelCount];
  Sensor sensors[kVrpnChannelCount];
};

using RemoteTable = std::map<std::string, RemoteBlock*>;
// Null until the graphics-ready event creates it and again after the module stops; users check for
// that.
RemoteTable* gRemotes = nullptr;

// Channels beyond the reported count keep their last values, and those beyond kVrpnChannelCount
// are dropped because the block has no room for them.
void OnAnalog(void* data, const VrpnAnalogChange& change) {
  auto* block = static_cast<RemoteBlock*>(data);
  const int32_t count = change.channelCount < kVrpnChannelCount ? change.channelCount : kVrpnChannelCount;
  for (int32_t i = 0; i < count; ++i) block->analog[i] = static_cast<float>(change.channels[i]);
}
// The index comes from the remote's message, so it is checked before it is used on the array. Any
// state other than 0 is stored as 1.
void OnButton(void* data, const VrpnButtonChange& change) {
  if (change.button < 0 || change.button >= kVrpnChannelCount) return;
  static_cast<RemoteBlock*>(data)->buttons[change.button] = change.state != 0 ? 1 : 0;
}
// Sensors outside the block's array are ignored; the others are narrowed to float for the records.
void OnTracker(void* data, const VrpnTrackerChange& change) {
  if (change.sensor < 0 || change.sensor >= kVrpnChannelCount) return;
  Sensor& sensor = static_cast<RemoteBlock*>(data)->sensors[change.sensor];
  for (int i = 0; i < 3; ++i) sensor.position[i] = static_cast<float>(change.position[i]);
  for (int i = 0; i < 4; ++i) sensor.rotation[i] = static_cast<float>(change.rotation[i]);
}

// Null when memory runs out. The tag has to match the one DestroyBlock frees with.
template <class Remote>
Remote* MakeRemote(const std::string& connection) {
  void* memory = AllocateAligned(sizeof(Remote), kMemoryTagVrpnRemotes, alignof(Remote), __FILE__, __LINE__);
  return memory != nullptr ? new (memory) Remote(connection.c_str()) : nullptr;
}

// Blocks and remotes come from the tagged allocator, so the destructor is called by hand and the
// memory returned under the same tag. The remote goes first, because its handler was registered
// with a pointer to the block.
void DestroyBlock(RemoteBlock* block) {
  if (block->remote != nullptr) {
    block->remote->~VrpnRemote();
    FreeTagged(block->remote, kMemoryTagVrpnRemotes);
  }
  FreeTagged(block, kMemoryTagVrpnRemotes);
}

// The block of the record's remote, made on first use; null for an empty host, without the table, for
// a kind without values or when memory runs out (reported).
RemoteBlock* FindOrMakeBlock(const VrpnDeviceRecord& record) {
  if (record.host.Empty() || gRemotes == nullptr || record.kind < kVrpnButton || record.kind > kVrpnTracker) return nullptr;
  const std::string key = record.remoteKey.CStr();
  auto found = gRemotes->find(key);
  // Records of the same key share one block, so several channels of a device need a single
  // connection.
  if (found != gRemotes->end()) return found->second;
  void* memory = AllocateAligned(sizeof(RemoteBlock), kMemoryTagVrpnRemotes, alignof(RemoteBlock), __FILE__, __LINE__);
  if (memory == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the remote of tracking device '%s'", record.name.CStr());
    return nullptr;
  }
  auto* block = new (memory) RemoteBlock{};
  block->kind = record.kind;
  block->remote = nullptr;
  // Until the first report arrives a sensor reads as the identity rotation; the zeroed block alone
  // would give an invalid quaternion.
  for (Sensor& sensor : block->sensors) sensor.rotation[3] = 1.0f;
  // Device "Wand" on host "server" gives "Wand@server", the form in which VRPN names a device.
  const std::string connection = std::string(record.device.CStr()) + "@" + record.host.CStr();
  if (record.kind == kVrpnAnalog) {
    if (auto* remote = MakeRemote<VrpnAnalogRemote>(connection)) {
      remote->RegisterChangeHandler(block, OnAnalog);
      block->remote = remote;
    }
  } else if (record.kind == kVrpnButton) {
    if (auto* remote = MakeRemote<VrpnButtonRemote>(connection)) {
      remote->RegisterChangeHandler(block, OnButton);
      block->remote = remote;
    }
  } else if (auto* remote = MakeRemote<VrpnTrackerRemote>(connection)) {
    remote->RegisterChangeHandler(block, OnTracker, -1);
    block->remote = remote;
  }
  // Nothing has been stored in the table at this point, so the next step tries again, and reports
  // again while memory is short.
  if (block->remote == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the remote of tracking device '%s'", record.name.CStr());
    DestroyBlock(block);
    return nullptr;
  }
  // Only blocks with a remote get in, which is why IsDeviceConnected and UpdateVrpnDevices use the
  // remote without a null check.
  gRemotes->emplace(key, block);
  return block;
}

// Refreshes one record from its remote's block, opening the remote on the way if necessary. The
// values are written anew in every step, so a device that has no block falls back to its rest
// values instead of keeping old ones.
void UpdateRecord(VrpnDeviceRecord& record) {
  if (record.remoteKeyStale) {
    record.remoteKeyStale = false;
    // Kind 0 with the device "Wand" gives the key "button:Wand". The prefix keeps a button remote
    // and a tracker remote of the same device apart. A kind outside the table gets no prefix,
    // which also keeps the index within it.
    const char* prefix = record.kind >= 0 && record.kind <= kVrpnOtherKind ? kKindPrefixes[record.kind] : "";
    record.remoteKey = CoreString(prefix);
    record.remoteKey.Append(record.device.CStr());
  }
  // Other kinds have no values to fetch, so the record stays untouched.
  if (record.kind < kVrpnButton || record.kind > kVrpnTracker) return;
  // A channel outside the block's arrays is treated like a missing remote and does not open a
  // connection either.
  const bool inRange = record.channel >= 0 && record.channel < kVrpnChannelCount;
  RemoteBlock* block = inRange ? FindOrMakeBlock(record) : nullptr;
  const int32_t c = record.channel;
  if (record.kind == kVrpnButton) {
    record.buttonState = block != nullptr ? block->buttons[c] : 0;
  } else if (record.kind == kVrpnAnalog) {
    record.analogValue = block != nullptr ? block->analog[c] : 0.0f;
  } else if (block != nullptr) {
    const Sensor& sensor = block->sensors[c];
    record.position = {sensor.position[0], sensor.position[1], sensor.position[2]};
    record.rotation = {sensor.rotation[0], sensor.rotation[1], sensor.rotation[2], sensor.rotation[3]};
  } else {
    // The rest pose is the origin with the identity rotation.
    record.position = {0.0f, 0.0f, 0.0f};
    record.rotation = {0.0f, 0.0f, 0.0f, 1.0f};
  }
}

bool SameName(const CoreString& a, const char* b) { return std::strcmp(a.CStr(), b) == 0; }

}  // namespace

// Only the configuration is stored; the live values and the remote key are rebuilt by
// UpdateRecord. The order of the fields and the alignment after each string are part of the stored
// layout, so both must stay as they are for existing data.
template <class Archive>
void VrpnDeviceRecord::Transfer(Archive& archive) {
  archive.Transfer(name, "name");
  archive.Align();
  archive.Transfer(device, "device");
  archive.Align();
  archive.Transfer(host, "host");
  archive.Align();
  archive.Transfer(channel, "channel");
  archive.Transfer(kind, "kind");
}

VrpnDeviceRegistry::VrpnDeviceRegistry(MemoryTag memoryTag, int32_t creationMode) : GlobalManager(memoryTag, creationMode) {
  // The array's memory is to be counted under the registry's own tag.
  configuredDevices_.tag = memoryTag;
}

VrpnDeviceRegistry::~VrpnDeviceRegistry() { DestroyArrayElements(configuredDevices_); }

template <class Archive>
void VrpnDeviceRegistry::Transfer(Archive& archive) {
  constexpr ArchiveKind kKind = Archive::kKind;
  if constexpr (kKind == ArchiveKind::kReferenceRemapper) {
    return;  // no object references
  } else if constexpr (!IsReadingArchiveKind(kKind)) {
    TransferArrayField(configuredDevices_, kDevicesField, archive);
  } else {
    // Read into a copy, so that damaged data leaves the registry as it was.
    TemporaryArray<VrpnDeviceRecord> read(ArrayLabelOf(archive));
    TransferArrayField(read.array, kDevicesField, archive);
    if (archive.reader.HasFailed()) {
      ENGINE_REPORT(kReportDataError, "The stored tracking devices are cut short or damaged; the registry stays as it was");
      return;
    }
    // Reached only when everything was read; the former list leaves through the temporary array.
    std::swap(configuredDevices_, read.array);
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(VrpnDeviceRegistry, kVrpnDeviceRegistryTypeName)
ENGINE_INSTANTIATE_TRANSFERS(VrpnDeviceRegistry);

// Configured devices win over added ones. The pointer leads into the list itself, so do not keep
// it across a load or an AddDevice.
VrpnDeviceRecord* VrpnDeviceRegistry::FindDevice(const char* name) {
  for (VrpnDeviceRecord& record : configuredDevices_) {
    if (SameName(record.name, name)) return &record;
  }
  for (VrpnDeviceRecord& record : addedDevices_) {
    if (SameName(record.name, name)) return &record;
  }
  return nullptr;
}

// Answers false as well for a device whose remote has not been opened yet, which happens in
// UpdateRecords and not when the device is added.
bool VrpnDeviceRegistry::IsDeviceConnected(const char* name) {
  VrpnDeviceRecord* record = FindDevice(name);
  if (record == nullptr || gRemotes == nullptr) return false;
  auto found = gRemotes->find(record->remoteKey.CStr());
  return found != gRemotes->end() && found->second->remote->Connected();
}

// Names stay unique across both lists because either one can refuse, and the other methods find
// devices by name alone. No connection is made here; the next UpdateRecords opens it.
bool VrpnDeviceRegistry::AddDevice(const char* name, const char* device, const char* host, int32_t channel, int32_t kind) {
  for (const VrpnDeviceRecord& record : configuredDevices_) {
    if (SameName(record.name, name)) {
      LogFormatted("Tracking device '%s' is configured in the project; it cannot be added again.\n", name);
      return false;
    }
  }
  for (const VrpnDeviceRecord& record : addedDevices_) {
    if (SameName(record.name, name)) {
      LogFormatted("Tracking device '%s' has been added already.\n", name);
      return false;
    }
  }
  VrpnDeviceRecord record;
  record.name = CoreString(name);
  record.device = CoreString(device);
  record.host = CoreString(host);
  record.channel = channel;
  record.kind = kind;
  addedDevices_.push_back(record);
  return true;
}

// Only devices added at run time can be changed. The configured list is searched first, so that
// its names get their own message instead of "there is no tracking device".
bool VrpnDeviceRegistry::ChangeDevice(const char* name, const char* device, const char* host, int32_t channel,
                                      int32_t kind) {
  for (const VrpnDeviceRecord& record : configuredDevices_) {
    if (SameName(record.name, name)) {
      LogFormatted("Tracking device '%s' is configured in the project and cannot be changed.\n", name);
      return false;
    }
  }
  for (VrpnDeviceRecord& record : addedDevices_) {
    if (SameName(record.name, name)) {
      record.device = CoreString(device);
      record.host = CoreString(host);
      record.channel = channel;
      record.kind = kind;
      return true;
    }
  }
  LogFormatted("There is no tracking device '%s' to change.\n", name);
  return false;
}

void VrpnDeviceRegistry::UpdateRecords() {
  for (VrpnDeviceRecord& record : configuredDevices_) UpdateRecord(record);
  for (VrpnDeviceRecord& record : addedDevices_) UpdateRecord(record);
}

// Appends to what out already holds, configured records first and then the added ones. Two devices
// add 66 bytes.
void VrpnDeviceRegistry::WriteValues(std::vector<uint8_t>& out) const {
  auto write = [&out](const VrpnDeviceRecord& record) {
    const size_t at = out.size();
    out.resize(at + kValueBlockSize);
    uint8_t* bytes = out.data() + at;
    bytes[0] = record.buttonState;
    // Copied bytewise because offsets 1, 5 and 17 are not aligned for floats.
    std::memcpy(bytes + 1, &record.analogValue, 4);
    std::memcpy(bytes + 5, &record.position, 12);
    std::memcpy(bytes + 17, &record.rotation, 16);
  };
  for (const VrpnDeviceRecord& record : configuredDevices_) write(record);
  for (const VrpnDeviceRecord& record : addedDevices_) write(record);
}

size_t VrpnDeviceRegistry::ValuesSize() const {
  return (configuredDevices_.size + addedDevices_.size()) * kValueBlockSize;
}

// The blocks carry no names, so the writer must hold the same devices in the same order; only the
// total size can be checked here. On a mismatch no record is touched.
bool VrpnDeviceRegistry::ReadValues(const uint8_t* bytes, size_t size) {
  if (size != ValuesSize()) return false;
  // Captures the pointer by reference, so that each record moves it on by 33 bytes for the next
  // one, across both loops.
  auto read = [&bytes](VrpnDeviceRecord& record) {
    record.buttonState = bytes[0];
    std::memcpy(&record.analogValue, bytes + 1, 4);
    std::memcpy(&record.position, bytes + 5, 12);
    std::memcpy(&record.rotation, bytes + 17, 16);
    bytes += kValueBlockSize;
  };
  for (VrpnDeviceRecord& record : configuredDevices_) read(record);
  for (VrpnDeviceRecord& record : addedDevices_) read(record);
  return true;
}

// The type check keeps a different object in the slot from being used as the registry.
VrpnDeviceRegistry* GetVrpnDeviceRegistry() {
  Object* object = GetGlobalSlot(kSlotVrpnDeviceRegistry);
  return object != nullptr && IsA(object, &VrpnDeviceRegistry::typeInfo) ? static_cast<VrpnDeviceRegistry*>(object)
                                                                          : nullptr;
}

// Calling it again keeps the existing table and its connections.
bool CreateVrpnRemoteTable() {
  if (gRemotes == nullptr) gRemotes = new RemoteTable();
  return true;
}

void DestroyVrpnRemoteTable() {
  if (gRemotes == nullptr) return;
  for (auto& [key, block] : *gRemotes) DestroyBlock(block);
  delete gRemotes;
  // With the pointer cleared no new block can be made, and a later start gets a fresh table.
  gRemotes = nullptr;
}

bool HasVrpnRemoteTable() { return gRemotes != nullptr; }
size_t GetVrpnRemoteCount() { return gRemotes != nullptr ? gRemotes->size() : 0; }

// Records first, remotes second: the values that arrive in Mainloop wait in their blocks until the
// next step. Remotes are run even when there is no registry.
void UpdateVrpnDevices() {
  if (VrpnDeviceRegistry* registry = GetVrpnDeviceRegistry()) registry->UpdateRecords();
  if (gRemotes == nullptr) return;
  for (auto& [key, block] : *gRemotes) block->remote->Mainloop();
}

void RegisterVrpnDeviceRegistryClass() {
  TypeRegistry* registry = GetTypeRegistry();
  // RegisterVrpnDeviceModule calls this directly and also hands it to the module system, so a
  // second call must find the type present and do nothing. A finalized type registry takes no more
  // types.
  if (registry == nullptr || registry->IsFinalized() || registry->FindTypeById(kClassIdVrpnDeviceRegistry) != nullptr) {
    return;
  }
  RegisterType(MakeTypeRegistration<VrpnDeviceRegistry>(kClassIdVrpnDeviceRegistry, kVrpnDeviceRegistryTypeName,
                                                        &GlobalManager::typeInfo, &VrpnDeviceRegistry::typeInfo));
}

namespace {

int32_t OnGraphicsReady() {
  ContentManifest* manifest = GetContentManifest();
  // With the switch off neither table nor hook is made, so records are not stepped and no
  // connection is opened.
  if (manifest == nullptr || !manifest->GetSwitch(kManifestMessageServiceSwitch)) return 0;
  CreateVrpnRemoteTable();
  SetFrameHook(kSlotVrpnUpdate, UpdateVrpnDevices);
  return 0;
}

void WriteTrackerValues(std::vector<uint8_t>& out) {
  if (VrpnDeviceRegistry* registry = GetVrpnDeviceRegistry()) registry->WriteValues(out);
}

// Answers the number of bytes used, so the buffer may hold more behind them. Three devices need 99
// bytes: of 120 it uses 99, while 90 give 0 and change nothing.
size_t ReadTrackerValues(const uint8_t* bytes, size_t size) {
  VrpnDeviceRegistry* registry = GetVrpnDeviceRegistry();
  if (registry == nullptr) return 0;
  const size_t needed = registry->ValuesSize();
  return needed <= size && registry->ReadValues(bytes, needed) ? needed : 0;
}

int32_t StartVrpnModule(void*) {
  GetEngineEventList(kEventListGraphicsReady).Add(OnGraphicsReady);
  InstallVrpnValueTransfers(true);
  return 0;
}

// Takes back what the start and the graphics-ready event set up. The frame hook goes before the
// table, and only if it is still this module's own, so that another function in the slot survives.
int32_t StopVrpnModule(void*) {
  InstallVrpnValueTransfers(false);
  GetEngineEventList(kEventListGraphicsReady).Remove(OnGraphicsReady);
  if (GetFrameHook(kSlotVrpnUpdate) == UpdateVrpnDevices) SetFrameHook(kSlotVrpnUpdate, nullptr);
  DestroyVrpnRemoteTable();
  return 0;
}

// The module's script bindings: the tracking devices by name.
int32_t RegisterTrackingDeviceScriptBindings(void*) {
  RegisterTrackingDeviceBindings();
  return 0;
}

}  // namespace

// Removing stores an empty record, which clears the writer and the reader together.
void InstallVrpnValueTransfers(bool install) {
  GetTrackerValueTransfers() = install ? TrackerValueTransfers{&WriteTrackerValues, &ReadTrackerValues}
                                       : TrackerValueTransfers{};
}

void RegisterVrpnDeviceModule() {
  // Registered at once as well, so the type is there even when no module registry exists.
  RegisterVrpnDeviceRegistryClass();
  AddModuleClassRegistration(&RegisterVrpnDeviceRegistryClass);
  ModuleRegistry* registry = GetModuleRegistry();
  if (registry == nullptr) return;
  // The registry's lists receive the slot's address, so it has to outlive this call.
  static ModuleSlot slot{"Vrpn"};
  registry->scriptBinding.Add(&RegisterTrackingDeviceScriptBindings, &slot);
  registry->moduleStart.Add(&StartVrpnModule, &slot);
  registry->moduleStop.Add(&StopVrpnModule, &slot);
}
