// The GLApi's shader and program operations: compiling, attaching and linking, the checks that log
// or report a failure with the driver's log and delete the failed object, and deletion that keeps
// the current-program cache right. Driver text is always an argument of a fixed format.
#include "foundation/reporting/report.h"
#include "foundation/text/core_string.h"
#include "graphics/gl/gl_api.h"
#include "graphics/gl/gl_capabilities.h"

namespace {

// Reads a driver text of the given length (the terminating zero included) into text.
template <typename Read>
bool ReadDriverText(GLint length, CoreString& text, Read read) {
  // A length of zero or less means the driver has no text; text is then left as it was.
  if (length <= 0 || !text.Resize(static_cast<size_t>(length))) return false;
  GLsizei written = 0;
  read(length, &written, text.Data());
  // The count the driver wrote excludes the terminating zero. With length 120 and written 119 the
  // text becomes 119 long; a count outside 0 to 119 falls back to length - 1, also 119.
  text.Resize(written >= 0 && written < length ? static_cast<size_t>(written) : static_cast<size_t>(length) - 1);
  return true;
}

}  // namespace

// The stage is the engine's number, translated before GL sees it. The null length array means
// source must end in a zero. The compile result is not read here: pass the name to
// CheckShaderCompiled before using it.
GLuint GLApi::CreateShader(int32_t stage, const char* source) {
  const GLuint shader = glCreateShader(GetGLShaderStage(stage));
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  return shader;
}

// The name is replaced by kDeletedGLName, so a second call with the same variable does nothing. GL
// keeps a shader that is still attached until its program goes.
void GLApi::DeleteShader(GLuint* shader) {
  if (shader == nullptr || *shader == 0 || *shader == kDeletedGLName) return;
  glDeleteShader(*shader);
  *shader = kDeletedGLName;
}

// The program is returned unlinked, so a caller can still set state that only a link picks up, as
// GPU skinning does with its feedback varyings. The binary hint is such state too. Zero marks an
// unused shader slot.
GLuint GLApi::CreateProgram(GLuint shader0, GLuint shader1, GLuint shader2, GLuint shader3, GLuint shader4) {
  const GLuint program = CreateProgramObject();
  if (glCapabilities_->glRetrievableProgramBinaries) {
    glProgramParameteri(program, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
  }
  for (GLuint shader : {shader0, shader1, shader2, shader3, shader4}) {
    if (shader != 0) glAttachShader(program, shader);
  }
  return program;
}

GLuint GLApi::CreateProgramWithShader(GLuint shader) {
  const GLuint program = CreateProgramObject();
  glAttachShader(program, shader);
  glLinkProgram(program);
  return program;
}

GLuint GLApi::CreateProgramObject() {
  const GLuint program = glCreateProgram();
  // Names enter livePrograms_ here and leave it in DeleteProgram, so programs must be made and
  // deleted through these two to keep the set true.
  if (program != 0) livePrograms_.insert(program);
  return program;
}

void GLApi::LinkProgram(GLuint program) { glLinkProgram(program); }

void GLApi::LogShaderFailure(GLuint shader, GLint logLength) {
  CoreString log;
  // The result is not needed: when the read fails, log stays empty and the last line prints empty.
  ReadDriverText(logLength, log,
                 [&](GLsizei size, GLsizei* written, char* out) { glGetShaderInfoLog(shader, size, written, out); });
  GLint sourceLength = 0;
  glGetShaderiv(shader, GL_SHADER_SOURCE_LENGTH, &sourceLength);
  LogFormatted("-------- The shader %u failed to compile; its source:\n", shader);
  CoreString source;
  if (sourceLength > 0 &&
      ReadDriverText(sourceLength, source,
                     [&](GLsizei size, GLsizei* written, char* out) { glGetShaderSource(shader, size, written, out); })) {
    LogTextLines(source.CStr(), -1);
  }
  GLint type = 0;
  glGetShaderiv(shader, GL_SHADER_TYPE, &type);
  const uint32_t stage = FindGLShaderStage(static_cast<GLenum>(type));
  LogFormatted("-------- Stage:\n");
  // A type with no engine stage is passed on as -1 instead of the unsupported marker.
  LogFormatted("%s\n", GetGLShaderStageName(stage == kUnsupportedGLEnum ? -1 : static_cast<int32_t>(stage)));
  LogFormatted("%s\n", log.CStr());
}

// On failure the caller's variable ends up as kDeletedGLName, not 0, so code that tests for 0 must
// reset it itself. The report comes before the deletion because it needs the name.
bool GLApi::CheckShaderCompiled(GLuint* shader) {
  if (shader == nullptr) return false;
  // 1
  GLint status = 0;
  glGetShaderiv(*shader, GL_COMPILE_STATUS, &status);
  if (status == 1) return true;
  // 2
  GLint logLength = 0;
  glGetShaderiv(*shader, GL_INFO_LOG_LENGTH, &logLength);
  if (logLength != 0) {
    LogShaderFailure(*shader, logLength);
  } else {
    ENGINE_ERROR("The shader %u failed to compile and the driver gave no log", *shader);
  }
  // 3
  DeleteShader(shader);
  return false;
}

// Works as CheckShaderCompiled does, but deletes only the program; its shaders stay with the
// caller.
bool GLApi::CheckProgramLinked(GLuint* program) {
  if (program == nullptr) return false;
  // 1
  GLint status = 0;
  glGetProgramiv(*program, GL_LINK_STATUS, &status);
  if (status == 1) return true;
  // 2
  GLint logLength = 0;
  glGetProgramiv(*program, GL_INFO_LOG_LENGTH, &logLength);
  CoreString log;
  if (logLength != 0 && ReadDriverText(logLength, log, [&](GLsizei size, GLsizei* written, char* out) {
        glGetProgramInfoLog(*program, size, written, out);
      })) {
    ENGINE_ERROR("The program %u failed to link: %s", *program, log.CStr());
  } else {
    ENGINE_ERROR("The program %u failed to link and the driver gave no log", *program);
  }
  // 3
  DeleteProgram(program);
  return false;
}

void GLApi::DeleteProgram(GLuint* program) {
  if (program == nullptr || *program == 0 || *program == kDeletedGLName) return;
  // When the cache is not valid, currentProgram_ may not match the context, so the program is
  // unbound in any case. GL would otherwise keep a deleted program alive for as long as it is
  // current.
  if (!cacheValid_ || currentProgram_ == *program) {
    currentProgram_ = 0;
    programUsesPatches_ = false;
    glUseProgram(0);
  }
  glDeleteProgram(*program);
  livePrograms_.erase(*program);
  *program = kDeletedGLName;
}

void SetDeviceProgram(GLApi& api, GLuint program, bool usesPatches, int32_t patchVertices) {
  // Only the bind is skipped for a program that is already current; the patch size and the matrix
  // dirty bits are set on every call.
  if (program != api.GetCurrentProgram()) api.UseProgram(program, usesPatches);
  if (usesPatches && api.GetGLCapabilitiesRecord().hasTessellation) api.SetPatchVertices(patchVertices);
  api.MatrixDirtyBits() |= kGLBuiltInMatrixBits;
}
