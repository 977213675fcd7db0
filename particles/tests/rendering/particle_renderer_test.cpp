/*
 * Tests the particle renderer against small hand-made inputs: clamping on load, the mesh cache,
 * channel masks, the render node block, and the free functions that compute size limits, camera
 * state, sort keys and flags. Most tests take loose renderers and meshes from the fixture, write
 * settings or references directly, then call the one step that must react. The sorting tests use
 * plain TEST because a hand-filled ParticleBuffer is enough for them. FillBuffer supplies that
 * buffer, and the sheet and rotation test uses it too, so its fixed ages and rotation are part of
 * several expectations.
 */
#include "particles/rendering/particle_effect_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "objects/core/object_table.h"
#include "objects/entities/component_messages.h"
#include "objects/transforms/transform.h"
#include "particles/core/particle_update.h"
#include "particles/rendering/particle_render_state.h"
#include "particles/tests/rendering/particle_renderer_fixture.h"
#include "particles/modules/sprite_sheet_module.h"
#include "render/geometry/renderers/mesh_render_component.h"
#include "render/lighting/cameras/camera.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "serialization/tests/stored_object.h"

namespace {

// The renderer's stored form under version 1 (the channel switch came with version 2).
struct RendererVersion1 {
  static constexpr const char* kTransferTypeName = "ParticleEffectRenderer";
  // Borrowed, not owned: the fixture destroys the renderer through its loose list, so the wrapper
  // must not outlive the test body.
  ParticleEffectRenderer* renderer;
  template <class Archive>
  void Transfer(Archive& archive) {
    // Forwards to the renderer's own Transfer, so the fields are written by the real code while
    // the archive sees a wrapper type that declares no version of its own.
    renderer->Transfer(archive);
  }
};


}  // namespace

TEST_F(ParticleRendererTest, NamedReadOfVersion1DecidesTheChannelSwitch) {
  for (uint32_t mask : {27u, 93u}) {
    SCOPED_TRACE(mask);
    ParticleEffectRenderer* source = NewRenderer();
    source->settings.vertexChannels = mask;
    // Storing goes through the wrapper but reading below goes straight into a renderer, so the
    // read meets data older than its own version.
    RendererVersion1 old{source};
    StoredObject stored;
    stored.Store(old, "ParticleEffectRenderer");
    ParticleEffectRenderer* read = NewRenderer();
    stored.ReadNamed(*read, "ParticleEffectRenderer");
    EXPECT_FALSE(stored.failed);
    EXPECT_EQ(read->settings.vertexChannels, mask);
    // The old data holds no switch, so the read has to infer it from the mask: a mask that differs
    // from the default counts as an explicit choice, and the default mask leaves the switch off.
    EXPECT_EQ(read->settings.explicitChannels, mask != kDefaultVertexChannels);
  }
}

TEST_F(ParticleRendererTest, LoadClampsSizesCurvatureAndModes) {
  struct Case {
    float minSize, maxSize, curvature;
    int32_t renderMode, sortMode;
    float expectedMin, expectedMax, expectedCurvature;
    uint16_t expectedRender, expectedSort;
  };
  // In the first row the minimum 0.3 exceeds the maximum 0.1, so the maximum is raised to 0.3 and
  // the minimum stays. The second row lifts a negative minimum and curvature to 0 and keeps modes
  // 4 and 3, which are valid. The third has unknown modes, which fall back to no geometry and no
  // sorting instead of to the nearest valid value.
  const Case cases[] = {
      {0.3f, 0.1f, 2.0f, 0, 1, 0.3f, 0.3f, 1.0f, 0, 1},
      {-0.5f, 0.2f, -1.0f, 4, 3, 0.0f, 0.2f, 0.0f, 4, 3},
      {0.1f, 0.5f, 0.5f, 9, 7, 0.1f, 0.5f, 0.5f, kParticleNoGeometry, kParticleSortNone},
  };
  for (const Case& c : cases) {
    ParticleEffectRenderer* renderer = NewRenderer();
    renderer->settings.minScreenSize = c.minSize;
    renderer->settings.maxScreenSize = c.maxSize;
    renderer->settings.normalCurvature = c.curvature;
    renderer->settings.renderMode = static_cast<uint16_t>(c.renderMode);
    renderer->settings.sortMode = static_cast<uint16_t>(c.sortMode);
    // The direct writes above bypass the setters, so out-of-range values really reach this call.
    renderer->CheckConsistency();
    EXPECT_EQ(renderer->settings.minScreenSize, c.expectedMin);
    EXPECT_EQ(renderer->settings.maxScreenSize, c.expectedMax);
    EXPECT_EQ(renderer->settings.normalCurvature, c.expectedCurvature);
    EXPECT_EQ(renderer->settings.renderMode, c.expectedRender);
    EXPECT_EQ(renderer->settings.sortMode, c.expectedSort);
  }
  // The script setters treat unknown modes the same way.
  ParticleEffectRenderer* renderer = NewRenderer();
  renderer->SetRenderMode(6);
  // 4 is a valid render mode but lies just past the sort mode 3 accepted above, so the two ranges
  // must be checked separately.
  renderer->SetSortMode(4);
  EXPECT_EQ(renderer->settings.renderMode, kParticleNoGeometry);
  EXPECT_EQ(renderer->settings.sortMode, kParticleSortNone);
}

