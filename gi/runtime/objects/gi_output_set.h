// A system's output set: up to three output buffers, each created on demand when the system asks for
// it, sized and built by the engine side's output-buffer builders, and filled with a constant when
// the set is enabled after a change.
#pragma once
#include <cstdint>

constexpr int kGiOutputSetBuffers = 3;
// What a system's buffers hold: the light of each output element of its QXIW points, and its group
// output (per-group light, then the reduced texels), which the point query reads.
constexpr int kGiOutputSetElementLight = 0;
constexpr int kGiOutputSetGroupLight = 1;
constexpr uint32_t kGiOutputDescriptorBytes = 24;
// What an enabled set's entries hold until the first solve writes them.
constexpr float kGiOutputSetFill[4] = {0.0f, 0.0f, 0.0f, 1.0f};

class GiOutputSet {
 public:
  using Callback = void (*)(void* userData);

  GiOutputSet() = default;
  virtual ~GiOutputSet();
  GiOutputSet(const GiOutputSet&) = delete;
  GiOutputSet& operator=(const GiOutputSet&) = delete;

  // For each requested buffer not yet made: its size for the system, a 16-aligned block, the build.
  // False when a requested buffer is absent (size 0) or its block is refused.
  bool CreateBuffers(const void* systemData);
  // Frees every buffer (the next CreateBuffers builds them anew) and marks the set dirty.
  void ReleaseBuffers();
  // Stores the flag (dirty when it changed); an enabled, dirty set fills every buffer's entries.
  void SetEnabled(bool enable);
  // The second or third buffer is requested.
  bool HasRequests() const { return requests[1] != 0 || requests[2] != 0; }
  // Entry point for an output set's owner storing its descriptor: no part of game calls it.
  void SetDescriptor(const uint8_t (&descriptor)[kGiOutputDescriptorBytes]);
  // Operation 4, then operation 5.
  void Apply();
  void SetCallback(Callback function, void* data) {
    callback = function;
    userData = data;
    pending = 1;
  }
  // Clears the pending byte and calls the stored callback with its user data.
  // Entry point for an output set's owner running its stored callback: no part of game calls it.
  void RunCallback();

  // Operation 2: a descriptor was set.
  virtual void OnDescriptorSet() {}
  // Operations 4 and 5 of Apply.
  virtual void ApplyOutputs() {}
  virtual void ApplyDescriptor() {}

  const uint8_t* descriptor = nullptr;  // the stored copy once set
  uint32_t words[4] = {};
  uint32_t requests[3] = {};             // which buffers the system wants
  uint8_t dirty = 1;
  void* buffers[kGiOutputSetBuffers] = {};
  uint8_t enabled = 0;
  uint8_t pending = 0;
  Callback callback = nullptr;
  void* userData = nullptr;
  uint8_t descriptorCopy[kGiOutputDescriptorBytes] = {};
};
