// The message service: several copies of the game run in lockstep as one cluster, one started as
// master and the others as slaves by a command-line option. It exists only when the build settings
// turn it on, and is reached through the message-service interface; the script queries below ask it
// whether this copy is the master and which node it is.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/text/core_string.h"
#include "objects/interfaces/message_service_interface.h"

class ClusterEndpoint;

// -master SLAVES LISTEN_ADDRESS [unused] [ACK_TIMEOUT_MS] [PACKET_SIZE] [FRAGMENT_SIZE]
// -follow NODE_ID MASTER_ADDRESS LOCAL_ADDRESS [FRAME_TIMEOUT_MS] [PACKET_SIZE] [FRAGMENT_SIZE]
constexpr const char* kClusterMasterOption = "master";
constexpr const char* kClusterSlaveOption = "follow";
constexpr int32_t kClusterDefaultTimeoutMs = 1000;
constexpr int32_t kClusterDefaultPacketSize = 3500;
constexpr int32_t kClusterDefaultFragmentSize = 3000;
// The frame-hook slot of the service's step (after the tracker devices' slot in the frame).
constexpr int32_t kMessageServiceFrameHookSlot = 2;

// The numbers an option's values give: positions 3 to 5 take their defaults when absent; numbers
// read as the C run-time reads them (no digits: 0).
struct ClusterParameters {
  int32_t first = 0;  // slaves to wait for, or the node id
  CoreString address;
  CoreString localAddress;
  int32_t timeoutMs = kClusterDefaultTimeoutMs;
  int32_t packetSize = kClusterDefaultPacketSize;
  int32_t fragmentSize = kClusterDefaultFragmentSize;
};
ClusterParameters ReadClusterParameters(const DynamicArray<CoreString>& values);

class MessageService final : public MessageServiceInterface {
 public:
  MessageService() = default;
  MessageService(const MessageService&) = delete;
  MessageService& operator=(const MessageService&) = delete;
  void StartFromCommandLine() override;
  void Step() override;
  bool IsMaster() override;
  bool IsEndpointIdle() override;
  void Shutdown() override;
  int32_t GetNodeId() override;
  void SetNodeId(int32_t value) override;
  ~MessageService() override;

  void StartMaster(const ClusterParameters& parameters);
  void StartSlave(const ClusterParameters& parameters);
  ClusterEndpoint* Endpoint() { return endpoint_; }

 private:
  ClusterEndpoint* endpoint_ = nullptr;
};

// The script queries: false, true, -1 and 0 without the service.
// entry point for scripts' cluster master query (no binding row in game's tables): nothing in game calls it.
bool MessageServiceIsMaster();
// entry point for scripts' cluster idle query (no binding row in game's tables): nothing in game calls it.
bool MessageServiceIsIdle();
// entry point for scripts' cluster node query (no binding row in game's tables): nothing in game calls it.
int32_t MessageServiceGetNodeId();
// entry point for scripts' cluster node setter (no binding row in game's tables): nothing in game calls it.
int32_t MessageServiceSetNodeId(int32_t value);

// The end of the second start-up phase: with the build settings' switch on, the service is made,
// published, stepped by its frame hook and started from the command line.
int32_t StartMessageService();
// The quit request: the endpoint goes (the service stays until the module stops).
int32_t ShutdownMessageServiceEndpoint();
void StepMessageService();
// Destroys the published service.
void DestroyMessageService();

// The module in the registry's first position: its script-binding callback drops its cached
// managed classes (it keeps none), its start subscribes the two callbacks above, its stop destroys
// the service.
void RegisterMessageServiceRuntimeModule();
