// The two endpoints of the message service. The master waits for a fixed number of slaves, sends
// them the start byte, then every frame broadcasts the frame snapshot and waits for one
// acknowledgement per slave; a slave connects, waits for the start byte, then every frame blocks
// until a snapshot arrives, acknowledges it and applies it. Everything runs on the main thread and
// blocks it until the other nodes answer: that is what keeps the cluster in lockstep. The waits for
// the slaves and for the start have no limit.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "network/cluster/cluster_hosts.h"

// Between two polls of a wait.
constexpr double kClusterPollIntervalSeconds = 0.001;
// A snapshot larger than the receive buffer grows it to this many times its size.
constexpr uint32_t kClusterReceiveGrowthFactor = 2;

class ClusterEndpoint {
 public:
  virtual ~ClusterEndpoint();
  ClusterEndpoint(const ClusterEndpoint&) = delete;
  ClusterEndpoint& operator=(const ClusterEndpoint&) = delete;
  virtual void Step() = 0;
  // Whether the endpoint runs unsynchronised.
  virtual bool IsIdle() = 0;

  bool isMaster = false;
  int32_t nodeId = -1;

 protected:
  ClusterEndpoint(bool master, int32_t node, uint8_t* scratch) : isMaster(master), nodeId(node), scratch_(scratch) {}
  uint8_t* scratch_;  // one byte, owned
};

class ClusterMaster final : public ClusterEndpoint {
 public:
  // Takes the host and the one-byte buffer (allocated under the service's tag).
  ClusterMaster(ClusterMasterHost* host, uint8_t* scratch, int32_t slaves, int32_t acknowledgeTimeoutMs);
  ~ClusterMaster() override;
  void Step() override;
  bool IsIdle() override { return expectedSlaves != expectedSlavesCopy; }

  // Until count slaves connected, or at once when one disconnects (the run goes on with the others).
  void WaitForSlaves(int32_t count);
  void SendStart();
  void Broadcast(const uint8_t* bytes, uint32_t size);
  // Until every slave in the list acknowledged; after the time-out the slaves that did not are
  // dropped from the list.
  void CollectAcknowledgements(int32_t timeoutMs);
  ClusterMasterHost& Host() { return *host_; }

  uint8_t started = 0;
  int32_t expectedSlaves;
  int32_t expectedSlavesCopy;
  int32_t acknowledgeTimeoutMs;

 private:
  ClusterMasterHost* host_;
};

class ClusterSlave final : public ClusterEndpoint {
 public:
  ClusterSlave(ClusterSlaveHost* host, uint8_t* scratch, int32_t node, int32_t frameTimeoutMs);
  ~ClusterSlave() override;
  void Step() override;
  bool IsIdle() override { return stopped != 0; }

  // Opens the connection to the master address of the host; false (reported) when it cannot.
  bool Connect();
  void WaitForStart();
  // One snapshot into buffer (resized to it); false (reported with the time waited) after the
  // time-out. A snapshot larger than the receive capacity grows the capacity and is still taken.
  bool ReceiveFrame(DynamicArray<uint8_t>& buffer, int32_t timeoutMs);
  void SendAcknowledgement();
  ClusterSlaveHost& Host() { return *host_; }

  int32_t nodeIdCopy;
  int32_t frameTimeoutMs;
  uint8_t stopped = 0;
  uint8_t connected = 0;

 private:
  ClusterSlaveHost* host_;
};
