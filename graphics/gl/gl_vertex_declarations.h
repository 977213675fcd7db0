// The OpenGL variant of the shared vertex-declaration maps: a declaration is a copy of the layout,
// which the draws read when they set up the vertex attributes.
#pragma once

#include "graphics/device/render_device_shared_maps.h"

struct GLVertexDeclaration {
  virtual ~GLVertexDeclaration() = default;
  VertexLayoutKey layout;
};

class GLSharedMaps : public RenderDeviceSharedMaps {
 protected:
  void* CreateDeclaration(const VertexLayoutKey& layout) override;
  void ReleaseDeclaration(void* declaration) override;
};
