// The first-frame scene's numbers written out once for the tests' own programs (the plain-GL and
// the plain-Vulkan references): matrices in the column-major form both APIs take, the camera, the
// light and the two cubes, the cube's vertices and the checker's mip chain. Nothing of the engine.
#pragma once

#include <cstdint>
#include <vector>

namespace first_frame_scene {

struct Matrix {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

Matrix Multiply(const Matrix& a, const Matrix& b);
// The rotation of a unit quaternion (x, y, z, w) and a translation.
Matrix Pose(const float q[4], const float position[3]);
// The inverse of a rotation-and-translation.
Matrix InverseRigid(const Matrix& a);
// A left-handed view space (looking along +z) into GL's clip space (depth -w..w).
Matrix Perspective(float verticalDegrees, float aspect, float nearPlane, float farPlane);

// The camera's clip-from-world matrix for a viewport of that aspect (GL's clip space).
Matrix ClipFromWorld(float aspect);
// GL's clip space into the one of Vulkan and Direct3D: depth -w..w onto 0..w.
Matrix DepthFromZeroClip(const Matrix& gl);
struct Cube {
  float x, turnDegrees;
};
constexpr Cube kCubes[2] = {{-1.2f, 30.0f}, {1.2f, -30.0f}};
Matrix WorldFromObject(const Cube& cube);
// The way towards the light, its colour and the ambient light.
void Lighting(float towardsLight[3], float lightColour[3], float ambient[3]);
// The local-lights variant: a point light (type 2) and a spot light (type 0) rotated about x by
// pitch degrees, shining along their rotated +z, of this colour (times its intensity), range and
// full cone angle. Their
// light falls off as 1 / (25 x + 1) with x the squared distance over the squared range, faded
// linearly to 0 from x = 0.8 to 1; a spot's also as 1 - r^2 across its cone (r 1 at its edge).
struct LocalLight {
  int type;
  float position[3];
  float pitchDegrees;
  float colour[3];
  float range;
  float spotAngleDegrees;
};
constexpr int kLocalLightCount = 2;
constexpr LocalLight kLocalLights[kLocalLightCount] = {{2, {-1.2f, 1.2f, -1.4f}, 0.0f, {2.0f, 1.1f, 0.4f}, 4.0f, 30.0f},
                                                       {0, {1.2f, 2.6f, -1.5f}, 59.0f, {0.625f, 1.5f, 2.5f}, 8.0f, 50.0f}};
constexpr float kClearColour[4] = {0.2f, 0.3f, 0.5f, 1.0f};

// The GI variant: one square output texture of kGiAtlasEdge texels, cube A's charts in its lower
// half (atlas v 0 to 0.5), cube B's in its upper half; face f of a cube (+x, -x, +y, -y, +z, -z) is
// its chart in cell (f % 3, f / 3) of a 3 x 2 grid over its half, inset by 1/8 of a cell on every
// side. The input images are half the output's size. Cube A emits kGiEmission, gathered at scale 1.
constexpr int kGiAtlasEdge = 32;
constexpr float kGiEmission[3] = {1.0f, 0.0f, 0.0f};
// The chart of face f of cube c (0 A, 1 B) in atlas coordinates: low u, low v, high u, high v.
inline void GiChart(int cube, int face, float out[4]) {
  const float column = static_cast<float>(face % 3), row = static_cast<float>(face / 3), inset = 0.125f;
  out[0] = (column + inset) / 3.0f;
  out[2] = (column + 1.0f - inset) / 3.0f;
  out[1] = 0.5f * static_cast<float>(cube) + 0.5f * (row + inset) / 2.0f;
  out[3] = 0.5f * static_cast<float>(cube) + 0.5f * (row + 1.0f - inset) / 2.0f;
}
constexpr float kBackCameraColour[4] = {0.8f, 0.1f, 0.1f, 1.0f};

// The impostor variant's two cards of one size: each turns about the vertical to face the camera
// and shows the one of its four views nearest the camera's heading plus the card's own turn, each
// view one colour.
struct ImpostorCardPlace {
  float foot[3];
  float turnDegrees;
};
constexpr int kImpostorCards = 2;
constexpr ImpostorCardPlace kImpostorCardPlaces[kImpostorCards] = {{{0.0f, -0.5f, 1.0f}, 90.0f},
                                                                   {{0.0f, -0.5f, 4.0f}, 0.0f}};
constexpr float kImpostorWidth = 0.8f;
constexpr float kImpostorHeight = 1.4f;
constexpr int kImpostorViews = 4;
// Card card's four world corners (x, y, z each; foot left, foot right, top right, top left) and the
// colour of the view the camera sees.
void ImpostorCard(int card, float corners[12], float colour[3]);

// The particle variant's one particle: a camera-facing square of this side about this centre, white,
// added to what lies behind it.
constexpr float kParticleQuadCentre[3] = {0.0f, 1.0f, 0.0f};
constexpr float kParticleQuadSize = 0.5f;
// Its four world corners (x, y, z each): top left, top right, bottom right, bottom left as the camera
// sees them.
void ParticleQuadCorners(float corners[12]);

// The cube of side 1: four vertices a face (position, normal, UV: 8 floats) and each face's two
// triangles clockwise seen from outside.
void CubeVertices(std::vector<float>& vertices, std::vector<uint16_t>& indices);
// The 64 x 64 RGBA checker of 8-texel squares (texel (0, 0) light) and its box-filtered mips, the
// largest first.
std::vector<std::vector<uint8_t>> CheckerLevels();

}  // namespace first_frame_scene
