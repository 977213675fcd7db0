// The per-machine records of the state-machine runtime besides its memory: the output one update
// leaves (flags, message masks, the mixers to drive) and the workspace (one blend input, leaf list
// and tree scratch per motion track, sized for the machine's largest blend tree); and the
// controller workspace that holds them for every machine with the consumed-trigger flags and the
// motion-track weights. Makers return null (reported, nothing kept) when memory runs out.
#pragma once

#include <cstdint>

#include "animation/controller/blend_tree_records.h"
#include "animation/controller/controller_records.h"
#include "serialization/archives/blob_allocator.h"

constexpr uint32_t kMessageMaskNone = 128;

struct MotionTrackMixerList;

struct StateMachineOutput {
  uint8_t flags;
  uint32_t sourceMessageMask;
  uint32_t destinationMessageMask;
  MotionTrackMixerList* mixers;  // set by the controller node before each evaluation
  uint8_t fallbackUsed;
  uint8_t interrupted;
  uint8_t clipsRebound;
};

struct MotionTrackBlendWorkspace {
  BlendInputRecord** inputs;
  BlendLeafList** results;
  BlendTreeWorkspace** scratch;
  uint32_t motionTrackCount;
};

struct StateMachineWorkspace {
  MotionTrackBlendWorkspace* blend;
  const ValueBindingSet* parameters;  // set before each evaluation
  uint8_t* consumedTriggers;          // set before each evaluation
  uint32_t largestTreeSize;
  // Set by an evaluation that left every node under the destination side with no message; the next
  // one then need not clear them again (an idle destination is never touched). Whoever rebuilds or
  // rewires the machine's nodes outside an evaluation clears it.
  uint8_t destinationMessagesClear;
};

struct ControllerWorkspace {
  StateMachineWorkspace** workspaces;
  StateMachineOutput** outputs;
  uint8_t* consumedTriggers;  // a byte per bool or trigger parameter; null without one
  uint32_t stateMachineCount;
  float* motionTrackWeights;  // for the machine with the most motion tracks; null without one
  // The bytes of the one block every record above lies in, this record first; 0 for records
  // allocated one by one.
  uint32_t blockBytes;
};

// The node count of the largest blend tree over every state and motion track (0 without one).
uint32_t LargestBlendTreeSize(const StateMachineDefinition* machine);

StateMachineOutput* CreateStateMachineOutput(const StateMachineDefinition* machine, uint32_t largestTreeSize,
                                             BlobAllocator& allocator);
MotionTrackBlendWorkspace* CreateMotionTrackBlendWorkspace(uint32_t motionTrackCount, uint32_t scratchSize,
                                                           uint32_t resultSize, BlobAllocator& allocator);
void FreeMotionTrackBlendWorkspace(MotionTrackBlendWorkspace* workspace, BlobAllocator& allocator);
StateMachineWorkspace* CreateStateMachineWorkspace(const StateMachineDefinition* machine, uint32_t largestTreeSize,
                                                   BlobAllocator& allocator);
void FreeStateMachineWorkspace(StateMachineWorkspace* workspace, BlobAllocator& allocator);

// All of it in one block of allocator: a step reads it through, so it spans a few cache lines.
ControllerWorkspace* CreateControllerWorkspace(const ControllerDefinition* definition, BlobAllocator& allocator);
// Releases a workspace, also a partly built one; null does nothing.
void FreeControllerWorkspace(ControllerWorkspace* workspace, BlobAllocator& allocator);
