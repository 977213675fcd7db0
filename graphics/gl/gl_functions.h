// The OpenGL functions of the back-end, written once, in the table's declared order. The table
// members, their names, the loader and the tests' recording table all expand this list.
//
// X(member, result, (parameters), (arguments), load):
//   member  the table member, named after the OpenGL function it holds
//   load    Base: the member's own name is resolved in the first loading step;
//           Alternate: the member is filled only under extension or level-dependent names
#pragma once

#include "graphics/gl/gl_types.h"

// clang-format off
#define ENGINE_GL_FUNCTIONS(X) \
  /* blending, masks, depth, finishing */ \
  X(glBindAttribLocation, void, (GLuint program, GLuint index, const GLchar *name), (program, index, name), Base) \
  X(glBlendEquation, void, (GLenum mode), (mode), Base) \
  X(glBlendEquationi, void, (GLuint buf, GLenum mode), (buf, mode), Base) \
  X(glBlendEquationSeparate, void, (GLenum modeRGB, GLenum modeAlpha), (modeRGB, modeAlpha), Base) \
  X(glBlendEquationSeparatei, void, (GLuint buf, GLenum modeRGB, GLenum modeAlpha), (buf, modeRGB, modeAlpha), Base) \
  X(glBlendFuncSeparate, void, (GLenum sfactorRGB, GLenum dfactorRGB, GLenum sfactorAlpha, GLenum dfactorAlpha), (sfactorRGB, dfactorRGB, sfactorAlpha, dfactorAlpha), Base) \
  X(glBlendFuncSeparatei, void, (GLuint buf, GLenum srcRGB, GLenum dstRGB, GLenum srcAlpha, GLenum dstAlpha), (buf, srcRGB, dstRGB, srcAlpha, dstAlpha), Base) \
  X(glColorMask, void, (GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha), (red, green, blue, alpha), Base) \
  X(glColorMaski, void, (GLuint index, GLboolean r, GLboolean g, GLboolean b, GLboolean a), (index, r, g, b, a), Base) \
  X(glDepthFunc, void, (GLenum func), (func), Base) \
  X(glDepthMask, void, (GLboolean flag), (flag), Base) \
  X(glFinish, void, (), (), Base) \
  X(glFlush, void, (), (), Base) \
  /* framebuffer attachments, winding */ \
  X(glFramebufferRenderbuffer, void, (GLenum target, GLenum attachment, GLenum renderbuffertarget, GLuint renderbuffer), (target, attachment, renderbuffertarget, renderbuffer), Base) \
  X(glFramebufferTexture2D, void, (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level), (target, attachment, textarget, texture, level), Base) \
  X(glFramebufferTextureLayer, void, (GLenum target, GLenum attachment, GLuint texture, GLint level, GLint layer), (target, attachment, texture, level, layer), Base) \
  X(glFramebufferTexture, void, (GLenum target, GLenum attachment, GLuint texture, GLint level), (target, attachment, texture, level), Base) \
  X(glFrontFace, void, (GLenum mode), (mode), Base) \
  /* queries, offsets, read-back, scissor */ \
  X(glGetActiveUniform, void, (GLuint program, GLuint index, GLsizei bufSize, GLsizei *length, GLint *size, GLenum *type, GLchar *name), (program, index, bufSize, length, size, type, name), Base) \
  X(glGetError, GLenum, (), (), Base) \
  X(glGetIntegerv, void, (GLenum pname, GLint *data), (pname, data), Base) \
  X(glGetProgramiv, void, (GLuint program, GLenum pname, GLint *params), (program, pname, params), Base) \
  X(glGetTexParameteriv, void, (GLenum target, GLenum pname, GLint *params), (target, pname, params), Base) \
  X(glGetUniformiv, void, (GLuint program, GLint location, GLint *params), (program, location, params), Base) \
  X(glGetUniformLocation, GLint, (GLuint program, const GLchar *name), (program, name), Base) \
  X(glPolygonOffset, void, (GLfloat factor, GLfloat units), (factor, units), Base) \
  X(glReadPixels, void, (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void *pixels), (x, y, width, height, format, type, pixels), Base) \
  X(glScissor, void, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height), Base) \
  /* uniform values, viewport */ \
  X(glUniform1fv, void, (GLint location, GLsizei count, const GLfloat *value), (location, count, value), Base) \
  X(glUniform1i, void, (GLint location, GLint v0), (location, v0), Base) \
  X(glUniform1iv, void, (GLint location, GLsizei count, const GLint *value), (location, count, value), Base) \
  X(glUniform2fv, void, (GLint location, GLsizei count, const GLfloat *value), (location, count, value), Base) \
  X(glUniform2iv, void, (GLint location, GLsizei count, const GLint *value), (location, count, value), Base) \
  X(glUniform3fv, void, (GLint location, GLsizei count, const GLfloat *value), (location, count, value), Base) \
  X(glUniform3iv, void, (GLint location, GLsizei count, const GLint *value), (location, count, value), Base) \
  X(glUniform4fv, void, (GLint location, GLsizei count, const GLfloat *value), (location, count, value), Base) \
  X(glUniform4iv, void, (GLint location, GLsizei count, const GLint *value), (location, count, value), Base) \
  X(glUniformMatrix3fv, void, (GLint location, GLsizei count, GLboolean transpose, const GLfloat *value), (location, count, transpose, value), Base) \
  X(glUniformMatrix4fv, void, (GLint location, GLsizei count, GLboolean transpose, const GLfloat *value), (location, count, transpose, value), Base) \
  X(glViewport, void, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height), Base) \
  /* images, parameters, copies, read buffer, transform feedback varyings */ \
  X(glTexImage2D, void, (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border, GLenum format, GLenum type, const void *pixels), (target, level, internalformat, width, height, border, format, type, pixels), Base) \
  X(glTexParameteri, void, (GLenum target, GLenum pname, GLint param), (target, pname, param), Base) \
  X(glCompressedTexImage2D, void, (GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height, GLint border, GLsizei imageSize, const void *data), (target, level, internalformat, width, height, border, imageSize, data), Base) \
  X(glCopyTexSubImage2D, void, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y, GLsizei width, GLsizei height), (target, level, xoffset, yoffset, x, y, width, height), Base) \
  X(glReadBuffer, void, (GLenum src), (src), Base) \
  X(glTransformFeedbackVaryings, void, (GLuint program, GLsizei count, const GLchar *const*varyings, GLenum bufferMode), (program, count, varyings, bufferMode), Base) \
  /* uniform blocks */ \
  X(glGetActiveUniformsiv, void, (GLuint program, GLsizei uniformCount, const GLuint *uniformIndices, GLenum pname, GLint *params), (program, uniformCount, uniformIndices, pname, params), Base) \
  X(glGetUniformBlockIndex, GLuint, (GLuint program, const GLchar *uniformBlockName), (program, uniformBlockName), Base) \
  X(glGetActiveUniformBlockiv, void, (GLuint program, GLuint uniformBlockIndex, GLenum pname, GLint *params), (program, uniformBlockIndex, pname, params), Base) \
  X(glGetActiveUniformBlockName, void, (GLuint program, GLuint uniformBlockIndex, GLsizei bufSize, GLsizei *length, GLchar *uniformBlockName), (program, uniformBlockIndex, bufSize, length, uniformBlockName), Base) \
  X(glUniformBlockBinding, void, (GLuint program, GLuint uniformBlockIndex, GLuint uniformBlockBinding), (program, uniformBlockIndex, uniformBlockBinding), Base) \
  /* program binaries, framebuffer invalidation */ \
  X(glGetProgramBinary, void, (GLuint program, GLsizei bufSize, GLsizei *length, GLenum *binaryFormat, void *binary), (program, bufSize, length, binaryFormat, binary), Base) \
  X(glProgramBinary, void, (GLuint program, GLenum binaryFormat, const void *binary, GLsizei length), (program, binaryFormat, binary, length), Base) \
  X(glProgramParameteri, void, (GLuint program, GLenum pname, GLint value), (program, pname, value), Base) \
  X(glInvalidateFramebuffer, void, (GLenum target, GLsizei numAttachments, const GLenum *attachments), (target, numAttachments, attachments), Base) \
  /* memory barriers, image units */ \
  X(glMemoryBarrier, void, (GLbitfield barriers), (barriers), Base) \
  X(glBindImageTexture, void, (GLuint unit, GLuint texture, GLint level, GLboolean layered, GLint layer, GLenum access, GLenum format), (unit, texture, level, layered, layer, access, format), Base) \
  /* program interfaces */ \
  X(glGetProgramInterfaceiv, void, (GLuint program, GLenum programInterface, GLenum pname, GLint *params), (program, programInterface, pname, params), Base) \
  X(glGetProgramResourceName, void, (GLuint program, GLenum programInterface, GLuint index, GLsizei bufSize, GLsizei *length, GLchar *name), (program, programInterface, index, bufSize, length, name), Base) \
  X(glGetProgramResourceiv, void, (GLuint program, GLenum programInterface, GLuint index, GLsizei propCount, const GLenum *props, GLsizei count, GLsizei *length, GLint *params), (program, programInterface, index, propCount, props, count, length, params), Base) \
  /* separate program uniforms */ \
  X(glProgramUniform1fv, void, (GLuint program, GLint location, GLsizei count, const GLfloat *value), (program, location, count, value), Base) \
  X(glProgramUniform1iv, void, (GLuint program, GLint location, GLsizei count, const GLint *value), (program, location, count, value), Base) \
  X(glProgramUniform2fv, void, (GLuint program, GLint location, GLsizei count, const GLfloat *value), (program, location, count, value), Base) \
  X(glProgramUniform2iv, void, (GLuint program, GLint location, GLsizei count, const GLint *value), (program, location, count, value), Base) \
  X(glProgramUniform3fv, void, (GLuint program, GLint location, GLsizei count, const GLfloat *value), (program, location, count, value), Base) \
  X(glProgramUniform3iv, void, (GLuint program, GLint location, GLsizei count, const GLint *value), (program, location, count, value), Base) \
  X(glProgramUniform4fv, void, (GLuint program, GLint location, GLsizei count, const GLfloat *value), (program, location, count, value), Base) \
  X(glProgramUniform4iv, void, (GLuint program, GLint location, GLsizei count, const GLint *value), (program, location, count, value), Base) \
  X(glProgramUniformMatrix2fv, void, (GLuint program, GLint location, GLsizei count, GLboolean transpose, const GLfloat *value), (program, location, count, transpose, value), Base) \
  X(glProgramUniformMatrix2x3fv, void, (GLuint program, GLint location, GLsizei count, GLboolean transpose, const GLfloat *value), (program, location, count, transpose, value), Base) \
  X(glProgramUniformMatrix2x4fv, void, (GLuint program, GLint location, GLsizei count, GLboolean transpose, const GLfloat *value), (program, location, count, transpose, value), Base) \
  X(glProgramUniformMatrix3fv, void, (GLuint program, GLint location, GLsizei count, GLboolean transpose, const GLfloat *value), (program, location, count, transpose, value), Base) \
  X(glProgramUniformMatrix3x2fv, void, (GLuint program, GLint location, GLsizei count, GLboolean transpose, const GLfloat *value), (program, location, count, transpose, value), Base) \
  X(glProgramUniformMatrix3x4fv, void, (GLuint program, GLint location, GLsizei count, GLboolean transpose, const GLfloat *value), (program, location, count, transpose, value), Base) \
  X(glProgramUniformMatrix4fv, void, (GLuint program, GLint location, GLsizei count, GLboolean transpose, const GLfloat *value), (program, location, count, transpose, value), Base) \
  X(glProgramUniformMatrix4x2fv, void, (GLuint program, GLint location, GLsizei count, GLboolean transpose, const GLfloat *value), (program, location, count, transpose, value), Base) \
  X(glProgramUniformMatrix4x3fv, void, (GLuint program, GLint location, GLsizei count, GLboolean transpose, const GLfloat *value), (program, location, count, transpose, value), Base) \
  X(glProgramUniform1uiv, void, (GLuint program, GLint location, GLsizei count, const GLuint *value), (program, location, count, value), Base) \
  X(glProgramUniform2uiv, void, (GLuint program, GLint location, GLsizei count, const GLuint *value), (program, location, count, value), Base) \
  X(glProgramUniform3uiv, void, (GLuint program, GLint location, GLsizei count, const GLuint *value), (program, location, count, value), Base) \
  X(glProgramUniform4uiv, void, (GLuint program, GLint location, GLsizei count, const GLuint *value), (program, location, count, value), Base) \
  /* sync objects, shader precision */ \
  X(glFenceSync, GLsync, (GLenum condition, GLbitfield flags), (condition, flags), Base) \
  X(glClientWaitSync, GLenum, (GLsync sync, GLbitfield flags, GLuint64 timeout), (sync, flags, timeout), Base) \
  X(glDeleteSync, void, (GLsync sync), (sync), Base) \
  X(glGetShaderPrecisionFormat, void, (GLenum shadertype, GLenum precisiontype, GLint *range, GLint *precision), (shadertype, precisiontype, range, precision), Base) \
  /* multisampled texture attachments (extension names only) */ \
  X(glFramebufferTexture2DMultisample, void, (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level, GLsizei samples), (target, attachment, textarget, texture, level, samples), Alternate) \
  /* blend barrier (extension names only) */ \
  X(glBlendBarrier, void, (), (), Alternate) \
  /* object labels and debug messages (level-dependent and extension names) */ \
  X(glObjectLabel, void, (GLenum identifier, GLuint name, GLsizei length, const GLchar *label), (identifier, name, length, label), Alternate) \
  X(glGetObjectLabel, void, (GLenum identifier, GLuint name, GLsizei bufSize, GLsizei *length, GLchar *label), (identifier, name, bufSize, length, label), Alternate) \
  X(glLabelObjectEXT, void, (GLenum type, GLuint object, GLsizei length, const GLchar *label), (type, object, length, label), Alternate) \
  X(glGetObjectLabelEXT, void, (GLenum type, GLuint object, GLsizei bufSize, GLsizei *length, GLchar *label), (type, object, bufSize, length, label), Alternate) \
  X(glDebugMessageInsert, void, (GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length, const GLchar *buf), (source, type, id, severity, length, buf), Alternate) \
  /* image copies */ \
  X(glCopyImageSubData, void, (GLuint srcName, GLenum srcTarget, GLint srcLevel, GLint srcX, GLint srcY, GLint srcZ, GLuint dstName, GLenum dstTarget, GLint dstLevel, GLint dstX, GLint dstY, GLint dstZ, GLsizei srcWidth, GLsizei srcHeight, GLsizei srcDepth), (srcName, srcTarget, srcLevel, srcX, srcY, srcZ, dstName, dstTarget, dstLevel, dstX, dstY, dstZ, srcWidth, srcHeight, srcDepth), Base) \
  /* draws */ \
  X(glDrawArrays, void, (GLenum mode, GLint first, GLsizei count), (mode, first, count), Base) \
  X(glDrawArraysInstanced, void, (GLenum mode, GLint first, GLsizei count, GLsizei instancecount), (mode, first, count, instancecount), Base) \
  X(glDrawArraysIndirect, void, (GLenum mode, const void *indirect), (mode, indirect), Base) \
  X(glDrawElementsIndirect, void, (GLenum mode, GLenum type, const void *indirect), (mode, type, indirect), Base) \
  X(glDrawElements, void, (GLenum mode, GLsizei count, GLenum type, const void *indices), (mode, count, type, indices), Base) \
  X(glDrawElementsBaseVertex, void, (GLenum mode, GLsizei count, GLenum type, const void *indices, GLint basevertex), (mode, count, type, indices, basevertex), Base) \
  X(glDrawElementsInstanced, void, (GLenum mode, GLsizei count, GLenum type, const void *indices, GLsizei instancecount), (mode, count, type, indices, instancecount), Base) \
  X(glDrawElementsInstancedBaseVertex, void, (GLenum mode, GLsizei count, GLenum type, const void *indices, GLsizei instancecount, GLint basevertex), (mode, count, type, indices, instancecount, basevertex), Base) \
  /* clears and dispatches */ \
  X(glClear, void, (GLbitfield mask), (mask), Base) \
  X(glClearColor, void, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha), (red, green, blue, alpha), Base) \
  X(glClearDepthf, void, (GLfloat d), (d), Base) \
  X(glClearStencil, void, (GLint s), (s), Base) \
  X(glDispatchCompute, void, (GLuint num_groups_x, GLuint num_groups_y, GLuint num_groups_z), (num_groups_x, num_groups_y, num_groups_z), Base) \
  X(glDispatchComputeIndirect, void, (GLintptr indirect), (indirect), Base) \
  /* shaders and programs */ \
  X(glCreateShader, GLuint, (GLenum type), (type), Base) \
  X(glShaderSource, void, (GLuint shader, GLsizei count, const GLchar *const*string, const GLint *length), (shader, count, string, length), Base) \
  X(glCompileShader, void, (GLuint shader), (shader), Base) \
  X(glDeleteShader, void, (GLuint shader), (shader), Base) \
  X(glGetShaderiv, void, (GLuint shader, GLenum pname, GLint *params), (shader, pname, params), Base) \
  X(glGetShaderInfoLog, void, (GLuint shader, GLsizei bufSize, GLsizei *length, GLchar *infoLog), (shader, bufSize, length, infoLog), Base) \
  X(glGetShaderSource, void, (GLuint shader, GLsizei bufSize, GLsizei *length, GLchar *source), (shader, bufSize, length, source), Base) \
  X(glCreateProgram, GLuint, (), (), Base) \
  X(glDeleteProgram, void, (GLuint program), (program), Base) \
  X(glUseProgram, void, (GLuint program), (program), Base) \
  X(glLinkProgram, void, (GLuint program), (program), Base) \
  X(glAttachShader, void, (GLuint program, GLuint shader), (program, shader), Base) \
  X(glGetProgramInfoLog, void, (GLuint program, GLsizei bufSize, GLsizei *length, GLchar *infoLog), (program, bufSize, length, infoLog), Base) \
  /* framebuffer objects, draw buffers */ \
  X(glGenFramebuffers, void, (GLsizei n, GLuint *framebuffers), (n, framebuffers), Base) \
  X(glDeleteFramebuffers, void, (GLsizei n, const GLuint *framebuffers), (n, framebuffers), Base) \
  X(glBindFramebuffer, void, (GLenum target, GLuint framebuffer), (target, framebuffer), Base) \
  X(glBlitFramebuffer, void, (GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0, GLint dstY0, GLint dstX1, GLint dstY1, GLbitfield mask, GLenum filter), (srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask, filter), Base) \
  X(glCheckFramebufferStatus, GLenum, (GLenum target), (target), Base) \
  X(glGetFramebufferAttachmentParameteriv, void, (GLenum target, GLenum attachment, GLenum pname, GLint *params), (target, attachment, pname, params), Base) \
  X(glDrawBuffer, void, (GLenum buf), (buf), Base) \
  X(glDrawBuffers, void, (GLsizei n, const GLenum *bufs), (n, bufs), Base) \
  X(glClearDepth, void, (GLdouble depth), (depth), Base) \
  /* textures */ \
  X(glTexImage3D, void, (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLsizei depth, GLint border, GLenum format, GLenum type, const void *pixels), (target, level, internalformat, width, height, depth, border, format, type, pixels), Base) \
  X(glTexSubImage2D, void, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format, GLenum type, const void *pixels), (target, level, xoffset, yoffset, width, height, format, type, pixels), Base) \
  X(glTexSubImage3D, void, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type, const void *pixels), (target, level, xoffset, yoffset, zoffset, width, height, depth, format, type, pixels), Base) \
  X(glTexStorage2D, void, (GLenum target, GLsizei levels, GLenum internalformat, GLsizei width, GLsizei height), (target, levels, internalformat, width, height), Base) \
  X(glTexStorage3D, void, (GLenum target, GLsizei levels, GLenum internalformat, GLsizei width, GLsizei height, GLsizei depth), (target, levels, internalformat, width, height, depth), Base) \
  X(glTexStorage2DMultisample, void, (GLenum target, GLsizei samples, GLenum internalformat, GLsizei width, GLsizei height, GLboolean fixedsamplelocations), (target, samples, internalformat, width, height, fixedsamplelocations), Base) \
  X(glTexImage2DMultisample, void, (GLenum target, GLsizei samples, GLenum internalformat, GLsizei width, GLsizei height, GLboolean fixedsamplelocations), (target, samples, internalformat, width, height, fixedsamplelocations), Base) \
  X(glCompressedTexImage3D, void, (GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height, GLsizei depth, GLint border, GLsizei imageSize, const void *data), (target, level, internalformat, width, height, depth, border, imageSize, data), Base) \
  X(glCompressedTexSubImage2D, void, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format, GLsizei imageSize, const void *data), (target, level, xoffset, yoffset, width, height, format, imageSize, data), Base) \
  X(glCompressedTexSubImage3D, void, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLsizei imageSize, const void *data), (target, level, xoffset, yoffset, zoffset, width, height, depth, format, imageSize, data), Base) \
  X(glTexParameterf, void, (GLenum target, GLenum pname, GLfloat param), (target, pname, param), Base) \
  X(glGenerateMipmap, void, (GLenum target), (target), Base) \
  /* renderbuffers */ \
  X(glGenRenderbuffers, void, (GLsizei n, GLuint *renderbuffers), (n, renderbuffers), Base) \
  X(glDeleteRenderbuffers, void, (GLsizei n, const GLuint *renderbuffers), (n, renderbuffers), Base) \
  X(glBindRenderbuffer, void, (GLenum target, GLuint renderbuffer), (target, renderbuffer), Base) \
  X(glRenderbufferStorage, void, (GLenum target, GLenum internalformat, GLsizei width, GLsizei height), (target, internalformat, width, height), Base) \
  X(glRenderbufferStorageMultisample, void, (GLenum target, GLsizei samples, GLenum internalformat, GLsizei width, GLsizei height), (target, samples, internalformat, width, height), Base) \
  /* buffers */ \
  X(glGenBuffers, void, (GLsizei n, GLuint *buffers), (n, buffers), Base) \
  X(glDeleteBuffers, void, (GLsizei n, const GLuint *buffers), (n, buffers), Base) \
  X(glBindBuffer, void, (GLenum target, GLuint buffer), (target, buffer), Base) \
  X(glBindBufferBase, void, (GLenum target, GLuint index, GLuint buffer), (target, index, buffer), Base) \
  X(glBufferData, void, (GLenum target, GLsizeiptr size, const void *data, GLenum usage), (target, size, data, usage), Base) \
  X(glBufferSubData, void, (GLenum target, GLintptr offset, GLsizeiptr size, const void *data), (target, offset, size, data), Base) \
  X(glMapBufferRange, void *, (GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access), (target, offset, length, access), Base) \
  X(glUnmapBuffer, GLboolean, (GLenum target), (target), Base) \
  X(glFlushMappedBufferRange, void, (GLenum target, GLintptr offset, GLsizeiptr length), (target, offset, length), Base) \
  X(glCopyBufferSubData, void, (GLenum readTarget, GLenum writeTarget, GLintptr readOffset, GLintptr writeOffset, GLsizeiptr size), (readTarget, writeTarget, readOffset, writeOffset, size), Base) \
  /* vertex arrays and attributes */ \
  X(glBindVertexArray, void, (GLuint array), (array), Base) \
  X(glIsVertexArray, GLboolean, (GLuint array), (array), Base) \
  X(glVertexAttribPointer, void, (GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride, const void *pointer), (index, size, type, normalized, stride, pointer), Base) \
  X(glVertexAttribIPointer, void, (GLuint index, GLint size, GLenum type, GLsizei stride, const void *pointer), (index, size, type, stride, pointer), Base) \
  X(glVertexAttribLPointer, void, (GLuint index, GLint size, GLenum type, GLsizei stride, const void *pointer), (index, size, type, stride, pointer), Base) \
  X(glDisableVertexAttribArray, void, (GLuint index), (index), Base) \
  X(glEnableVertexAttribArray, void, (GLuint index), (index), Base) \
  X(glGenVertexArrays, void, (GLsizei n, GLuint *arrays), (n, arrays), Base) \
  /* transform feedback, culling, patches, stencil, capabilities, pixel storage, polygon mode */ \
  X(glBeginTransformFeedback, void, (GLenum primitiveMode), (primitiveMode), Base) \
  X(glEndTransformFeedback, void, (), (), Base) \
  X(glCullFace, void, (GLenum mode), (mode), Base) \
  X(glPatchParameteri, void, (GLenum pname, GLint value), (pname, value), Base) \
  X(glStencilMask, void, (GLuint mask), (mask), Base) \
  X(glStencilFuncSeparate, void, (GLenum face, GLenum func, GLint ref, GLuint mask), (face, func, ref, mask), Base) \
  X(glStencilOpSeparate, void, (GLenum face, GLenum sfail, GLenum dpfail, GLenum dppass), (face, sfail, dpfail, dppass), Base) \
  X(glEnable, void, (GLenum cap), (cap), Base) \
  X(glDisable, void, (GLenum cap), (cap), Base) \
  X(glPixelStorei, void, (GLenum pname, GLint param), (pname, param), Base) \
  X(glPolygonMode, void, (GLenum face, GLenum mode), (face, mode), Base) \
  /* textures, samplers, strings, format queries */ \
  X(glGenTextures, void, (GLsizei n, GLuint *textures), (n, textures), Base) \
  X(glActiveTexture, void, (GLenum texture), (texture), Base) \
  X(glBindTexture, void, (GLenum target, GLuint texture), (target, texture), Base) \
  X(glDeleteTextures, void, (GLsizei n, const GLuint *textures), (n, textures), Base) \
  X(glTexPageCommitment, void, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset, GLsizei width, GLsizei height, GLsizei depth, GLboolean commit), (target, level, xoffset, yoffset, zoffset, width, height, depth, commit), Alternate) \
  X(glGenSamplers, void, (GLsizei count, GLuint *samplers), (count, samplers), Base) \
  X(glDeleteSamplers, void, (GLsizei count, const GLuint *samplers), (count, samplers), Base) \
  X(glBindSampler, void, (GLuint unit, GLuint sampler), (unit, sampler), Base) \
  X(glSamplerParameteri, void, (GLuint sampler, GLenum pname, GLint param), (sampler, pname, param), Base) \
  X(glGetStringi, const GLubyte *, (GLenum name, GLuint index), (name, index), Base) \
  X(glGetString, const GLubyte *, (GLenum name), (name), Base) \
  X(glGetInternalformativ, void, (GLenum target, GLenum internalformat, GLenum pname, GLsizei count, GLint *params), (target, internalformat, pname, count, params), Base)
// clang-format on
