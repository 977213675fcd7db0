// The OpenGL device's memory-barrier tracker and random-write targets (parts of its state cache).
// Shader writes are ordered before later reads with glMemoryBarrier; the tracker keeps, per barrier
// kind, the stamp at which that barrier was last issued, and each resource written by shaders keeps
// the stamp of its last write, so only the barriers a later use needs are issued. Stamps only grow.
#pragma once

#include <cstdint>

#include "graphics/gl/gl_types.h"

class GLApi;

// Barrier kinds: indices into the thirteen barrier bits in ascending order of value.
constexpr int kGLBarrierKindCount = 13;
constexpr int32_t kGLBarrierVertexAttribArray = 0;
constexpr int32_t kGLBarrierUniform = 2;
constexpr int32_t kGLBarrierTextureFetch = 3;
constexpr int32_t kGLBarrierShaderImageAccess = 4;
constexpr int32_t kGLBarrierCommand = 5;
constexpr int32_t kGLBarrierTextureUpdate = 7;
constexpr int32_t kGLBarrierBufferUpdate = 8;
constexpr int32_t kGLBarrierAtomicCounter = 11;
constexpr int32_t kGLBarrierShaderStorage = 12;
GLbitfield GetGLBarrierBit(int32_t kind);

// Every bit but command, pixel-buffer, texture-update and buffer-update; what a dispatch needs; and
// an indirect draw, which reads its arguments as commands.
constexpr uint32_t kGLDefaultBarrierMask = 0x3C2F;
constexpr uint32_t kGLDispatchBarrierMask = 0x382C;
constexpr uint32_t kGLIndirectDrawBarrierMask = 0x3C6F;

struct GLBarrierTracker {
  uint64_t lastBarrierStamp[kGLBarrierKindCount] = {};
  uint64_t currentStamp = 1;
  uint32_t pendingBarriers = 0;
  uint32_t requiredBarriers = kGLDefaultBarrierMask;

  // Notes that a use of a resource written at stamp needs the barrier before the next GPU work.
  void DeferBarrier(uint64_t stamp, int32_t kind);
  // Issues the barrier at once when the resource needs it (before copies and read-backs).
  void BarrierNow(GLApi& api, uint64_t stamp, int32_t kind);
  // Issues the pending barriers the next work may need, keeps the others pending, and moves to the
  // next stamp. The stamp moves on even with nothing pending: work recorded after this flush is
  // newer than every write bound before it, so a barrier issued after that work covers those writes.
  void FlushBarriers(GLApi& api);
  void Reset() { *this = GLBarrierTracker{}; }
};

constexpr int kGLRandomWriteSlotCount = 8;

// A slot holds a texture or a compute buffer, never both.
struct GLRandomWriteTargets {
  int32_t highestSlot = -1;
  int32_t textures[kGLRandomWriteSlotCount] = {};
  int32_t buffers[kGLRandomWriteSlotCount] = {};
};
