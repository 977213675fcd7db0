// StateCallbackDispatcher: calls the methods of the script listeners a controller registered for a
// state or a sub-machine selector. Listeners are found through a provider (the controller node) by
// a key pair in a sorted index; each is asked for the method of the callback kind's slot, which is
// called with the prepared arguments and, when the method takes one more, the controller node's
// handle. The provider is asked whether dispatching may go on before every listener: a listener may
// destroy or rebuild the controller.
#pragma once

#include <cstdint>

#include "animation/controller/reference_index_table.h"
#include "objects/core/object_ids.h"

class GraphNode;
class Object;

struct StateListenerList {
  const GlobalObjectId* references;
  uint32_t count;
};

class StateListenerProvider {
 public:
  virtual bool IsLive() const = 0;
  virtual bool HasListeners() const = 0;
  virtual StateListenerList GetListeners() const = 0;
  // The callback index; null without one.
  virtual const ReferenceIndexTable* GetIndex() const = 0;

 protected:
  ~StateListenerProvider() = default;
};

// Callback kinds: the bits of a node's message mask (1 entered, 2 left, 4 stayed, 8 root motion, 16
// inverse kinematics) and the selector kinds.
constexpr uint32_t kStateCallbackEntered = 1;
constexpr uint32_t kStateCallbackLeft = 2;
constexpr uint32_t kStateCallbackStayed = 4;
constexpr uint32_t kStateCallbackRootMotion = 8;
constexpr uint32_t kStateCallbackIk = 16;
constexpr uint32_t kStateCallbackMachineEntry = 32;
constexpr uint32_t kStateCallbackMachineExit = 64;
// The method slot of an unknown kind.
constexpr int32_t kStateCallbackUnknownSlot = 29;

// The method-table slot a kind calls: 22 to 28, kStateCallbackUnknownSlot for another kind.
int32_t GetStateCallbackMethodSlot(uint32_t kind);

#include "animation/controller/state_info.h"

struct StateCallbackArguments;
// Names the listener methods of the animation slots 22 to 28 (at start-up, before classes are read).
void RegisterStateCallbackSlots();

struct StateCallbackSlotRange {
  uint32_t first;
  uint32_t count;
};

class StateCallbackDispatcher {
 public:
  explicit StateCallbackDispatcher(const StateListenerProvider* provider) : provider(provider) {}

  bool IsLive() const { return provider != nullptr && provider->IsLive(); }
  // The slots of the entry equal to (key, secondKey); (0, 0) when none.
  StateCallbackSlotRange FindListeners(uint32_t key, int32_t secondKey) const;
  // Whether some listener call returned without an exception.
  bool NotifyState(StateInfo* stateInfo, int32_t layer, uint32_t kind) const;
  bool NotifyStateMachine(uint32_t selectorId, int32_t layer, uint32_t kind) const;

  Object* owner = nullptr;   // its managed object is the first argument
  GraphNode* node = nullptr; // its handle is the optional last argument
  const StateListenerProvider* provider;

 private:
  bool Dispatch(uint32_t key, int32_t secondKey, const StateCallbackArguments& arguments, uint32_t kind,
                bool stateForm) const;
};
