// The adapter's video memory and driver version as the current OpenGL context reports them through
// the active GLApi: the dedicated memory of the NVIDIA memory-information extension, and the driver
// release that the version text names after the driver's name (Mesa and NVIDIA write it there). The
// OpenGL capability set-up installs it before it asks for the video memory.
#pragma once

#include "app/diagnostics/video_memory.h"

class GLAdapterQuery final : public GraphicsAdapterQuery {
 public:
  // False without an active GLApi or when the context does not say.
  bool QueryAdapterMemory(AdapterMemory& out) override;
  bool QueryDriverVersion(CoreString& out) override;
};

// Installs the one OpenGL adapter query (again and again: the same object).
void InstallGLAdapterQuery();

// The release that follows a driver's name ("Mesa 22.3.6", "NVIDIA 535.54") in a version text, up to
// the next space; false when neither name is there.
bool FindGLDriverRelease(const char* versionText, CoreString& out);
