/*
 * Draws the scene with OpenGL 3.3 core into an offscreen framebuffer, with no window or EGL
 * surface, and hands the result back as RGB rows. Open creates the context first, then the target,
 * the programs, the geometry and the lighting, and DrawFrame and ReadPicture work on what it left.
 * The set-up steps and Draw pass data through GL's own bindings: the framebuffer, the cube program
 * and the cube's vertex array stay bound between calls, so a step that binds something else has to
 * put them back. One State object owns all of it and frees it when it is destroyed.
 */
#include "program/reference/first_frame_reference.h"

// Has to come before glcorearb.h, which declares the gl functions as callable prototypes only when
// this is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include <cmath>
#include <cstring>

#include "program/reference/first_frame_scene_numbers.h"

namespace {

using first_frame_scene::Matrix;

// The attribute locations 0, 1 and 2 match the pointers set in UploadReferenceCube. The normal
// goes out twice: turned into world space for the lighting, and untouched so that the fragment
// shader can tell the -x face however the cube is rotated.
const char* const kVertexShader =
    "#version 330 core\n"
    "layout(location = 0) in vec3 position;\n"
    "layout(location = 1) in vec3 normal;\n"
    "layout(location = 2) in vec2 uv;\n"
    "uniform mat4 clipFromObject;\n"
    "uniform mat4 worldFromObject;\n"
    "out vec3 worldNormal;\n"
    "out vec3 worldPosition;\n"
    "out vec3 objectNormal;\n"
    "out vec2 texCoord;\n"
    "void main() {\n"
    "  gl_Position = clipFromObject * vec4(position, 1.0);\n"
    "  worldNormal = mat3(worldFromObject) * normal;\n"
    "  objectNormal = normal;\n"
    "  worldPosition = (worldFromObject * vec4(position, 1.0)).xyz;\n"
    "  texCoord = uv;\n"
    "}\n";
// A local light fades with x, the squared distance over the squared range: at half the range x is
// 0.25 and a is 1 / 7.25, about 0.138. Past x = 0.8 a linear ramp takes it to zero at the range
// itself, so x = 0.9 gives 1 / 23.5 * 0.5, about 0.021. For a spot, across is the tangent of the
// angle off the axis over the tangent of the half cone: 0 on the axis, 1 at the edge where the
// light ends, and 0.75 of the light remains at across = 0.5.
const char* const kFragmentShader =
    "#version 330 core\n"
    "uniform sampler2D checker;\n"
    "uniform vec3 towardsLight;\n"
    "uniform vec3 lightColour;\n"
    "uniform vec3 ambient;\n"
    "uniform vec3 reflection;\n"
    // Added to the light of the cube's -x face.
    "uniform vec3 facingLight;\n"
    // Local lights: position and 1 / range^2, colour and kind (0 none, 1 point, 2 spot), the
    // spot's direction and its cone's cotangent.
    "uniform vec4 localPosition[2];\n"
    "uniform vec4 localColour[2];\n"
    "uniform vec4 localSpot[2];\n"
    "in vec3 worldNormal;\n"
    "in vec3 worldPosition;\n"
    "in vec3 objectNormal;\n"
    "in vec2 texCoord;\n"
    "out vec4 colour;\n"
    "void main() {\n"
    "  vec3 n = normalize(worldNormal);\n"
    "  vec3 light = ambient + lightColour * max(0.0, dot(n, towardsLight));\n"
    "  if (objectNormal.x < -0.5) light += facingLight;\n"
    "  for (int i = 0; i < 2; ++i) {\n"
    "    if (localColour[i].w == 0.0) continue;\n"
    "    vec3 d = worldPosition - localPosition[i].xyz;\n"
    "    float x = dot(d, d) * localPosition[i].w;\n"
    "    float a = x >= 1.0 ? 0.0 : 1.0 / (25.0 * x + 1.0) * (x > 0.8 ? (1.0 - x) / 0.2 : 1.0);\n"
    "    if (localColour[i].w == 2.0) {\n"
    "      float along = dot(d, localSpot[i].xyz);\n"
    "      float across = length(d - along * localSpot[i].xyz) * localSpot[i].w / max(along, 1e-6);\n"
    "      a *= along > 0.0 ? max(0.0, 1.0 - across * across) : 0.0;\n"
    "    }\n"
    "    light += localColour[i].rgb * (a * max(0.0, dot(n, normalize(-d))));\n"
    "  }\n"
    "  colour = vec4(texture(checker, texCoord).rgb * light + reflection, 1.0);\n"
    "}\n";

// The impostor card: world positions, one flat colour.
const char* const kCardVertexShader =
    "#version 330 core\n"
    "layout(location = 0) in vec3 position;\n"
    "uniform mat4 clipFromWorld;\n"
    "void main() { gl_Position = clipFromWorld * vec4(position, 1.0); }\n";
const char* const kCardFragmentShader =
    "#version 330 core\n"
    "uniform vec3 cardColour;\n"
    "out vec4 colour;\n"
    "void main() { colour = vec4(cardColour, 1.0); }\n";

// Returns the shader name whether or not it compiled; a failure shows only as text in *error.
GLuint Compile(GLenum kind, const char* text, std::string* error) {
  const GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint done = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &done);
  if (done == 0) {
    char log[2048] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    *error = std::string("reference GLSL: ") + log;
  }
  return shader;
}

