// Test helpers: what the named reader makes of an object's stored form writes the object's binary
// stored form again; a stored form read back by every reader.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "serialization/archives/archives.h"
#include "serialization/tests/stored_bytes.h"
#include "serialization/tests/stored_object.h"

// Stores original under className, reads it into copy by the named reader, and expects no failure
// and bytes (original's binary stored form) from copy.
template <class T>
void ExpectNamedReadWritesBytes(T& original, T& copy, const char* className, const std::vector<uint8_t>& bytes) {
  StoredObject stored;
  stored.Store(original, className);
  stored.ReadNamed(copy, className);
  EXPECT_FALSE(stored.failed);
  EXPECT_EQ(WriteStoredBytes(copy), bytes);
}

// Reads what stored holds into a fresh object of make() by the binary reader, then by the named
// reader as className, then (swapped taking the place of stored's bytes) by the byte-swapping
// reader; each read must not fail, and check sees each object.
template <class Make, class Check>
void ReadStoredByEveryReader(StoredObject& stored, const char* className, const std::vector<uint8_t>& swapped,
                             Make make, Check check) {
  auto* binary = make();
  stored.ReadBinary<BinaryReader>(*binary);
  EXPECT_FALSE(stored.failed);
  check(*binary);
  auto* named = make();
  stored.ReadNamed(*named, className);
  EXPECT_FALSE(stored.failed);
  check(*named);
  stored.SetBytes(swapped);
  auto* fromSwapped = make();
  stored.ReadBinary<SwappedBinaryReader>(*fromSwapped, kArchiveSwapBytes);
  EXPECT_FALSE(stored.failed);
  check(*fromSwapped);
}
