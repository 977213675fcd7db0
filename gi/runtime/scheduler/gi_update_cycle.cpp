// The eight-phase update cycle of the update scheduler: collection of work from the keyed tables,
// dispatch to the workers, countdowns, and the volume descriptors rebuilt before each cycle.
#include <cmath>
#include <cstring>

#include "gi/data/gi_data_validation.h"
#include "gi/data/points/gi_iw_point_state.h"
#include "gi/integration/gi_engine_services.h"
#include "gi/integration/gi_worker_help.h"
#include "gi/runtime/manager/gi_runtime_objects.h"
#include "gi/runtime/objects/gi_linking.h"
#include "gi/runtime/objects/gi_objects.h"
#include "gi/runtime/scheduler/gi_scheduler.h"
#include "gi/runtime/scheduler/gi_executors.h"

namespace {

constexpr const char* kGiObjectWorkJobName = "GI object work";
constexpr const char* kGiSecondaryWorkJobName = "GI secondary work";
// Channel 3 is the event count scaled to the other channels' units.
constexpr double kGiCountedEventFactor = 1.0;
// Largest difference, per matrix element, at which a volume's transform still counts as the
// default one.
constexpr float kGiDefaultTransformTolerance = 1.0e-5f;

// Keyed table 1 holds pre-update hooks; slot 3 of each is this call.
class GiPreUpdateHook : public GiPolymorphicBase {
 public:
  // Called once per hook in the prepare phase, on the thread that runs the update and before the
  // volume descriptors are rebuilt.
  virtual void BeforeCycle() = 0;
};

// The 24-byte source tag of the cycle's profiling events.
GiProfilingBlock SourceTag() {
  // The braces zero all 24 bytes; the text fills 15 of them, so the tag also ends in zeros.
  GiProfilingBlock tag{};
  std::memcpy(tag.bytes, "GI update cycle", 15);
  return tag;
}

// The payload of a scope: the scheduler and the stage.
GiProfilingBlock Payload(const void* scheduler, uint32_t stage) {
  GiProfilingBlock payload{};
  std::memcpy(payload.bytes, &scheduler, sizeof scheduler);
  // With 8-byte pointers the scheduler's address fills bytes 0 to 7 and the stage bytes 8 to 11;
  // the rest stay zero.
  std::memcpy(payload.bytes + 8, &stage, 4);
  return payload;
}

// A begin event now and the matching end when it goes out of scope.
class ProfilingScope {
 public:
  ProfilingScope(uint32_t id, const void* scheduler, uint32_t stage) : id_(id) {
    // Both blocks live only until the constructor returns, so a hook that wants to keep their
    // contents must copy them during the call.
    const GiProfilingBlock tag = SourceTag(), payload = Payload(scheduler, stage);
    GiCallProfilingBegin(id_, &tag, &payload, stage);
  }
  ~ProfilingScope() { GiCallProfilingEnd(id_); }
  // A copy would send a second end event for the same begin.
  ProfilingScope(const ProfilingScope&) = delete;
  ProfilingScope& operator=(const ProfilingScope&) = delete;

 private:
  uint32_t id_;
};

// A volume gets a descriptor when its record carries either payload or it has its own extra payload.
bool HasDescriptorPayload(const GiVolume& volume) {
  // The extra payload is enough by itself, so a volume that passes may still have null data.
  if (volume.extraPayload != 0) return true;
  const auto* record = static_cast<const GiShObject*>(volume.data);
  return record != nullptr && (record->slots[0].blob != nullptr || record->slots[1].blob != nullptr);
}

// The cast is unchecked: the caller must name the type the table holds and keep i below its size.
// The result can be null. Where a derived type is needed, callers cast to the table's base type
// first and then test with dynamic_cast.
template <typename T>
T* TableObject(const GuidObjectTable& table, uint32_t i) {
  return static_cast<T*>(table.objects.begin[i]);
}

}  // namespace

void GiUpdateScheduler::RunWorkerJob(GiJobRecord* record) { HelpWithGiWork(record); }

