// GameEngine.CubeProbe: the hand helpers of the cube probe block.
#include "scripting/bindings/cube_probe_bindings.h"

#include "foundation/math/min_max_box.h"
#include "scripting/bindings/binding_frame.h"
#include "scripting_bindings.gen.h"

// Turns the probe's corner box into centre and half sizes, taking both from one GetWorldBounds
// result so that they describe the same box. Corners (-1, 0, 2) and (3, 2, 8) give the centre (1,
// 1, 5) and the extents (2, 1, 3).
void ProbeBoundsOf(const CubeProbe& probe, Float3* centre, Float3* extents) {
  const MinMaxBox box = probe.GetWorldBounds();
  StoreManagedRecord<alignof(float)>(centre, Float3{(box.minimum.x + box.maximum.x) * 0.5f,
                                                    (box.minimum.y + box.maximum.y) * 0.5f,
                                                    (box.minimum.z + box.maximum.z) * 0.5f});
  StoreManagedRecord<alignof(float)>(extents, Float3{(box.maximum.x - box.minimum.x) * 0.5f,
                                                     (box.maximum.y - box.minimum.y) * 0.5f,
                                                     (box.maximum.z - box.minimum.z) * 0.5f});
}
