// GLDebugMarker: inserts marker texts into the driver's debug stream through the owning GLApi's
// table. It does nothing unless the capabilities say the driver has the debug extension.
#pragma once

#include <cstdint>

class GLApi;

class GLDebugMarker {
 public:
  explicit GLDebugMarker(GLApi* api) : api_(api) {}
  void Insert(const char* text) const;

 private:
  GLApi* api_;
  uint32_t words_[3] = {};
};
