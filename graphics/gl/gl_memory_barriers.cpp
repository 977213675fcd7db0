// The memory-barrier tracker.
#include "graphics/gl/gl_memory_barriers.h"

#include "graphics/gl/gl_api.h"

namespace {

constexpr GLbitfield kBarrierBits[kGLBarrierKindCount] = {
    GL_VERTEX_ATTRIB_ARRAY_BARRIER_BIT, GL_ELEMENT_ARRAY_BARRIER_BIT,   GL_UNIFORM_BARRIER_BIT,
    GL_TEXTURE_FETCH_BARRIER_BIT,       GL_SHADER_IMAGE_ACCESS_BARRIER_BIT, GL_COMMAND_BARRIER_BIT,
    GL_PIXEL_BUFFER_BARRIER_BIT,        GL_TEXTURE_UPDATE_BARRIER_BIT,  GL_BUFFER_UPDATE_BARRIER_BIT,
    GL_FRAMEBUFFER_BARRIER_BIT,         GL_TRANSFORM_FEEDBACK_BARRIER_BIT, GL_ATOMIC_COUNTER_BARRIER_BIT,
    GL_SHADER_STORAGE_BARRIER_BIT,
};

}  // namespace

GLbitfield GetGLBarrierBit(int32_t kind) {
  return kind >= 0 && kind < kGLBarrierKindCount ? kBarrierBits[kind] : 0;
}

void GLBarrierTracker::DeferBarrier(uint64_t stamp, int32_t kind) {
  if (kind < 0 || kind >= kGLBarrierKindCount) return;
  // A stamp equal to the last barrier's is already covered; only a later write makes the barrier
  // pending.
  if (stamp > lastBarrierStamp[kind]) pendingBarriers |= kBarrierBits[kind];
}

void GLBarrierTracker::BarrierNow(GLApi& api, uint64_t stamp, int32_t kind) {
  if (kind < 0 || kind >= kGLBarrierKindCount || stamp <= lastBarrierStamp[kind]) return;
  api.glMemoryBarrier(kBarrierBits[kind]);
  // The barrier takes the current stamp and the counter then moves on, so writes stamped
  // afterwards compare as newer and need another barrier.
  lastBarrierStamp[kind] = currentStamp;
  ++currentStamp;
  pendingBarriers &= ~kBarrierBits[kind];
}

void GLBarrierTracker::FlushBarriers(GLApi& api) {
  if (pendingBarriers != 0) {
    // With 0x60 pending and the default mask 0x3C2F, only 0x20 is issued; the command bit 0x40
    // stays pending until a flush whose required mask includes it.
    const uint32_t mask = pendingBarriers & requiredBarriers;
    if (mask != 0) api.glMemoryBarrier(mask);
    for (int32_t k = 0; k < kGLBarrierKindCount; ++k) {
      if ((mask & kBarrierBits[k]) == 0) continue;
      lastBarrierStamp[k] = currentStamp;
      pendingBarriers &= ~kBarrierBits[k];
    }
  }
  ++currentStamp;
  // A wider or narrower required mask holds for one flush only, so it must be set again before
  // each flush that needs it.
  requiredBarriers = kGLDefaultBarrierMask;
}