// The kind is all that tells what the entry's untyped object is, so each case must cast to the
// type that the collecting phase appended under that kind. An unknown kind is ignored.
void GiUpdateScheduler::RunWork(const GiWorkEntry& entry, int32_t workerIndex) {
  switch (entry.kind) {
    case kGiWorkSystem: {
      // A system whose inputs are not active yet waits for a later cycle.
      auto* system = static_cast<GiSystem*>(entry.object);
      // The id list is refilled while object work is collected, which comes after primary work.
      // The check therefore uses ids gathered in an earlier cycle, and a system turned away here
      // is collected again as long as its countdown is not zero.
      if (system->IsReadyAgainst(activeSystemIds.begin, static_cast<int32_t>(activeSystemIds.Size()))) {
        RunSystemWork(system, workerIndex);
      }
      break;
    }
    case kGiWorkTable3: RunTable3Work(static_cast<GiTable3Object*>(entry.object), workerIndex); break;
    // Table 4 holds the objects that sample the volumes.
    case kGiWorkSampling:
      // The descriptor array is passed without a copy. It is rebuilt only in the prepare phase,
      // before any work of the cycle is collected, so it keeps still while sampling runs.
      RunGiVolumeSampling(static_cast<GiTable4Object*>(entry.object), volumeDescriptors.begin,
                          static_cast<int32_t>(volumeDescriptors.Size()), descriptorListener, &sampledCount);
      break;
    case kGiWorkSystemInputs: SolveSystemInputs(*this, static_cast<GiSystem*>(entry.object), workerIndex); break;
    case kGiWorkVolume: UpdateVolume(*this, static_cast<GiVolume*>(entry.object), workerIndex); break;
    case kGiWorkCubeMap: RunCubeMapWork(static_cast<GiTable3Object*>(entry.object), workerIndex); break;
    default: break;
  }
}

void GiUpdateScheduler::DispatchWork(const char* jobName) {
  // Without a dispatcher the worker count is 0, and the calling thread does all the work below as
  // worker 0.
  const int32_t workers = workDispatcher != nullptr ? workDispatcher->WorkerCount() : 0;
  if (workers > 0 && jobRecords != nullptr) workDispatcher->Dispatch(jobRecords, jobName);
  // No workers, or a dispatcher that gave up without being told to stop: drain here so that no
  // phase repeats forever.
  if (!AllWorkClaimed() && (workers <= 0 || jobRecords == nullptr || stopCheck == nullptr)) {
    RunGiWorkerLoop(work, this, 0, stopCheck);
  }
}

void GiUpdateScheduler::CollectPrimaryWork() {
  // Done even when primary work is switched off, so that the run phase that follows finds a newly
  // begun list and not the previous phase's entries.
  work.BeginCollecting();
  if (primaryWorkEnabled == 1) {
    const GuidObjectTable& systems = keyedTables[0];
    for (uint32_t i = 0; i < systems.Size(); ++i) {
      GiSystem* system = TableObject<GiSystem>(systems, i);
      if (system == nullptr) continue;
      // Inputs handed to a system after its insertion reach the input map before its step reads it.
      AddInputPositions(system->inputCount);
      if (system->updateCountdown != 0) work.Append(kGiWorkSystem, system);
    }
  }
  phase = kGiPhaseRunPrimaryWork;
}

