// The draw loop's pieces: light setups compared, the probe SH packing, and the per-object caches
// (lightmap scale-offsets, fade, SH, realtime-lightmap volumes, reflection probes, the vertex-lightmap
// matrix), which send a pending batch out before they change a value its draws share; and the scene's
// ambient colours that a forward list publishes into the device's built-in block.
#include <cmath>

#include "objects/interfaces/global_slots.h"
#include "render/lighting/scene/scene_render_settings.h"
#include "render/pipeline/nodes/render_node_batcher.h"
#include "render/pipeline/nodes/render_node_extraction.h"
#include "graphics/device/programs/builtin_property_names.h"
#include "render/tests/pipeline/loop/render_loop_test_support.h"

namespace {
// Light sets in storage of their own: the head, then room for four light pointers.
struct LightSetStorage {
  // Zeroed storage aligned for the head, with the pointer slots directly behind it. A slot left
  // unset is therefore null, and both accessors work out their address from this object's own
  // bytes, so a copied LightSetStorage never points back into the one it came from.
  alignas(ObjectLightSet) uint8_t bytes[ObjectLightSet::HeadSize() + 4 * sizeof(void*)] = {};
  ObjectLightSet& set() { return *reinterpret_cast<ObjectLightSet*>(bytes); }
  const VisibleLight** lights() { return reinterpret_cast<const VisibleLight**>(bytes + ObjectLightSet::HeadSize()); }
};
// The addresses are made up: FakeLight(2) is address 128. They differ for each n and may be
// compared, but nothing may read through them.
const VisibleLight* FakeLight(uintptr_t n) { return reinterpret_cast<const VisibleLight*>(n * 64); }

// The pointer slots hold the additional lights first and the vertex lights after them: slots 0 and
// 1 are the two additional lights, slot 2 is the one vertex light, and slot 3 stays null. The main
// light lives in the head and takes no slot.
LightSetStorage TwoAdditionalLights() {
  LightSetStorage storage;
  storage.set().mainLight = FakeLight(1);
  storage.set().additionalLightCount = 2;
  storage.set().vertexLightCount = 1;
  storage.set().additionalLightFade = 0.5f;
  storage.set().vertexLightFade = 1.0f;
  storage.lights()[0] = FakeLight(2);
  storage.lights()[1] = FakeLight(3);
  storage.lights()[2] = FakeLight(4);
  return storage;
}

// The lightmap vector as it stood while a draw ran. It has to be captured inside the draw
// callback, because the cache overwrites the device's value straight after the flush.
float gVectorAtDraw[4];
void DrawReadingLightmapVector(RenderNode*, int32_t, const uint32_t*, int32_t) {
  std::memcpy(gVectorAtDraw, GetCurrentRenderDevice()->builtins.vectors[kBuiltinLightmapScaleOffset],
              sizeof gVectorAtDraw);
}
// Forwards to the single-node callback, so the vector is captured whichever of the two the batcher
// calls when it flushes.
void DrawRunReadingLightmapVector(RenderNode* nodes, const RenderNodeRun&, const uint32_t* pass) {
  DrawReadingLightmapVector(nodes, 0, pass, 0);
}
}  // namespace

// Each case changes one property of a second, otherwise identical set. The fade cases stay clear
// of the exact limit, at half and at twice the tolerance, so rounding in the subtraction can't tip
// the result.
TEST(ForwardDrawLoop, LightSetupsAreEqualWithTheSameLightsAndFadesWithinTheTolerance) {
  const struct {
    const char* name;
    void (*change)(LightSetStorage&);
    bool equal;
  } kCases[] = {
      {"the same", [](LightSetStorage&) {}, true},
      {"fade within tolerance", [](LightSetStorage& s) { s.set().additionalLightFade += kLightFadeTolerance / 2; }, true},
      {"fade beyond tolerance", [](LightSetStorage& s) { s.set().vertexLightFade -= kLightFadeTolerance * 2; }, false},
      {"another main light", [](LightSetStorage& s) { s.set().mainLight = FakeLight(9); }, false},
      {"another additional light", [](LightSetStorage& s) { s.lights()[1] = FakeLight(9); }, false},
      {"another vertex light", [](LightSetStorage& s) { s.lights()[2] = FakeLight(9); }, false},
      {"fewer vertex lights", [](LightSetStorage& s) { s.set().vertexLightCount = 0; }, false},
      {"ambient SH is not compared", [](LightSetStorage& s) { s.set().ambientSh.coefficients[0] = 5.0f; }, true},
  };
  LightSetStorage base = TwoAdditionalLights();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so that one case's change doesn't carry over into the next.
    LightSetStorage other = TwoAdditionalLights();
    c.change(other);
    EXPECT_EQ(LightSetupEquals(base.set(), other.set()), c.equal);
    // The comparison has to be symmetric. With "fewer vertex lights" one set counts 0 and the
    // other 1, and the difference must be noticed from either side.
    EXPECT_EQ(LightSetupEquals(other.set(), base.set()), c.equal);
  }
}

