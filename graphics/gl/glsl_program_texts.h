// The texts the OpenGL back-end and the shader pipeline agree on, in one place: how a combined GLSL
// program marks its stages, the headers and statements the back-end patches in per context, the
// names under which reflection finds packed matrices, counters and engine blocks, and the vertex
// attribute names bound to the engine's vertex channels. The shader pipeline writes its GLSL with
// these texts; nothing else in the back-end spells them.
#pragma once

#include <cstdint>

// A combined program holds the shared text and one "#ifdef <marker>" ... "#endif" section per stage.
constexpr const char* kGLSLVertexMarker = "VERTEX";      // 6 characters
constexpr const char* kGLSLFragmentMarker = "FRAGMENT";  // 8
constexpr const char* kGLSLGeometryMarker = "GEOMETRY";  // 8
constexpr const char* kGLSLDomainMarker = "DOMAIN";      // 6: tessellation evaluation
constexpr const char* kGLSLHullMarker = "HULL";          // 4: tessellation control
// The three white-space characters stage texts are trimmed of.
constexpr const char* kGLSLTrimCharacters = " \t\n";

// OpenGL ES stages without a version directive get the ES 1.00 header, which every ES context takes.
constexpr const char* kGLSLVersionDirective = "#version";
constexpr const char* kGLSLDefaultESHeader = "#version 100\n";
// Inserted after the preamble on drivers with the third renderer marker.
constexpr const char* kGLSLDriverWorkaroundText = "#define ENGINE_DRIVER_WORKAROUND 1\n";
constexpr const char* kGLSLHighPrecision = "precision highp float;";
constexpr const char* kGLSLMediumPrecision = "precision mediump float;";
constexpr const char* kGLSLPrecisionSeparator = "\n";
// An ES vertex stage that samples textures needs vertex texture fetch.
constexpr const char* kGLSLTextureFetchMarkers[2] = {"texture2D", "texel"};  // 9 and 5 characters
// The retry of a fragment stage rewrites extension directives when the text has one of these.
constexpr const char* kGLSLExtensionTriggers[2] = {"#extension GL_EXT", "#extension GL_OES_"};  // 17 and 18
constexpr const char* kGLSLExtensionDirective = "#extension ";  // 11
constexpr const char* kGLSLExtensionBlankPrefix = "GL_OES";     // 6: its vendor part is blanked
constexpr const char* kGLSLExtensionArbPrefix = "GL_EXT_";      // 7: its vendor part becomes ARB

// Reflection: names with this prefix are the driver's own; blocks whose name begins with the second
// are the engine's built-in block.
constexpr const char* kGLSLBuiltinPrefix = "gl_";                    // 3
constexpr const char* kGLSLBuiltinBlockPrefix = "_ProgramGlobals";  // 15
// "PackedMat_RxC<name>": a matrix of R rows and C columns declared as an array of column vectors.
constexpr const char* kGLSLPackedMatrixPrefix = "PackedMat_";  // 10; rows at 10, columns at 12
constexpr int kGLSLPackedMatrixHead = 13;
// An atomic counter "<buffer>_counter" is the counter of storage block "<buffer>".
constexpr const char* kGLSLCounterSuffix = "_counter";  // 8
// Members of the default block arrive as "DefaultUbo.<name>".
constexpr const char* kGLSLDefaultBlockPrefix = "DefaultUbo.";  // 11
struct GLSLNamePair {
  const char* glslName;
  const char* engineName;
};
constexpr int kGLSLRenamedUniformCount = 5;
extern const GLSLNamePair kGLSLRenamedUniforms[kGLSLRenamedUniformCount];

// The per-draw matrices the device uploads itself before each draw (not value parameters), in the
// order of the program's built-in matrix table: projection x model-view, model-view, world, inverse
// world, transposed model-view, inverse transposed model-view.
constexpr int kGLSLBuiltinMatrixCount = 6;
constexpr const char* kGLSLBuiltinMatrixNames[kGLSLBuiltinMatrixCount] = {
    "_DrawModelViewProjection", "_DrawModelView", "_DrawWorld", "_DrawWorldInverse", "_DrawModelViewTransposed",
    "_DrawModelViewInverseTransposed"};

// The vertex attribute names a program may use and the vertex channel each feeds.
struct GLSLAttributeName {
  const char* name;
  int32_t channel;
};
constexpr int kGLSLAttributeNameCount = 18;
extern const GLSLAttributeName kGLSLAttributeNames[kGLSLAttributeNameCount];