// A program of the two texts; 0, with the reason in *error, when they do not build.
GLuint Link(const char* vertexText, const char* fragmentText, GLuint* vertex, GLuint* fragment, std::string* error) {
  const GLuint linkedProgram = glCreateProgram();
  *vertex = Compile(GL_VERTEX_SHADER, vertexText, error);
  *fragment = Compile(GL_FRAGMENT_SHADER, fragmentText, error);
  // An empty *error is the sign that both shaders compiled, so the caller has to pass in an empty
  // string: leftover text would stop the link here. The names made so far are still handed back,
  // and State keeps them for its destructor to delete.
  if (!error->empty()) return linkedProgram;
  glAttachShader(linkedProgram, *vertex);
  glAttachShader(linkedProgram, *fragment);
  glLinkProgram(linkedProgram);
  GLint linked = 0;
  glGetProgramiv(linkedProgram, GL_LINK_STATUS, &linked);
  if (linked == 0) *error = "a reference program did not link";
  return linkedProgram;
}

// The checker's mip chain, filtered as the engine's sampler does.
void UploadChecker() {
  // Fills the texture currently bound to GL_TEXTURE_2D. Level 0 is 64 by 64 and each following one
  // half of that, four bytes a texel. The minifying filter below reads mips, so GL treats the
  // texture as complete only if the chain goes down to 1 by 1, which is seven levels from 64.
  const std::vector<std::vector<uint8_t>> levels = first_frame_scene::CheckerLevels();
  int size = 64;
  for (size_t mip = 0; mip < levels.size(); ++mip, size /= 2) {
    glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(mip), GL_RGBA8, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 levels[mip].data());
  }
  // Bilinear within the single nearest mip, with no blend between two mips.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
}

}  // namespace

// Owns the EGL context and each GL object. Zero means not created, and GL ignores a delete of name
// 0, so the destructor also works after an Open that stopped halfway.
struct ReferenceRenderer::State {
  ReferenceScene scene;
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  GLuint framebuffer = 0, colour = 0, depth = 0;
  GLuint program = 0, vertex = 0, fragment = 0;
  GLuint arrays = 0, buffers[2] = {};
  GLuint texture = 0;
  // Stays 0 when the scene brings no image for cube A; Draw then uses the checker for both cubes.
  GLuint cubeATexture = 0;
  GLsizei indexCount = 0;
  GLint clipFromObject = -1, worldFromObject = -1;
  GLuint cardProgram = 0, cardVertex = 0, cardFragment = 0, cardArrays = 0, cardBuffers[2] = {};
  // Written by MakeCard, read for each card in Draw, since the colour is a uniform and not part of
  // the vertices.
  float cardColours[first_frame_scene::kImpostorCards][3] = {};

