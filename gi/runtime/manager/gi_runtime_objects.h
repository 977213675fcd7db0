// The faces of the GI runtime's objects that the manager and the scheduler reach: each is used only
// through its virtual operations (operation 0 is Release). The runtime classes behind them, and the
// engine's own, derive from these.
#pragma once
#include <cstdint>

#include "gi/runtime/memory/gi_hash_key.h"
#include "gi/runtime/memory/gi_memory.h"
#include "gi/runtime/platform/gi_platform.h"

// Shared by the manager, the runtime objects and the engine's GI classes.
class GiPolymorphicBase {
 public:
  virtual ~GiPolymorphicBase() = default;
};

class GiRuntimeObject : public GiPolymorphicBase {
 public:
  // Operation 0: gives the object up (its owner frees it).
  virtual void Release() = 0;
};

// Flag bits of systems and table-3 objects.
constexpr uint32_t kGiObjectFlagMarked = 0x1;
constexpr uint32_t kGiObjectFlagFresh = 0x2;
constexpr uint32_t kGiObjectFlagReleased = 0x8;

class GiDataObject;

// What an input asks of its system's solve (read only, owned by the input).
struct GiInputDescriptor {
  GiHashKey key;
  int32_t needsSolve = 0;    // solved when > 0
  int32_t scratchBytes = 0;  // worker scratch the solve needs
  int32_t sampleCount = 0;
  uint8_t directional = 0;
  int32_t kind = 0;  // sizes the solve's scratch
  int32_t elementBytes = 0;  // of one element of the input's outputs
};

// One input of a system.
class GiSystemInput {
 public:
  virtual ~GiSystemInput() = default;
  // Operation 3: the input's descriptor; null for an input with nothing to solve.
  virtual const GiInputDescriptor* Descriptor() { return nullptr; }
  // Operation 6: marks an output's contents valid or not.
  virtual void SetOutputValid(int32_t outputIndex, bool valid) {
    (void)outputIndex;
    (void)valid;
  }
  // Operation 7: output 0 is the main one, 1 to 3 the directional ones; null when absent.
  virtual void* GetOutput(int32_t outputIndex) {
    (void)outputIndex;
    return nullptr;
  }
  // Operation 8: the element count of that output (0 when absent).
  virtual int32_t OutputElementCount(int32_t outputIndex) {
    (void)outputIndex;
    return 0;
  }
  // Operation 4.
  virtual uint32_t Query(uint32_t value, uint32_t reserved) = 0;
  // Operation 11: binds engine data in a role.
  virtual void Bind(int32_t role, GiDataObject* data) = 0;
  // Operation 9: the system lets the input go.
  virtual void Detach() {}
  // Operation 0: ends an input its system made itself.
  virtual void ReleaseInput() {}

  // The input's data changed since its last full solve.
  uint8_t changed = 0;
  // Words the solve record carries for the input.
  const void* auxiliaryWord = nullptr;
  const void* secondWord = nullptr;
  // Set to 0 and 1 when a system takes the input as a new one.
  uint32_t revision = 0;
  uint8_t isNewInput = 0;
  // The system whose output this input reads (resolved by key once both are present).
  uint8_t hasSourceKey = 0;
  GiHashKey sourceKey;
  class GiSystem* source = nullptr;
};

constexpr int kGiMaxSystemInputs = 16;

constexpr int32_t kGiSystemPartialDone = 0x1;
constexpr int32_t kGiSystemFullRequested = 0x2;
constexpr int32_t kGiSystemUpdated = 0x4;

// What a system forwards its 24-byte setter's block to, with the word the system stores for it.
class GiSystemAttachment {
 public:
  virtual ~GiSystemAttachment() = default;
  virtual void Apply(const uint8_t (&block)[24], uint32_t storedWord) = 0;
};

class GiSystem : public GiRuntimeObject {
 public:
  // A new sky key: stored, and a full solve requested, when it differs from the stored one.
  void ApplySkyKeyIfChanged(uint64_t first, uint64_t second);
  // Hands the block and attachmentWord to the attachment (when there is one) and requests a full
  // solve.
  void ForwardToAttachment(const uint8_t (&block)[24]);
  // The input hand-over: the two input buffers (caller-owned, read during the solves) and whether
  // they replace what the system had.
  virtual void SetInputBuffers(const void* firstInput, const void* secondInput, bool replace) {
    inputBuffers[0] = firstInput;
    inputBuffers[1] = secondInput;
    if (replace) changeFlags |= kGiSystemFullRequested;
  }

  // The current input, or null when there is no valid one.
  GiSystemInput* CurrentInput() const {
    return currentInput >= 0 && currentInput < inputCount && currentInput < kGiMaxSystemInputs ? inputs[currentInput]
                                                                                               : nullptr;
  }