TEST(ForwardDrawLoop, ProbeShPacksIntoSevenVectorsPerChannel) {
  SphericalHarmonicsL2 sh;
  // Coefficient i holds i + 1, so an expected value names its source directly: 13 comes from
  // coefficient 12. The 27 values are three channels of nine.
  for (int32_t i = 0; i < 27; ++i) sh.coefficients[i] = static_cast<float>(i + 1);
  Float4 packed[kProbeShVectorCount];
  PackProbeSh(sh, packed);
  // Green (base 9): (c12, c10, c11, c9 - c15) and (c13, c14, c15 x K, c16), coefficients counted from 0.
  EXPECT_EQ(packed[1].x, 13.0f);
  EXPECT_EQ(packed[1].y, 11.0f);
  EXPECT_EQ(packed[1].z, 12.0f);
  // Coefficient 9 less coefficient 15, which is 10 - 16 = -6.
  EXPECT_EQ(packed[1].w, 10.0f - 16.0f);
  // Vectors 0 to 2 hold the first four terms of each channel and 3 to 5 the next four, so green,
  // channel 1, is found at 1 and at 1 + 3 = 4.
  EXPECT_EQ(packed[4].x, 14.0f);
  EXPECT_EQ(packed[4].z, 16.0f * kProbeShPackFactor);
  EXPECT_EQ(packed[4].w, 17.0f);
  // The last vector gathers the ninth coefficient of each channel: indices 8, 17 and 26 hold 9, 18
  // and 27. Its w is the constant 1.
  EXPECT_EQ(packed[6].x, 9.0f);
  EXPECT_EQ(packed[6].y, 18.0f);
  EXPECT_EQ(packed[6].z, 27.0f);
  EXPECT_EQ(packed[6].w, 1.0f);
}

class ForwardDrawLoopTest : public RenderLoopTest {};

TEST_F(ForwardDrawLoopTest, AChangedLightmapScaleOffsetSendsThePendingBatchOutFirst) {
  Shader* shader = MakeShader({kLightModeAlways});
  MaterialValueBlock* block = MakeBlock(shader);
  ViewRenderData* data = MakeView(2, block);
  for (int32_t i = 0; i < 2; ++i) {
    RenderNode& node = data->queue[i];
    // Both nodes are set up to be batchable at full detail, so a change of the lightmap vector is
    // what parts them here.
    node.batchingFlags = kNodeBatchable;
    node.detailFade = kFullDetailFade;
    node.draw = &DrawReadingLightmapVector;
    node.batchDraw = &DrawRunReadingLightmapVector;
  }
  RenderNode& lightmapped = data->queue[1];
  // Index 0 is a real lightmap, not a marker for none, so the scale-offset below takes effect.
  lightmapped.block.lightmapIndices[0] = 0;
  lightmapped.block.lightmapScaleOffsets[0] = {0.5f, 0.5f, 0.25f, 0.0f};

  ShaderRenderState state;
  state.Construct();
  RenderNodeBatcher batcher(nullptr, &data->queue, true, false);
  LightmapStState cache;
  cache.Apply(data->queue[0], *device, batcher);  // the default (1, 1, 0, 0)
  // The pass is applied before any node is added, since the pending nodes are drawn with it.
  ASSERT_NE(batcher.ApplyPass(&state, block, shader, GetShaderDataOf(shader)->subShaders[0]->passes[0], 0, 0, false),
            nullptr);
  batcher.AddNode(0, 0);
  ASSERT_EQ(batcher.PendingCount(), 1u);
  // A value that neither scale-offset has in x (1 and 0.5), so the check below can't pass unless
  // the draw callback has run.
  gVectorAtDraw[0] = -1.0f;
  // The order under test: the cache sees (0.5, 0.5, 0.25, 0) in place of (1, 1, 0, 0), flushes
  // node 0 while the device still holds the old vector, and only then writes the new one. Written
  // the other way round, node 0 would be drawn with node 1's scale-offset.
  cache.Apply(lightmapped, *device, batcher);
  EXPECT_EQ(batcher.PendingCount(), 0u);
  EXPECT_EQ(gVectorAtDraw[0], 1.0f);  // drawn with the value it was added under
  EXPECT_EQ(device->builtins.vectors[kBuiltinLightmapScaleOffset][0], 0.5f);
  // The same value again changes nothing and keeps the batch.
  batcher.AddNode(1, 0);
  cache.Apply(lightmapped, *device, batcher);
  EXPECT_EQ(batcher.PendingCount(), 1u);
  // The batcher was given a pointer to the state, so the node still pending goes out before the
  // state's storage is destroyed.
  batcher.Flush();
  state.DestroyStorage();
}

