// Per-context objects and their selection.
#include "graphics/gl/gl_context_objects.h"

#include <new>

#include "foundation/reporting/report.h"
#include "graphics/gl/gl_api.h"
#include "graphics/gl/gl_capabilities.h"

// The table's Select sets the context handle on the GLApi before constructing this, because the
// vertex array is generated here through that same GLApi.
GLContextObjects::GLContextObjects(GLContextHandle handle, GLApi* glApi)
    : contextHandle(handle), api(glApi), framebuffers(glApi) {
  // The cache keeps a pointer back to this object, so the object must stay at one address; the
  // table therefore holds sets by pointer.
  framebuffers.owner = this;
  if (api != nullptr && api->GetGLCapabilitiesRecord().glHasVertexArrayObjects) vertexArray = api->GenVertexArray();
}

// Asks the active GLApi, not the stored one. With none active, or without vertex array support,
// the stored pair comes back unchanged.
GLObjectPair GLContextObjects::GetVertexArray() {
  GLApi* active = GetActiveGLApi();
  if (active != nullptr && active->GetGLCapabilitiesRecord().glHasVertexArrayObjects &&
      !active->IsVertexArray(vertexArray)) {
    vertexArray = active->GenVertexArray();
  }
  return vertexArray;
}

GLContextObjectTable::~GLContextObjectTable() {
  for (auto& entry : entries_) delete entry.second;
}

void GLContextObjectTable::ResetState(GLApi& api) {
  if (current_ == nullptr) return;
  api.ResetState(current_->framebuffers.GetBackBufferFramebuffer(), current_->vertexArray);
}

GLContextObjects* GLContextObjectTable::Select(GLApi& api, GLContextHandle handle) {
  const bool anyCurrent = handle == kCurrentGLContext;
  if (anyCurrent) handle = api.QueryCurrentContext();
  api.SetContextHandle(handle);
  if (anyCurrent && !entries_.empty()) {
    currentHandle_ = mainHandle_;
    current_ = main_;
    ResetState(api);
    return current_;
  }
  if (handle != currentHandle_) {
    // A known context gets its earlier set back, so its framebuffers and vertex array are reused
    // instead of made again.
    if (auto found = entries_.find(handle); found != entries_.end()) {
      currentHandle_ = handle;
      current_ = found->second;
      ResetState(api);
      return current_;
    }
    const bool first = entries_.empty();
    GLContextObjects* objects = new (std::nothrow) GLContextObjects(handle, &api);
    if (objects == nullptr) {
      ENGINE_REPORT(kReportMemoryError, "Out of memory for the objects of an OpenGL context");
      return current_;
    }
    entries_.emplace(handle, objects);
    currentHandle_ = handle;
    current_ = objects;
    // The first set made becomes the main one, and later contexts don't replace it.
    if (first) {
      mainHandle_ = handle;
      main_ = objects;
    }
  }
  ResetState(api);
  return current_;
}

void GLContextObjectTable::Forget(GLApi& api, GLContextHandle handle) {
  const auto found = entries_.find(handle);
  if (found == entries_.end()) return;
  GLContextObjects* objects = found->second;
  // Forgets the framebuffers and gives the blit program (a shared object) back.
  objects->framebuffers.ResetFramebuffers();
  api.ForgetFramebuffersOf(handle);
  // The raw pointers are cleared before the delete below, so neither current_ nor main_ is left
  // pointing at a freed set.
  if (current_ == objects) {
    current_ = nullptr;
    currentHandle_ = kNoGLContext;
  }
  if (main_ == objects) {
    main_ = nullptr;
    mainHandle_ = kNoGLContext;
  }
  // Erased as well as deleted, since the table's destructor deletes whatever is still in the map.
  entries_.erase(found);
  delete objects;
}

void GLContextObjectTable::ResetAll(GLApi& api) {
  for (auto& entry : entries_) {
    entry.second->framebuffers.ResetFramebuffers();
    api.BindVertexArray(entry.second->vertexArray);
  }
  // The sets stay in the map, so a later Select by handle finds them again.
  currentHandle_ = 0;
  current_ = nullptr;
}
