// The GLSL of our built-in shaders of the deferred paths: the lights' shading (deferred and light
// pre-pass), the deferred final copy, the reflections, the light-volume stencil mark and the
// depth-normals texture. Each is one combined program; the passes read the G-buffer, the normals
// buffer and the light buffer texel for texel at their own pixel (all of them camera-sized).
// A light arrives as _DeferredLightColor, _DeferredLightDir (the direction it shines in),
// _DeferredLightPos and _DeferredLightKind; its Lambert term is attenuated as the forward passes do.
#pragma once

// Volumes and full-screen quads alike: positions through the draw matrix.
#define PATH_SHADER_VERTEX_SECTION \
    "#version 330 core\n" \
    "#ifdef VERTEX\n" \
    "in vec3 in_Position;\n" \
    "uniform mat4 _DrawModelViewProjection;\n" \
    "void main() { gl_Position = _DrawModelViewProjection * vec4(in_Position, 1.0); }\n" \
    "#endif\n"

// The light at a pixel of normal n. A directional light (kind 0) is its Lambert term; a point
// (kind 1) or spot light (kind 2) lights the world point the depth texture holds there, rebuilt
// through _DeferredScreenToWorld, with the forward passes' attenuation: the falloff ramp at the
// squared distance over the squared range (the light texture matrix _LightMatrix's space),
// and for a spot its cone's texture (its cookie, else the radial falloff) at the projected point,
// nothing behind it. The ramp is one channel: red of a 16-bit texture (alpha 1), or alpha of an
// 8-bit one widened to white RGBA, so the smaller of the two is its value either way.
#define PATH_SHADER_LIGHT_FUNCTION \
    "uniform vec4 _DeferredLightColor;\n" \
    "uniform vec4 _DeferredLightDir;\n" \
    "uniform vec4 _DeferredLightPos;\n" \
    "uniform float _DeferredLightKind;\n" \
    "uniform mat4 _DeferredScreenToWorld;\n" \
    "uniform mat4 _LightMatrix;\n" \
    "uniform sampler2D _CameraDepthTexture;\n" \
    "uniform sampler2D _DeferredFalloff;\n" \
    "uniform sampler2D _DeferredSpotTexture;\n" \
    "vec3 LightAt(ivec2 at, vec3 n) {\n" \
    "  if (_DeferredLightKind < 0.5) {\n" \
    "    return _DeferredLightColor.rgb * max(0.0, dot(n, -normalize(_DeferredLightDir.xyz)));\n" \
    "  }\n" \
    "  float depth = texelFetch(_CameraDepthTexture, at, 0).r;\n" \
    "  vec4 world = _DeferredScreenToWorld * vec4(gl_FragCoord.xy, depth, 1.0);\n" \
    "  vec3 p = world.xyz / world.w;\n" \
    "  vec4 l = _LightMatrix * vec4(p, 1.0);\n" \
    "  vec4 ramp = texture(_DeferredFalloff, vec2(dot(l.xyz, l.xyz), 0.5));\n" \
    "  float attenuation = min(ramp.r, ramp.a);\n" \
    "  if (_DeferredLightKind > 1.5) {\n" \
    "    vec2 uv = l.xy / l.w + 0.5;\n" \
    "    attenuation *= float(l.z > 0.0) * texture(_DeferredSpotTexture, uv).a;\n" \
    "  }\n" \
    "  vec3 towards = normalize(_DeferredLightPos.xyz - p);\n" \
    "  return _DeferredLightColor.rgb * (max(0.0, dot(n, towards)) * attenuation);\n" \
    "}\n"

// Deferred shading, light pass: the light on the albedo, added to target 3 (alpha untouched).
constexpr const char* kDeferredLightProgram =
    PATH_SHADER_VERTEX_SECTION
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _GBufferTexture0;\n"
    "uniform sampler2D _GBufferTexture2;\n"
    PATH_SHADER_LIGHT_FUNCTION
    "out vec4 color;\n"
    "void main() {\n"
    "  ivec2 at = ivec2(gl_FragCoord.xy);\n"
    "  vec3 albedo = texelFetch(_GBufferTexture0, at, 0).rgb;\n"
    "  vec3 n = normalize(texelFetch(_GBufferTexture2, at, 0).xyz * 2.0 - 1.0);\n"
    "  color = vec4(albedo * LightAt(at, n), 0.0);\n"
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

// Light pre-pass lighting: each pixel's light from the normals texture, written as the expression
// colour (of the light "LightAt(at, n)").
#define PATH_PRE_PASS_LIGHT_PROGRAM(colour) \
    PATH_SHADER_VERTEX_SECTION \
    "#ifdef FRAGMENT\n" \
    "uniform sampler2D _CameraNormalsTexture;\n" \
    PATH_SHADER_LIGHT_FUNCTION \
    "out vec4 color;\n" \
    "void main() {\n" \
    "  ivec2 at = ivec2(gl_FragCoord.xy);\n" \
    "  vec3 n = normalize(texelFetch(_CameraNormalsTexture, at, 0).xyz * 2.0 - 1.0);\n" \
    "  color = " colour ";\n" \
    "}\n" \
    "#endif\n"

// Pass 0 (the light buffer of a camera without HDR, cleared white): each light multiplies 2 to the
// minus its light in, so that the buffer's 8 bits keep light above 1.
constexpr const char* kPrePassLightProgram = PATH_PRE_PASS_LIGHT_PROGRAM("vec4(exp2(-LightAt(at, n)), 1.0)");

// Pass 1 (an HDR camera's light buffer, cleared black): the light added.
constexpr const char* kPrePassLightHdrProgram = PATH_PRE_PASS_LIGHT_PROGRAM("vec4(LightAt(at, n), 0.0)");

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
