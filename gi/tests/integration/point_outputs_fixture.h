// The element and group light of a QXIW object as the engine's output-buffer builders make them for a
// system's output set, and a QXIW description of two lit elements, for tests that light points
// without a whole engine system.
#pragma once

#include <cstdint>

#include "gi/integration/gi_engine_builders.h"
#include "gi/runtime/memory/gi_memory.h"
#include "gi/tests/data/iw_fixture.h"

// Two elements of one quartet each: element 0's points face up (normal byte 255 on y), element 1's
// face down (byte 0); positions spread over each element's bounds.
inline IwDescription TwoLitElements() {
  IwDescription d;
  for (int e = 0; e < 2; ++e) {
    const uint8_t normal[4] = {128, uint8_t(e == 0 ? 255 : 0), 128, 0};
    for (int i = 0; i < 4; ++i) d.points.insert(d.points.end(), {uint8_t(60 * i), uint8_t(255 - 60 * i), 0, normal[i]});
  }
  d.bounds = {IwBounds{{0, 0, 0}, {1, 1, 1}}, IwBounds{{2, 0, 0}, {3, 1, 1}}};
  d.groups = {1, 1};
  // One reduced texel: all of group 0 and a fifth of group 1.
  d.reductionCounts = {2};
  d.reductionWeights = {255, 51};
  d.index = {0, 1, 2};
  d.elements = 2;
  return d;
}

class PointOutputsFixture {
 public:
  explicit PointOutputsFixture(const GiIwObject* object) {
    GiEngineServices services = GiAbsentEngineServices();
    GiAddEngineBuilders(&services);
    for (int k = 0; k < 2; ++k) buffers[k] = static_cast<uint8_t*>(GiBuildBlock(services.outputBuffers[k], object, k, __LINE__));
  }
  ~PointOutputsFixture() {
    for (uint8_t* buffer : buffers) GiFree(buffer, __FILE__, __LINE__, "PointOutputsFixture");
  }
  PointOutputsFixture(const PointOutputsFixture&) = delete;
  PointOutputsFixture& operator=(const PointOutputsFixture&) = delete;
  uint8_t* Element() const { return buffers[kGiOutputSetElementLight]; }
  uint8_t* Group() const { return buffers[kGiOutputSetGroupLight]; }

 private:
  uint8_t* buffers[2] = {};
};
