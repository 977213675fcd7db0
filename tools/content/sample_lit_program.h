// The GLSL of our sample lit shader ("Sample/Lit"): one combined program, a vertex and a fragment
// section. It reads only what the engine hands a main-light (forward base) pass: the per-draw
// matrices the OpenGL device uploads itself, the main light's direction and colour, and the
// ambient light as the seven packed spherical-harmonics vectors. The colour is the texture's, lit
// by the ambient light plus the main light's Lambert term; alpha is 1.
#pragma once

// What the lit programs' vertex sections read and hand on first: the position, the normal and the
// first UV set, the per-draw matrices the OpenGL device uploads itself, and the normal in world space.
#define SAMPLE_LIT_VERTEX_INPUTS \
    "in vec3 in_Position;\n" \
    "in vec3 in_Normal;\n" \
    "in vec2 in_TexCoord0;\n" \
    "uniform mat4 _DrawModelViewProjection;\n" \
    "uniform mat4 _DrawWorld;\n" \
    "out vec3 v_Normal;\n"

// The start of their main, after their own outputs: the clip position and the world-space normal.
#define SAMPLE_LIT_VERTEX_PLACEMENT \
    "void main() {\n" \
    "  gl_Position = _DrawModelViewProjection * vec4(in_Position, 1.0);\n" \
    /* Rotation and uniform scale only: the world matrix's upper 3 x 3 carries normals. */ \
    "  v_Normal = mat3(_DrawWorld) * in_Normal;\n"

// The vertex section of the textured lit programs: normals and the first UV set through.
#define SAMPLE_TEXTURED_VERTEX_SECTION \
    "#version 330 core\n" \
    "#ifdef VERTEX\n" \
    SAMPLE_LIT_VERTEX_INPUTS \
    "out vec2 v_TexCoord;\n" \
    SAMPLE_LIT_VERTEX_PLACEMENT \
    "  v_TexCoord = in_TexCoord0;\n" \
    "}\n" \
    "#endif\n"

// The main-light pass's fragment inputs, after the fragment section's own samplers: the main light,
// the seven packed spherical-harmonics vectors and the ambient light they give.
#define SAMPLE_MAIN_LIGHT_FRAGMENT_INPUTS \
    "uniform vec4 _MainLightPosition;\n" \
    "uniform vec4 _MainLightColor;\n" \
    "uniform vec4 _HarmonicAr;\n" \
    "uniform vec4 _HarmonicAg;\n" \
    "uniform vec4 _HarmonicAb;\n" \
    "uniform vec4 _HarmonicBr;\n" \
    "uniform vec4 _HarmonicBg;\n" \
    "uniform vec4 _HarmonicBb;\n" \
    "uniform vec4 _HarmonicC;\n" \
    "in vec3 v_Normal;\n" \
    "in vec2 v_TexCoord;\n" \
    "out vec4 color;\n" \
    "vec3 Ambient(vec3 n) {\n" \
    "  vec4 n1 = vec4(n, 1.0);\n" \
    "  vec4 n2 = n.xyzz * n.yzzx;\n" \
    "  vec3 linear = vec3(dot(_HarmonicAr, n1), dot(_HarmonicAg, n1), dot(_HarmonicAb, n1));\n" \
    "  vec3 quadratic = vec3(dot(_HarmonicBr, n2), dot(_HarmonicBg, n2), dot(_HarmonicBb, n2));\n" \
    "  return linear + quadratic + _HarmonicC.rgb * (n.x * n.x - n.y * n.y);\n" \
    "}\n"

// The start of the main-light pass's main: the light on the surface, the ambient light plus the
// main light's Lambert term (a directional light's position is the direction towards it, w 0).
#define SAMPLE_MAIN_LIGHT_TERM \
    "  vec3 n = normalize(v_Normal);\n" \
    "  vec3 towardsLight = normalize(_MainLightPosition.xyz);\n" \
    "  vec3 light = Ambient(n) + _MainLightColor.rgb * max(0.0, dot(n, towardsLight));\n"

