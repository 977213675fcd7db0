/*
 * Holds shader constants back in a CPU copy until UploadShadow runs. SetShadowConstants stores the
 * values and queues their range; the upload reads the copy only when it sends, so a register
 * written several times in between reaches Direct3D with its last value. The state kept per
 * register decides whether a write is dropped, queued or just copied.
 */
#include "graphics/d3d9/d3d9_constant_shadows.h"

#include <cstring>

#include "foundation/reporting/report.h"

bool SetShadowConstants(ConstantShadow& shadow, int32_t first, const float* values, int32_t count) {
  if (count <= 0) return true;
  if (first < 0 || first >= kD3D9ConstantRegisters || count > kD3D9ConstantRegisters - first || values == nullptr) {
    ENGINE_ERROR("Direct3D 9: constant registers %d to %d lie outside the %d %s registers and are not written",
                 first, first + count - 1, kD3D9ConstantRegisters, shadow.pixel ? "pixel" : "vertex");
    return false;
  }
  // The AND tells what holds for the entire range: bit 2 survives only if each register is already
  // queued. One queued and one uploaded register give 3 & 1 = 1, so that range is queued again.
  // With a count of 1 the result is the register's own state, which the shortcut below relies on.
  uint8_t all = 0xFF;
  for (int32_t r = first; r < first + count; ++r) all &= shadow.state[r];
  if (all == kShadowUploaded && count == 1 && memcmp(shadow.values[first], values, sizeof(shadow.values[0])) == 0) {
    return true;
  }
  // The range is queued before anything is copied, so a refused queue leaves the shadow as it was.
  const bool queued = (all & 2) != 0;
  if (!queued) {
    ConstantShadowRange* last = shadow.dirty.size > 0 ? &shadow.dirty[shadow.dirty.size - 1] : nullptr;
    // Only the newest range can grow, and only at its end: {4, 6} followed by registers 6 and 7
    // becomes {4, 8}.
    if (last != nullptr && last->end == first) {
      last->end += count;
    } else if (!shadow.dirty.PushBack(ConstantShadowRange{first, first + count})) {
      ENGINE_ERROR("Direct3D 9: out of memory queueing constant registers %d to %d", first, first + count - 1);
      return false;
    }
    memset(shadow.state + first, kShadowQueued, static_cast<size_t>(count));
  }
  memcpy(shadow.values[first], values, sizeof(shadow.values[0]) * static_cast<size_t>(count));
  return true;
}

void UploadShadow(ConstantShadow& shadow, IDirect3DDevice9* device) {
  for (const ConstantShadowRange& range : shadow.dirty) {
    const uint32_t count = static_cast<uint32_t>(range.end - range.first);
    if (device != nullptr) {
      if (shadow.pixel) {
        device->SetPixelShaderConstantF(static_cast<uint32_t>(range.first), shadow.values[range.first], count);
      } else {
        device->SetVertexShaderConstantF(static_cast<uint32_t>(range.first), shadow.values[range.first], count);
      }
    }
    memset(shadow.state + range.first, kShadowUploaded, count);
  }
  shadow.dirty.Clear();
}

void ForgetShadowUploads(ConstantShadow& shadow) {
  // Queued ranges stay queued: their values still go at the next upload.
  memset(shadow.state, kShadowNeverUploaded, sizeof(shadow.state));
}