  bool OpenContext(std::string* error) {
    // An extension function, so its address is asked for at run time and may be absent.
    auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getDisplay == nullptr) {
      *error = "no eglGetPlatformDisplayEXT";
      return false;
    }
    display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
      // Marks that there is nothing to tear down: the destructor returns at once on
      // EGL_NO_DISPLAY.
      display = EGL_NO_DISPLAY;
      *error = "no surfaceless EGL display";
      return false;
    }
    // EGL starts each thread with OpenGL ES as its API; without this call the context request
    // below would be for ES, not desktop GL.
    eglBindAPI(EGL_OPENGL_API);
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    // No config is named because no EGL surface is ever made; the colour and depth formats come
    // from the renderbuffers instead.
    context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT || !MakeCurrent()) {
      *error = "no OpenGL 3.3 core context";
      return false;
    }
    return true;
  }

  bool MakeCurrent() const {
    // A context is current per thread, so this is called again before each use in case other code
    // on the thread switched to its own. With no surfaces there is no default framebuffer, and
    // drawing needs the one BuildReferenceTarget binds.
    return context != EGL_NO_CONTEXT && eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE;
  }

  bool BuildReferenceTarget(std::string* error) {
    glGenFramebuffers(1, &framebuffer);
    // Bound for drawing and reading at once and never unbound, which is what lets Draw and
    // glReadPixels go without naming it.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, scene.width, scene.height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, scene.width, scene.height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      *error = "incomplete reference framebuffer";
      return false;
    }
    return true;
  }

  bool BuildReferenceProgram(std::string* error) {
    program = Link(kVertexShader, kFragmentShader, &vertex, &fragment, error);
    if (!error->empty()) return false;
    // Stays in use from here on: SetLighting and the cube loop in Draw set uniforms on whichever
    // program is in use.
    glUseProgram(program);
    clipFromObject = glGetUniformLocation(program, "clipFromObject");
    worldFromObject = glGetUniformLocation(program, "worldFromObject");
    return true;
  }

  bool MakeCard(std::string* error) {
    cardProgram = Link(kCardVertexShader, kCardFragmentShader, &cardVertex, &cardFragment, error);
    if (!error->empty()) return false;
    // Every card's four corners one after the other, drawn one card at a time; the particle quad's
    // after them.
    float corners[first_frame_scene::kImpostorCards + 1][12];
    // Each card takes 12 floats, four corners of three, so card n starts at vertex 4 * n and the
    // particle quad at vertex 4 * kImpostorCards. Draw relies on this layout for its base
    // vertices.
    for (int card = 0; card < first_frame_scene::kImpostorCards; ++card) {
      first_frame_scene::ImpostorCard(card, corners[card], cardColours[card]);
    }
    first_frame_scene::ParticleQuadCorners(corners[first_frame_scene::kImpostorCards]);
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    glGenVertexArrays(1, &cardArrays);
    glBindVertexArray(cardArrays);
    glGenBuffers(2, cardBuffers);
    glBindBuffer(GL_ARRAY_BUFFER, cardBuffers[0]);
    glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
    // The element buffer binding is recorded in the bound vertex array, so this has to happen
    // while cardArrays is bound.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, cardBuffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
    glBindVertexArray(0);
    return true;
  }

  // Leaves the cube's vertex array bound for Draw, so it runs after MakeCard, which ends with none
  // bound.
  void UploadReferenceCube() {
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    first_frame_scene::CubeVertices(vertices, indices);
    indexCount = static_cast<GLsizei>(indices.size());
    glGenVertexArrays(1, &arrays);
    glBindVertexArray(arrays);
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
    // Eight floats a vertex, 32 bytes: position at byte 0, normal at 12, texture coordinate at 24.
    const GLsizei stride = 8 * sizeof(float);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(3 * sizeof(float)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(6 * sizeof(float)));
  }

  // Needs the cube program in use. The uniforms set here keep their values in the program, so they
  // are sent once and not per frame.
  void SetLighting() {
    glGenTextures(1, &texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    UploadChecker();
    // The image has to hold cubeAImageSize squared texels of four bytes. It has only level 0, and
    // GL's default minifying filter expects mips, so the nearest filter is also what makes the
    // texture complete.
    if (!scene.cubeAImage.empty()) {
      glGenTextures(1, &cubeATexture);
      glBindTexture(GL_TEXTURE_2D, cubeATexture);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, scene.cubeAImageSize, scene.cubeAImageSize, 0, GL_RGBA,
                   GL_UNSIGNED_BYTE, scene.cubeAImage.data());
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
      glBindTexture(GL_TEXTURE_2D, texture);
    }
    glUniform1i(glGetUniformLocation(program, "checker"), 0);
    float towardsLight[3], lightColour[3], ambient[3];
    first_frame_scene::Lighting(towardsLight, lightColour, ambient);
    glUniform3fv(glGetUniformLocation(program, "towardsLight"), 1, towardsLight);
    glUniform3fv(glGetUniformLocation(program, "lightColour"), 1, lightColour);
    glUniform3fv(glGetUniformLocation(program, "ambient"), 1, ambient);
    glUniform3fv(glGetUniformLocation(program, "reflection"), 1, scene.reflection);
    float positions[8] = {}, colours[8] = {}, spots[8] = {};
    // With local lights off the arrays stay zero, and a colour w of 0 makes the shader skip the
    // light. The arrays and the shader have room for two lights, so kLocalLightCount may not
    // exceed 2.
    for (int i = 0; scene.localLights && i < first_frame_scene::kLocalLightCount; ++i) {
      const first_frame_scene::LocalLight& local = first_frame_scene::kLocalLights[i];
      const float pitch = local.pitchDegrees * 3.14159265f / 180.0f;
      const float halfCone = local.spotAngleDegrees * 0.5f * 3.14159265f / 180.0f;
      // One row for each of the shader's three vectors. A range of 10 gives 0.01 as the inverse
      // square. Type 0 becomes the shader's kind 2, a spot, and other types kind 1. The direction
      // has unit length: pitch 0 points along +z, pitch 90 straight down. A spot angle of 90
      // degrees has a half cone of 45 and a cotangent of 1; the shader reads this row only for
      // spots.
      const float values[3][4] = {
          {local.position[0], local.position[1], local.position[2], 1.0f / (local.range * local.range)},
          {local.colour[0], local.colour[1], local.colour[2], local.type == 0 ? 2.0f : 1.0f},
          {0.0f, -std::sin(pitch), std::cos(pitch), std::cos(halfCone) / std::sin(halfCone)}};
      for (int k = 0; k < 4; ++k) {
        positions[4 * i + k] = values[0][k];
        colours[4 * i + k] = values[1][k];
        spots[4 * i + k] = values[2][k];
      }
    }
    glUniform4fv(glGetUniformLocation(program, "localPosition"), 2, positions);
    glUniform4fv(glGetUniformLocation(program, "localColour"), 2, colours);
    glUniform4fv(glGetUniformLocation(program, "localSpot"), 2, spots);
  }

  void Draw() const {
    const int width = scene.width, height = scene.height;
    // glClear ignores the viewport but obeys the scissor, so the scissor is what keeps the second
    // clear to the right half.
    glEnable(GL_SCISSOR_TEST);
    if (scene.halfViewport) {
      // The back camera clears everything to red first.
      glViewport(0, 0, width, height);
      glScissor(0, 0, width, height);
      glClearColor(first_frame_scene::kBackCameraColour[0], first_frame_scene::kBackCameraColour[1],
                   first_frame_scene::kBackCameraColour[2], 1.0f);
      glClearDepth(1.0);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    // An odd width gives its extra column to the right half: 101 splits into 50 and 51.
    const int left = scene.halfViewport ? width / 2 : 0;
    const int viewportWidth = width - left;
    glViewport(left, 0, viewportWidth, height);
    glScissor(left, 0, viewportWidth, height);
    glClearColor(first_frame_scene::kClearColour[0], first_frame_scene::kClearColour[1],
                 first_frame_scene::kClearColour[2], 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    // Clockwise triangles count as front faces here, the reverse of GL's default; with the default
    // the culling would remove the near faces and show the far ones.
    glFrontFace(GL_CW);
    glCullFace(GL_BACK);

    // The aspect is that of the drawn viewport, not of the picture: a half viewport of 640 by 480
    // uses 320 / 480.
    const Matrix clipFromWorld =
        first_frame_scene::ClipFromWorld(static_cast<float>(viewportWidth) / static_cast<float>(height));
    const bool drawn[2] = {scene.cubeA, scene.cubeB};
    for (int c = 0; c < 2; ++c) {
      if (!drawn[c]) continue;
      Matrix world = first_frame_scene::WorldFromObject(first_frame_scene::kCubes[c]);
      if (c == 0 && scene.cubeAHeight != 1.0f) {
        Matrix squash;
        // Element 5 is the y scale on the diagonal. Multiplied on the right, it acts in object
        // space before the cube's own transform, so the cube is flattened along its own y axis
        // even when rotated.
        squash.m[5] = scene.cubeAHeight;
        world = first_frame_scene::Multiply(world, squash);
      }
      const Matrix clip = first_frame_scene::Multiply(clipFromWorld, world);
      glUniformMatrix4fv(clipFromObject, 1, GL_FALSE, clip.m);
      glUniformMatrix4fv(worldFromObject, 1, GL_FALSE, world.m);
      const float noLight[3] = {0.0f, 0.0f, 0.0f};
      // Sent for each cube, zeros included, because a uniform keeps its last value and cube B's
      // light would otherwise show on cube A in the next frame.
      glUniform3fv(glGetUniformLocation(program, "facingLight"), 1, c == 1 ? scene.cubeBFacingLight : noLight);
      glBindTexture(GL_TEXTURE_2D, c == 0 && cubeATexture != 0 ? cubeATexture : texture);
      glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, nullptr);
    }
    if (scene.impostor) {
      // Seen from either side: no culling.
      glDisable(GL_CULL_FACE);
      glUseProgram(cardProgram);
      glUniformMatrix4fv(glGetUniformLocation(cardProgram, "clipFromWorld"), 1, GL_FALSE, clipFromWorld.m);
      glBindVertexArray(cardArrays);
      for (int card = 0; card < first_frame_scene::kImpostorCards; ++card) {
        glUniform3fv(glGetUniformLocation(cardProgram, "cardColour"), 1, cardColours[card]);
        // The base vertex is added to each of the shared indices 0, 1, 2, 0, 2, 3, so card 2 uses
        // vertices 8, 9, 10, 8, 10, 11.
        glDrawElementsBaseVertex(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr, 4 * card);
      }
      // The next frame's cubes are drawn without binding a program or vertex array, so the cube's
      // are put back here.
      glBindVertexArray(arrays);
      glUseProgram(program);
    }
    if (scene.particleQuad) {
      // Added to the target, depth-tested without writing depth, seen from either side.
      glDisable(GL_CULL_FACE);
      glEnable(GL_BLEND);
      // The source is added to what is there and the 8-bit target clamps the sum, so the white
      // quad turns each pixel it passes the depth test on fully white. It is drawn last so that
      // the depth of the cubes and cards can hide it.
      glBlendFunc(GL_ONE, GL_ONE);
      glDepthMask(GL_FALSE);
      glUseProgram(cardProgram);
      glUniformMatrix4fv(glGetUniformLocation(cardProgram, "clipFromWorld"), 1, GL_FALSE, clipFromWorld.m);
      const float white[3] = {1.0f, 1.0f, 1.0f};
      glUniform3fv(glGetUniformLocation(cardProgram, "cardColour"), 1, white);
      glBindVertexArray(cardArrays);
      glDrawElementsBaseVertex(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr, 4 * first_frame_scene::kImpostorCards);
      glBindVertexArray(arrays);
      glUseProgram(program);
      // Depth clears obey this mask too: left off, the next frame would test against this frame's
      // depths.
      glDepthMask(GL_TRUE);
      glDisable(GL_BLEND);
      glEnable(GL_CULL_FACE);
    }
  }

  ~State() {
    if (display == EGL_NO_DISPLAY) return;
    // The deletes act on the current context, so they run only when it is this one. If it cannot
    // be made current, destroying the context below releases its objects.
    if (MakeCurrent()) {
      glDeleteTextures(1, &texture);
      if (cubeATexture != 0) glDeleteTextures(1, &cubeATexture);
      glDeleteBuffers(2, buffers);
      glDeleteVertexArrays(1, &arrays);
      glDeleteProgram(program);
      glDeleteShader(vertex);
      glDeleteShader(fragment);
      glDeleteBuffers(2, cardBuffers);
      glDeleteVertexArrays(1, &cardArrays);
      glDeleteProgram(cardProgram);
      glDeleteShader(cardVertex);
      glDeleteShader(cardFragment);
      glDeleteRenderbuffers(1, &colour);
      glDeleteRenderbuffers(1, &depth);
      glDeleteFramebuffers(1, &framebuffer);
    }
    // Unbound first, because EGL puts off destroying a context for as long as it is current.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
    // The display stays initialised to the end of the process: terminating it unloads the software
    // driver, which leaves some of its own memory behind where the leak check then finds it.
    eglReleaseThread();
  }
};