TEST_F(ForwardDrawLoopTest, LodFadeAndProbeShWriteOnlyOnAChangeOfTheirClass) {
  Shader* shader = MakeShader({kLightModeAlways});
  ViewRenderData* data = MakeView(1, MakeBlock(shader));
  RenderNodeBatcher batcher(nullptr, &data->queue, true, false);
  LodFadeState fade;
  fade.Apply(0.40f, *device, batcher);
  EXPECT_FLOAT_EQ(device->builtins.vectors[kBuiltinLodFade][0], 0.40f);
  // The second component is the fade cut down to sixteenths: 0.40 x 16 = 6.4, floored to 6, gives
  // 0.375.
  EXPECT_FLOAT_EQ(device->builtins.vectors[kBuiltinLodFade][1], std::floor(0.40f * 16) / 16);
  // 0.41 x 16 = 6.56 is step 6 again. The device keeps 0.40, so the exact fade may lag behind by
  // less than one step, which spares a flush for small changes.
  fade.Apply(0.41f, *device, batcher);  // the same 16th: not written
  EXPECT_FLOAT_EQ(device->builtins.vectors[kBuiltinLodFade][0], 0.40f);
  // 0.50 x 16 = 8 is a new step, so the vector is written.
  fade.Apply(0.50f, *device, batcher);
  EXPECT_FLOAT_EQ(device->builtins.vectors[kBuiltinLodFade][0], 0.50f);
  // A fade of -0.50 leaves the same two components as 0.50 does, its magnitude and 8/16. The sign
  // can't be read from either of them.
  fade.Apply(-0.50f, *device, batcher);  // another sign class
  EXPECT_FLOAT_EQ(device->builtins.vectors[kBuiltinLodFade][0], 0.50f);
  EXPECT_FLOAT_EQ(device->builtins.vectors[kBuiltinLodFade][1], 0.5f);
  // 1.0 x 16 would be step 16, but the step is held to 15, which gives 0.9375.
  fade.Apply(1.0f, *device, batcher);  // the top step stays below 16
  EXPECT_FLOAT_EQ(device->builtins.vectors[kBuiltinLodFade][1], 15.0f / 16);

  ProbeShState probes;
  SphericalHarmonicsL2 sh{};
  // Coefficient 8 is the ninth of the first channel, which the packing puts in x of the seventh
  // vector, hence the + 6 below.
  sh.coefficients[8] = 2.0f;
  probes.Apply(sh, *device, batcher);
  EXPECT_EQ(device->builtins.vectors[kBuiltinProbeSh + 6][0], 2.0f);
  // Changing the device behind the cache's back tells "not written" apart from "written again with
  // the same value": a rewrite would bring back 2. The tests further down use the same trick.
  device->builtins.vectors[kBuiltinProbeSh + 6][0] = 7.0f;
  probes.Apply(sh, *device, batcher);  // unchanged: not written again
  EXPECT_EQ(device->builtins.vectors[kBuiltinProbeSh + 6][0], 7.0f);
  batcher.Flush();
}

