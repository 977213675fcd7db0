// The connection tester: a small second session peer that asks a tester server whether other
// players can reach this machine. A public-address test has the server connect back to the session
// peer's port; a NAT test has the NAT-type probe classify the router in front of the machine. The
// session manager owns it and polls it every frame.
#pragma once

#include <cstdint>

#include "platform/raknet/nat_type_probe_client.h"
#include "platform/raknet/peer_address.h"
#include "platform/raknet/session_peer.h"

class NetworkManager;

// Messages between the tester and the tester server.
enum TesterMessage : uint8_t {
  kTesterMsgTestPort = 253,      // to the server: 16-bit port of the session peer (0: not active)
  kTesterMsgConnectFailed = 254, // from the server: it could not connect back
};

// Results as game code sees them.
inline constexpr int32_t kTestResultError = -2;
inline constexpr int32_t kTestResultUndetermined = -1;
inline constexpr int32_t kTestResultReachable = 2;
inline constexpr int32_t kTestResultConnectBackFailed = 3;
inline constexpr int32_t kTestResultPublicNotServer = 4;
// A failed test blocks a new one for this long, and a test without an answer fails after it.
inline constexpr int64_t kTesterTimeoutSeconds = 60;

enum TesterTestKind : int32_t { kTesterIdle = 0, kTesterNatTest = 1, kTesterPublicTest = 2 };

// Calendar seconds; tests install their own clock (null: the system clock).
using TesterClock = int64_t (*)();
void SetConnectionTesterClockForTests(TesterClock clock);

// The tester server's built-in host name: empty, so no host is looked up unless one is set.
inline constexpr const char* kDefaultTesterHostName = "";

class ConnectionTester {
 public:
  ConnectionTester(NetworkManager* manager, const SystemAddress& address);
  ~ConnectionTester();
  ConnectionTester(const ConnectionTester&) = delete;
  ConnectionTester& operator=(const ConnectionTester&) = delete;

  // Starts a test (or answers the running or stored state): -2, -1 or 4.
  int32_t Start(bool natTest);
  // Drives the running test; the current result.
  int32_t Poll();
  void Finish(int32_t value);
  // One packet of the tester's peer; true when it ended the test (the result is then set).
  bool HandlePacket(const SessionPacket* packet);
  // A new tester server address: the test state back to undetermined and the peer shut down.
  void SetAddress(const SystemAddress& address);

  int32_t GetResult() const { return result_; }
  int32_t GetTestKind() const { return testKind_; }
  SessionPeer& GetPeer() { return peer_; }

 private:
  void ShutDownPeer();
  void SetResult(int32_t value);
  void OnAccepted();
  // Connects to the tester server (or finds it connected); false when the connect was refused.
  bool ConnectToServer(bool* alreadyConnected);

  NetworkManager* manager_;
  int32_t result_ = kTestResultUndetermined;
  int32_t testKind_ = kTesterIdle;
  SessionPeer peer_;
  NatTypeProbeClient probe_;
  SystemAddress testerAddress_;
  int64_t startTime_ = 0;
};

// The answer of a probe class: 0 gives 2, 1 gives 7, 2 gives 8, 3 gives 5, 4 gives 6, any other -2.
int32_t TestResultFromProbeClass(uint8_t natClass);
