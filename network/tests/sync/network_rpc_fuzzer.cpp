// Arbitrary bytes as remote-call payloads and network-copy payloads handed to their receivers:
// argument lists of every type (array counts and texts included), the component call receiver, the
// session's own calls and the reader of network copies of a registered prefab. Nothing crashes,
// nothing large is allocated, and a copy that is made is destroyed again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "network/session/network_manager.h"
#include "network/session/remote_call_arguments.h"
#include "network/sync/network_sync_component.h"
#include "network/sync/remote_calls.h"
#include "objects/core/object_table.h"
#include "objects/destruction/object_destruction.h"
#include "objects/entities/entity.h"
#include "objects/interfaces/global_slots.h"
#include "objects/transforms/transform.h"
#include "platform/raknet/peer_bitstream.h"
#include "platform/raknet/session_peer.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

const NetworkAssetId kAsset{{7, 7, 7, 7}};

struct Harness {
  NetworkManager* manager = nullptr;
  Entity* prefab = nullptr;
};

Harness& GetHarness() {
  static Harness harness = [] {
    Harness h;
    if (!StartQuietObjectSystemOnce([] { DefineNetworkSyncComponentClass(); })) return h;
    h.manager = new NetworkManager(kMemoryTagDefault, 0);
    SetGlobalSlot(kSlotNetworkManager, h.manager);
    h.prefab = static_cast<Entity*>(CreateObjectOfType(&Entity::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    h.prefab->ResetToDefaults();
    auto* transform = static_cast<TransformComponent*>(
        CreateObjectOfType(&TransformComponent::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    transform->ResetToDefaults();
    h.prefab->AppendComponentNoNotify(transform);
    auto* view = static_cast<NetworkSyncComponent*>(
        CreateObjectOfType(&NetworkSyncComponent::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    view->ResetToDefaults();
    h.prefab->AppendComponentNoNotify(view);
    h.manager->AddPrefab(kAsset, h.prefab->GetObjectId());
    return h;
  }();
  return harness;
}

RemoteArgumentType TypeFromByte(uint8_t byte) {
  RemoteArgumentType type;
  type.kind = static_cast<RemoteArgumentKind>(byte % 11);
  type.element = static_cast<RemoteArgumentKind>((byte / 11) % 11);
  return type;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Harness& h = GetHarness();
  if (h.manager == nullptr || size < 2) return 0;
  const uint8_t selector = data[0];
  const uint8_t* payload = data + 1;
  const size_t length = size - 1;
  const uint32_t bits = static_cast<uint32_t>(length * 8 > 0xFFFFFFFFu ? 0xFFFFFFFFu : length * 8);

  // An argument list: the types from the first bytes, the values from the rest.
  {
    const size_t typeCount = length < 8 ? length : 8;
    BitStream stream;
    stream.WriteBits(payload + typeCount, (length - typeCount) * 8);
    RemoteCallArena arena;
    for (size_t i = 0; i < typeCount; ++i) {
      RemoteArgumentValue value;
      if (!ReadRemoteArgument(TypeFromByte(payload[i]), &stream, arena, &value, nullptr)) break;
      BitStream again;
      WriteRemoteArgument(value, &again, nullptr);
    }
  }

  RemoteCallParameters parameters;
  parameters.input = payload;
  parameters.numberOfBitsOfData = bits;
  parameters.sender.SetHostOrderAddress(0x7F000001u);
  parameters.sender.port = 4000;
  parameters.hasTimestamp = (selector & 1) != 0;
  parameters.remoteTimestamp = 12345;
  parameters.name = "FuzzCall";
  parameters.nameLength = 8;
  switch (selector % 5) {
    case 0:
      ReceiveRemoteCall(&parameters, nullptr);
      break;
    case 1:
      h.manager->OnRemoteInstantiate(&parameters);
      h.manager->OnRemoteDestroy(&parameters);
      break;
    case 2:
      h.manager->OnGrantBatch(&parameters);
      h.manager->OnRequestBatch(&parameters);
      break;
    default: {
      // A network copy of the registered prefab: the group and the asset id are given, the rest is
      // the input's.
      BitStream stream;
      stream.WriteInt32(0);
      for (int32_t word : kAsset.words) stream.WriteInt32(word);
      stream.WriteBits(payload, length * 8);
      Object* copy = h.manager->InstantiateFromStream(stream, parameters.sender, 0);
      if (copy != nullptr) {
        Entity* entity = IsA(copy, &Entity::typeInfo) ? static_cast<Entity*>(copy) : static_cast<Component*>(copy)->GetOwner();
        DestroyEntityHierarchy(entity);
      }
      break;
    }
  }
  return 0;
}
