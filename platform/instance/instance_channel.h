// Finding another running instance of the program: an abstract local socket named after the program
// stands for a named mutex of the session (binding it succeeds only for the first instance), and a
// short request and answer over it stands for a window message the first instance answers.
//
// The first instance serves its clients from the main loop, so a pass never waits for a client: each
// pass takes a few new connections and answers at most one request per client. An abstract socket
// can be reached by every user of the machine, so peers of another user are refused.
#pragma once

#include <cstddef>
#include <cstdint>

class InstanceChannel {
 public:
  InstanceChannel() = default;
  ~InstanceChannel();
  InstanceChannel(const InstanceChannel&) = delete;
  InstanceChannel& operator=(const InstanceChannel&) = delete;

  enum OpenResult { kFirstInstance, kOtherInstanceExists, kFailed };
  // Binds the name; when another process holds it, connects to that process instead.
  OpenResult Open(const char* name);
  // Second instance: sends request and waits up to timeoutMilliseconds for a 32-bit answer.
  bool Ask(uint32_t request, uint32_t& answer, int timeoutMilliseconds);

  // First instance: one pass without blocking. Takes up to kAcceptsPerPass new clients and answers at
  // most one waiting request of each client with answerFor(request, userData); returns how many
  // requests were answered.
  using Answerer = uint32_t (*)(uint32_t request, void* userData);
  int ServeRequests(Answerer answerFor, void* userData);
  // What a blocking main loop waits on: ready when a client connects or speaks; -1 when this is no
  // first instance.
  int GetListeningDescriptor() const;
  // Connections refused because their peer runs as another user (or could not say who it is).
  uint64_t GetRefusedPeerCount() const { return refusedPeers_; }
  size_t GetClientCount() const { return clientCount_; }

  static constexpr size_t kMaxClients = 8;
  static constexpr int kAcceptsPerPass = 4;

 private:
  struct Client {
    int socket;
    uint8_t request[4];
    size_t filled;
  };
  bool AcceptClient();
  void DropClient(size_t index);

  int socket_ = -1;
  int events_ = -1;  // the listening socket and every client, for one descriptor to wait on
  bool listening_ = false;
  Client clients_[kMaxClients] = {};
  size_t clientCount_ = 0;
  uint64_t refusedPeers_ = 0;
};
