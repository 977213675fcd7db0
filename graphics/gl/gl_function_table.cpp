/*
 * Turns the one OpenGL function list into a table of names and into switches that read or write a
 * member's pointer by its GLMember value. These expand from the same list, so a member value means
 * the same function in each. Members marked Base are loaded by their own names first;
 * kGLAlternateNames then supplies further names, with the extension and level conditions under
 * which each may fill a slot. Lookups that find nothing return null or GLMember::kCount.
 */
#include "graphics/gl/gl_function_table.h"

#include <cstring>

#include "platform/gl/os_gl.h"

namespace {

// The enumerators match the last argument of the list's entries. With bool underneath, Base
// becomes true when it initialises ownName.
enum LoadKind : bool { Alternate = false, Base = true };

struct MemberInfo {
  const char* name;
  bool ownName;
};
// Rows follow the list's order, as the GLMember enumerators do, so a member's value is its row
// index. Reordering the list moves both together.
constexpr MemberInfo kMembers[] = {
#define ENGINE_GL_MEMBER_INFO(member, result, parameters, arguments, load) {#member, load},
    ENGINE_GL_FUNCTIONS(ENGINE_GL_MEMBER_INFO)
#undef ENGINE_GL_MEMBER_INFO
};
static_assert(sizeof(kMembers) / sizeof(kMembers[0]) == kGLMemberCount);

// Rejects kCount and anything above it. GLMember is unsigned, so no lower bound is needed.
bool InTable(GLMember member) { return static_cast<int>(member) < kGLMemberCount; }

}  // namespace

const char* GetGLMemberName(GLMember member) {
  return InTable(member) ? kMembers[static_cast<int>(member)].name : nullptr;
}

// False for Alternate members such as glBlendBarrier, which depend wholly on kGLAlternateNames.
// The range test comes first, so kCount gives false without reading past the table.
bool IsGLMemberLoadedByOwnName(GLMember member) { return InTable(member) && kMembers[static_cast<int>(member)].ownName; }

// Compares exactly, including case, and needs a non-null name.
GLMember FindGLMemberByName(const char* name) {
  for (int i = 0; i < kGLMemberCount; ++i) {
    if (std::strcmp(kMembers[i].name, name) == 0) return static_cast<GLMember>(i);
  }
  return GLMember::kCount;
}

// Each list entry becomes one case, so GLMember::glClear returns table.glClear as an untyped
// pointer. Null means either that the member is not loaded or that the value is kCount.
void* GetGLTableEntry(const GLFunctionTable& table, GLMember member) {
  switch (member) {
#define ENGINE_GL_GET_ENTRY(member, result, parameters, arguments, load) \
  case GLMember::member:                                                 \
    return reinterpret_cast<void*>(table.member);
    ENGINE_GL_FUNCTIONS(ENGINE_GL_GET_ENTRY)
#undef ENGINE_GL_GET_ENTRY
    case GLMember::kCount:
      break;
  }
  return nullptr;
}

// The cast through decltype restores the member's own signature, so the caller must pass a
// function that really has it; nothing checks this. Passing null empties the slot, and kCount
// writes nothing.
void SetGLTableEntry(GLFunctionTable& table, GLMember member, void* function) {
  switch (member) {
#define ENGINE_GL_SET_ENTRY(member, result, parameters, arguments, load) \
  case GLMember::member:                                                 \
    table.member = reinterpret_cast<decltype(table.member)>(function);   \
    return;
    ENGINE_GL_FUNCTIONS(ENGINE_GL_SET_ENTRY)
#undef ENGINE_GL_SET_ENTRY
    case GLMember::kCount:
      break;
  }
}

// Has the GLEntryPointResolver signature, so it can be passed wherever a resolver is expected.
void* ResolveGLEntryPoint(const char* name) { return GetOsGLProc(name); }

namespace {
using enum GLAlternateRule;
using M = GLMember;
}  // namespace

