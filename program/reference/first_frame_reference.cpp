#include "program/reference/first_frame_reference.h"

#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include <cmath>
#include <cstring>

namespace {

// Column-major 4 x 4 matrices, as GL takes them.
struct Matrix {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix out;
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a.m[k * 4 + row] * b.m[column * 4 + k];
      out.m[column * 4 + row] = sum;
    }
  }
  return out;
}

// The rotation of a unit quaternion (x, y, z, w) and a translation.
Matrix Pose(const float q[4], const float position[3]) {
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  Matrix r;
  r.m[0] = 1 - 2 * (y * y + z * z);
  r.m[1] = 2 * (x * y + z * w);
  r.m[2] = 2 * (x * z - y * w);
  r.m[4] = 2 * (x * y - z * w);
  r.m[5] = 1 - 2 * (x * x + z * z);
  r.m[6] = 2 * (y * z + x * w);
  r.m[8] = 2 * (x * z + y * w);
  r.m[9] = 2 * (y * z - x * w);
  r.m[10] = 1 - 2 * (x * x + y * y);
  r.m[12] = position[0];
  r.m[13] = position[1];
  r.m[14] = position[2];
  return r;
}

// The inverse of a rotation-and-translation.
Matrix InverseRigid(const Matrix& a) {
  Matrix out;
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) out.m[column * 4 + row] = a.m[row * 4 + column];
  }
  for (int row = 0; row < 3; ++row) {
    out.m[12 + row] = -(out.m[row] * a.m[12] + out.m[4 + row] * a.m[13] + out.m[8 + row] * a.m[14]);
  }
  return out;
}

// A left-handed view space (looking along +z) into GL's clip space.
Matrix Perspective(float verticalDegrees, float aspect, float nearPlane, float farPlane) {
  const float f = 1.0f / std::tan(verticalDegrees * 3.14159265f / 360.0f);
  Matrix p;
  p.m[0] = f / aspect;
  p.m[5] = f;
  p.m[10] = (farPlane + nearPlane) / (farPlane - nearPlane);
  p.m[11] = 1.0f;
  p.m[14] = -2.0f * farPlane * nearPlane / (farPlane - nearPlane);
  p.m[15] = 0.0f;
  return p;
}

const char* const kVertexShader =
    "#version 330 core\n"
    "layout(location = 0) in vec3 position;\n"
    "layout(location = 1) in vec3 normal;\n"
    "layout(location = 2) in vec2 uv;\n"
    "uniform mat4 clipFromObject;\n"
    "uniform mat4 worldFromObject;\n"
    "out vec3 worldNormal;\n"
    "out vec2 texCoord;\n"
    "void main() {\n"
    "  gl_Position = clipFromObject * vec4(position, 1.0);\n"
    "  worldNormal = mat3(worldFromObject) * normal;\n"
    "  texCoord = uv;\n"
    "}\n";
const char* const kFragmentShader =
    "#version 330 core\n"
    "uniform sampler2D checker;\n"
    "uniform vec3 towardsLight;\n"
    "uniform vec3 lightColour;\n"
    "uniform vec3 ambient;\n"
    "in vec3 worldNormal;\n"
    "in vec2 texCoord;\n"
    "out vec4 colour;\n"
    "void main() {\n"
    "  vec3 n = normalize(worldNormal);\n"
    "  vec3 light = ambient + lightColour * max(0.0, dot(n, towardsLight));\n"
    "  colour = vec4(texture(checker, texCoord).rgb * light, 1.0);\n"
    "}\n";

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

// The cube of side 1: four vertices a face with its normal and UVs (0,0) to (1,1), each face's two
// triangles clockwise seen from outside.
void CubeVertices(std::vector<float>& vertices, std::vector<uint16_t>& indices) {
  const float normals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (int f = 0; f < 6; ++f) {
    const float* n = normals[f];
    // u across the face, v = n x u.
    float u[3] = {0, 0, 0};
    if (n[0] != 0) {
      u[1] = n[0];
    } else if (n[1] != 0) {
      u[2] = n[1];
    } else {
      u[0] = n[2];
    }
    const float v[3] = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]};
    for (int c = 0; c < 4; ++c) {
      const float a = corners[c][0], b = corners[c][1];
      for (int k = 0; k < 3; ++k) vertices.push_back(0.5f * (n[k] + a * u[k] + b * v[k]));
      for (int k = 0; k < 3; ++k) vertices.push_back(n[k]);
      vertices.push_back(0.5f * (a + 1));
      vertices.push_back(0.5f * (b + 1));
    }
    const uint16_t first = static_cast<uint16_t>(4 * f);
    for (int k : {0, 1, 2, 0, 2, 3}) indices.push_back(static_cast<uint16_t>(first + k));
  }
}

