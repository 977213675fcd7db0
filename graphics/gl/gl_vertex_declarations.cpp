#include "graphics/gl/gl_vertex_declarations.h"

#include "foundation/memory/memory_manager.h"
#include "foundation/reporting/report.h"
#include "graphics/device/device_types.h"

void* GLSharedMaps::CreateDeclaration(const VertexLayoutKey& layout) {
  GLVertexDeclaration* declaration = NewTagged<GLVertexDeclaration>(kMemoryTagDeviceObject);
  if (declaration == nullptr) {
    // The null answer is kept: the layout draws nothing rather than asking again every draw.
    ENGINE_REPORT(kReportMemoryError, "Out of memory for an OpenGL vertex declaration");
    return nullptr;
  }
  declaration->layout = layout;
  return declaration;
}

void GLSharedMaps::ReleaseDeclaration(void* declaration) {
  DeleteTagged(static_cast<GLVertexDeclaration*>(declaration), kMemoryTagDeviceObject);
}