constexpr const char* kSampleLitProgram =
    SAMPLE_TEXTURED_VERTEX_SECTION
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _MainTex;\n"
    SAMPLE_MAIN_LIGHT_FRAGMENT_INPUTS
    "void main() {\n"
    SAMPLE_MAIN_LIGHT_TERM
    "  color = vec4(texture(_MainTex, v_TexCoord).rgb * light, 1.0);\n"
    "}\n"
    "#endif\n";

// The lit shader's passes for the deferred paths and its extra-light pass share its vertex section:
// normals, the world position and the first UV set through, in world space.
#define SAMPLE_LIT_VERTEX_SECTION \
    "#version 330 core\n" \
    "#ifdef VERTEX\n" \
    SAMPLE_LIT_VERTEX_INPUTS \
    "out vec3 v_World;\n" \
    "out vec2 v_TexCoord;\n" \
    SAMPLE_LIT_VERTEX_PLACEMENT \
    "  v_World = (_DrawWorld * vec4(in_Position, 1.0)).xyz;\n" \
    "  v_TexCoord = in_TexCoord0;\n" \
    "}\n" \
    "#endif\n"

// The ambient light from the seven packed spherical-harmonics vectors, as the main-light pass has it.
#define SAMPLE_LIT_AMBIENT_FUNCTION \
    "uniform vec4 _HarmonicAr;\n" \
    "uniform vec4 _HarmonicAg;\n" \
    "uniform vec4 _HarmonicAb;\n" \
    "uniform vec4 _HarmonicBr;\n" \
    "uniform vec4 _HarmonicBg;\n" \
    "uniform vec4 _HarmonicBb;\n" \
    "uniform vec4 _HarmonicC;\n" \
    "vec3 Ambient(vec3 n) {\n" \
    "  vec4 n1 = vec4(n, 1.0);\n" \
    "  vec4 n2 = n.xyzz * n.yzzx;\n" \
    "  vec3 linear = vec3(dot(_HarmonicAr, n1), dot(_HarmonicAg, n1), dot(_HarmonicAb, n1));\n" \
    "  vec3 quadratic = vec3(dot(_HarmonicBr, n2), dot(_HarmonicBg, n2), dot(_HarmonicBb, n2));\n" \
    "  return linear + quadratic + _HarmonicC.rgb * (n.x * n.x - n.y * n.y);\n" \
    "}\n"

// The deferred (G-buffer) pass: target 0 the texture's colour (the albedo), target 1 no specular
// colour, target 2 the world normal mapped to 0..1, target 3 the ambient light on the albedo with
// alpha 1, which tells drawn pixels from the background. The light passes add to target 3.
constexpr const char* kSampleLitGBufferProgram =
    SAMPLE_LIT_VERTEX_SECTION
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _MainTex;\n"
    SAMPLE_LIT_AMBIENT_FUNCTION
    "in vec3 v_Normal;\n"
    "in vec2 v_TexCoord;\n"
    "layout(location = 0) out vec4 albedoOut;\n"
    "layout(location = 1) out vec4 specularOut;\n"
    "layout(location = 2) out vec4 normalOut;\n"
    "layout(location = 3) out vec4 lightOut;\n"
    "void main() {\n"
    "  vec3 n = normalize(v_Normal);\n"
    "  vec3 albedo = texture(_MainTex, v_TexCoord).rgb;\n"
    "  albedoOut = vec4(albedo, 1.0);\n"
    "  specularOut = vec4(0.0);\n"
    "  normalOut = vec4(n * 0.5 + 0.5, 1.0);\n"
    "  lightOut = vec4(albedo * Ambient(n), 1.0);\n"
    "}\n"
    "#endif\n";

// The light pre-pass base pass: the world normal mapped to 0..1 into the normals buffer.
constexpr const char* kSampleLitPrePassBaseProgram =
    SAMPLE_LIT_VERTEX_SECTION
    "#ifdef FRAGMENT\n"
    "in vec3 v_Normal;\n"
    "in vec2 v_TexCoord;\n"
    "out vec4 color;\n"
    "void main() { color = vec4(normalize(v_Normal) * 0.5 + 0.5, 1.0); }\n"
    "#endif\n";