namespace {
// Finds a vector's place in the device's built-in block by its shader name. A name the block
// doesn't know fails the running test and is printed with the failure.
int32_t VectorIndex(const char* name) {
  int32_t index = -1;
  EXPECT_TRUE(FindBuiltinVectorName(name, &index)) << name;
  return index;
}
int32_t TextureIndex(const char* name) {
  int32_t index = -1;
  EXPECT_TRUE(FindBuiltinTextureName(name, &index)) << name;
  return index;
}
Float4 DeviceVector(const RenderDevice& device, const char* name) {
  Float4 value;
  // The block stores plain floats, so the four components are copied out as bytes rather than read
  // through a Float4 pointer.
  std::memcpy(&value, device.builtins.vectors[VectorIndex(name)], sizeof value);
  return value;
}
// Compares exactly, with no tolerance. That works because the values used here are fractions a
// float holds exactly, and they are either copied or put through sums that stay exact.
void ExpectVector(const Float4& actual, const Float4& expected) {
  EXPECT_EQ(actual.x, expected.x);
  EXPECT_EQ(actual.y, expected.y);
  EXPECT_EQ(actual.z, expected.z);
  EXPECT_EQ(actual.w, expected.w);
}
// The chunk state's global matrix of a registered name; NaNs when it has none.
Matrix44 GlobalMatrix(const ShaderRenderState& state, const char* name) {
  Matrix44 matrix;
  // NaN equals nothing, so a matrix that was never set fails every EXPECT_EQ made on its elements,
  // even one that expects 0.
  for (float& value : matrix.m) value = std::nanf("");
  const int32_t index = state.globalValues.Find(kSheetMatrix, ShaderPropertyName::IdFromString(name));
  if (index >= 0) std::memcpy(matrix.m, state.globalValues.ValueAt(index), sizeof matrix.m);
  return matrix;
}
// The per-draw sheet's matrix of a registered name (its queued entries moved into place first); NaNs
// when it has none.
Matrix44 SheetMatrix(PerDrawValueSheet& sheet, const char* name) {
  // Find runs only after the commit, because entries still queued aren't in their final place.
  // This changes the sheet, which is why it is taken by non-const reference.
  EXPECT_TRUE(sheet.CommitPendingEntries());
  Matrix44 matrix;
  for (float& value : matrix.m) value = std::nanf("");
  const int32_t index = sheet.Find(kSheetMatrix, ShaderPropertyName::IdFromString(name));
  if (index >= 0) std::memcpy(matrix.m, sheet.ValueAt(index), sizeof matrix.m);
  return matrix;
}
// The tag goes into parameters.y, negated into minimum.x, and into the matrix's x translation, so
// each of these destinations shows which record was written last. The texture identifies it as
// well.
RealtimeLightmapRecord VolumeRecord(float tag, TextureId texture) {
  RealtimeLightmapRecord record{};
  record.parameters = {1.0f, tag, 0.0f, 0.0f};
  record.sizeInverse = {0.5f, 0.5f, 0.5f, 0.0f};
  record.minimum = {-tag, -1.0f, -1.0f, 0.0f};
  record.worldToVolume.SetIdentity();
  // Row 0, column 3 is the x translation, the one element in which this matrix differs from the
  // identity when the tag isn't 0.
  record.worldToVolume.Get(0, 3) = tag;
  record.texture = texture;
  record.textureDimension = 3;
  return record;
}
// Each entry gives the box as centre and extent, then the texture, the decode values, the probe
// position and a last number that ends up in the position vector's w. Repeated calls must give
// equal records, since the reflection cache test passes a second one and expects no write.
ProbeBlendRecord TwoProbes() {
  ProbeBlendRecord record;
  record.Clear();
  record.entries[0] = {{{1, 2, 3}, {1, 1, 1}}, 41, {1, 2, 3, 4}, {5, 6, 7}, 1.0f};
  record.entries[1] = {{{0, 0, 0}, {10, 10, 10}}, 42, {8, 7, 6, 5}, {0, 1, 0}, 0.0f};
  record.blendFactor = 0.25f;
  return record;
}
}  // namespace

