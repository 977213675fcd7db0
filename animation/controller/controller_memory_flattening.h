// The flattened form of a controller's memory: the record tree (the machines' memories, the layer
// weights and the parameter values) written by the relocatable blob writer as one contiguous run of
// bytes, so that a controller instance's state can be copied as one block. Identical machine
// memories are stored once when the writer shares data.
#pragma once

#include <cstdint>

#include "animation/controller/controller_memory.h"
#include "foundation/containers/dynamic_array.h"

class RelocatableBlobWriter;

// Flattened sizes of the three record kinds with 4-byte or 8-byte offsets.
uint32_t FlattenedSize(const ControllerMemory&, bool wideOffsets);
uint32_t FlattenedSize(const StateMachineMemory&, bool wideOffsets);
uint32_t FlattenedSize(const AnimatedValueArray&, bool wideOffsets);

// Appends memory and everything below it to the writer's output, the root first. False when the
// output could not grow (reported).
bool WriteFlattenedControllerMemory(RelocatableBlobWriter& writer, const ControllerMemory& memory);

// The flattened bytes of memory for this platform into bytes (memory label 68); with share,
// identical records are stored once, which only a copy that is read and never stepped may do (two
// machines would step one record). False (reported) when they could not be written.
bool FlattenControllerMemoryBytes(const ControllerMemory* memory, DynamicArray<uint8_t>* bytes, bool share);
// A flattened copy of memory for this platform in one block of allocator (alignment 16); byteCount
// receives the flattened size, also when the block could not be had. Null (reported) when memory
// runs out.
ControllerMemory* FlattenControllerMemory(const ControllerMemory* memory, BlobAllocator& allocator,
                                          uint32_t* byteCount, bool share = true);
