// Random state messages applied by one synchronised component observing a transform: the first
// byte picks the mode (delta or not) and the message (initial or update), the rest is the message's
// bits. The component keeps its baseline from input to input; nothing crashes, and the transform
// never takes a value that is not finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "network/session/network_manager.h"
#include "network/sync/network_sync_component.h"
#include "objects/core/object_table.h"
#include "objects/transforms/transform.h"
#include "platform/raknet/peer_bitstream.h"
#include "serialization/tests/fuzz_reading.h"

namespace {

struct Receiver {
  NetworkSyncComponent* view = nullptr;
  TransformComponent* transform = nullptr;
};

Receiver& TheReceiver() {
  static Receiver receiver = [] {
    Receiver made;
    made.transform = static_cast<TransformComponent*>(
        CreateObjectOfType(&TransformComponent::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    made.view = static_cast<NetworkSyncComponent*>(
        CreateObjectOfType(&NetworkSyncComponent::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    if (made.transform == nullptr || made.view == nullptr) std::abort();
    made.transform->ResetToDefaults();
    made.transform->CompleteSetup(kSetupCreatedAtRunTime);
    made.view->ResetToDefaults();
    made.view->SetObserved(made.transform);
    return made;
  }();
  return receiver;
}

bool Finite(const Float3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!StartQuietObjectSystemOnce([] { DefineNetworkSyncComponentClass(); })) return 0;
  if (size == 0) return 0;
  Receiver& receiver = TheReceiver();
  receiver.view->SetStateMode((data[0] & 1) != 0 ? kSyncModeReliableDelta : kSyncModeUnreliable);
  const uint8_t messageId = (data[0] & 2) != 0 ? kMsgStateFull : kMsgStateDelta;
  BitStream stream(data + 1, size - 1);
  receiver.view->ReceiveState(&stream, NetworkStateInfo{}, messageId);
  if (!Finite(receiver.transform->GetLocalPosition()) || !Finite(receiver.transform->GetLocalScale())) std::abort();
  return 0;
}