TEST_F(ForwardDrawLoopTest, TheVolumeCacheWritesTheRecordOfANewIndexAndTheDefaultOutsideTheTable) {
  Shader* shader = MakeShader({kLightModeAlways});
  MaterialValueBlock* block = MakeBlock(shader);
  ViewRenderData* data = MakeView(1, block);
  data->queue[0].batchingFlags = kNodeBatchable;
  data->queue[0].detailFade = kFullDetailFade;
  RealtimeLightmapRecord table[2] = {VolumeRecord(2.0f, 71), VolumeRecord(3.0f, 72)};
  // Holds a pointer to the local table and its count of 2, so the valid indices are 0 and 1.
  const RealtimeLightmapRecords records{table, 2, kMemoryTagFrame};
  ShaderRenderState state;
  state.Construct();
  RenderNodeBatcher batcher(nullptr, &data->queue, true, false);
  DynamicLightmapState cache;
  // The cache gets the record to use when an index has none, and the chunk state whose global
  // sheet it also writes the matrix to.
  cache.Init(GetDefaultRealtimeLightmapRecord(), &state);

  // Index 1 selects the record tagged 3, hence texture 72 and an x translation of 3 in both
  // sheets.
  cache.Apply(1, records, *device, batcher);
  ExpectVector(DeviceVector(*device, "_ProbeVolumeParams"), table[1].parameters);
  ExpectVector(DeviceVector(*device, "_ProbeVolumeSizeInverse"), table[1].sizeInverse);
  ExpectVector(DeviceVector(*device, "_ProbeVolumeMin"), table[1].minimum);
  EXPECT_EQ(device->builtins.textures[TextureIndex("_ProbeVolumeTexture")].texture, 72);
  EXPECT_EQ(device->builtins.textures[TextureIndex("_ProbeVolumeTexture")].dimension, 3);
  // The matrix has no built-in name: shaders read it from the per-draw sheet, and passes applied
  // later from the chunk's global sheet.
  EXPECT_EQ(SheetMatrix(batcher.Properties(), "_ProbeVolumeWorldToObject").Get(0, 3), 3.0f);
  EXPECT_EQ(GlobalMatrix(state, "_ProbeVolumeWorldToObject").Get(0, 3), 3.0f);

  // The same index writes nothing, even when the device values changed meanwhile.
  device->builtins.vectors[VectorIndex("_ProbeVolumeParams")][1] = -9.0f;
  cache.Apply(1, records, *device, batcher);
  EXPECT_EQ(DeviceVector(*device, "_ProbeVolumeParams").y, -9.0f);

  // A new index sends the pending batch out before its values are written.
  ASSERT_NE(batcher.ApplyPass(&state, block, shader, GetShaderDataOf(shader)->subShaders[0]->passes[0], 0, 0, false),
            nullptr);
  batcher.AddNode(0, 0);
  ASSERT_EQ(batcher.PendingCount(), 1u);
  // Back to index 0: y becomes 2 and the texture 71, but only after the batch gathered under
  // volume 1 has been drawn.
  cache.Apply(0, records, *device, batcher);
  EXPECT_EQ(batcher.PendingCount(), 0u);
  EXPECT_EQ(DeviceVector(*device, "_ProbeVolumeParams").y, 2.0f);
  EXPECT_EQ(device->builtins.textures[TextureIndex("_ProbeVolumeTexture")].texture, 71);

  // No volume (-1) and an index beyond the table: the default record, which is off.
  batcher.Flush();
  for (int32_t index : {-1, 7}) {
    // Going back to a real volume first makes each default a change. Otherwise index 7 would
    // follow the default left by -1, and the checks would pass without showing that 7 wrote
    // anything.
    cache.Apply(0, records, *device, batcher);
    cache.Apply(index, records, *device, batcher);
    ExpectVector(DeviceVector(*device, "_ProbeVolumeParams"), {0, 0, 0, 0});
    EXPECT_EQ(device->builtins.textures[TextureIndex("_ProbeVolumeTexture")].texture, 0);
    // The default's matrix has to be written too: an absent one would read as NaN, and a stale one
    // as the 2 of volume 0.
    EXPECT_EQ(SheetMatrix(batcher.Properties(), "_ProbeVolumeWorldToObject").Get(0, 3), 0.0f);
    EXPECT_EQ(GlobalMatrix(state, "_ProbeVolumeWorldToObject").Get(0, 3), 0.0f);
  }
  batcher.Flush();
  state.DestroyStorage();
}

