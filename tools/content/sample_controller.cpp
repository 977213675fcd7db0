#include "tools/content/sample_controller.h"

#include "animation/controller/controller_blob_builder.h"
#include "animation/controller/state_machine_asset.h"
#include "tools/content/stored_record.h"

namespace {

// A controller of one machine whose states, named stateNames, play the clips of clipIds in turn.
StoredObjectData StoreStateController(const char* name, const char* const* stateNames, const int64_t* clipIds,
                                      uint32_t stateCount, int64_t localId, bool bigEndian, bool* ok) {
  StateMachineAsset asset(kMemoryTagDefault, 0);
  asset.SetName(name);
  // The clips move their root through its values: the entity stands where they put it, it is not
  // moved by a motion delta.
  asset.SetStoredFlag(0);
  StateRingShape shape;
  shape.statesPerMachine = stateCount;
  shape.clipCount = stateCount;
  shape.stateNames = stateNames;
  shape.names = &asset.GetNameTable();
  shape.exitPoint = 1.0f;
  shape.duration = 0.25f;
  // One float parameter for scripts to set and read.
  static const char* const kParameterNames[] = {"Speed"};
  shape.floatParameterNames = kParameterNames;
  shape.floatParameterCount = 1;
  // The blob in one block, so that its stored size is the bytes it takes.
  PageAllocator& pages = asset.GetAllocator();
  pages.Reserve(16384);
  ControllerDefinition* root = BuildStateRingController(shape, pages);
  *ok = root != nullptr;
  if (*ok) asset.SetDefinition(root, 0);
  // State s plays clip s, references into this file.
  for (uint32_t s = 0; s < stateCount; ++s) {
    if (*ok) *ok = asset.Clips().PushBack(static_cast<GlobalObjectId>(clipIds[s])) != nullptr;
  }
  // Writing gives every null reference its default record; the size stored is what the blob then
  // takes, all of it in one block.
  content_tools::StoreWithLocalReferences(asset, "StateMachineAsset", kClassIdSampleController, localId, bigEndian);
  *ok = *ok && pages.BlockCount() == 1;
  if (*ok) asset.SetDefinition(root, static_cast<uint32_t>(pages.cursor - pages.firstBlock->dataStart));
  return content_tools::StoreWithLocalReferences(asset, "StateMachineAsset", kClassIdSampleController, localId,
                                                 bigEndian);
}

}  // namespace

StoredObjectData StoreSampleController(int64_t localId, int64_t bobClipId, int64_t turnClipId, bool bigEndian,
                                       bool* ok) {
  static const char* const kStates[2] = {"Bob", "Turn"};
  const int64_t clips[2] = {bobClipId, turnClipId};
  return StoreStateController("SampleController", kStates, clips, 2, localId, bigEndian, ok);
}

StoredObjectData StoreSampleArmController(int64_t localId, int64_t bendClipId, bool bigEndian, bool* ok) {
  static const char* const kStates[1] = {"Bend"};
  return StoreStateController("ArmController", kStates, &bendClipId, 1, localId, bigEndian, ok);
}
