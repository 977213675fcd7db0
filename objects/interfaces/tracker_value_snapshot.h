// The tracker devices' values as the cluster's frame snapshot carries them: the device registry
// lives above the cluster service, so its module installs the two transfers here when it starts and
// clears them when it stops. Without them the snapshot carries no device values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Appends one value block per device record, in the registry's order.
using TrackerValuesWriter = void (*)(std::vector<uint8_t>& out);
// Reads the value blocks of every record from the front of bytes; the bytes taken, or 0 (nothing
// changed) when fewer than the records need are there.
using TrackerValuesReader = size_t (*)(const uint8_t* bytes, size_t size);

struct TrackerValueTransfers {
  TrackerValuesWriter write = nullptr;
  TrackerValuesReader read = nullptr;
};

inline TrackerValueTransfers& GetTrackerValueTransfers() {
  static TrackerValueTransfers transfers;
  return transfers;
}
