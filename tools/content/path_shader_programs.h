// The GLSL of our built-in shaders of the deferred paths: the lights' shading (deferred and light
// pre-pass), the deferred final copy, the reflections, the light-volume stencil mark and the
// depth-normals texture. Each is one combined program; the passes read the G-buffer, the normals
// buffer and the light buffer texel for texel at their own pixel (all of them camera-sized).
// A light arrives as _DeferredLightColor and _DeferredLightDir (the direction it shines in); our
// shading is a directional light's Lambert term, the one kind the sample scenes hold.
#pragma once

// Volumes and full-screen quads alike: positions through the draw matrix.
#define PATH_SHADER_VERTEX_SECTION \
    "#version 330 core\n" \
    "#ifdef VERTEX\n" \
    "in vec3 in_Position;\n" \
    "uniform mat4 _DrawModelViewProjection;\n" \
    "void main() { gl_Position = _DrawModelViewProjection * vec4(in_Position, 1.0); }\n" \
    "#endif\n"

#define PATH_SHADER_LAMBERT_FUNCTION \
    "uniform vec4 _DeferredLightColor;\n" \
    "uniform vec4 _DeferredLightDir;\n" \
    "vec3 Lambert(vec3 n) {\n" \
    "  return _DeferredLightColor.rgb * max(0.0, dot(n, -normalize(_DeferredLightDir.xyz)));\n" \
    "}\n"

// Deferred shading, light pass: the light on the albedo, added to target 3 (alpha untouched).
constexpr const char* kDeferredLightProgram =
    PATH_SHADER_VERTEX_SECTION
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _GBufferTexture0;\n"
    "uniform sampler2D _GBufferTexture2;\n"
    PATH_SHADER_LAMBERT_FUNCTION
    "out vec4 color;\n"
    "void main() {\n"
    "  ivec2 at = ivec2(gl_FragCoord.xy);\n"
    "  vec3 albedo = texelFetch(_GBufferTexture0, at, 0).rgb;\n"
    "  vec3 n = normalize(texelFetch(_GBufferTexture2, at, 0).xyz * 2.0 - 1.0);\n"
    "  color = vec4(albedo * Lambert(n), 0.0);\n"
    "}\n"
    "#endif\n";

// Deferred shading, final pass: the lit target 3 over the camera's background, by its alpha (1 where
// the G-buffer pass drew).
constexpr const char* kDeferredFinalProgram =
    PATH_SHADER_VERTEX_SECTION
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _LightBuffer;\n"
    "out vec4 color;\n"
    "void main() { color = texture(_LightBuffer, gl_FragCoord.xy / vec2(textureSize(_LightBuffer, 0))); }\n"
    "#endif\n";

// Light pre-pass lighting, pass 0 (the light buffer of a camera without HDR, cleared white): each
// light multiplies 2 to the minus its light in, so that the buffer's 8 bits keep light above 1.
constexpr const char* kPrePassLightProgram =
    PATH_SHADER_VERTEX_SECTION
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _CameraNormalsTexture;\n"
    PATH_SHADER_LAMBERT_FUNCTION
    "out vec4 color;\n"
    "void main() {\n"
    "  vec3 n = normalize(texelFetch(_CameraNormalsTexture, ivec2(gl_FragCoord.xy), 0).xyz * 2.0 - 1.0);\n"
    "  color = vec4(exp2(-Lambert(n)), 1.0);\n"
    "}\n"
    "#endif\n";

// Light pre-pass lighting, pass 1 (an HDR camera's light buffer, cleared black): the light added.
constexpr const char* kPrePassLightHdrProgram =
    PATH_SHADER_VERTEX_SECTION
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _CameraNormalsTexture;\n"
    PATH_SHADER_LAMBERT_FUNCTION
    "out vec4 color;\n"
    "void main() {\n"
    "  vec3 n = normalize(texelFetch(_CameraNormalsTexture, ivec2(gl_FragCoord.xy), 0).xyz * 2.0 - 1.0);\n"
    "  color = vec4(Lambert(n), 0.0);\n"
    "}\n"
    "#endif\n";

// Reflections, pass 0: a probe's reflection is weighted by the surface's specular colour (G-buffer
// target 1), taken along the normal; pass 1 adds the gathered reflections to target 3.
constexpr const char* kReflectionsProbeProgram =
    PATH_SHADER_VERTEX_SECTION
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _GBufferTexture1;\n"
    "uniform sampler2D _GBufferTexture2;\n"
    "uniform samplerCube _ProbeCube;\n"
    "out vec4 color;\n"
    "void main() {\n"
    "  ivec2 at = ivec2(gl_FragCoord.xy);\n"
    "  vec3 specular = texelFetch(_GBufferTexture1, at, 0).rgb;\n"
    "  vec3 n = normalize(texelFetch(_GBufferTexture2, at, 0).xyz * 2.0 - 1.0);\n"
    "  color = vec4(specular * texture(_ProbeCube, n).rgb, 0.0);\n"
    "}\n"
    "#endif\n";

constexpr const char* kReflectionsCompositeProgram =
    PATH_SHADER_VERTEX_SECTION
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _DeferredReflections;\n"
    "out vec4 color;\n"
    "void main() { color = vec4(texelFetch(_DeferredReflections, ivec2(gl_FragCoord.xy), 0).rgb, 0.0); }\n"
    "#endif\n";

// The light-volume stencil mark: no colour (its pass writes none), only the volume's depth test.
constexpr const char* kStencilMarkProgram =
    PATH_SHADER_VERTEX_SECTION
    "#ifdef FRAGMENT\n"
    "out vec4 color;\n"
    "void main() { color = vec4(0.0); }\n"
    "#endif\n";

// The depth-normals texture from the G-buffer: the world normal (0..1) and the scene depth.
constexpr const char* kDepthNormalsProgram =
    PATH_SHADER_VERTEX_SECTION
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _GBufferTexture2;\n"
    "uniform sampler2D _CameraDepthTexture;\n"
    "out vec4 color;\n"
    "void main() {\n"
    "  ivec2 at = ivec2(gl_FragCoord.xy);\n"
    "  color = vec4(texelFetch(_GBufferTexture2, at, 0).xyz, texelFetch(_CameraDepthTexture, at, 0).r);\n"
    "}\n"
    "#endif\n";
