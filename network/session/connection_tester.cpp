/*
 * Drives one reachability test at a time against a tester server, over a peer of its own. Start
 * picks the kind of test and opens the connection. Poll then hands incoming packets to
 * HandlePacket, which sends the request through OnAccepted once the server accepts and ends the
 * test through SetResult when a final message comes. Between calls testKind_ leaves idle only
 * while a test runs, and startTime_ serves both the answer timeout and the wait after a failure.
 */
#include "network/session/connection_tester.h"

#include <atomic>
#include <ctime>
#include <string>

#include "foundation/reporting/report.h"
#include "network/session/host_address.h"
#include "network/session/network_manager.h"

namespace {

std::atomic<TesterClock> gTesterClock{nullptr};

// The pointer is loaded once, so the null check and the call use the same clock even if another
// thread swaps it in between.
int64_t Now() {
  TesterClock clock = gTesterClock.load();
  return clock != nullptr ? clock() : static_cast<int64_t>(std::time(nullptr));
}

constexpr int32_t kTesterShutdownMs = 200;

}  // namespace

// Tests replace the clock here; `game` uses the system clock.
void SetConnectionTesterClockForTests(TesterClock clock) { gTesterClock.store(clock); }

int32_t TestResultFromProbeClass(uint8_t natClass) {
  switch (natClass) {
    case kNatTypeNone:
      return 2;
    case kNatTypeFullCone:
      return 7;
    case kNatTypeAddressRestricted:
      return 8;
    case kNatTypePortRestricted:
      return 5;
    case kNatTypeSymmetric:
      return 6;
    default:
      return kTestResultError;
  }
}

ConnectionTester::ConnectionTester(NetworkManager* manager, const SystemAddress& address) : manager_(manager) {
  testerAddress_ = address;
  // An address the caller already filled in wins; a lookup, which can block, happens only for a
  // zero address.
  if (testerAddress_.binaryAddress == 0 && kDefaultTesterHostName[0] != 0) {
    ResolveHostAddress(&testerAddress_, kDefaultTesterHostName, "cannot resolve the connection tester's host");
  }
  probe_.Attach(&peer_);
}

ConnectionTester::~ConnectionTester() {
  // The probe works through the peer, so it lets go before the peer shuts down.
  probe_.Detach();
  peer_.Shutdown(0);
}

void ConnectionTester::ShutDownPeer() {
  if (peer_.IsActive()) peer_.Shutdown(kTesterShutdownMs);
}

// Ends a test with its final value. Once idle, a result other than an error lets Start begin a new
// test at once; an error makes it wait for the timeout counted from startTime_.
void ConnectionTester::SetResult(int32_t value) {
  result_ = value;
  testKind_ = kTesterIdle;
  ShutDownPeer();
}

void ConnectionTester::Finish(int32_t value) { SetResult(value); }

void ConnectionTester::SetAddress(const SystemAddress& address) {
  testerAddress_ = address;
  // Clearing the result also lifts the wait after an error, so the new server can be tested at
  // once.
  result_ = kTestResultUndetermined;
  testKind_ = kTesterIdle;
  ShutDownPeer();
}

bool ConnectionTester::ConnectToServer(bool* alreadyConnected) {
  *alreadyConnected = peer_.IsConnected(testerAddress_);
  if (*alreadyConnected) return true;
  const std::string text = SessionAddressText(testerAddress_, false);
  manager_->LogInfo("connecting to the connection tester at %s:%u", text.c_str(), testerAddress_.port);
  // True here means only that the attempt began; the outcome arrives later as a packet in
  // HandlePacket.
  return peer_.Connect(text.c_str(), testerAddress_.port, nullptr, 0, kDefaultConnectAttempts,
                       kDefaultConnectIntervalMs);
}