TEST_F(ForwardDrawLoopTest, TheReflectionCacheWritesBothProbesWhenAnyByteOfTheRecordDiffers) {
  Shader* shader = MakeShader({kLightModeAlways});
  ViewRenderData* data = MakeView(1, MakeBlock(shader));
  RenderNodeBatcher batcher(nullptr, &data->queue, true, false);
  ReflectionProbeState cache;
  cache.Init();
  ProbeBlendRecord record = TwoProbes();
  cache.Apply(record, *device, batcher);
  // Centre plus extent: (1, 2, 3) + (1, 1, 1) = (2, 3, 4). The w is 1 for both probes.
  ExpectVector(DeviceVector(*device, "_ReflectionBoxMax0"), {2, 3, 4, 1});
  // Centre less extent gives (0, 1, 2), and w carries the blend factor 0.25. The second probe's w
  // below is the remainder, 1 - 0.25 = 0.75.
  ExpectVector(DeviceVector(*device, "_ReflectionBoxMin0"), {0, 1, 2, 0.25f});
  // The w is the entry's last number: 1 for the first probe and 0 for the second.
  ExpectVector(DeviceVector(*device, "_ReflectionBoxPosition0"), {5, 6, 7, 1});
  ExpectVector(DeviceVector(*device, "_ReflectionDecode0"), {1, 2, 3, 4});
  ExpectVector(DeviceVector(*device, "_ReflectionBoxMax1"), {10, 10, 10, 1});
  ExpectVector(DeviceVector(*device, "_ReflectionBoxMin1"), {-10, -10, -10, 0.75f});
  ExpectVector(DeviceVector(*device, "_ReflectionBoxPosition1"), {0, 1, 0, 0});
  ExpectVector(DeviceVector(*device, "_ReflectionDecode1"), {8, 7, 6, 5});
  EXPECT_EQ(device->builtins.textures[TextureIndex("_ReflectionCube0")].texture, 41);
  EXPECT_EQ(device->builtins.textures[TextureIndex("_ReflectionCube1")].texture, 42);
  EXPECT_EQ(device->builtins.textures[TextureIndex("_ReflectionCube1")].dimension, kReflectionCubeDimension);

  // An equal record writes nothing; a change of the second probe's texture alone rewrites it.
  device->builtins.vectors[VectorIndex("_ReflectionDecode0")][0] = -1.0f;
  // This is a fresh record with the same contents at another address, so the cache has to compare
  // contents and not the pointer.
  cache.Apply(TwoProbes(), *device, batcher);
  EXPECT_EQ(DeviceVector(*device, "_ReflectionDecode0").x, -1.0f);
  record.entries[1].texture = 43;
  cache.Apply(record, *device, batcher);
  // Only the second entry changed, yet the first probe's decode vector is back at 1: one
  // difference rewrites both probes.
  EXPECT_EQ(DeviceVector(*device, "_ReflectionDecode0").x, 1.0f);
  EXPECT_EQ(device->builtins.textures[TextureIndex("_ReflectionCube1")].texture, 43);
  batcher.Flush();
}

// Runs three nodes through one cached state: a lightmapped node, the same node marked as part of a
// static batch, and a node without a lightmap. Only the first gets a matrix other than the
// identity.
TEST_F(ForwardDrawLoopTest, TheVertexLightmapMatrixScalesAndOffsetsByTheFirstScaleOffsetOfALightmappedNode) {
  Shader* shader = MakeShader({kLightModeVertexLightmap});
  ViewRenderData* data = MakeView(3, MakeBlock(shader));
  RenderNode& lightmapped = data->queue[0];
  lightmapped.block.lightmapIndices[0] = 2;
  lightmapped.block.lightmapScaleOffsets[0] = {0.5f, 0.25f, 0.125f, 0.75f};
  RenderNode& batched = data->queue[1];
  batched.block = lightmapped.block;
  // A submesh count other than 0 marks the node as statically batched. It keeps the lightmap index
  // and scale-offset copied above, so the identity expected for it comes from the batch alone.
  batched.block.staticBatch.submeshCount = 2;

  // With x and y as scale and z and w as offset, u becomes 0.5u + 0.125 and v becomes 0.25v +
  // 0.75, so (1, 1) maps to (0.625, 1).
  Matrix44 expected;
  expected.SetIdentity();
  expected.Get(0, 0) = 0.5f;
  expected.Get(1, 1) = 0.25f;
  expected.Get(0, 3) = 0.125f;
  expected.Get(1, 3) = 0.75f;
  Matrix44 identity;
  identity.SetIdentity();
  // The order matters: the matrix changes at the first node, returns to the identity at the second
  // and stays there for the third.
  const std::pair<const RenderNode*, const Matrix44*> cases[] = {
      {&lightmapped, &expected}, {&batched, &identity}, {&data->queue[2], &identity}};
  RenderNodeBatcher batcher(nullptr, &data->queue, true, false);
  ShaderRenderState chunkState;
  chunkState.Construct();
  VertexLightmapMatrixState state;
  state.Init(&chunkState);
  for (const auto& [node, matrix] : cases) {
    SetVertexLightmapMatrix(*node, state, *device, batcher);
    const Matrix44 written = GlobalMatrix(chunkState, "_LightmapMatrix");
    // Compares all the bytes, so the NaNs returned for an absent matrix fail here as well.
    EXPECT_EQ(std::memcmp(written.m, matrix->m, sizeof written.m), 0);
  }
  // Written when it changes: an unchanged matrix leaves the per-draw sheet empty, so a batch goes on.
  const Matrix44 perDraw = SheetMatrix(batcher.Properties(), "_LightmapMatrix");
  EXPECT_EQ(std::memcmp(perDraw.m, identity.m, sizeof perDraw.m), 0);
  // Emptied so that any further write would show. Node 2 still needs the identity, so the call
  // below must leave the sheet without values.
  batcher.Properties().ClearKeepingBuffers();
  SetVertexLightmapMatrix(data->queue[2], state, *device, batcher);
  EXPECT_FALSE(batcher.Properties().HasValues());
  batcher.Flush();
  chunkState.DestroyStorage();
}

