// The live objects a cluster snapshot reads and writes, made for a test: the input configuration
// with its default axes, the frame clock and a table of tracker values behind the tracker
// transfers. Published in their global slots while the fixture lives.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "app/frame_clock.h"
#include "app/input/input_config.h"
#include "objects/interfaces/global_slots.h"
#include "objects/interfaces/tracker_value_snapshot.h"

namespace cluster_test {

// Two devices of 33 bytes each, as the device registry lays them out.
constexpr size_t kTrackerValueBytes = 66;
inline uint8_t gTrackerValues[kTrackerValueBytes];

inline void WriteTestTrackerValues(std::vector<uint8_t>& out) {
  out.insert(out.end(), gTrackerValues, gTrackerValues + kTrackerValueBytes);
}
inline size_t ReadTestTrackerValues(const uint8_t* bytes, size_t size) {
  if (size < kTrackerValueBytes) return 0;
  std::memcpy(gTrackerValues, bytes, kTrackerValueBytes);
  return kTrackerValueBytes;
}

struct LiveSnapshotObjects {
  LiveSnapshotObjects() {
    input.ResetToDefaults();
    clock.ResetToDefaults();
    clock.ResetTime(true);
    SetGlobalSlot(kSlotInputConfig, &input);
    SetGlobalSlot(kSlotFrameClock, &clock);
    for (size_t i = 0; i < kTrackerValueBytes; ++i) gTrackerValues[i] = static_cast<uint8_t>(i * 7 + 1);
    GetTrackerValueTransfers() = {&WriteTestTrackerValues, &ReadTestTrackerValues};
  }
  ~LiveSnapshotObjects() {
    GetTrackerValueTransfers() = {};
    SetGlobalSlot(kSlotInputConfig, nullptr);
    SetGlobalSlot(kSlotFrameClock, nullptr);
  }
  LiveSnapshotObjects(const LiveSnapshotObjects&) = delete;
  LiveSnapshotObjects& operator=(const LiveSnapshotObjects&) = delete;
  InputConfig input{kMemoryTagDefault, 0};
  FrameClock clock{kMemoryTagDefault, 0};
};

}  // namespace cluster_test