// Entry order decides which name wins, because a kIfNull entry fills a slot only while it is null.
// For glRenderbufferStorageMultisample the EXT name replaces even a loaded core pointer, and the
// IMG, APPLE and NV names count only if the slot is still empty. With both draw-buffer extensions
// present, glDrawBuffersNV is skipped through unlessExtension, even if glDrawBuffersEXT did not
// resolve. A new entry belongs in its step's group, placed by preference.
const GLAlternateName kGLAlternateNames[] = {
    // 2: indexed blending under the ARB names
    {M::glBlendFuncSeparatei, 2, kIfNull, "GL_ARB_draw_buffers_blend", nullptr, "glBlendFuncSeparateiARB"},
    {M::glBlendEquationi, 2, kIfNull, "GL_ARB_draw_buffers_blend", nullptr, "glBlendEquationiARB"},
    {M::glBlendEquationSeparatei, 2, kIfNull, "GL_ARB_draw_buffers_blend", nullptr, "glBlendEquationSeparateiARB"},
    // 3: multisampling; the EXT renderbuffer entry wins over the core one
    {M::glRenderbufferStorageMultisample, 3, kReplaceWhenFound, nullptr, nullptr,
     "glRenderbufferStorageMultisampleEXT"},
    {M::glFramebufferTexture2DMultisample, 3, kIfNull, nullptr, nullptr, "glFramebufferTexture2DMultisampleEXT"},
    {M::glRenderbufferStorageMultisample, 3, kIfNull, nullptr, nullptr, "glRenderbufferStorageMultisampleIMG"},
    {M::glFramebufferTexture2DMultisample, 3, kIfNull, nullptr, nullptr, "glFramebufferTexture2DMultisampleIMG"},
    {M::glRenderbufferStorageMultisample, 3, kIfNull, nullptr, nullptr, "glRenderbufferStorageMultisampleAPPLE"},
    {M::glRenderbufferStorageMultisample, 3, kIfNull, nullptr, nullptr, "glRenderbufferStorageMultisampleNV"},
    // 4: labels and debug messages by level, then the EXT label pair
    {M::glObjectLabel, 4, kIfNullAtEsLevels, nullptr, nullptr, "glObjectLabelKHR"},
    {M::glGetObjectLabel, 4, kIfNullAtEsLevels, nullptr, nullptr, "glGetObjectLabelKHR"},
    {M::glDebugMessageInsert, 4, kIfNullAtEsLevels, nullptr, nullptr, "glDebugMessageInsertKHR"},
    {M::glObjectLabel, 4, kIfNullAtDesktopLevels, nullptr, nullptr, "glObjectLabel"},
    {M::glGetObjectLabel, 4, kIfNullAtDesktopLevels, nullptr, nullptr, "glGetObjectLabel"},
    {M::glDebugMessageInsert, 4, kIfNullAtDesktopLevels, nullptr, nullptr, "glDebugMessageInsert"},
    {M::glLabelObjectEXT, 4, kIfNull, nullptr, nullptr, "glLabelObjectEXT"},
    {M::glGetObjectLabelEXT, 4, kIfNull, nullptr, nullptr, "glGetObjectLabelEXT"},
    // 5: three-dimensional textures
    {M::glTexImage3D, 5, kIfNull, "GL_OES_texture_3D", nullptr, "glTexImage3DOES"},
    {M::glTexSubImage3D, 5, kIfNull, "GL_OES_texture_3D", nullptr, "glTexSubImage3DOES"},
    // 6: vertex array objects
    {M::glBindVertexArray, 6, kIfNull, "GL_OES_vertex_array_object", nullptr, "glBindVertexArrayOES"},
    {M::glGenVertexArrays, 6, kIfNull, "GL_OES_vertex_array_object", nullptr, "glGenVertexArraysOES"},
    // 7: draw buffers
    {M::glDrawBuffers, 7, kIfNull, "GL_EXT_draw_buffers", nullptr, "glDrawBuffersEXT"},
    {M::glDrawBuffers, 7, kIfNull, "GL_NV_draw_buffers", "GL_EXT_draw_buffers", "glDrawBuffersNV"},
    // 8: read buffer, blits, framebuffer discards
    {M::glReadBuffer, 8, kIfNull, "GL_NV_read_buffer", nullptr, "glReadBufferNV"},
    {M::glBlitFramebuffer, 8, kIfNull, "GL_NV_framebuffer_blit", nullptr, "glBlitFramebufferNV"},
    {M::glInvalidateFramebuffer, 8, kIfNull, "GL_EXT_discard_framebuffer", nullptr, "glDiscardFramebufferEXT"},
    // 9: buffer mapping
    {M::glMapBufferRange, 9, kIfNull, "GL_EXT_map_buffer_range", nullptr, "glMapBufferRangeEXT"},
    {M::glFlushMappedBufferRange, 9, kIfNull, "GL_EXT_map_buffer_range", nullptr, "glFlushMappedBufferRangeEXT"},
    {M::glUnmapBuffer, 9, kIfNull, "GL_EXT_map_buffer_range", nullptr, "glUnmapBufferOES"},
    {M::glUnmapBuffer, 9, kIfNull, "GL_EXT_map_buffer_range", nullptr, "glUnmapBufferARB"},
    {M::glUnmapBuffer, 9, kIfNull, "GL_OES_mapbuffer", nullptr, "glUnmapBufferOES"},
    // 10: program binaries
    {M::glGetProgramBinary, 10, kIfNull, "GL_OES_get_program_binary", nullptr, "glGetProgramBinaryOES"},
    {M::glProgramBinary, 10, kIfNull, "GL_OES_get_program_binary", nullptr, "glProgramBinaryOES"},
    // 11: image copies, patches, base-vertex draws
    {M::glCopyImageSubData, 11, kIfNull, "GL_EXT_copy_image", nullptr, "glCopyImageSubDataEXT"},
    {M::glCopyImageSubData, 11, kIfNull, "GL_OES_copy_image", "GL_EXT_copy_image", "glCopyImageSubDataOES"},
    {M::glPatchParameteri, 11, kIfNull, "GL_EXT_tessellation_shader", nullptr, "glPatchParameteriEXT"},
    {M::glPatchParameteri, 11, kIfNull, "GL_OES_tessellation_shader", "GL_EXT_tessellation_shader",
     "glPatchParameteriOES"},
    {M::glDrawElementsBaseVertex, 11, kIfNull, "GL_EXT_draw_elements_base_vertex", nullptr,
     "glDrawElementsBaseVertexEXT"},
    {M::glDrawElementsInstancedBaseVertex, 11, kIfNull, "GL_EXT_draw_elements_base_vertex", nullptr,
     "glDrawElementsInstancedBaseVertexEXT"},
    {M::glDrawElementsBaseVertex, 11, kIfNull, "GL_OES_draw_elements_base_vertex",
     "GL_EXT_draw_elements_base_vertex", "glDrawElementsBaseVertexOES"},
    {M::glDrawElementsInstancedBaseVertex, 11, kIfNull, "GL_OES_draw_elements_base_vertex",
     "GL_EXT_draw_elements_base_vertex", "glDrawElementsInstancedBaseVertexOES"},
    // 12: sparse textures, immutable storage
    {M::glTexPageCommitment, 12, kIfNull, "GL_ARB_sparse_texture", nullptr, "glTexPageCommitmentARB"},
    {M::glTexPageCommitment, 12, kIfNull, "GL_EXT_sparse_texture", "GL_ARB_sparse_texture", "glTexPageCommitmentEXT"},
    {M::glTexStorage2D, 12, kIfNull, "GL_EXT_texture_storage", nullptr, "glTexStorage2DEXT"},
    {M::glTexStorage3D, 12, kIfNull, "GL_EXT_texture_storage", nullptr, "glTexStorage3DEXT"},
    // 13: the blend barrier of the advanced equations
    {M::glBlendBarrier, 13, kIfNull, "GL_KHR_blend_equation_advanced", nullptr, "glBlendBarrierKHR"},
    {M::glBlendBarrier, 13, kIfNull, "GL_NV_blend_equation_advanced", "GL_KHR_blend_equation_advanced",
     "glBlendBarrierNV"},
};
// Computed from the array, so a new entry needs no second edit.
const int kGLAlternateNameCount = static_cast<int>(sizeof(kGLAlternateNames) / sizeof(kGLAlternateNames[0]));

// Returns the first match and ignores steps, rules and extensions. glUnmapBufferOES is listed
// twice, but both entries fill glUnmapBuffer, so the answer is the same.
GLMember FindGLMemberByAlternateName(const char* name) {
  for (int i = 0; i < kGLAlternateNameCount; ++i) {
    if (std::strcmp(kGLAlternateNames[i].name, name) == 0) return kGLAlternateNames[i].member;
  }
  return GLMember::kCount;
}