namespace {
// A view with realtime-lightmap volumes and reflection probes: node i has probes whose first texture
// is 100 + (i / 2), so every two nodes share one record.
class ProbeSourceHooks : public RecordingLoopHooks {
 public:
  ProbeSourceHooks() {
    volumes[0] = VolumeRecord(2.0f, 71);
    volumes[1] = VolumeRecord(3.0f, 72);
    // Agrees with the two records in the table.
    sources.realtimeLightmapCount = 2;
  }
  void BlendReflectionProbes(const ViewRenderData*, const RenderNode& node, ProbeBlendRecord* out) override {
    *out = TwoProbes();
    // The test stores the node's number in sortDistanceBias. The cast to an integer comes first,
    // so biases 2 and 3 both give 101.
    out->entries[0].texture = 100 + static_cast<TextureId>(node.sortDistanceBias) / 2;
  }
  const RealtimeLightmapRecords& GetRealtimeLightmapRecords(const ViewRenderData*) override { return table; }
  const EnvironmentSources& GetEnvironmentSources() override { return sources; }

  RealtimeLightmapRecord volumes[2];
  // Points at this object's own volumes array, so the hooks must not be copied or moved while in
  // use. The constructor fills the array after this pointer is set, which is fine because only the
  // address is kept.
  RealtimeLightmapRecords table{volumes, 2, kMemoryTagFrame};
  EnvironmentSources sources{};
};

// One draw call: its first node, how many nodes it covered, and the volume tag and first
// reflection texture the device held at that moment.
struct DrawSeen {
  int32_t first;
  int32_t count;
  float volume;
  TextureId reflection;
};
std::vector<DrawSeen> gDrawsSeen;
// Reads the device during the draw. By the end of the loop only the last object's values would be
// left.
void NoteDraw(int32_t first, int32_t count) {
  const RenderDevice& device = *GetCurrentRenderDevice();
  gDrawsSeen.push_back({first, count, DeviceVector(device, "_ProbeVolumeParams").y,
                        device.builtins.textures[TextureIndex("_ReflectionCube0")].texture});
}
void DrawNoting(RenderNode*, int32_t node, const uint32_t*, int32_t) { NoteDraw(node, 1); }
// A run is noted once under its first node with its full count, so the list shows how the nodes
// were grouped.
void DrawRunNoting(RenderNode*, const RenderNodeRun& run, const uint32_t*) { NoteDraw(run.entries[0].node, run.count); }
}  // namespace