ReferenceRenderer::ReferenceRenderer() = default;
// Defined here, after State, because destroying state_ needs the complete type.
ReferenceRenderer::~ReferenceRenderer() = default;

bool ReferenceRenderer::Open(const ReferenceScene& scene, std::string* error) {
  // Frees an earlier scene, so a renderer can be opened again. *error has to be empty on entry, as
  // the program steps judge success by it, and a failed Open leaves the renderer closed.
  Close();
  state_ = std::make_unique<State>();
  state_->scene = scene;
  if (!state_->OpenContext(error) || !state_->BuildReferenceTarget(error) || !state_->BuildReferenceProgram(error)) {
    Close();
    return false;
  }
  // The cards and the particle quad share one program and one vertex buffer, so either of them
  // needs all of it built.
  if ((scene.impostor || scene.particleQuad) && !state_->MakeCard(error)) {
    Close();
    return false;
  }
  state_->UploadReferenceCube();
  state_->SetLighting();
  return true;
}

// True means that the context was current and the frame was submitted; GL errors are not checked
// here but in ReadPicture.
bool ReferenceRenderer::DrawFrame() {
  if (state_ == nullptr || !state_->MakeCurrent()) return false;
  state_->Draw();
  // Reading a pixel back waits for the whole frame, as the engine's read-back does.
  uint8_t pixel[4] = {};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  return true;
}

