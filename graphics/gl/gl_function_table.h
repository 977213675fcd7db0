// The GLApi's function table, expanded from the one function list: one pointer per OpenGL function,
// all null until loaded. The member enumeration, the names and the type-erased slot access serve the
// loader and the tests' recording table; the back-end itself calls the named members.
#pragma once

#include <cstdint>

#include "graphics/gl/gl_functions.h"

enum class GLMember : uint16_t {
#define ENGINE_GL_MEMBER_ENUM(member, result, parameters, arguments, load) member,
  ENGINE_GL_FUNCTIONS(ENGINE_GL_MEMBER_ENUM)
#undef ENGINE_GL_MEMBER_ENUM
      kCount
};
constexpr int kGLMemberCount = static_cast<int>(GLMember::kCount);

struct GLFunctionTable {
#define ENGINE_GL_MEMBER_POINTER(member, result, parameters, arguments, load) \
  result(APIENTRYP member) parameters = nullptr;
  ENGINE_GL_FUNCTIONS(ENGINE_GL_MEMBER_POINTER)
#undef ENGINE_GL_MEMBER_POINTER
};

// The member's own name ("glDrawArrays"); null for an index outside the table.
const char* GetGLMemberName(GLMember member);
// Whether the first loading step resolves the member by its own name.
bool IsGLMemberLoadedByOwnName(GLMember member);
// The member whose own name this is, or GLMember::kCount.
// Entry point for tests' checks: the member a name fills; game has no reader.
GLMember FindGLMemberByName(const char* name);

// Type-erased access to one member (the loader stores what the resolver returned).
void* GetGLTableEntry(const GLFunctionTable& table, GLMember member);
void SetGLTableEntry(GLFunctionTable& table, GLMember member, void* function);

// Finds an OpenGL function by name; null when unknown.
using GLEntryPointResolver = void* (*)(const char* name);
// The platform's lookup: the EGL lookup, then the loaded OpenGL library's symbol.
void* ResolveGLEntryPoint(const char* name);

// The names under which a member is loaded after the first step, in loading order (steps 2 to 13).
enum class GLAlternateRule : uint8_t {
  kIfNull,               // stored only while the member is null
  kReplaceWhenFound,     // stored whenever the name resolves
  kIfNullAtEsLevels,     // levels 1 to 4, only while null
  kIfNullAtDesktopLevels,  // levels 5 to 12, only while null
};
struct GLAlternateName {
  GLMember member;
  uint8_t step;
  GLAlternateRule rule;
  const char* extension;        // asked for first; null: no extension test
  const char* unlessExtension;  // when set and present, the entry is skipped (an "else" branch)
  const char* name;
};
extern const GLAlternateName kGLAlternateNames[];
extern const int kGLAlternateNameCount;
// The member an alternate name fills, or GLMember::kCount.
// Entry point for tests' checks: the member an alternate name fills; game has no reader.
GLMember FindGLMemberByAlternateName(const char* name);
