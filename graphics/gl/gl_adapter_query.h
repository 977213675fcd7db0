// The adapter's video memory and driver version as the current OpenGL context reports them through
// the active GLApi: the renderer query of Mesa's GLX, else the dedicated-memory query of the NVIDIA
// extension. The OpenGL capability set-up installs it before it asks for the video memory.
#pragma once

#include "app/diagnostics/video_memory.h"

class GLAdapterQuery final : public GraphicsAdapterQuery {
 public:
  // False without an active GLApi or when the context answers neither query.
  bool QueryAdapterMemory(AdapterMemory& out) override;
  bool QueryDriverVersion(CoreString& out) override;
};

// Installs the one OpenGL adapter query (again and again: the same object).
void InstallGLAdapterQuery();