// Steps through the phases until the one it started in comes round again, then records the
// timings. From phase 0 that takes eight steps. A call stopped in phase 4 leaves the phase there;
// the next call resumes at 4, goes on through 7 and 0, and ends on reaching 4 again.
void GiUpdateScheduler::Update() {
  ProfilingScope scope(kGiProfileUpdate, this, 0);
  const int32_t startPhase = phase;
  const uint64_t start = GiTimerTicks();
  // The first call has no predecessor and records 0 instead of the whole timer value.
  const uint64_t sincePrevious = lastUpdateTicks != 0 ? start - lastUpdateTicks : 0;
  lastUpdateTicks = start;
  uint64_t phaseTicks[3] = {0, 0, 0};  // phases 0, 4 and 6
  for (;;) {
    // Kept because the step changes phase; the time has to go to the phase that ran.
    const int32_t running = phase;
    const uint64_t stepStart = GiTimerTicks();
    OnPhaseStep(running);
    RunPhaseStep();
    const uint64_t stepTicks = GiTimerTicks() - stepStart;
    // Added up and not assigned, since a phase that could not finish may run several times within
    // one call.
    if (running == kGiPhasePrepare) phaseTicks[0] += stepTicks;
    if (running == kGiPhaseRunObjectWork) phaseTicks[1] += stepTicks;
    if (running == kGiPhaseRunSecondaryWork) phaseTicks[2] += stepTicks;
    // Also true when the starting phase did not advance, so a call that begins on work it cannot
    // finish ends after that one step. The test comes after the step, so every call runs at least
    // one.
    if (phase == startPhase) break;
    if (stopCheck != nullptr && stopCheck->ShouldStop()) break;
  }
  if (statisticsSink != nullptr) {
    statisticsSink->Record(kGiStatisticUpdateCall, TicksToStatisticUnits(static_cast<int64_t>(GiTimerTicks() - start)));
    statisticsSink->Record(kGiStatisticUpdateZero, 0.0);
    statisticsSink->Record(kGiStatisticPreparePhase, TicksToStatisticUnits(static_cast<int64_t>(phaseTicks[0])));
    statisticsSink->Record(kGiStatisticObjectDispatch, TicksToStatisticUnits(static_cast<int64_t>(phaseTicks[1])));
    statisticsSink->Record(kGiStatisticSecondaryDispatch, TicksToStatisticUnits(static_cast<int64_t>(phaseTicks[2])));
    statisticsSink->Record(kGiStatisticSincePrevious, TicksToStatisticUnits(static_cast<int64_t>(sincePrevious)));
    statisticsSink->Record(kGiStatisticCountedEvents, static_cast<double>(countedEvents) * kGiCountedEventFactor);
  }
  // Cleared with or without a sink, so a sink sees only the events since the previous update.
  countedEvents = 0;
  ++updatesRun;
  FinishUpdate();
}

namespace {

// Runs apply over the data and compiled data of every object of the table that has both; the count
// it answered true for.
template <typename Object, typename Base, typename Apply>
uint32_t ApplyToCompiledData(const GuidObjectTable& table, Apply apply) {
  uint32_t applied = 0;
  for (uint32_t i = 0; i < table.Size(); ++i) {
    // Objects of another runtime type, and null entries, come out of the cast as null and are
    // skipped.
    auto* object = dynamic_cast<Object*>(TableObject<Base>(table, i));
    if (object != nullptr && object->compiledData != nullptr && object->data != nullptr &&
        apply(object->data, object->compiledData))
      ++applied;
  }
  return applied;
}

}  // namespace

void GiUpdateScheduler::ApplyShapes() {
  if (shapes.dirty == 0) return;
  shapes.dirty = 0;
  // With no shapes now but some at the last run, the pass still goes over the data. After three
  // shapes are applied and then all removed, the count is 0 and appliedCount 3, so it runs once
  // more and sets appliedCount to 0; a later change that leaves none returns here.
  if (shapes.Count() == 0 && shapes.appliedCount == 0) return;
  const uint32_t pointStates = ApplyToCompiledData<GiRuntimeSystem, GiSystem>(
      keyedTables[kGiTableSystems], [this](const void* data, void* compiled) {
        return shapes.ApplyToPointState(static_cast<const GiIwObject*>(data), static_cast<GiIwPointState*>(compiled));
      });
  const uint32_t cubeMapCount = ApplyToCompiledData<GiRuntimeTable3Object, GiTable3Object>(
      keyedTables[kGiTableTable3], [this](const void* data, void* compiled) {
        return shapes.ApplyToSampleBytes(static_cast<const GiScObject*>(data), static_cast<uint8_t*>(compiled));
      });
  GiReport(kGiSeverityInfo, "GI shapes: %u shapes stamped onto %u point states and %u cube maps", shapes.Count(),
           pointStates, cubeMapCount);
  shapes.appliedCount = shapes.Count();
}

