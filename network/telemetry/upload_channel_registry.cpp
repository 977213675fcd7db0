/*
 * Creates channels on request and steps the open ones from a frame hook. A channel puts itself on
 * the active list when it opens and takes itself off when it closes, while its map entry lasts
 * until the channel or the registry ends. The hook looks the registry up in its global slot on
 * each call, so it does nothing while the slot is empty. The remaining functions register the
 * class and two modules.
 */
#include "network/telemetry/upload_channel_registry.h"

#include "app/frame/frame_hooks.h"
#include "app/modules/module_registry.h"
#include "foundation/reporting/report.h"
#include "objects/core/type_registry.h"
#include "objects/interfaces/global_slots.h"
#include "serialization/archives/archives.h"

TypeInfo UploadChannelRegistry::typeInfo;
const char* const kUploadChannelRegistryTypeName = "UploadChannelRegistry";

UploadChannelRegistry::UploadChannelRegistry(MemoryTag memoryTag, int32_t creationMode)
    : GlobalManager(memoryTag, creationMode) {
  SetFrameHook(kFrameHookUploadChannels, &UpdateUploadChannels);
  ENGINE_REPORT(kReportLog, "Upload channel registry created (nothing is uploaded until a client configures an address)");
}

UploadChannelRegistry::~UploadChannelRegistry() {
  DestroyAllChannels();
  // Cleared only while it still holds this function, so a hook set by someone else since then
  // stays.
  if (GetFrameHook(kFrameHookUploadChannels) == &UpdateUploadChannels) SetFrameHook(kFrameHookUploadChannels, nullptr);
}

template <class Archive>
void UploadChannelRegistry::Transfer(Archive&) {}  // nothing stored beyond the base

ENGINE_DEFINE_TRANSFER_OPERATIONS(UploadChannelRegistry, kUploadChannelRegistryTypeName)
ENGINE_INSTANTIATE_TRANSFERS(UploadChannelRegistry);

// A new channel is returned unopened. Its first reference belongs to the registry, so a client
// that keeps the pointer past the registry's end needs a reference of its own.
UploadChannel* UploadChannelRegistry::GetOrCreateChannel(uint32_t kind) {
  auto found = channels_.find(kind);
  if (found != channels_.end()) return found->second;
  // Kinds 0 and 3 have names in the kind table but are refused here.
  if (kind != 1 && kind != 2) return nullptr;
  UploadChannel* channel = NewTagged<UploadChannel>(kMemoryTagUploadChannel);
  if (channel == nullptr) {
    ENGINE_ERROR("No memory for an upload channel of kind %u", kind);
    return nullptr;
  }
  channel->SetKind(kind);
  channel->SetActiveList(this);
  channels_[kind] = channel;
  return channel;
}

void UploadChannelRegistry::AddActive(UploadChannel* channel) { active_.push_back(channel); }

// Does nothing for a channel that is not listed, such as one Update has already dropped.
void UploadChannelRegistry::RemoveActive(UploadChannel* channel) { active_.remove(channel); }

void UploadChannelRegistry::ForgetChannel(UploadChannel* channel) {
  auto found = channels_.find(channel->GetKind());
  // The pointer is compared as well, so a channel of the same kind made elsewhere cannot remove
  // the registry's entry.
  if (found != channels_.end() && found->second == channel) channels_.erase(found);
}

void UploadChannelRegistry::Update() {
  for (auto it = active_.begin(); it != active_.end();) {
    if ((*it)->Update()) {
      // erase returns the next position; the erased iterator itself may not be advanced.
      it = active_.erase(it);
    } else {
      ++it;
    }
  }
}

void UploadChannelRegistry::DestroyAllChannels() {
  const std::map<uint32_t, UploadChannel*> channels = channels_;
  // A client may hold a channel past the registry: it must not reach back into it.
  for (const auto& [kind, channel] : channels) {
    channel->SetActiveList(nullptr);
    // With its list pointer null the channel no longer calls RemoveActive or ForgetChannel, which
    // is why both containers are cleared by hand after the loop.
    channel->Close();
    channel->Release();
  }
  channels_.clear();
  active_.clear();
}

UploadChannelRegistry* GetUploadChannelRegistry() {
  Object* object = GetGlobalSlot(kSlotUploadChannelRegistry);
  // An object of another type in the slot counts as no registry.
  return object != nullptr && IsA(object, &UploadChannelRegistry::typeInfo) ? static_cast<UploadChannelRegistry*>(object)
                                                                             : nullptr;
}

void UpdateUploadChannels() {
  if (UploadChannelRegistry* registry = GetUploadChannelRegistry()) registry->Update();
}

void RegisterUploadChannelRegistryClass() {
  TypeRegistry* registry = GetTypeRegistry();
  // A repeated call ends here, which matters because the module both calls this function directly
  // and adds it to the class registrations.
  if (registry == nullptr || registry->IsFinalized() ||
      registry->FindTypeById(kClassIdUploadChannelRegistry) != nullptr) {
    return;
  }
  RegisterType(MakeTypeRegistration<UploadChannelRegistry>(kClassIdUploadChannelRegistry, kUploadChannelRegistryTypeName,
                                                           &GlobalManager::typeInfo, &UploadChannelRegistry::typeInfo));
}

namespace {

int32_t NothingToDo(void*) { return 0; }

void AddEmptyCallbacks(ModuleSlot& slot) {
  ModuleRegistry* registry = GetModuleRegistry();
  if (registry == nullptr) return;
  registry->scriptBinding.Add(&NothingToDo, &slot);
  registry->moduleStart.Add(&NothingToDo, &slot);
  registry->moduleStop.Add(&NothingToDo, &slot);
}

}  // namespace

void RegisterWebServiceClassRuntimeModule() {
  RegisterUploadChannelRegistryClass();
  AddModuleClassRegistration(&RegisterUploadChannelRegistryClass);
  // Static because the callbacks are given its address, which must outlive this call.
  static ModuleSlot slot{"WebServiceClass"};
  AddEmptyCallbacks(slot);
}

void RegisterHttpClientRuntimeModule() {
  static ModuleSlot slot{"HttpClient"};
  AddEmptyCallbacks(slot);
}
