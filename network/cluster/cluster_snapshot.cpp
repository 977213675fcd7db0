/*
 * Packs the master's per-frame state into one run of bytes and unpacks it into a slave's live
 * objects. The parts carry no mark of their kind, so writing and reading must visit them in the
 * same order, and both nodes must have the same objects. On reading, one offset passes from part
 * to part and tells each where to begin.
 */
#include "network/cluster/cluster_snapshot.h"

#include <vector>

#include "app/frame_clock.h"
#include "app/input/input_config.h"
#include "foundation/math/shared_random_state.h"
#include "foundation/reporting/report.h"
#include "objects/interfaces/module_interfaces.h"
#include "objects/interfaces/tracker_value_snapshot.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/memory_block_source.h"
#include "serialization/transfers/fixed_size_transfers.h"

namespace {

void WritePart(const DynamicArray<uint8_t>& part, BinaryWriter& writer) {
  if (part.size != 0) writer.WriteBytes(part.data, static_cast<uint32_t>(part.size));
}

}  // namespace

uint32_t WriteSettingsSnapshot(DynamicArray<uint8_t>& bytes) {
  bytes.size = 0;
  MemoryBlockSink sink(bytes);
  BinaryWriter writer;
  writer.Init(0, kRunningPlatform, 0).Attach(&sink);
  WriteFourWordsTo(&GetSharedRandomState(), writer);
  DynamicArray<uint8_t> part;
  part.tag = kMemoryTagDefault;
  if (InputConfig* input = GetInputConfig(); input != nullptr && input->WriteStateSnapshot(part)) {
    WritePart(part, writer);
  }
  // Emptied for reuse, so that bytes of the input part cannot go out again with the clock's.
  part.size = 0;
  if (FrameClock* clock = GetFrameClock(); clock != nullptr && clock->WriteStateSnapshot(part)) WritePart(part, writer);
  part.FreeStorage();
  if (TrackerValuesWriter write = GetTrackerValueTransfers().write) {
    std::vector<uint8_t> values;
    write(values);
    if (!values.empty()) writer.WriteBytes(values.data(), static_cast<uint32_t>(values.size()));
  }
  // A failed write yields length 0 rather than part of a snapshot.
  if (!writer.writer.Finish()) {
    ENGINE_REPORT(kReportMemoryError, "Cluster: no room for the frame snapshot");
    bytes.size = 0;
  }
  return static_cast<uint32_t>(bytes.size);
}

uint32_t ReadSettingsSnapshot(const DynamicArray<uint8_t>& bytes) {
  const size_t size = bytes.size;
  size_t offset = 0;
  {
    MemoryBlockSource source(bytes);
    BinaryReader reader;
    reader.Init(0, kMemoryTagMessageServiceInterface).Attach(&source, 0, static_cast<uint32_t>(size));
    // Read into a copy, so a snapshot that is too short leaves the shared random state as it was.
    SharedRandomState state = GetSharedRandomState();
    ReadFourWords(&state, reader);
    const bool failed = reader.reader.HasFailed();
    offset = reader.reader.Detach();
    if (failed) {
      ENGINE_ERROR("Cluster: the frame snapshot of %u bytes is too short for the random state",
                   static_cast<unsigned>(size));
      return 0;
    }
    GetSharedRandomState() = state;
  }
  // An object this node lacks is skipped without moving the offset, so the next part would read
  // its bytes if the master had written them. Stopping here does not undo the random state already
  // set above.
  if (InputConfig* input = GetInputConfig(); input != nullptr && !input->ReadStateSnapshot(bytes.data, size, offset)) {
    return static_cast<uint32_t>(offset);
  }
  if (FrameClock* clock = GetFrameClock(); clock != nullptr && !clock->ReadStateSnapshot(bytes.data, size, offset)) {
    ENGINE_ERROR("Cluster: the frame snapshot is cut short in the frame clock's state");
    return static_cast<uint32_t>(offset);
  }
  if (TrackerValuesReader read = GetTrackerValueTransfers().read) {
    // The tracker values come last and are offered all the bytes that remain.
    const size_t taken = read(bytes.data + offset, size - offset);
    offset += taken;
  }
  return static_cast<uint32_t>(offset);
}