TEST_F(ParticleRendererTest, AwakeKeepsTwoMaterialsAndSingleSubmeshMeshes) {
  Mesh* strip = NewMesh(1, {0, 1, 2, 2, 3, 1});  // windows 012, 122 (degenerate), 223 (degenerate), 231
  Mesh* split = NewMesh(2);
  ParticleEffectRenderer* renderer = NewRenderer();
  renderer->SetMaterialCount(5);
  renderer->meshReferences[0] = IdOf(strip);
  renderer->meshReferences[1] = IdOf(split);
  renderer->meshReferences[2] = 424242;  // no such object
  // Count and references must be in place before this call, since it both trims the materials and
  // resolves the ids into cached meshes.
  renderer->CompleteSetup(0);
  EXPECT_EQ(renderer->GetMaterialCount(), 2);
  EXPECT_EQ(renderer->GetCachedMesh(0), strip);
  // Six strip indices give four windows; dropping the two degenerate ones leaves two triangles of
  // three indices, hence 6. Keeping them would give 12.
  EXPECT_EQ(renderer->GetTriangleList(0).size, 6u);
  EXPECT_EQ(renderer->GetCachedMesh(1), nullptr);
  EXPECT_EQ(renderer->GetTriangleList(1).size, 0u);
  EXPECT_EQ(renderer->GetCachedMesh(2), nullptr);
  // Slot 0 alone is cached, yet the count is 2: the mesh with two submeshes still exists and is
  // counted although the cache refuses it, while the id without an object is not.
  EXPECT_EQ(renderer->CountLiveMeshes(), 2);
  // The mesh's points span 1 by 1 by 2, so an extent measured from them must be above zero; the
  // exact measure is left open.
  EXPECT_GT(renderer->settings.largestMeshExtent, 0.0f);
}

TEST_F(ParticleRendererTest, AnUnloadingMeshClearsOnlyItsSlot) {
  Mesh* first = NewMesh(1, {0, 1, 2});
  Mesh* second = NewMesh(1, {1, 2, 3});
  ParticleEffectRenderer* renderer = NewRenderer();
  renderer->meshReferences[0] = IdOf(first);
  renderer->meshReferences[1] = IdOf(second);
  renderer->RefreshMeshes();
  // Stops here if slot 1 was not filled, because the last check would then say nothing about the
  // slot being kept.
  ASSERT_EQ(renderer->GetCachedMesh(1), second);
  // The payload carries the mesh's address as an integer, which is matched against the cached
  // pointers. The mesh is still alive at this point, so the slot is cleared by the message and not
  // by the object's destruction.
  SendMessageToObject(renderer, MeshUnloadingMessage, MessagePayload{nullptr, reinterpret_cast<intptr_t>(first), 0});
  EXPECT_EQ(renderer->GetCachedMesh(0), nullptr);
  EXPECT_EQ(renderer->GetCachedMesh(1), second);
}

