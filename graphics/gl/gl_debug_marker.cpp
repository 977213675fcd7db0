/*
 * Sends a marker text to the driver as an application notification, and drops it when the GLApi,
 * text, debug extension or entry point is missing.
 */
#include "graphics/gl/gl_debug_marker.h"

#include "graphics/gl/gl_api.h"
#include "graphics/gl/gl_capabilities.h"

void GLDebugMarker::Insert(const char* text) const {
  if (api_ == nullptr || text == nullptr || !api_->GetGLCapabilitiesRecord().glHasKhrDebug) return;
  if (api_->glDebugMessageInsert == nullptr) return;
  // A negative length: the text ends at its terminator.
  api_->glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, 0, GL_DEBUG_SEVERITY_NOTIFICATION, -1,
                             text);
}