int32_t ConnectionTester::Start(bool natTest) {
  const bool running = testKind_ != kTesterIdle;
  if (result_ == kTestResultError) {
    // With a start at second 1000, a failure at 1005 is repeated to callers through 1060; from
    // 1061 a new test may start.
    if (Now() - startTime_ <= kTesterTimeoutSeconds) return kTestResultError;
    result_ = kTestResultUndetermined;
  } else if (running) {
    return kTestResultUndetermined;
  }
  if (!peer_.IsActive() && !peer_.Startup(2, 1, 0)) {
    ENGINE_ERROR("the connection tester's peer cannot start: %s", peer_.GetLastError().c_str());
    result_ = kTestResultError;
    return kTestResultError;
  }
  // Set before connecting, so a refused connection also counts for the wait after an error.
  startTime_ = Now();
  const bool isPublic = HasPublicIpv4Address();
  if (!isPublic || natTest) {
    bool connected = false;
    if (!ConnectToServer(&connected)) {
      manager_->ReportError("cannot connect to the connection tester: %s", peer_.GetLastError().c_str());
      result_ = kTestResultError;
      return kTestResultError;
    }
    // OnAccepted branches on the kind, so it must be set before the call below.
    testKind_ = kTesterNatTest;
    result_ = kTestResultUndetermined;
    // A connection kept from an earlier test is accepted already: probe at once.
    if (connected) OnAccepted();
    return kTestResultUndetermined;
  }
  manager_->LogInfo("this machine has a public address: testing whether it can be reached");
  if (!manager_->IsServer()) {
    Finish(kTestResultPublicNotServer);
    return kTestResultPublicNotServer;
  }
  bool connected = false;
  if (!ConnectToServer(&connected)) {
    manager_->ReportError("cannot connect to the connection tester: %s", peer_.GetLastError().c_str());
    result_ = kTestResultError;
    return kTestResultError;
  }
  testKind_ = kTesterPublicTest;
  result_ = kTestResultUndetermined;
  if (connected) OnAccepted();
  return kTestResultUndetermined;
}

void ConnectionTester::OnAccepted() {
  if (testKind_ == kTesterNatTest) {
    manager_->LogInfo("connected to the connection tester: probing the NAT type");
    // A failed send leaves the test running; Poll's timeout then ends it with an error.
    if (!probe_.Probe(testerAddress_)) manager_->ReportError("the NAT-type probe request could not be sent");
    return;
  }
  const uint16_t port = manager_->GetPeer().IsActive() ? manager_->GetOwnInternalPort() : 0;
  // High byte first: port 25000 (0x61A8) goes out as 253, 0x61, 0xA8.
  const uint8_t message[3] = {kTesterMsgTestPort, static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port)};
  peer_.Send(message, sizeof(message), kPriorityHigh, kReliableOrdered, 0, testerAddress_, false);
  manager_->LogInfo("asked the connection tester to connect back to port %u", port);
}

int32_t ConnectionTester::Poll() {
  if (testKind_ != kTesterIdle && Now() - startTime_ > kTesterTimeoutSeconds) {
    ENGINE_REPORT(kReportLog, "the connection test had no answer within %d seconds",
                  static_cast<int32_t>(kTesterTimeoutSeconds));
    // The peer stays up here, unlike in SetResult, so a later Start can find the connection still
    // open and send its request at once.
    testKind_ = kTesterIdle;
    result_ = kTestResultError;
    return result_;
  }
  if (!peer_.IsActive() || testKind_ == kTesterIdle) return result_;
  while (SessionPacket* packet = peer_.Receive()) {
    const bool finished = HandlePacket(packet);
    peer_.DeallocatePacket(packet);
    if (finished) break;
  }
  return result_;
}

bool ConnectionTester::HandlePacket(const SessionPacket* packet) {
  if (packet == nullptr || packet->data == nullptr || packet->length == 0) return false;
  const std::string sender = SessionAddressText(packet->systemAddress, true);
  const uint8_t id = packet->data[0];
  // Cases that only log and break keep this error value, so a lost or refused connection ends the
  // test with -2.
  int32_t value = kTestResultError;
  switch (id) {
    case kPeerMsgAlreadyConnected:
      manager_->LogInfo("already connected to the connection tester %s", sender.c_str());
      [[fallthrough]];
    case kPeerMsgConnectionAccepted:
      OnAccepted();
      return false;
    case kPeerMsgConnectionAttemptFailed:
      manager_->LogInfo("the connection tester %s could not be reached", sender.c_str());
      break;
    case kPeerMsgNoFreeIncomingConnections:
      manager_->ReportError("the connection tester %s is full", sender.c_str());
      break;
    case kPeerMsgDisconnectionNotification:
      manager_->LogInfo("the connection tester %s closed the connection", sender.c_str());
      break;
    case kPeerMsgConnectionLost:
      manager_->ReportError("the connection to the connection tester %s was lost", sender.c_str());
      break;
    case kPeerMsgConnectionBanned:
      manager_->LogInfo("the connection tester %s refused the connection", sender.c_str());
      break;
    case kNatTypeProbeResult:
      // A packet of one byte carries no class: it counts as an error and is reported as class -1.
      value = packet->length > 1 ? TestResultFromProbeClass(packet->data[1]) : kTestResultError;
      if (value == kTestResultError) {
        manager_->ReportError("the NAT-type probe answered an unknown class %d",
                              packet->length > 1 ? packet->data[1] : -1);
      }
      break;
    case kTesterMsgConnectFailed:
      value = kTestResultConnectBackFailed;
      break;
    default:
      manager_->LogInfo("the connection tester's peer got message %u from %s", id, sender.c_str());
      return false;
  }
  SetResult(value);
  return true;
}
