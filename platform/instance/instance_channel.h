// Finding another running instance of the program: an abstract local socket named after the program
// stands for a named mutex of the session (binding it succeeds only for the first instance), and a
// short request and answer over it stands for a window message the first instance answers.
#pragma once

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

  // First instance: answers every waiting request with answerFor(request, userData), without
  // blocking; returns how many requests were answered.
  using Answerer = uint32_t (*)(uint32_t request, void* userData);
  int ServeRequests(Answerer answerFor, void* userData);
  // The listening socket of the first instance, for a blocking wait on it; -1 otherwise.
  int GetListeningDescriptor() const { return listening_ ? socket_ : -1; }

 private:
  int socket_ = -1;
  bool listening_ = false;
};
