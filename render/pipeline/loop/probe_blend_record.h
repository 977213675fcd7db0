// The per-object reflection record: the two reflection probes that light an object, each with its
// box, cube texture, decode values, sampling position and box-projection value, and the weight of
// the first (the second has 1 - weight). The probe blending of the view gives one per render node;
// the forward draw loop hands it to shaders. Compared and copied as plain bytes.
#pragma once

#include <cstdint>
#include <type_traits>

#include "foundation/math/vector_math.h"
#include "graphics/device/device_types.h"

// A box as centre and half size.
struct ProbeBox {
  Float3 centre;
  Float3 halfSize;
};

struct ProbeBlendEntry {
  ProbeBox box;
  TextureId texture;
  float decode[4];
  Float3 position;
  float boxProjection;
};

struct ProbeBlendRecord {
  ProbeBlendEntry entries[2];
  float blendFactor;

  // Every field zero.
  void Clear();
  void CopyFrom(const ProbeBlendRecord& other);
  // Any byte differs.
  bool Differs(const ProbeBlendRecord& other) const;
};
static_assert(std::is_trivially_copyable_v<ProbeBlendRecord>);
// No padding: a byte compare sees only the fields.
static_assert(sizeof(ProbeBlendEntry) == 4 * 15 && sizeof(ProbeBlendRecord) == 2 * sizeof(ProbeBlendEntry) + 4);
