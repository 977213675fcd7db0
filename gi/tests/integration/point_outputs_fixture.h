// The element and group light of a QXIW object as the engine's output-buffer builders make them for a
// system's output set, for tests that light points without a whole engine system.
#pragma once

#include <cstdint>

#include "gi/integration/gi_engine_builders.h"
#include "gi/runtime/memory/gi_memory.h"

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