TEST_F(ParticleRendererTest, TheChannelCallNeverTouchesThePositionBit) {
  ParticleEffectRenderer* renderer = NewRenderer();
  renderer->settings.vertexChannels = 26;  // a stored mask without the position bit
  renderer->SetChannels(kParticleChannelPosition | kParticleChannelCenter, true);
  EXPECT_TRUE(renderer->settings.explicitChannels);
  // 26 is 2 + 8 + 16. The call asks for position and center, but the center bit alone is added;
  // the position bit stays clear.
  EXPECT_EQ(renderer->settings.vertexChannels, 26u | kParticleChannelCenter);
  EXPECT_EQ(renderer->GetChannels(kParticleChannelCenter | 1u), kParticleChannelCenter);
  renderer->SetChannels(kParticleChannelCenter | 2u, false);
  // Clearing center and 2 takes the mask from 26 plus center down to 8 + 16 = 24, so bits outside
  // the argument survive.
  EXPECT_EQ(renderer->settings.vertexChannels, 24u);
}

TEST_F(ParticleRendererTest, TheNodeBlockHoldsMatrixCacheAndMode) {
  OneNodeQueue nodes;
  RenderNodeQueue& queue = nodes.queue;
  ParticleEffectRenderer* renderer = NewRenderer();
  // A fresh renderer has no vertex layout and no geometry yet, so no node is filled and the result
  // is -1.
  EXPECT_EQ(nodes.Fill(renderer), -1);
  renderer->BuildVertexLayout();  // as if the scheduler had built the vertices
  // The cache values are arbitrary but distinct, so a field copied to the wrong place in the block
  // would show up below.
  renderer->GetGeometryCache().chunk.id = 3;
  renderer->GetGeometryCache().particleCount = 77;
  renderer->GetGeometryCache().vertexByteOffset = 360;
  struct Case {
    uint16_t mode;
    int32_t key;
  };
  // Quads put 27 in the upper half of the batch key, giving 1769472 + 1 = 1769473, while mesh
  // particles leave the upper half zero and keep the 1.
  for (const Case& c : {Case{kParticleFacingQuad, (27 << 16) + 1}, Case{kParticleMeshParticles, 1}}) {
    renderer->settings.renderMode = c.mode;
    ASSERT_EQ(nodes.Fill(renderer), 0);
    const auto* bytes = static_cast<const uint8_t*>(queue[0].customData);
    ASSERT_NE(bytes, nullptr);
    float matrix[16];
    // The block is raw bytes: the matrix first, the geometry cache right behind it, and the mode
    // in the last four bytes. Copying out with memcpy avoids relying on the alignment or type of
    // the storage.
    std::memcpy(matrix, bytes, sizeof matrix);
    EXPECT_EQ(matrix[0], 1.0f);  // no camera: the identity
    EXPECT_EQ(matrix[12], 0.0f);
    ParticleGeometryCache cache;
    std::memcpy(static_cast<void*>(&cache), bytes + sizeof(Matrix44), sizeof cache);
    EXPECT_EQ(cache.particleCount, 77u);
    EXPECT_EQ(cache.vertexByteOffset, 360u);
    EXPECT_EQ(cache.chunk.id, 3);
    uint32_t mode;
    std::memcpy(&mode, bytes + kParticleNodeBlockSize - 4, 4);
    EXPECT_EQ(mode, c.mode);
    EXPECT_EQ(queue[0].batchKey, c.key);
    // The queue has a single node that the next pass fills again, so it is put back into the state
    // the OneNodeQueue constructor left it in.
    AbandonRenderNode(queue[0]);
  }
}

// ---- Render state ----------------------------------------------------------------------------

TEST_F(ParticleRendererTest, SizeLimitsByCameraKind) {
  ParticleRenderSettings settings{};
  settings.minScreenSize = 0.1f;
  settings.maxScreenSize = 0.5f;
  ParticleRenderState state{};
  ComputeParticleSizeLimits(settings, false, 100.0f, 2.0f, state);
  // With the flag false the limit scales with depth: 0.1 * 2 / 100 = 0.002, and 0.5 gives 0.01.
  // The sign is negative because view z is negative in front of the camera, so scale times z comes
  // out positive.
  EXPECT_FLOAT_EQ(state.minSizeScale, -0.002f);
  EXPECT_FLOAT_EQ(state.maxSizeScale, -0.01f);
  EXPECT_EQ(state.minSizeOffset, 0.0f);
  EXPECT_EQ(state.maxSizeOffset, 0.0f);
  ComputeParticleSizeLimits(settings, true, 100.0f, 2.0f, state);
  EXPECT_EQ(state.minSizeScale, 0.0f);
  EXPECT_EQ(state.maxSizeScale, 0.0f);
  // With the flag true depth plays no part: the limit is a plain offset, 0.1 * 2 = 0.2 and 0.5 * 2
  // = 1, and the scales written by the previous call must be reset to zero.
  EXPECT_FLOAT_EQ(state.minSizeOffset, 0.2f);
  EXPECT_FLOAT_EQ(state.maxSizeOffset, 1.0f);
  settings.maxScreenSize = std::numeric_limits<float>::infinity();
  ComputeParticleSizeLimits(settings, false, 100.0f, 2.0f, state);
  // An infinite maximum is replaced by a finite constant, so no infinity enters the state.
  EXPECT_EQ(state.maxSizeScale, kAuxUnit);
}