TEST_F(ForwardDrawLoopTest, ObjectsOfOtherVolumesOrProbesAreDrawnApartWithTheirOwnValues) {
  ProbeSourceHooks probeHooks;
  SetRenderLoopHooks(&probeHooks);
  Shader* shader = MakeShader({kLightModeAlways});
  ViewRenderData* data = MakeView(6, MakeBlock(shader));
  // Volumes 0 0 1 1 -1 -1 and reflection textures 100 100 101 101 102 102: pairs of equal values.
  const int16_t volumeOf[6] = {0, 0, 1, 1, -1, -1};
  for (int32_t i = 0; i < 6; ++i) {
    RenderNode& node = data->queue[i];
    node.batchingFlags = kNodeBatchable;
    node.detailFade = kFullDetailFade;
    node.proxyVolumeIndex = volumeOf[i];
    // The bias does two jobs: it orders the nodes, and it tells BlendReflectionProbes which node
    // it was given.
    node.sortDistanceBias = static_cast<float>(i);
    node.draw = &DrawNoting;
    node.batchDraw = &DrawRunNoting;
  }
  // The callback empties the list, so only draws made after it are counted.
  RenderOpaqueForward(data, [](RenderLoopContext&) { gDrawsSeen.clear(); });
  // Sorted near to far: nodes 0 to 5 in order; three runs of two nodes each.
  std::vector<std::pair<int32_t, int32_t>> runs;
  int32_t drawnNodes = 0;
  for (const DrawSeen& draw : gDrawsSeen) {
    const int32_t node = draw.first;
    drawnNodes += draw.count;
    // The volume's tag identifies it: 2 for index 0, 3 for index 1, and 0 from the default record
    // for -1.
    EXPECT_EQ(draw.volume, volumeOf[node] == 0 ? 2.0f : volumeOf[node] == 1 ? 3.0f : 0.0f) << node;
    EXPECT_EQ(draw.reflection, 100 + node / 2) << node;
    runs.emplace_back(node, draw.count);
  }
  // The counts add up to 6, so no node was left out in exchange for another drawn twice.
  EXPECT_EQ(drawnNodes, 6);
  EXPECT_EQ(runs, (std::vector<std::pair<int32_t, int32_t>>{{0, 2}, {2, 2}, {4, 2}}));
}

namespace {
// Defines the settings class around the base fixture's life and owns the settings object a test
// creates. The class has to outlive the object, so it is defined first and undefined last.
class ForwardAmbientTest : public ForwardDrawLoopTest {
 protected:
  void SetUp() override {
    DefineSceneRenderSettingsClass();
    ForwardDrawLoopTest::SetUp();
  }
  void TearDown() override {
    // The global slot is cleared before the object goes, so that it never holds a pointer to a
    // destroyed object. The pointer is still null if creation failed, hence the check that
    // follows.
    SetGlobalSlot(kSlotSceneRenderSettings, nullptr);
    if (settings != nullptr) DestroyObjectNow(settings);
    ForwardDrawLoopTest::TearDown();
    UndefineSceneRenderSettingsClass();
  }
  const float* BuiltinVector(const char* name) { return device->builtins.vectors[VectorIndex(name)]; }
  SceneRenderSettings* settings = nullptr;
};
}  // namespace

TEST_F(ForwardAmbientTest, AForwardListPublishesTheSceneAmbientColoursAsBuiltinValues) {
  settings = static_cast<SceneRenderSettings*>(
      CreateObjectOfType(&SceneRenderSettings::typeInfo, 0, kMemoryTagDefault, 0));
  ASSERT_NE(settings, nullptr);
  // Comes before the colours are set, since a reset afterwards would undo them.
  settings->ResetToDefaults();
  settings->ambientSkyColor = {0.25f, 0.5f, 0.75f, 1.0f};
  settings->ambientEquatorColor = {0.125f, 0.0f, 0.0f, 1.0f};
  settings->ambientGroundColor = {0.0f, 0.0f, 0.625f, 1.0f};
  // The loop isn't handed the settings; it finds them through this global slot.
  SetGlobalSlot(kSlotSceneRenderSettings, settings);
  Shader* shader = MakeShader({kLightModeAlways});
  ViewRenderData* data = MakeView(1, MakeBlock(shader));
  // The colours are checked in the second callback, while the list is being rendered, and not
  // after the call returns.
  RenderOpaqueForward(
      data, [](RenderLoopContext&) {},
      [this](RenderLoopContext&) {
        // The three colours differ in the components read, so one published under another's name
        // would show up.
        EXPECT_FLOAT_EQ(BuiltinVector("_AmbientSky")[0], 0.25f);
        EXPECT_FLOAT_EQ(BuiltinVector("_AmbientSky")[1], 0.5f);
        EXPECT_FLOAT_EQ(BuiltinVector("_AmbientEquator")[0], 0.125f);
        EXPECT_FLOAT_EQ(BuiltinVector("_AmbientGround")[2], 0.625f);
        // The flat ambient colour is the sky colour at half strength, alpha included.
        EXPECT_FLOAT_EQ(BuiltinVector("_AmbientColor")[2], 0.375f);
        // The sky's alpha of 1 is halved to 0.5, just as its blue of 0.75 becomes 0.375 above.
        EXPECT_FLOAT_EQ(BuiltinVector("_AmbientColor")[3], 0.5f);
      });
}