// The 64 x 64 checker of 8-texel squares, texel (0, 0) light, and its box-filtered mip chain.
void UploadChecker() {
  const uint8_t light[4] = {230, 230, 230, 255};
  const uint8_t dark[4] = {40, 90, 200, 255};
  int size = 64;
  std::vector<uint8_t> level(static_cast<size_t>(size * size * 4));
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      std::memcpy(&level[4 * (y * size + x)], ((x / 8 + y / 8) % 2 == 0) ? light : dark, 4);
    }
  }
  for (int mip = 0;; ++mip) {
    glTexImage2D(GL_TEXTURE_2D, mip, GL_RGBA8, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, level.data());
    if (size == 1) break;
    const int half = size / 2;
    std::vector<uint8_t> next(static_cast<size_t>(half * half * 4));
    for (int y = 0; y < half; ++y) {
      for (int x = 0; x < half; ++x) {
        for (int c = 0; c < 4; ++c) {
          const auto at = [&](int dx, int dy) { return level[4 * ((2 * y + dy) * size + 2 * x + dx) + c]; };
          next[4 * (y * half + x) + c] = static_cast<uint8_t>((at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1) + 2) / 4);
        }
      }
    }
    level.swap(next);
    size = half;
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
}

}  // namespace

struct ReferenceRenderer::State {
  ReferenceScene scene;
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  GLuint framebuffer = 0, colour = 0, depth = 0;
  GLuint program = 0, vertex = 0, fragment = 0;
  GLuint arrays = 0, buffers[2] = {};
  GLuint texture = 0;
  GLsizei indexCount = 0;
  GLint clipFromObject = -1, worldFromObject = -1;