TEST_F(ParticleRendererTest, StateFromTheRendererAndTheCamera) {
  Entity* cameraEntity = CreateEntityWithComponents(CoreString("camera"), "TransformComponent", "Camera", nullptr);
  ASSERT_NE(cameraEntity, nullptr);
  entities.push_back(cameraEntity);
  auto* camera = static_cast<Camera*>(FindComponentOfType(cameraEntity, &Camera::typeInfo));
  GetTransformOfEntity(cameraEntity)->SetLocalPosition({1.0f, 2.0f, -10.0f});
  ParticleEffectComponent* system = NewSystem();
  GetTransformOfEntity(system->GetOwner())->SetLocalPosition({0.0f, 0.0f, 5.0f});
  // No frame runs in this test, so the simulation's own matrix is set by hand to agree with the
  // transform.
  system->state->localToWorld.SetTranslate({0.0f, 0.0f, 5.0f});
  ParticleEffectRenderer* renderer = NewRenderer();
  const Matrix44& worldToCamera = camera->GetWorldToCameraMatrix();
  for (int32_t space : {kLocalSpace, kWorldSpace}) {
    SCOPED_TRACE(space);
    system->coreSettings->particleSpace = static_cast<ParticleSpace>(space);
    ParticleRenderState state{};
    BuildRenderStateFromRenderer(*renderer, *system, *camera, worldToCamera, ComputeParticleScreenFactor(*camera),
                                 *system->buffer, state);
    Matrix44 expected;
    MultiplyMatrices44(worldToCamera, state.localToWorld, expected);
    // The depth plane is the third row of the combined matrix. Matrices are stored by column, so
    // that row sits at 2, 6, 10 and 14.
    EXPECT_EQ(state.depthPlane.x, expected.m[2]);
    EXPECT_EQ(state.depthPlane.y, expected.m[6]);
    EXPECT_EQ(state.depthPlane.z, expected.m[10]);
    EXPECT_EQ(state.depthPlane.w, expected.m[14]);
    // The plane gives the view z of a simulation-space point: here the emitter's origin.
    const Float3 origin = space == kWorldSpace ? Float3{0, 0, 5} : Float3{0, 0, 0};
    const float depth = state.depthPlane.x * origin.x + state.depthPlane.y * origin.y +
                        state.depthPlane.z * origin.z + state.depthPlane.w;
    // Both spaces describe the same world point, (0, 0, 5), so the depth must agree whichever
    // space the particles use.
    EXPECT_NEAR(depth, worldToCamera.MultiplyPoint3({0, 0, 5}).z, 1e-4f);
    if (space == kWorldSpace) {
      // World-space particles already hold world positions, so the matrix must be the identity;
      // indices 0, 5, 10 and 15 are its diagonal.
      for (int i = 0; i < 16; ++i) EXPECT_EQ(state.localToWorld.m[i], (i % 5 == 0) ? 1.0f : 0.0f);
    }
    // The mask drops the top byte and compares the lower 24 bits, which must be the same for both
    // spaces.
    EXPECT_EQ(state.renderFlags & 0xFFFFFFu, 1u | (1u << 12));
  }
}