// Runs exactly one phase and sets the next. Collecting phases always advance; the two phases that
// call DispatchWork advance only once all their work is claimed.
void GiUpdateScheduler::RunPhaseStep() {
  switch (phase) {
    case kGiPhasePrepare: {
      // Shapes change the compiled data that solves and cube map passes read, so they are applied
      // before any work of the cycle is collected.
      ApplyShapes();
      const GuidObjectTable& hooks = keyedTables[1];
      for (uint32_t i = 0; i < hooks.Size(); ++i) {
        // An entry of table 1 that is not a hook is passed over.
        auto* hook = dynamic_cast<GiPreUpdateHook*>(TableObject<GiPolymorphicBase>(hooks, i));
        if (hook != nullptr) hook->BeforeCycle();
      }
      // Comes after the hooks, so a volume change that a hook makes and marks dirty reaches this
      // cycle's descriptors.
      RebuildVolumeDescriptors();
      phase = kGiPhaseCollectPrimaryWork;
      break;
    }
    case kGiPhaseCollectPrimaryWork: CollectPrimaryWork(); break;
    case kGiPhaseRunPrimaryWork: {
      ProfilingScope scope(kGiProfilePrimaryWork, this, 1);
      RunPrimaryWork();
      break;
    }
    case kGiPhaseCollectObjectWork: {
      work.BeginCollecting();
      if (objectWorkEnabled == 1) {
        const GuidObjectTable& systems = keyedTables[0];
        // Empties the list but keeps its storage for the next cycle.
        activeSystemIds.end = activeSystemIds.begin;
        if (systems.Size() > activeSystemIds.Capacity()) activeSystemIds.Reserve(systems.Size());
        for (uint32_t i = 0; i < systems.Size(); ++i) {
          GiSystem* system = TableObject<GiSystem>(systems, i);
          // Every system's id goes in, also those with a zero countdown, because an input may be
          // active without needing an update itself. The list is complete before the next phase
          // hands out work that could read it.
          if (system != nullptr) activeSystemIds.PushBack(system->Operation2());
        }
        for (uint32_t i = 0; i < systems.Size(); ++i) {
          GiSystem* system = TableObject<GiSystem>(systems, i);
          // Any value other than zero selects the object, so a negative countdown counts as work
          // as well.
          if (system != nullptr && system->updateCountdown != 0) work.Append(kGiWorkSystemInputs, system);
        }
        const GuidObjectTable& volumes = keyedTables[2];
        for (uint32_t i = 0; i < volumes.Size(); ++i) {
          GiVolume* volume = TableObject<GiVolume>(volumes, i);
          if (volume != nullptr && volume->updateCountdown != 0) work.Append(kGiWorkVolume, volume);
        }
        const GuidObjectTable& table3 = keyedTables[3];
        for (uint32_t i = 0; i < table3.Size(); ++i) {
          GiTable3Object* object = TableObject<GiTable3Object>(table3, i);
          if (object != nullptr && object->updateCountdown != 0) work.Append(kGiWorkTable3, object);
        }
      }
      phase = kGiPhaseRunObjectWork;
      break;
    }
    case kGiPhaseRunObjectWork: {
      ProfilingScope scope(kGiProfileObjectWork, this, 2);
      DispatchWork(kGiObjectWorkJobName);
      if (AllWorkClaimed()) phase = kGiPhaseCollectSecondaryWork;
      break;
    }
    case kGiPhaseCollectSecondaryWork: {
      work.BeginCollecting();
      const GuidObjectTable& table4 = keyedTables[4];
      // Sampling objects have no countdown test and are collected even when object work is
      // switched off.
      for (uint32_t i = 0; i < table4.Size(); ++i) work.Append(kGiWorkSampling, table4.objects.begin[i]);
      // The cube maps sample what the object work lit: they run once it has all finished.
      if (objectWorkEnabled == 1) {
        const GuidObjectTable& table3 = keyedTables[kGiTableTable3];
        for (uint32_t i = 0; i < table3.Size(); ++i) {
          auto* object = dynamic_cast<GiRuntimeTable3Object*>(TableObject<GiTable3Object>(table3, i));
          // The countdown is lowered only at the end of the cycle, so an object collected in the
          // object phase is still selected here for its cube map.
          if (object != nullptr && object->cubeMap != nullptr && object->updateCountdown != 0) {
            work.Append(kGiWorkCubeMap, object);
          }
        }
      }
      phase = kGiPhaseRunSecondaryWork;
      break;
    }
    case kGiPhaseRunSecondaryWork: {
      ProfilingScope scope(kGiProfileSecondaryWork, this, 3);
      DispatchWork(kGiSecondaryWorkJobName);
      if (AllWorkClaimed()) phase = kGiPhaseFinishCycle;
      break;
    }
    // Phase 7 lands here, as would any value not listed above, and the cycle starts over at the
    // prepare phase.
    default: {
      const GiProfilingBlock tag = SourceTag(), payload = Payload(this, 7);
      // This hook gets the count before the cycle is added and the one below the count after it:
      // at the end of the fifth cycle they receive 4 and 5.
      GiCallProfilingHook1(kGiProfileCycleEnd, &tag, &payload, static_cast<uint32_t>(cyclesCompleted));
      // Lowered only now, so that all collecting phases of a cycle tested the same values.
      DecrementCountdowns();
      ++cyclesCompleted;
      GiCallProfilingHook4(kGiProfileFrameEnd, GiHashKey{}, static_cast<double>(cyclesCompleted));
      phase = kGiPhasePrepare;
      break;
    }
  }
}