  bool OpenContext(std::string* error) {
    auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getDisplay == nullptr) {
      *error = "no eglGetPlatformDisplayEXT";
      return false;
    }
    display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
      display = EGL_NO_DISPLAY;
      *error = "no surfaceless EGL display";
      return false;
    }
    eglBindAPI(EGL_OPENGL_API);
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT || !MakeCurrent()) {
      *error = "no OpenGL 3.3 core context";
      return false;
    }
    return true;
  }

  bool MakeCurrent() const {
    return context != EGL_NO_CONTEXT && eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE;
  }

  bool MakeTarget(std::string* error) {
    glGenFramebuffers(1, &framebuffer);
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

  bool MakeProgram(std::string* error) {
    program = glCreateProgram();
    vertex = Compile(GL_VERTEX_SHADER, kVertexShader, error);
    fragment = Compile(GL_FRAGMENT_SHADER, kFragmentShader, error);
    if (!error->empty()) return false;
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked == 0) {
      *error = "reference program did not link";
      return false;
    }
    glUseProgram(program);
    clipFromObject = glGetUniformLocation(program, "clipFromObject");
    worldFromObject = glGetUniformLocation(program, "worldFromObject");
    return true;
  }

  void MakeCube() {
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    CubeVertices(vertices, indices);
    indexCount = static_cast<GLsizei>(indices.size());
    glGenVertexArrays(1, &arrays);
    glBindVertexArray(arrays);
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)), vertices.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
    const GLsizei stride = 8 * sizeof(float);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(3 * sizeof(float)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(6 * sizeof(float)));
  }

  void SetLighting() {
    glGenTextures(1, &texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    UploadChecker();
    glUniform1i(glGetUniformLocation(program, "checker"), 0);
    // The light's forward is Ry(-30) Rx(50) applied to +z; the shader wants the way towards it.
    const float pitch = 50.0f * 3.14159265f / 180.0f, yaw = -30.0f * 3.14159265f / 180.0f;
    const float forward[3] = {std::sin(yaw) * std::cos(pitch), -std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
    glUniform3f(glGetUniformLocation(program, "towardsLight"), -forward[0], -forward[1], -forward[2]);
    glUniform3f(glGetUniformLocation(program, "lightColour"), 1.0f, 1.0f, 1.0f);
    glUniform3f(glGetUniformLocation(program, "ambient"), 0.2f, 0.2f, 0.2f);
  }

  void Draw() const {
    const int width = scene.width, height = scene.height;
    glEnable(GL_SCISSOR_TEST);
    if (scene.halfViewport) {
      // The back camera clears everything to red first.
      glViewport(0, 0, width, height);
      glScissor(0, 0, width, height);
      glClearColor(0.8f, 0.1f, 0.1f, 1.0f);
      glClearDepth(1.0);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    const int left = scene.halfViewport ? width / 2 : 0;
    const int viewportWidth = width - left;
    glViewport(left, 0, viewportWidth, height);
    glScissor(left, 0, viewportWidth, height);
    glClearColor(0.2f, 0.3f, 0.5f, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CW);
    glCullFace(GL_BACK);

    const float tilt = std::atan2(3.0f, 6.0f);
    const float cameraRotation[4] = {std::sin(tilt / 2), 0, 0, std::cos(tilt / 2)};
    const float cameraPosition[3] = {0, 3, -6};
    const Matrix view = InverseRigid(Pose(cameraRotation, cameraPosition));
    const Matrix projection =
        Perspective(60.0f, static_cast<float>(viewportWidth) / static_cast<float>(height), 0.3f, 100.0f);
    const Matrix clipFromWorld = Multiply(projection, view);
    struct Cube {
      bool drawn;
      float x, turnDegrees;
    };
    for (const Cube& cube : {Cube{scene.cubeA, -1.2f, 30.0f}, Cube{scene.cubeB, 1.2f, -30.0f}}) {
      if (!cube.drawn) continue;
      const float half = cube.turnDegrees * 3.14159265f / 360.0f;
      const float rotation[4] = {0, std::sin(half), 0, std::cos(half)};
      const float position[3] = {cube.x, 0, 0};
      const Matrix world = Pose(rotation, position);
      const Matrix clip = Multiply(clipFromWorld, world);
      glUniformMatrix4fv(clipFromObject, 1, GL_FALSE, clip.m);
      glUniformMatrix4fv(worldFromObject, 1, GL_FALSE, world.m);
      glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, nullptr);
    }
  }

  ~State() {
    if (display == EGL_NO_DISPLAY) return;
    if (MakeCurrent()) {
      glDeleteTextures(1, &texture);
      glDeleteBuffers(2, buffers);
      glDeleteVertexArrays(1, &arrays);
      glDeleteProgram(program);
      glDeleteShader(vertex);
      glDeleteShader(fragment);
      glDeleteRenderbuffers(1, &colour);
      glDeleteRenderbuffers(1, &depth);
      glDeleteFramebuffers(1, &framebuffer);
    }
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
    eglTerminate(display);
  }
};

ReferenceRenderer::ReferenceRenderer() = default;
ReferenceRenderer::~ReferenceRenderer() = default;

bool ReferenceRenderer::Open(const ReferenceScene& scene, std::string* error) {
  Close();
  state_ = std::make_unique<State>();
  state_->scene = scene;
  if (!state_->OpenContext(error) || !state_->MakeTarget(error) || !state_->MakeProgram(error)) {
    Close();
    return false;
  }
  state_->MakeCube();
  state_->SetLighting();
  return true;
}

bool ReferenceRenderer::DrawFrame() {
  if (state_ == nullptr || !state_->MakeCurrent()) return false;
  state_->Draw();
  // Reading a pixel back waits for the whole frame, as the engine's read-back does.
  uint8_t pixel[4] = {};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  return true;
}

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
    const uint8_t* from = &rgba[static_cast<size_t>((height - 1 - y) * width * 4)];
    uint8_t* to = &out->rgb[static_cast<size_t>(y * width * 3)];
    for (int x = 0; x < width; ++x) std::memcpy(to + 3 * x, from + 4 * x, 3);
  }
  return glGetError() == GL_NO_ERROR || (*error = "GL error in the reference", false);
}

void ReferenceRenderer::Close() { state_.reset(); }

bool DrawReferencePicture(const ReferenceScene& scene, ReferencePicture* out, std::string* error) {
  ReferenceRenderer renderer;
  return renderer.Open(scene, error) && renderer.DrawFrame() && renderer.ReadPicture(out, error);
}