// The light pre-pass final pass: the light the lighting pass gathered at this pixel (the buffer holds
// 2 to the minus light, the lights having multiplied into its white), plus the ambient light, on the
// texture's colour.
constexpr const char* kSampleLitPrePassFinalProgram =
    SAMPLE_LIT_VERTEX_SECTION
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _MainTex;\n"
    "uniform sampler2D _LightBuffer;\n"
    SAMPLE_LIT_AMBIENT_FUNCTION
    "in vec3 v_Normal;\n"
    "in vec2 v_TexCoord;\n"
    "out vec4 color;\n"
    "void main() {\n"
    "  vec3 n = normalize(v_Normal);\n"
    "  vec2 at = gl_FragCoord.xy / vec2(textureSize(_LightBuffer, 0));\n"
    "  vec3 gathered = -log2(max(texture(_LightBuffer, at).rgb, vec3(1.0 / 4096.0)));\n"
    "  color = vec4(texture(_MainTex, v_TexCoord).rgb * (Ambient(n) + gathered), 1.0);\n"
    "}\n"
    "#endif\n";

// The extra-light pass (one per further pixel light, added to what the main-light pass drew): the
// texture's colour times the light's Lambert term and attenuation, read as the forward path hands a
// pixel light over. _MainLightPosition is the light's position (w 1), or its direction (w 0) for a
// directional light; _LightMatrix takes a world point into the light's space over its range, with a
// spot's projection (a point light's last row is (0, 0, 0, 1), a spot's its projection's); the falloff ramp at the squared distance there
// attenuates (one channel: red of a 16-bit ramp, alpha of an 8-bit one widened to white RGBA, the
// smaller of the two either way), and a spot takes its cone's texture (_LightTexture) at the
// projected point.
constexpr const char* kSampleLitExtraLightProgram =
    SAMPLE_LIT_VERTEX_SECTION
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _MainTex;\n"
    "uniform sampler2D _LightTexture;\n"
    "uniform sampler2D _LightTextureB;\n"
    "uniform vec4 _MainLightPosition;\n"
    "uniform vec4 _MainLightColor;\n"
    "uniform mat4 _LightMatrix;\n"
    "in vec3 v_Normal;\n"
    "in vec3 v_World;\n"
    "in vec2 v_TexCoord;\n"
    "out vec4 color;\n"
    "void main() {\n"
    "  vec3 n = normalize(v_Normal);\n"
    "  vec3 towards = normalize(_MainLightPosition.xyz);\n"
    "  float attenuation = 1.0;\n"
    "  if (_MainLightPosition.w > 0.5) {\n"
    "    towards = normalize(_MainLightPosition.xyz - v_World);\n"
    "    vec4 l = _LightMatrix * vec4(v_World, 1.0);\n"
    "    float squared = dot(l.xyz, l.xyz);\n"
    "    vec4 lastRow = vec4(_LightMatrix[0][3], _LightMatrix[1][3], _LightMatrix[2][3], _LightMatrix[3][3]);\n"
    "    if (lastRow != vec4(0.0, 0.0, 0.0, 1.0)) {\n"
    "      vec2 uv = l.xy / l.w + 0.5;\n"
    "      vec4 ramp = texture(_LightTextureB, vec2(squared, 0.5));\n"
    "      attenuation = float(l.z > 0.0) * texture(_LightTexture, uv).a * min(ramp.r, ramp.a);\n"
    "    } else {\n"
    "      vec4 ramp = texture(_LightTexture, vec2(squared, 0.5));\n"
    "      attenuation = min(ramp.r, ramp.a);\n"
    "    }\n"
    "  }\n"
    "  vec3 light = _MainLightColor.rgb * (max(0.0, dot(n, towards)) * attenuation);\n"
    "  color = vec4(texture(_MainTex, v_TexCoord).rgb * light, 1.0);\n"
    "}\n"
    "#endif\n";

