// The OpenGL objects that cannot be shared between contexts (framebuffers and vertex arrays), kept
// per context the device has drawn with, and the table that selects the current context's set.
// Textures, buffers and programs are shared and live elsewhere. Context thread only.
#pragma once

#include <cstdint>
#include <map>

#include "graphics/gl/gl_framebuffer_cache.h"
#include "graphics/gl/gl_types.h"

class GLApi;

struct GLContextObjects {
  GLContextObjects(GLContextHandle handle, GLApi* api);
  // The vertex array, made again when the driver no longer knows it.
  GLObjectPair GetVertexArray();

  GLContextHandle contextHandle;
  GLApi* api;
  GLFramebufferCache framebuffers;
  GLObjectPair vertexArray = {0, kUnknownGLOwner};
};

class GLContextObjectTable {
 public:
  GLContextObjectTable() = default;
  ~GLContextObjectTable();
  GLContextObjectTable(const GLContextObjectTable&) = delete;
  GLContextObjectTable& operator=(const GLContextObjectTable&) = delete;

  // The set of the context (kCurrentGLContext: whichever is current), made on first selection;
  // the GLApi state is reset for it. Null only when a new set could not be allocated.
  GLContextObjects* Select(GLApi& api, GLContextHandle handle);
  // After a lost context: every framebuffer forgotten, each vertex array bound, nothing current.
  void ResetAll(GLApi& api);
  // The context is being deleted: its set goes with it (its framebuffers and vertex array die with
  // the context). The driver may give a later context the same handle, which must then start with
  // a set of its own instead of names that context never made.
  void Forget(GLApi& api, GLContextHandle handle);

  GLContextObjects* GetCurrent() const { return current_; }
  GLContextObjects* GetMain() const { return main_; }
  GLContextHandle GetCurrentHandle() const { return currentHandle_; }
  size_t GetCount() const { return entries_.size(); }
  const std::map<GLContextHandle, GLContextObjects*>& GetEntries() const { return entries_; }

 private:
  void ResetState(GLApi& api);

  std::map<GLContextHandle, GLContextObjects*> entries_;
  GLContextHandle currentHandle_ = kNoGLContext;
  GLContextObjects* current_ = nullptr;
  GLContextHandle mainHandle_ = kNoGLContext;
  GLContextObjects* main_ = nullptr;
};

// The handle Select takes for "the context that is current".
constexpr GLContextHandle kCurrentGLContext = 1;