namespace {

// A buffer of particles at the given positions (ages, rotations zero), padded to a group of four.
void FillBuffer(ParticleBuffer& buffer, const std::vector<Float3>& positions) {
  const int32_t count = static_cast<int32_t>(positions.size());
  // Padding adds at most three slots, so four spare ones are enough. A failed assertion leaves
  // this helper but not the test that called it.
  ASSERT_TRUE(buffer.Reserve(count + 4));
  ASSERT_TRUE(buffer.Resize(count));
  for (int32_t i = 0; i < count; ++i) {
    buffer.positionX.data[i] = positions[static_cast<size_t>(i)].x;
    buffer.positionY.data[i] = positions[static_cast<size_t>(i)].y;
    buffer.positionZ.data[i] = positions[static_cast<size_t>(i)].z;
    // Ages rise by 0.1 per index, so index 3 has age 0.3 and a higher index means an older
    // particle. The rotation below is 0.5 for every particle, which the uniform rotation check
    // depends on.
    buffer.normalizedAge.data[i] = 0.1f * static_cast<float>(i);
    buffer.rotationZ.data[i] = 0.5f;
  }
  buffer.PadToMultipleOfFour();
}

}  // namespace

TEST(ParticleSorting, DepthKeysDrawFarthestFirstAndBehindLast) {
  // The camera's convention: it looks down -z, so points in front have negative view z.
  Matrix44 worldToView;
  // With an identity view, view z equals the particle's own z, so the expected keys can be read
  // straight from the positions.
  worldToView.SetIdentity();
  ParticleBuffer buffer;
  FillBuffer(buffer, {{0, 0, -5}, {0, 0, 3}, {0, 0, -10}});
  // Pairs are written in even numbers, so three particles need four slots; the array must hold the
  // padding as well.
  std::vector<ParticleSortPair> pairs(8);
  ParticleRenderScratch scratch{};
  scratch.sortPairs = pairs.data();
  Matrix44 inverse;
  ASSERT_TRUE(InvertAffineMatrix(worldToView, inverse));
  SortParticles(worldToView, inverse, buffer, kParticleSortByDepth, scratch);
  EXPECT_EQ(pairs[0].index, 2u);
  EXPECT_EQ(pairs[0].key, -10.0f);
  EXPECT_EQ(pairs[1].index, 0u);
  EXPECT_EQ(pairs[1].key, -5.0f);
  EXPECT_EQ(pairs[2].index, 1u);  // behind the camera
  EXPECT_EQ(pairs[3].index, pairs[2].index);  // padding repeats the last pair
}

TEST(ParticleSorting, KeysByMode) {
  ParticleBuffer buffer;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Seven particles cover one full group of four and a remainder of three. NaN and 2e30 sit inside
  // the full group to test the key limit there.
  FillBuffer(buffer, {{0, 0, 1}, {0, 0, nan}, {0, 0, 2e30f}, {0, 0, 3}, {0, 0, 4}, {0, 0, 5}, {0, 0, 6}});
  std::vector<ParticleSortPair> pairs(8, ParticleSortPair{99, 99.0f});
  const Float3 axis{0, 0, 1};
  // Along the axis (0, 0, 1) with offset 0 the key is simply the particle's z.
  BuildSortKeys(pairs.data(), axis, 0.0f, buffer, kParticleSortByDepth);
  EXPECT_EQ(pairs[0].key, 1.0f);
  // NaN compares false with everything and would break the sort's ordering, so it becomes the
  // largest key, as does the oversized 2e30.
  EXPECT_EQ(pairs[1].key, kMaxSortKey);
  EXPECT_EQ(pairs[2].key, kMaxSortKey);
  EXPECT_EQ(pairs[6].key, 6.0f);  // the remainder after the groups of four
  // Building keys writes exactly one pair per particle; the eighth keeps its marker 99 until
  // SortParticles pads it.
  EXPECT_EQ(pairs[7].index, 99u);
  BuildSortKeys(pairs.data(), axis, 0.0f, buffer, kParticleSortYoungestFirst);
  // Youngest first uses the distance to the end of life, so age 0.3 gives kAgeEnd - 0.3; oldest
  // first uses the age unchanged.
  EXPECT_FLOAT_EQ(pairs[3].key, kAgeEnd - 0.3f);
  BuildSortKeys(pairs.data(), axis, 0.0f, buffer, kParticleSortOldestFirst);
  EXPECT_EQ(pairs[3].key, buffer.normalizedAge.data[3]);
  // Seven particles give eight pairs, the last two equal.
  Matrix44 identity;
  identity.SetIdentity();
  ParticleRenderScratch scratch{};
  scratch.sortPairs = pairs.data();
  SortParticles(identity, identity, buffer, kParticleSortOldestFirst, scratch);
  EXPECT_EQ(pairs[7].index, pairs[6].index);
  // Index 6 has age 0.6, the highest in the buffer. The NaN position does not matter here because
  // the keys come from ages.
  EXPECT_EQ(pairs[0].index, 6u);  // the oldest
  // An unknown mode writes nothing.
  pairs.assign(8, ParticleSortPair{99, 99.0f});
  SortParticles(identity, identity, buffer, 4, scratch);
  EXPECT_EQ(pairs[0].index, 99u);
}