  // Operation 3: the system is being removed (notifyOnly: it stays in its table).
  virtual void OnRemoval(bool notifyOnly) { (void)notifyOnly; }
  // Operation 2: the system's own query; 0 by default.
  virtual uint32_t Operation2() { return 0; }
  // Operation 4: a countdown of the scheduler was removed.
  virtual void OnCountdownRemoved(uint32_t countdownKey) { (void)countdownKey; }
  // Operation 7: the work the system reports for this frame.
  virtual uint64_t FrameWork() { return 0; }
  // Operation 12: prepares the frame on the owning thread.
  virtual void PrepareFrame() {}
  // Whether the system's required inputs are among the active systems; true by default.
  virtual bool IsReadyAgainst(const uint32_t* activeIds, int32_t count) {
    (void)activeIds;
    (void)count;
    return true;
  }
  // Applies one light record (written by the scheduler's light converter) as light index.
  virtual void ApplyLight(const void* lightRecord, int32_t index) {
    (void)lightRecord;
    (void)index;
  }
  // The clear asked for by key: the system gives up its inputs and blocks and may be re-keyed.
  virtual void Clear() {}
  // Operation 21: binds the system's precomputed data.
  virtual void SetData(const GiHashKey& newKey, const void* data, int32_t count) {
    (void)data;
    (void)count;
    key = newKey;
  }

  GiHashKey key;
  uint32_t flags = 0;
  // The update cycle gives the object work while this is non-zero; a positive one counts down per cycle.
  int32_t updateCountdown = 1;
  GiSystemInput* inputs[kGiMaxSystemInputs] = {};
  int32_t inputCount = 0;
  int32_t currentInput = -1;
  // The solves rotate over cycleLength update cycles: a full solve when cycleCounter is 0.
  int32_t cycleLength = 1;
  int32_t cycleCounter = 0;
  int32_t changeFlags = 0;  // kGiSystemPartialDone, kGiSystemFullRequested, kGiSystemUpdated
  float intensity = -1.0f;  // kGiUnsetIntensity: the scheduler's default applies
  const void* sharedData = nullptr;
  GiHashKey overrideKey;  // the key of its override in keyed table 1
  uint64_t skyKey[2] = {0, 0};
  const void* inputBuffers[2] = {nullptr, nullptr};
  GiSystemAttachment* attachment = nullptr;
  uint32_t attachmentWord = 0;
};

constexpr float kGiUnsetIntensity = -1.0f;

inline void GiSystem::ApplySkyKeyIfChanged(uint64_t first, uint64_t second) {
  if (skyKey[0] == first && skyKey[1] == second) return;
  skyKey[0] = first;
  skyKey[1] = second;
  changeFlags |= kGiSystemFullRequested;
}

inline void GiSystem::ForwardToAttachment(const uint8_t (&block)[24]) {
  if (attachment != nullptr) attachment->Apply(block, attachmentWord);
  changeFlags |= kGiSystemFullRequested;
}

// An object of keyed table 1 that carries data of its own: a count word and, optionally, a blob in
// the texel-buffer form (its header holds the blob's whole byte size). The blob is the caller's.
class GiAuxiliaryObject : public GiRuntimeObject {
 public:
  int32_t countWord = 0;
  const uint8_t* blob = nullptr;
};

class GiVolume : public GiRuntimeObject {
 public:
  // Stores the sky key (no flag: a probe set reads the sky on its next solve).
  void ApplySkyKey(uint64_t first, uint64_t second) {
    skyKey[0] = first;
    skyKey[1] = second;
  }
  // Operation 2: the volume is being removed (notifyOnly: it stays in its table).
  virtual void OnRemoval(bool notifyOnly) { (void)notifyOnly; }
  GiHashKey key;
  const void* data = nullptr;
  int32_t a = 0;
  int32_t coefficients = 0;
  int32_t stride = 0;
  int32_t probeCount = 0;
  float* floatOutput = nullptr;
  uint8_t* byteOutput = nullptr;
  GiAtomicInt updated{0};  // set by the worker, exchanged by the owner
  int32_t busy = 0;
  uint8_t needsUpdate = 0;
  uint8_t reusable = 0;
  uint8_t ownsOutput = 1;
  int32_t updateCountdown = 1;
  uint8_t changed = 0;
  // The solves rotate over cycleLength update cycles: the full one when phaseCounter is 0.
  uint8_t pendingContinuation = 0;
  int32_t phaseCounter = 0;
  int32_t cycleLength = 1;
  float intensity = -1.0f;  // kGiUnsetIntensity: the scheduler's default applies
  ~GiVolume() override { GiFree(ownedAccumulators, __FILE__, __LINE__, "~GiVolume"); }
  // The second section's skip-if-unchanged state: one change accumulator per probe group, then the
  // input list's hash word (the owner's, or the block the executor allocated for a lit volume that
  // had none; null: every solve solves every group), and the threshold above which a group is
  // solved again (0: always).
  float* changeAccumulators = nullptr;
  float* ownedAccumulators = nullptr;  // the executor's block, freed with the volume
  float updateThreshold = 0.0f;
  float changeEpsilon = 0.0f;
  // What the volume descriptor copies: four words all ones, a second count 4, two scales.
  uint32_t extraPayload = 0;
  int32_t valueB = -1;
  int32_t valueC = -1;
  int32_t optionalA = -1;
  int32_t optionalB = -1;
  int32_t secondCount = 4;
  float scaleB = 1.0f;
  float scaleC = 0.0f;
  alignas(16) float transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  uint64_t skyKey[2] = {0, 0};
};