// A program the GLSL compiler refuses (the bad-content variant of the scene).
constexpr const char* kSampleBrokenProgram =
    "#version 330 core\n"
    "#ifdef VERTEX\n"
    "in vec3 in_Position;\n"
    "uniform mat4 _DrawModelViewProjection;\n"
    "void main() { gl_Position = _DrawModelViewProjection * vec4(in_Position, 1.0) + undeclaredValue; }\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "out vec4 color;\n"
    "void main() { color = vec4(1.0, 0.0, 1.0, 1.0) }\n"
    "#endif\n";

// The GI scene's forward pass: the lit colour above plus the texture's colour times the realtime
// lightmap. Its texels are RGB9E5 words (three 9-bit mantissas from bit 0, a 5-bit exponent biased
// by 15 at bit 27) in the four bytes of an RGBA8 texel, fetched by texel at the renderer's place in
// the output texture (the second UV set through "_DynamicLightmapScaleOffset"). Where no lightmap
// is bound the fetch gives no mantissa bits, so nothing is added.
constexpr const char* kSampleLitGiProgram =
    "#version 330 core\n"
    "#ifdef VERTEX\n"
    "in vec3 in_Position;\n"
    "in vec3 in_Normal;\n"
    "in vec2 in_TexCoord0;\n"
    "in vec2 in_TexCoord1;\n"
    "uniform mat4 _DrawModelViewProjection;\n"
    "uniform mat4 _DrawWorld;\n"
    "uniform vec4 _DynamicLightmapScaleOffset;\n"
    "out vec3 v_Normal;\n"
    "out vec2 v_TexCoord;\n"
    "out vec2 v_LightmapCoord;\n"
    "void main() {\n"
    "  gl_Position = _DrawModelViewProjection * vec4(in_Position, 1.0);\n"
    "  v_Normal = mat3(_DrawWorld) * in_Normal;\n"
    "  v_TexCoord = in_TexCoord0;\n"
    "  v_LightmapCoord = in_TexCoord1 * _DynamicLightmapScaleOffset.xy + _DynamicLightmapScaleOffset.zw;\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _MainTex;\n"
    "uniform sampler2D _DynamicLightmap;\n"
    "uniform vec4 _MainLightPosition;\n"
    "uniform vec4 _MainLightColor;\n"
    SAMPLE_LIT_AMBIENT_FUNCTION
    "in vec3 v_Normal;\n"
    "in vec2 v_TexCoord;\n"
    "in vec2 v_LightmapCoord;\n"
    "out vec4 color;\n"
    "vec3 DecodeRgb9E5(vec4 texel) {\n"
    "  uvec4 b = uvec4(texel * 255.0 + 0.5);\n"
    "  uint word = b.r | (b.g << 8) | (b.b << 16) | (b.a << 24);\n"
    "  vec3 mantissa = vec3(float(word & 511u), float((word >> 9) & 511u), float((word >> 18) & 511u));\n"
    "  return mantissa * exp2(float(int(word >> 27) - 24));\n"
    "}\n"
    "void main() {\n"
    "  vec3 n = normalize(v_Normal);\n"
    "  vec3 towardsLight = normalize(_MainLightPosition.xyz);\n"
    "  ivec2 size = textureSize(_DynamicLightmap, 0);\n"
    "  ivec2 texel = clamp(ivec2(v_LightmapCoord * vec2(size)), ivec2(0), size - 1);\n"
    "  vec3 gi = DecodeRgb9E5(texelFetch(_DynamicLightmap, texel, 0));\n"
    "  vec3 light = Ambient(n) + _MainLightColor.rgb * max(0.0, dot(n, towardsLight)) + gi;\n"
    "  color = vec4(texture(_MainTex, v_TexCoord).rgb * light, 1.0);\n"
    "}\n"
    "#endif\n";

