// The transport hosts of the cluster's two endpoints: each owns a private transport service (not the
// process-wide one) with one UDP host whose connections carry the start byte, the acknowledgements
// and the frame snapshots; and the parsing of the addresses the command line gives them.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "objects/interfaces/module_interfaces.h"

class TransportService;

constexpr MemoryTag kMemoryTagClusterConnections = 68;
// Channel ids: positions in the connection settings' channel list.
constexpr uint8_t kClusterStartChannel = 0;        // master -> slave, the byte 'S' once
constexpr uint8_t kClusterAcknowledgeChannel = 1;  // slave -> master, the byte 1 per snapshot
constexpr uint8_t kClusterSnapshotChannel = 2;     // master -> slave, one snapshot per frame
constexpr uint8_t kClusterStartByte = 'S';
constexpr uint8_t kClusterAcknowledgeByte = 1;
constexpr uint32_t kClusterDisconnectTimeoutMs = 100000;
constexpr uint32_t kClusterHostTextMax = 15;
constexpr uint32_t kClusterMasterAddressMax = 127;

// The text after the last '/' must hold a ':'; the host is what comes before the last ':' (at most
// 15 characters), the port what follows. Both hold only digits, '.' and '*'; port "*" is 0. host
// holds 16 bytes. False (reported) for anything else, also an empty host or port and a port above
// 65535.
bool ParseHostPort(const char* address, char* host, uint16_t* port);

// One host on service for the address (host "*": every local address) with maxConnections
// connections of three channels (reliable, reliable, reliable fragmented); -1 (reported) when the
// address does not parse or the service refuses the host.
int32_t AddHostFromAddress(TransportService& service, const char* address, uint16_t maxConnections,
                           uint16_t packetSize, uint16_t fragmentSize);

// Reports a transport error naming the operation and its number; nothing for kTransportOk.
void ReportClusterTransportError(const char* operation, uint8_t error);

class ClusterHost {
 public:
  virtual ~ClusterHost();
  ClusterHost(const ClusterHost&) = delete;
  ClusterHost& operator=(const ClusterHost&) = delete;

  TransportService* Service() { return service_; }
  int32_t HostId() const { return hostId_; }
  // Until the service's worker runs the host, so that connects go out on its socket; false
  // (reported) after a generous bound or without a host.
  bool WaitUntilLive();

 protected:
  // The private service: default settings but a 1 ms wake interval and the packet size given.
  explicit ClusterHost(uint16_t packetSize);

  TransportService* service_ = nullptr;
  int32_t hostId_ = -1;
};

class ClusterMasterHost final : public ClusterHost {
 public:
  ClusterMasterHost(const char* listenAddress, uint16_t slaves, uint16_t packetSize, uint16_t fragmentSize);
  ~ClusterMasterHost() override;

  // The slaves' connection ids, in the order they connected.
  DynamicArray<uint16_t> connections{};
};

class ClusterSlaveHost final : public ClusterHost {
 public:
  ClusterSlaveHost(const char* masterAddress, const char* localAddress, uint16_t packetSize, uint16_t fragmentSize);

  char masterAddress[kClusterMasterAddressMax + 1] = {};
  uint32_t receiveCapacity = 64;
  uint16_t connectionId = 0;
};
