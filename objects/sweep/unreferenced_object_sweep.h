// The unreferenced-object sweep: finds every registered object that the running game can no longer
// reach and destroys it. Roots are the run-time components, objects with the keep bit, the global
// managers and whatever the modules report through engine event list 7; marking follows the object
// references each object reports, and the unmarked objects are destroyed through the object-deletion
// thread. When objects were created or destroyed while marking, the marks no longer describe the
// table: the sweep then destroys nothing and queues a new sweep. Main thread.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "foundation/containers/int_hash_map.h"
#include "foundation/threads/background_operation_queue.h"
#include "objects/core/core_classes.h"
#include "objects/core/object.h"

// The keep bit: per-object value 32 (ObjectFlags bit 18).
constexpr uint32_t kPerObjectKeepFromSweep = 0x20;
constexpr ClassId kClassIdNeverSwept = 142;

// SweepEntry word bits.
constexpr uint32_t kSweepEntryClassMask = 0x1fffffff;
constexpr uint32_t kSweepEntryMarked = 1u << 29;
constexpr uint32_t kSweepEntryFileIdentity = 1u << 30;
constexpr uint32_t kSweepEntryKeep = 1u << 31;

struct SweepEntry {
  Object* object;
  uint32_t word;

  ClassId GetClassId() const { return static_cast<ClassId>(word & kSweepEntryClassMask); }
  bool IsMarked() const { return (word & kSweepEntryMarked) != 0; }
};

struct SweepState {
  DynamicArray<SweepEntry> entries;
  DynamicArray<int32_t> rootList;
  int32_t rootCount = 0;
  IntHashMap<GlobalObjectId, int32_t> indexMap;
  uint32_t startingCount = 0;
  // The table's register and unregister counts when the entries were built.
  uint64_t startingRegistrations = 0;
  uint64_t startingUnregistrations = 0;
  uint8_t includeManagedReferences = 0;
};

// False for the classes that are kept when marked but whose references are not followed (textures,
// meshes and the other classes without references of interest), by exact class id.
bool IsSweepTraversedClass(ClassId classId);

// The marking walker. Reference reporters (the Entity and component reporters, the sweep's event
// list, other modules) pass every id they hold to AddReference.
class ObjectReferenceCollector {
 public:
  explicit ObjectReferenceCollector(SweepState& state);
  ObjectReferenceCollector(const ObjectReferenceCollector&) = delete;
  ObjectReferenceCollector& operator=(const ObjectReferenceCollector&) = delete;
  ~ObjectReferenceCollector();

  // Ids of 0, ids without an entry and marked entries are ignored; a newly marked entry of a
  // traversed class is walked later.
  void AddReference(GlobalObjectId id);
  // Takes the roots (from the last to the first) and walks everything reachable from them.
  void Run();

  int32_t GetRootsTaken() const { return rootsTaken_; }
  float GetAccumulatedTime() const { return accumulatedTime_; }
  // While a managed walk runs, marked script components hand their managed objects to it instead of
  // reporting through their transfer.
  void SetManagedWalkActive(bool active) { managedWalk_ = active; }
  bool IsManagedWalkActive() const { return managedWalk_; }

 private:
  void Traverse(int32_t index);

  SweepState& state_;
  DynamicArray<int32_t> stack_;
  int32_t rootsTaken_;
  float accumulatedTime_;
  bool managedWalk_ = false;
};

// Reports the references an object's reference-remapping transfer visits (defined beside the
// archives).
void ReportReferencesThroughTransfer(Object* object, ObjectReferenceCollector& collector);

// One whole sweep.
void SweepUnreferencedObjects(bool includeManagedReferences);
// A tick difference as float seconds.
float TicksToFloatTime(uint64_t ticks);

// The background queue's services with the object model's sweep: the queued sweep operations (those a
// single-mode scene load asks for, and the retries of a disturbed sweep) run SweepUnreferencedObjects.
// The application installs it, or a services object derived from it, at start-up.
class SweepingBackgroundQueueServices : public BackgroundQueueServices {
 public:
  void SweepUnreferencedObjects(bool includeManagedReferences) override;
};
