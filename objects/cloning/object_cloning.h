// Object cloning: a live copy of an object. For an Entity, or a component of one, the copy covers the
// Entity's whole transform subtree (every descendant Entity with all its components); for any other
// object just that object. Clones are created empty, each source's data is copied into its clone
// through an in-memory binary write and read, and every reference to an object of the copied set is
// redirected to that object's clone, so the copy is self-contained while references to objects
// outside it stay shared. The clones then complete their set-up as objects created at run time.
// Main thread.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/math/vector_math.h"
#include "objects/core/object.h"

class TransformComponent;

// The name suffix of an instantiated clone; descendants keep their names.
constexpr char kCloneNameSuffix[] = " (copy)";
constexpr MemoryTag kMemoryTagClones = 50;

struct ClonePair {
  GlobalObjectId source;
  GlobalObjectId clone;
};

// Source-to-clone pairs, sorted by source id once all are recorded. The first pair recorded for an
// Entity subtree is its root Entity.
class CloneIdMap {
 public:
  CloneIdMap();
  ~CloneIdMap();
  CloneIdMap(const CloneIdMap&) = delete;
  CloneIdMap& operator=(const CloneIdMap&) = delete;

  void Record(GlobalObjectId source, GlobalObjectId clone) { pairs.PushBack({source, clone}); }
  void Sort();
  // The clone of a source id; the id itself when it is not in the map.
  GlobalObjectId RemapToClone(GlobalObjectId id) const;
  // The clone of a source id, 0 when it is not in the map.
  GlobalObjectId FindClone(GlobalObjectId id) const;

  DynamicArray<ClonePair> pairs;
};

// The core: clones the source (with its Entity's subtree) under parent (or as a root), fills map
// and returns the clone of source, or null.
Object* CloneObjectGraph(TransformComponent* parent, Object* source, CloneIdMap& map);
// The clones of the map complete their set-up as objects created at run time.
void AwakenClones(const CloneIdMap& map);
// The source's world position, rotation and scale given to the clone's transform.
void CopyWorldPoseToClone(Object* source, Object* clone);

Object* InstantiateObject(Object* source);
Object* InstantiateUnderParent(Object* source, TransformComponent* parent, bool keepWorldPose);
// Clones and places the clone's transform at the world pose; the clones are not awakened.
Object* CloneAtPose(Object* source, TransformComponent* parent, const Float3& position, const Quat& rotation,
                    CloneIdMap& map);
Object* InstantiateAtPose(Object* source, const Float3& position, const Quat& rotation);
Object* InstantiateAtPoseUnderParent(Object* source, TransformComponent* parent, const Float3& position,
                                     const Quat& rotation);

// Copies the source's data into the clone and redirects its references through the map (defined
// beside the archives). Both are of the same class.
void CopyObjectDataForClone(Object* source, Object* clone, const CloneIdMap& map);