TEST_F(ParticleRendererTest, FinishSetsSheetAndRotationFlags) {
  ParticleEffectComponent* system = NewSystem();
  ParticleRenderSnapshot snapshot = TakeParticleSnapshot(*system);
  auto* sheet = static_cast<SpriteSheetModule*>(snapshot.modules[kRenderModuleSpriteSheet]);
  ASSERT_NE(sheet, nullptr);
  ParticleBuffer buffer;
  FillBuffer(buffer, {{0, 0, 0}, {1, 0, 0}});
  system->startValues->enabled = true;
  system->startValues->rotationAtSpawnZ.SetScalar(0.5f);
  ParticleRenderSettings settings{};
  ParticleRenderScratch scratch{};
  // Each call starts from a new state with the sheet and flip bits already raised, so a missing
  // bit in the result was cleared by FinishRenderState. Captures are by reference, so later
  // changes to the sheet and the buffer are seen.
  auto finish = [&]() {
    ParticleRenderState state{};
    state.worldToView.SetIdentity();
    state.viewToWorld.SetIdentity();
    state.localToView.SetIdentity();
    state.renderFlags = 1u | (1u << 12) | kRenderFlagSheetFrames | kRenderFlagRandomFlips;
    FinishRenderState(snapshot.modules, scratch, buffer, state, settings);
    return state.renderFlags;
  };
  // A mask of 0 clears the sheet bits even with flips configured.
  sheet->enabled = true;
  sheet->flipUChance = 0.5f;
  sheet->uvChannelMask = 0;
  uint32_t flags = finish();
  EXPECT_EQ(flags & (kRenderFlagSheetFrames | kRenderFlagRandomFlips | kRenderFlagSheetChannels), 0u);
  EXPECT_NE(flags & kRenderFlagUniformRotation, 0u);
  sheet->uvChannelMask = 1;
  flags = finish();
  // Flips need a nonzero mask and a flip chance but no frame data, so they survive while the frame
  // bit below is cleared.
  EXPECT_NE(flags & kRenderFlagRandomFlips, 0u);
  EXPECT_EQ(flags & kRenderFlagSheetFrames, 0u);  // no sheet frames in the scratch
  EXPECT_EQ((flags & kRenderFlagSheetChannels) >> kRenderFlagSheetChannelShift, 1u);
  // A third particle with another rotation.
  FillBuffer(buffer, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
  // Must follow FillBuffer, which writes 0.5 to every particle; the padding is then redone because
  // the data changed after it.
  buffer.rotationZ.data[2] = 1.0f;
  buffer.PadToMultipleOfFour();
  EXPECT_EQ(finish() & kRenderFlagUniformRotation, 0u);
  // A rotation module clears it too.
  FillBuffer(buffer, {{0, 0, 0}, {1, 0, 0}});
  // The buffer is back to two equal rotations, so the enabled module is the one thing left that
  // can clear the bit.
  snapshot.modules[kRenderModuleAgeSpin]->enabled = true;
  EXPECT_EQ(finish() & kRenderFlagUniformRotation, 0u);
  snapshot.modules[kRenderModuleAgeSpin]->enabled = false;
  ReleaseParticleSnapshot(snapshot);
}

TEST_F(ParticleRendererTest, TheSystemHandsItsBoundsToItsRendererAndCullsWhenUnseen) {
  SetGlobalModeFlag(false);
  Entity* entity = CreateEntityWithComponents(CoreString("p"), "TransformComponent", "ParticleEffectComponent",
                                              "ParticleEffectRenderer", nullptr);
  // Restored before the assertion, so a failed creation does not leave the flag off for later
  // tests.
  SetGlobalModeFlag(true);
  ASSERT_NE(entity, nullptr);
  entities.push_back(entity);
  auto* system = static_cast<ParticleEffectComponent*>(FindComponentOfType(entity, &ParticleEffectComponent::typeInfo));
  auto* renderer = static_cast<ParticleEffectRenderer*>(FindComponentOfType(entity, &ParticleEffectRenderer::typeInfo));
  ASSERT_NE(renderer, nullptr);
  GetTransformOfEntity(entity)->SetLocalPosition({4.0f, 0.0f, 0.0f});
  system->Play(false);
  clock->current.delta = 0.5f;
  RunFrame();
  // This is a copy, while the box below is a reference into the renderer. The copy keeps the
  // bounds at x = 4 as the baseline for the later moves.
  const AABB expected = GetWorldBounds(*system);
  const AABB& handed = renderer->GetWorldBoundsBox();
  EXPECT_EQ(handed.center.x, expected.center.x);
  EXPECT_EQ(handed.extent.y, expected.extent.y);
  EXPECT_GT(handed.extent.z, 0.0f);
  // A moved emitter moves the renderer's bounds at once.
  GetTransformOfEntity(entity)->SetLocalPosition({6.0f, 0.0f, 0.0f});
  system->OnTransformChanged(0);
  // The emitter went from x = 4 to 6 with no frame run in between, so the center shifts by 2 and
  // the extent stays the same.
  EXPECT_FLOAT_EQ(renderer->GetWorldBoundsBox().center.x, expected.center.x + 2.0f);
  EXPECT_FLOAT_EQ(renderer->GetWorldBoundsBox().extent.y, expected.extent.y);
  // Invisible: a system with procedural bounds leaves the live list, once its renderer is in the
  // scene.
  ASSERT_TRUE(system->state->proceduralBounds);
  system->state->rescanBounds = false;
  renderer->NotifyBecameInvisible();
  // Without a scene index the notification is ignored; the same call after the index is set culls
  // the system.
  EXPECT_FALSE(system->state->culled);
  renderer->SetSceneIndex(0);
  renderer->NotifyBecameInvisible();
  EXPECT_TRUE(system->state->culled);
  EXPECT_EQ(system->liveIndex, -1);
  // Played again while unseen, it stays out of the list but tells the renderer where it is now.
  GetTransformOfEntity(entity)->SetLocalPosition({10.0f, 0.0f, 0.0f});
  system->Play(false);
  EXPECT_EQ(system->liveIndex, -1);
  // Measured from the first baseline: x = 10 minus 4 gives 6, although the system is still outside
  // the live list.
  EXPECT_FLOAT_EQ(renderer->GetWorldBoundsBox().center.x, expected.center.x + 6.0f);
  // Index 0 was set by hand, not given by a scene, so it is withdrawn before the renderer is
  // destroyed.
  renderer->SetSceneIndex(-1);
}

TEST_F(ParticleRendererTest, MeshRendererShapesEmitFromTheRenderersTransform) {
  Entity* other = CreateEntityWithComponents(CoreString("mesh"), "TransformComponent", "MeshRenderComponent", nullptr);
  ASSERT_NE(other, nullptr);
  entities.push_back(other);
  Object* meshRenderer = FindComponentOfType(other, &MeshRenderComponent::typeInfo);
  GetTransformOfEntity(other)->SetLocalPosition({5.0f, 0.0f, 0.0f});
  GetTransformOfEntity(other)->SetLocalScale({2.0f, 2.0f, 2.0f});
  ParticleEffectComponent* system = NewSystem();
  system->coreSettings->scaleSource = kShapeScale;
  system->shape.shapeType = kShapeMeshComponent;
  TransformComponent* own = GetTransformOfEntity(system->GetOwner());
  struct Case {
    GlobalObjectId reference;
    float x, scale;
  };
  // The renderer's transform with its whole scale; an unresolved one leaves the system's own.
  for (const Case& c : {Case{IdOf(meshRenderer), 5.0f, 2.0f}, Case{0, 0.0f, 1.0f}}) {
    system->shape.meshComponent = c.reference;
    Matrix44 localToWorld;
    Matrix33 rotation;
    Float3 shapeScale, scale;
    system->ComputeEmitterMatrices(own, localToWorld, rotation, shapeScale, scale);
    EXPECT_FLOAT_EQ(localToWorld.m[12], c.x);
    EXPECT_FLOAT_EQ(localToWorld.m[0], c.scale);
    // The renderer's scale of 2 is already in the matrix, so the separate shape scale stays 1;
    // otherwise it would count twice.
    EXPECT_EQ(shapeScale.x, 1.0f);
  }
}
