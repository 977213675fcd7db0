// What the kit reports inside fetchResults, kept until the step's delivery passes turn it into
// messages: one collision record per contact pair (with its contact points), one trigger event per
// trigger pair, the ids of broken joints; and the two ordered maps of trigger pairs that overlap
// now (the persist map, whose pairs get a message every step, and the plain map). Marking a pair
// for erase only flags it and lists its key; the erase pass at the end of the step removes the
// listed pairs that are still marked. Main thread only.
#pragma once

#include <cstdint>
#include <map>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/vector_math.h"
#include "objects/core/object.h"
#include "objects/entities/component_messages.h"

class CollisionComponent;
class RigidBodyComponent;
class PxShape;

struct ContactPointRecord {
  CollisionComponent* colliders[2];
  Float3 point;
  Float3 normal;
  float separation;
};

struct CollisionRecord {
  uint32_t events;  // 0x4 touch found, 0x8 persists, 0x10 lost
  uint8_t side;     // the receiver's side, set during delivery
  RigidBodyComponent* bodies[2];
  CollisionComponent* colliders[2];
  // The object ids of each side's receiver (body, else collider): a receiver destroyed by an
  // earlier message is skipped.
  GlobalObjectId receiverIds[2];
  Float3 totalImpulse;
  Float3 relativeVelocity;  // actor 0's linear velocity minus actor 1's
  // The record's points (in the step's point array, fixed at delivery) and their count.
  const ContactPointRecord* contacts;
  uint32_t firstContact;
  uint32_t contactCount;
};

struct TriggerEventRecord {
  uint32_t status;  // 4 found, 16 lost
  CollisionComponent* trigger;
  CollisionComponent* other;
  GlobalObjectId triggerId;
  GlobalObjectId otherId;
};

struct TriggerPairKey {
  const PxShape* trigger;
  const PxShape* other;
  bool operator<(const TriggerPairKey& o) const {
    return trigger != o.trigger ? trigger < o.trigger : other < o.other;
  }
};

struct TriggerPair {
  bool marked;
  CollisionComponent* trigger;
  CollisionComponent* other;
  GlobalObjectId triggerId;
  GlobalObjectId otherId;
};

class TriggerPairMap {
 public:
  TriggerPairMap() { pendingErase_.tag = 35; }
  ~TriggerPairMap() { pendingErase_.FreeStorage(); }
  TriggerPairMap(const TriggerPairMap&) = delete;
  TriggerPairMap& operator=(const TriggerPairMap&) = delete;

  // Keeps a pair already there (unmarking it).
  void Insert(const TriggerPairKey& key, CollisionComponent* trigger, CollisionComponent* other);
  void Insert(const TriggerPairKey& key, const TriggerPair& pair) { Insert(key, pair.trigger, pair.other); }
  TriggerPair* Find(const TriggerPairKey& key);
  // Flags the pair and lists its key once; false when it is not in the map.
  bool Mark(const TriggerPairKey& key);
  template <class Visit>
  void ForEachUnmarked(Visit visit) {
    for (auto& [key, pair] : pairs_) {
      if (!pair.marked) visit(key, pair);
    }
  }
  // Removes the listed pairs still marked and empties the list.
  void ErasePending();
  void Clear();
  size_t GetCount() const { return pairs_.size(); }
  size_t GetPendingCount() const { return pendingErase_.size; }

 private:
  std::map<TriggerPairKey, TriggerPair> pairs_;
  DynamicArray<TriggerPairKey> pendingErase_;
};

struct PhysicsEventQueues {
  PhysicsEventQueues();
  ~PhysicsEventQueues();
  PhysicsEventQueues(const PhysicsEventQueues&) = delete;
  PhysicsEventQueues& operator=(const PhysicsEventQueues&) = delete;

  DynamicArray<CollisionRecord> collisions;
  DynamicArray<ContactPointRecord> contacts;
  DynamicArray<TriggerEventRecord> triggers;
  DynamicArray<GlobalObjectId> brokenJoints;
  TriggerPairMap persistPairs;
  TriggerPairMap plainPairs;
};

// The messages of contacts, triggers and broken joints. Their names are the methods scripts
// implement. The trigger-persist and the three collision messages take the built-in list's places
// 2 to 5, which a script's wish for pair events is read from; the others are appended to it.
extern MessageDescriptor& TriggerPersistMessage;
extern MessageDescriptor& CollisionBeginMessage;
extern MessageDescriptor& CollisionEndMessage;
extern MessageDescriptor& CollisionPersistMessage;
extern MessageDescriptor TriggerBeginMessage;
extern MessageDescriptor TriggerEndMessage;
// The component flag that asks for a trigger message every step.
constexpr uint32_t kTriggerPersistFlag = 0x200;

// Whether the object of id is still the live object at pointer (ids of destroyed objects resolve to
// nothing or to another object).
bool IsLiveObject(GlobalObjectId id, const void* pointer);

// The joints' break force (the length of the joint's constraint force); null until joints are
// built, which gives 0.
using JointBreakForceQuery = float (*)(Object* joint);
void SetJointBreakForceQuery(JointBreakForceQuery query);