// Draws nothing itself: it reads what the last DrawFrame left in the framebuffer.
bool ReferenceRenderer::ReadPicture(ReferencePicture* out, std::string* error) {
  if (state_ == nullptr || !state_->MakeCurrent()) {
    *error = "the reference renderer is not open";
    return false;
  }
  const int width = state_->scene.width, height = state_->scene.height;
  std::vector<uint8_t> rgba(static_cast<size_t>(width * height * 4));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  out->width = width;
  out->height = height;
  out->rgb.resize(static_cast<size_t>(width * height * 3));
  // GL's rows start at the bottom; the picture's at the top.
  for (int y = 0; y < height; ++y) {
    // In a picture 480 high, output row 0 comes from GL row 479 and output row 479 from GL row 0.
    // The copy below takes three of each four bytes and so drops alpha.
    const uint8_t* from = &rgba[static_cast<size_t>((height - 1 - y) * width * 4)];
    uint8_t* to = &out->rgb[static_cast<size_t>(y * width * 3)];
    for (int x = 0; x < width; ++x) std::memcpy(to + 3 * x, from + 4 * x, 3);
  }
  // GL holds an error until it is asked for, so one raised earlier, in Open or Draw, is reported
  // here as well. The comma expression sets the text and yields false; *out is already filled by
  // then.
  return glGetError() == GL_NO_ERROR || (*error = "GL error in the reference", false);
}

// Runs State's destructor, and does nothing when the renderer is not open.
void ReferenceRenderer::Close() { state_.reset(); }

// Entry point for the picture tests and the first-frame benchmark, whose reference this is; `game` does not link it.
bool DrawReferencePicture(const ReferenceScene& scene, ReferencePicture* out, std::string* error) {
  // The first step that fails ends the chain, and the local renderer frees its context and objects
  // on each way out.
  ReferenceRenderer renderer;
  return renderer.Open(scene, error) && renderer.DrawFrame() && renderer.ReadPicture(out, error);
}
