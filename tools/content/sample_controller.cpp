#include "tools/content/sample_controller.h"

#include "animation/controller/controller_blob_builder.h"
#include "animation/controller/state_machine_asset.h"
#include "tools/content/stored_record.h"

StoredObjectData StoreSampleController(int64_t localId, bool bigEndian, bool* ok) {
  static const char* const kStates[2] = {"Bob", "Turn"};
  StateMachineAsset asset(kMemoryTagDefault, 0);
  asset.SetName("SampleController");
  StateRingShape shape;
  shape.stateNames = kStates;
  shape.names = &asset.GetNameTable();
  shape.exitPoint = 1.0f;
  shape.duration = 0.25f;
  // The blob in one block, so that its stored size is the bytes it takes.
  PageAllocator& pages = asset.GetAllocator();
  pages.Reserve(16384);
  ControllerDefinition* root = BuildStateRingController(shape, pages);
  *ok = root != nullptr;
  if (*ok) asset.SetDefinition(root, 0);
  // The clips come with the animation clips of the sample; none yet.
  for (int clip = 0; clip < 2 && *ok; ++clip) *ok = asset.Clips().PushBack(GlobalObjectId{0}) != nullptr;
  // Writing gives every null reference its default record; the size stored is what the blob then
  // takes, all of it in one block.
  content_tools::Store(asset, "StateMachineAsset", kClassIdSampleController, localId, bigEndian);
  *ok = *ok && pages.BlockCount() == 1;
  if (*ok) asset.SetDefinition(root, static_cast<uint32_t>(pages.cursor - pages.firstBlock->dataStart));
  return content_tools::Store(asset, "StateMachineAsset", kClassIdSampleController, localId, bigEndian);
}