void GiUpdateScheduler::DecrementCountdowns() {
  for (auto& entry : countdownMap) {
    // Only positive values go down. An entry at 2 is live for two cycles and then rests at 0,
    // while a negative value is never changed here and stays live until someone sets it.
    if (entry.second > 0) --entry.second;
  }
  for (uint32_t i = 0; i < keyedTables[0].Size(); ++i) {
    GiSystem* system = TableObject<GiSystem>(keyedTables[0], i);
    if (system != nullptr && system->updateCountdown > 0) --system->updateCountdown;
  }
  for (uint32_t i = 0; i < keyedTables[2].Size(); ++i) {
    GiVolume* volume = TableObject<GiVolume>(keyedTables[2], i);
    if (volume != nullptr && volume->updateCountdown > 0) --volume->updateCountdown;
  }
  for (uint32_t i = 0; i < keyedTables[3].Size(); ++i) {
    GiTable3Object* object = TableObject<GiTable3Object>(keyedTables[3], i);
    if (object != nullptr && object->updateCountdown > 0) --object->updateCountdown;
  }
}

// Entry point for callers forcing every object into the next cycles: no part of game calls it.
void GiUpdateScheduler::SetUpdateCountdowns(int32_t value) {
  // The value is also the duration: 3 keeps the objects in the next three cycles, 0 takes them
  // out, and a negative value keeps them in until it is replaced. The input positions in the
  // countdown map are not touched.
  for (uint32_t i = 0; i < keyedTables[0].Size(); ++i) {
    if (auto* system = TableObject<GiSystem>(keyedTables[0], i)) system->updateCountdown = value;
  }
  for (uint32_t i = 0; i < keyedTables[2].Size(); ++i) {
    if (auto* volume = TableObject<GiVolume>(keyedTables[2], i)) volume->updateCountdown = value;
  }
  for (uint32_t i = 0; i < keyedTables[3].Size(); ++i) {
    if (auto* object = TableObject<GiTable3Object>(keyedTables[3], i)) object->updateCountdown = value;
  }
}