// The GI input pass: the second UV set placed by "_DynamicLightmapScaleOffset" in the unit square
// the input rendering projects; the albedo image takes the texture's colour, the emission image
// (_GiInputPassRequest.y) the material's "_EmissionColor".
constexpr const char* kSampleLitGiInputProgram =
    "#version 330 core\n"
    "#ifdef VERTEX\n"
    "in vec3 in_Position;\n"
    "in vec2 in_TexCoord0;\n"
    "in vec2 in_TexCoord1;\n"
    "uniform mat4 _DrawModelViewProjection;\n"
    "uniform vec4 _DynamicLightmapScaleOffset;\n"
    "out vec2 v_TexCoord;\n"
    "void main() {\n"
    "  vec2 place = in_TexCoord1 * _DynamicLightmapScaleOffset.xy + _DynamicLightmapScaleOffset.zw;\n"
    "  gl_Position = _DrawModelViewProjection * vec4(place, 0.0, 1.0);\n"
    "  v_TexCoord = in_TexCoord0;\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _MainTex;\n"
    "uniform vec4 _EmissionColor;\n"
    "uniform vec4 _GiInputPassRequest;\n"
    "in vec2 v_TexCoord;\n"
    "out vec4 color;\n"
    "void main() {\n"
    "  if (_GiInputPassRequest.y > 0.5) color = vec4(_EmissionColor.rgb, 1.0);\n"
    "  else color = vec4(texture(_MainTex, v_TexCoord).rgb, 1.0);\n"
    "}\n"
    "#endif\n";

// The lit shader of the GI scene's cube B: as kSampleLitGiProgram, but its GI light is its cube map
// (the global "_GiCubeMap", whose faces the GI runtime writes as RGB9E5 words from the realtime
// lightmap) looked up along the object-space normal, point sampled. The cube map stands around the
// cube in the cube's own frame, so each face of the cube reads the face of the cube map it faces.
constexpr const char* kSampleLitGiCubeProgram =
    "#version 330 core\n"
    "#ifdef VERTEX\n"
    "in vec3 in_Position;\n"
    "in vec3 in_Normal;\n"
    "in vec2 in_TexCoord0;\n"
    "uniform mat4 _DrawModelViewProjection;\n"
    "uniform mat4 _DrawWorld;\n"
    "out vec3 v_Normal;\n"
    "out vec3 v_ObjectNormal;\n"
    "out vec2 v_TexCoord;\n"
    "void main() {\n"
    "  gl_Position = _DrawModelViewProjection * vec4(in_Position, 1.0);\n"
    "  v_Normal = mat3(_DrawWorld) * in_Normal;\n"
    "  v_ObjectNormal = in_Normal;\n"
    "  v_TexCoord = in_TexCoord0;\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform sampler2D _MainTex;\n"
    "uniform samplerCube _GiCubeMap;\n"
    "uniform vec4 _MainLightPosition;\n"
    "uniform vec4 _MainLightColor;\n"
    SAMPLE_LIT_AMBIENT_FUNCTION
    "in vec3 v_Normal;\n"
    "in vec3 v_ObjectNormal;\n"
    "in vec2 v_TexCoord;\n"
    "out vec4 color;\n"
    "vec3 DecodeRgb9E5(vec4 texel) {\n"
    "  uvec4 b = uvec4(texel * 255.0 + 0.5);\n"
    "  uint word = b.r | (b.g << 8) | (b.b << 16) | (b.a << 24);\n"
    "  vec3 mantissa = vec3(float(word & 511u), float((word >> 9) & 511u), float((word >> 18) & 511u));\n"
    "  return mantissa * exp2(float(int(word >> 27) - 24));\n"
    "}\n"
    "void main() {\n"
    "  vec3 n = normalize(v_Normal);\n"
    "  vec3 towardsLight = normalize(_MainLightPosition.xyz);\n"
    "  vec3 gi = DecodeRgb9E5(textureLod(_GiCubeMap, normalize(v_ObjectNormal), 0.0));\n"
    "  vec3 light = Ambient(n) + _MainLightColor.rgb * max(0.0, dot(n, towardsLight)) + gi;\n"
    "  color = vec4(texture(_MainTex, v_TexCoord).rgb * light, 1.0);\n"
    "}\n"
    "#endif\n";
