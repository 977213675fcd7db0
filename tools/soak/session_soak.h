// A soak of the session peer: one secured host and many secured clients over loopback exchange
// reliable messages on several ordering channels and unreliable ones, each at a set rate, while
// clients leave and join again. Every reliable message must arrive exactly once and in order on
// its channel, and no connection may end that was not asked to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SessionSoakOptions {
  int32_t clients = 32;
  double seconds = 600;
  // Messages a second one sender sends to one receiver, each reliable channel and the unreliable kind.
  int32_t reliablePerSecond = 20;
  int32_t unreliablePerSecond = 30;
  int32_t reliableChannels = 2;
  // One client leaves (asking to) every leaveIntervalMs and joins again rejoinDelayMs later.
  int32_t leaveIntervalMs = 2000;
  int32_t rejoinDelayMs = 500;
  bool secured = true;
};

// What went across, counted on both ends.
struct SessionSoakCounts {
  uint64_t reliableSent = 0;
  uint64_t reliableDelivered = 0;
  // Reliable messages to or from a connection that was asked to close while they were in flight.
  uint64_t reliableLeftWithLeaver = 0;
  uint64_t unreliableSent = 0;
  uint64_t unreliableDelivered = 0;
};

struct SessionSoakHostReport {
  SessionSoakCounts sent;      // host to clients
  SessionSoakCounts received;  // clients to host, as delivered at the host
  uint64_t connectionsAccepted = 0;
  uint64_t askedDepartures = 0;
  std::vector<std::string> errors;
};

// The host's side of the soak; runs in its own thread. Started in this process, or in a process of
// its own (the soak program) so that its memory can be read apart from the clients'.
class SessionSoakHost {
 public:
  explicit SessionSoakHost(const SessionSoakOptions& options);
  ~SessionSoakHost();
  SessionSoakHost(const SessionSoakHost&) = delete;
  SessionSoakHost& operator=(const SessionSoakHost&) = delete;

  // Opens the host on a free loopback port; false with the reason in errors.
  bool Start();
  uint16_t Port() const { return port_; }
  // Stops the regular sends and closes every channel to each client with its count.
  void Finish();
  // Waits until every connected client has closed its channels (an error past a generous limit),
  // then stops. The counts and errors below are read after it.
  void Stop();

  SessionSoakHostReport report;

 private:
  struct State;
  State* state_;
  uint16_t port_ = 0;
};

struct SessionSoakResult {
  SessionSoakCounts clientsSent;      // clients to host
  SessionSoakCounts clientsReceived;  // host to clients, as delivered there
  uint64_t joins = 0;
  uint64_t leaves = 0;
  std::vector<std::string> errors;
};

struct SessionSoakHooks {
  void (*progress)(double seconds, void* userData) = nullptr;  // about once a second
  // Once the clients have closed their channels: the host closes its own (SessionSoakHost::Finish).
  void (*finishHost)(void* userData) = nullptr;
  // Once every channel from the host is closed: the host stops (SessionSoakHost::Stop); the clients
  // stay connected until it has.
  void (*stopHost)(void* userData) = nullptr;
  void* userData = nullptr;
};

// Runs the clients against a host on port for the options' time, then ends as the hooks say.
SessionSoakResult RunSessionSoakClients(const SessionSoakOptions& options, uint16_t port, const SessionSoakHooks& hooks);

// What broke the soak's rules, from both sides' figures: empty when it held.
std::vector<std::string> JudgeSessionSoak(const SessionSoakResult& clients, const SessionSoakHostReport& host);
// The figures, one per line.
std::string DescribeSessionSoak(const SessionSoakResult& clients, const SessionSoakHostReport& host);