// Sets change marks but no countdowns. Collection looks at the countdown alone, so a marked object
// resting at 0 keeps its mark until something raises its countdown.
void GiUpdateScheduler::MarkAllDirty() {
  for (uint32_t i = 0; i < keyedTables[0].Size(); ++i) {
    // The solve of the system's inputs reads this: a full solve at its next run.
    if (auto* system = TableObject<GiSystem>(keyedTables[0], i)) system->changeFlags |= kGiSystemFullRequested;
  }
  for (uint32_t i = 0; i < keyedTables[2].Size(); ++i) {
    if (auto* volume = TableObject<GiVolume>(keyedTables[2], i)) volume->changed = 1;
  }
  for (uint32_t i = 0; i < keyedTables[3].Size(); ++i) {
    if (auto* object = TableObject<GiTable3Object>(keyedTables[3], i)) object->flags |= 0x1;
  }
  // Makes the next prepare phase rebuild the volume descriptors.
  descriptorsDirty = 1;
}

void GiUpdateScheduler::RebuildVolumeDescriptors() {
  if (descriptorsDirty == 0) {
    // The flag describes the latest prepare phase only, so it drops back when nothing was rebuilt.
    descriptorsRebuilt = 0;
    return;
  }
  volumeDescriptors.end = volumeDescriptors.begin;
  const GuidObjectTable& volumes = keyedTables[2];
  const GiEngineServices& services = GiGetEngineServices();
  for (uint32_t i = 0; i < volumes.Size(); ++i) {
    const GiVolume* volume = TableObject<GiVolume>(volumes, i);
    if (volume == nullptr || !HasDescriptorPayload(*volume)) continue;
    GiVolumeDescriptor descriptor;
    // Clears the fields that neither the service nor the lines below fill in, which matters most
    // for a volume without data, where the service is not called.
    std::memset(&descriptor, 0, sizeof descriptor);
    descriptor.record = volume->data;
    if (descriptor.record != nullptr) services.fillVolumeDescriptor(&descriptor);
    // Follows the service call on purpose: whatever the service wrote into this field and those
    // assigned below gives way to the volume's own values.
    std::memcpy(descriptor.transform, volume->transform, sizeof descriptor.transform);
    bool isDefault = true;
    for (int k = 0; k < 16; ++k) {
      // All 16 elements must pass. One that is off by 0.000005 does, one that is off by 0.00002
      // does not, and a NaN fails the comparison, so such a transform is never taken for the
      // default.
      isDefault = isDefault && std::fabs(volume->transform[k] - kGiDefaultTransform[k]) < kGiDefaultTransformTolerance;
    }
    // Or-ed in, so flag bits set by the service survive.
    if (isDefault) descriptor.flags |= kGiVolumeDescriptorDefaultTransform;
    descriptor.extraPayload = volume->extraPayload;
    descriptor.countA = volume->coefficients;
    descriptor.valueB = volume->valueB;
    descriptor.valueC = volume->valueC;
    descriptor.volumeScale = volumeScale;
    descriptor.countB = volume->secondCount;
    // Both optional words set: each counts only where its value word is set.
    const bool both = volume->optionalA != 0 && volume->optionalB != 0;
    // With optionalA 5, optionalB 7, valueB 0 and valueC 2, both is true, so A becomes 0 and B
    // stays 7. With optionalB 0 instead, both is false and A stays 5 although valueB is 0.
    descriptor.optionalA = both && volume->valueB == 0 ? 0 : volume->optionalA;
    descriptor.optionalB = both && volume->valueC == 0 ? 0 : volume->optionalB;
    descriptor.scaleB = volume->scaleB;
    descriptor.scaleC = volume->scaleC;
    volumeDescriptors.PushBack(descriptor);
  }
  // The listener hears of the descriptors only after the array is complete, and in array order.
  // One that does not implement the descriptor interface is skipped here.
  if (auto* listener = dynamic_cast<GiVolumeDescriptorListener*>(descriptorListener)) {
    listener->BeginDescriptors();
    for (const GiVolumeDescriptor* d = volumeDescriptors.begin; d != volumeDescriptors.end; ++d) {
      listener->AddDescriptor(*d);
    }
  }
  descriptorsDirty = 0;
  descriptorsRebuilt = 1;
  // Moves only on a rebuild, also one that ends with an empty list, so a holder can compare its
  // stored number to see whether the descriptors changed.
  ++descriptorGeneration;
}