// The engine-side description of a data object's storage (its format check and its refresh).
class GiDataDescriptor {
 public:
  virtual ~GiDataDescriptor() = default;
  // Operation 7: the owner has new contents.
  virtual void Refresh() {}
  // Operation 9: new contents are coming (the refresh follows).
  virtual void MarkPending() {}
  // Operation 10: whether the storage takes texels of the surface format.
  virtual bool AcceptsFormat(uint32_t surfaceFormat) = 0;
};

// Engine data bound to runtime objects.
class GiDataObject {
 public:
  virtual ~GiDataObject() = default;
  // Operation 2.
  virtual GiDataDescriptor* Descriptor() = 0;
};

// The engine's texture maker (settings word 0); operation 2 creates one texture.
class GiTextureFactory {
 public:
  virtual ~GiTextureFactory() = default;
  virtual void* CreateTexture(int32_t width, int32_t height, uint32_t surfaceFormat) = 0;
};

// What a system's outputs are made for: their size first.
struct GiSystemOutputDescription {
  int32_t width = 0;
  int32_t height = 0;
  const void* system = nullptr;
};

constexpr int kGiTextureGroupSlots = 4;

// The rows every new transformed object starts with: the identity.
constexpr float kGiDefaultTransform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

class GiTable3Object : public GiRuntimeObject {
 public:
  GiTable3Object() {
    for (int i = 0; i < 16; ++i) transform[i] = kGiDefaultTransform[i];
  }
  // Operation 2: initialises with settings words 0 and 3; false on failure.
  virtual bool Initialize(void* textureFactory, uint32_t texelFormat) {
    (void)textureFactory;
    (void)texelFormat;
    return true;
  }
  // Operation 3.
  virtual uint32_t Operation3() { return 0; }
  // Operation 4: the object is being removed (notifyOnly: it stays in its table).
  virtual void OnRemoval(bool notifyOnly) { (void)notifyOnly; }
  // Operation 5: binds the engine's data.
  virtual void BindData(GiDataObject* data) { boundData = data; }
  // Operation 6: the six values the object's solve takes (index 0 to 5).
  virtual float SolveValue(int32_t index) {
    (void)index;
    return 0.0f;
  }
  // Operation 8: the object's solve succeeded.
  virtual void OnSolved(int32_t value) { (void)value; }
  // Operation 9: the flag the object's solve takes.
  virtual uint32_t SolveFlag() { return 0; }
  // Applies one light record (written by the scheduler's light converter) as light index.
  virtual void ApplyLight(const void* lightRecord, int32_t index) {
    (void)lightRecord;
    (void)index;
  }

  uint32_t flags = 0;
  uint32_t word = 0;
  int32_t b = 0;
  int32_t c = 0;
  uint8_t refresh = 0;
  int32_t updateCountdown = 1;
  GiDataObject* boundData = nullptr;
  // The solves rotate over cycleLength update cycles; bit 0 of flags marks a deferred solve.
  const void* dataRecord = nullptr;
  const void* auxiliaryWord = nullptr;
  int32_t cycleCounter = 0;
  int32_t cycleLength = 1;
  alignas(16) float transform[16];
};

constexpr int kGiGridOutputSlots = 4;

class GiCellGrid : public GiRuntimeObject {
 public:
  GiCellGrid() {
    for (int i = 0; i < 16; ++i) transform[i] = kGiDefaultTransform[i];
  }
  // Operation 2: initialises with settings word 0, the two element sizes and the flag.
  virtual bool Initialize(const void* description, void* textureFactory, int32_t elementSize0, int32_t elementSize1,
                          uint8_t flag) {
    (void)description;
    (void)textureFactory;
    (void)elementSize0;
    (void)elementSize1;
    (void)flag;
    return true;
  }
  // Operation 3: binds an output.
  virtual void BindOutput(int32_t value, GiDataObject* data) {
    (void)value;
    (void)data;
  }
  // Operation 4: prepares the frame on the owning thread.
  virtual void PrepareFrame() {}
  // The elements of output slot 0..3 of the first cell, and their count (0 without cells).
  virtual const float* FirstCellElements(int slot) const {
    (void)slot;
    return nullptr;
  }
  virtual int32_t FirstCellElementCount(int slot) const {
    (void)slot;
    return 0;
  }

  GiRuntimeObject* outputSlots[kGiGridOutputSlots] = {};
  alignas(16) float transform[16];
};
