#include "program/reference/first_frame_scene_numbers.h"

#include <cmath>
#include <cstring>

namespace first_frame_scene {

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

namespace {

// The camera's world pose: at (0, 3, -6), tilted down about x by atan(3 / 6).
Matrix CameraPose() {
  const float tilt = std::atan2(3.0f, 6.0f);
  const float cameraRotation[4] = {std::sin(tilt / 2), 0, 0, std::cos(tilt / 2)};
  const float cameraPosition[3] = {0, 3, -6};
  return Pose(cameraRotation, cameraPosition);
}

}  // namespace

Matrix DepthFromZeroClip(const Matrix& gl) {
  Matrix out = gl;
  for (int column = 0; column < 4; ++column) out.m[column * 4 + 2] = 0.5f * gl.m[column * 4 + 2] + 0.5f * gl.m[column * 4 + 3];
  return out;
}

Matrix ClipFromWorld(float aspect) {
  const Matrix view = InverseRigid(CameraPose());
  return Multiply(Perspective(60.0f, aspect, 0.3f, 100.0f), view);
}

void ParticleQuadCorners(float corners[12]) {
  // The camera's right and up axes are its pose's first two columns.
  const Matrix pose = CameraPose();
  const float h = 0.5f * kParticleQuadSize;
  const float across[4] = {-h, h, h, -h}, up[4] = {h, h, -h, -h};
  for (int k = 0; k < 4; ++k) {
    for (int a = 0; a < 3; ++a) corners[3 * k + a] = kParticleQuadCentre[a] + across[k] * pose.m[a] + up[k] * pose.m[4 + a];
  }
}

void ImpostorCard(int card, float corners[12], float colour[3]) {
  const ImpostorCardPlace& place = kImpostorCardPlaces[card];
  // The camera looks along +z tilted down by atan(3 / 6): flat on the ground that is +z, and the
  // card's width runs along the camera's right, +x. Its heading, measured as the card's views are
  // (atan2(-right.x, right.z), within one turn), is three quarters of a turn; the card's own turn
  // adds to it (seen from the card, the camera has turned the other way).
  const float tilt = std::atan2(3.0f, 6.0f);
  const float forward[3] = {0.0f, -std::sin(tilt), std::cos(tilt)};
  const float flat = std::sqrt(forward[0] * forward[0] + forward[2] * forward[2]);
  const float right[3] = {forward[2] / flat, 0.0f, -forward[0] / flat};
  const float turn = 6.28318530717958647692f;
  float heading = std::atan2(-right[0], right[2]);
  if (heading < 0.0f) heading += turn;
  heading += place.turnDegrees * turn / 360.0f;
  const int view = static_cast<int>(std::floor(heading * kImpostorViews / turn + 0.5f)) % kImpostorViews;
  // The views fill a 2 x 2 atlas row by row; a view's colour comes from its corner there.
  const float u = 2.0f * 0.5f * static_cast<float>(view % 2), v = 2.0f * 0.5f * static_cast<float>(view / 2);
  colour[0] = u * 0.8f + 0.1f;
  colour[1] = v * 0.8f + 0.1f;
  colour[2] = (1.0f - u) * 0.8f + 0.1f;
  const float across[4] = {-0.5f, 0.5f, 0.5f, -0.5f}, up[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  for (int c = 0; c < 4; ++c) {
    for (int k = 0; k < 3; ++k) corners[3 * c + k] = place.foot[k] + right[k] * across[c] * kImpostorWidth;
    corners[3 * c + 1] += up[c] * kImpostorHeight;
  }
}

Matrix WorldFromObject(const Cube& cube) {
  const float half = cube.turnDegrees * 3.14159265f / 360.0f;
  const float rotation[4] = {0, std::sin(half), 0, std::cos(half)};
  const float position[3] = {cube.x, 0, 0};
  return Pose(rotation, position);
}

void Lighting(float towardsLight[3], float lightColour[3], float ambient[3]) {
  // The light's forward is Ry(-30) Rx(50) applied to +z; the shaders want the way towards it.
  const float pitch = 50.0f * 3.14159265f / 180.0f, yaw = -30.0f * 3.14159265f / 180.0f;
  const float forward[3] = {std::sin(yaw) * std::cos(pitch), -std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
  for (int k = 0; k < 3; ++k) {
    towardsLight[k] = -forward[k];
    lightColour[k] = 1.0f;
    ambient[k] = 0.2f;
  }
}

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

std::vector<std::vector<uint8_t>> CheckerLevels() {
  const uint8_t light[4] = {230, 230, 230, 255};
  const uint8_t dark[4] = {40, 90, 200, 255};
  int size = 64;
  std::vector<std::vector<uint8_t>> levels(1, std::vector<uint8_t>(static_cast<size_t>(size * size * 4)));
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      std::memcpy(&levels[0][4 * (y * size + x)], ((x / 8 + y / 8) % 2 == 0) ? light : dark, 4);
    }
  }
  while (size > 1) {
    const std::vector<uint8_t>& level = levels.back();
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
    levels.push_back(std::move(next));
    size = half;
  }
  return levels;
}

}  // namespace first_frame_scene
