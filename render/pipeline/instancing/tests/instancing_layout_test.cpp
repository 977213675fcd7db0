// The instancing layout: what a pass's programs give it, which renderer sheets it accepts, how a
// sorted run is split, what the instance arrays receive and the draws that reach the device.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/math/matrix44.h"
#include "render/geometry/vertex_layouts/mesh_gpu_buffers.h"
#include "render/pipeline/nodes/render_node_queue.h"
#include "render/pipeline/instancing/tests/instancing_test_support.h"

namespace {

// Owns the nodes, objects and geometry that the layout takes as raw pointers, so they outlive the
// calls of a test.
class InstancingLayoutTest : public InstancingTest {
 protected:
  // count nodes of the mesh, node i translated to (i, 0, 0) with the fade given.
  void MakeNodes(Mesh* mesh, int32_t count, float fade = 1.0f) {
    // The mesh must already be uploaded, as its device buffers are taken here. The null arrays
    // mark the nodes as renderers rather than script requests.
    geometry = {mesh, mesh->GetGpuBuffers(), 0, nullptr};
    // Assigning new nodes clears flags and sheets left by an earlier call.
    nodes.assign(static_cast<size_t>(count), RenderNode{});
    objects.clear();
    for (int32_t i = 0; i < count; ++i) {
      RenderNode& node = nodes[static_cast<size_t>(i)];
      node.block.worldMatrix.SetTranslate({static_cast<float>(i), 0.0f, 0.0f});
      node.detailFade = fade;
      // The nodes share one geometry, so a run made here splits at the instance limit unless a
      // test changes a node.
      node.customData = &geometry;
      objects.push_back({i, 0});
    }
  }
  InstancedDrawInfo Info() { return {device, 1}; }

  InstancedNodeGeometry geometry{};
  std::vector<RenderNode> nodes;
  std::vector<InstancedObject> objects;
};

// Mixes array sizes to show that the smallest one, 500, sets the limit, and that _Gloss with size
// 0 does not pull it down to zero.
TEST_F(InstancingLayoutTest, BuildTakesTheSmallestArrayAndSortsTheOtherMembers) {
  InstancingLayout layout;
  BuildLayout(layout,
              {{"_ObjectToWorld", 500, kInstancedMatrix},
               {"_Tint", 600, kInstancedVector},
               {"_InstanceFade", 500, kInstancedFloat},
               {"_Gloss", 0, kInstancedFloat},
               {"_Skew", 700, kInstancedMatrix}},
              {{"_Loose", 0, kInstancedFloat}});
  EXPECT_EQ(layout.maxInstances, 500);
  EXPECT_TRUE(layout.hasObjectToWorld);
  EXPECT_FALSE(layout.hasWorldToObject);
  EXPECT_TRUE(layout.hasFadeValue);
  // _Tint, _Gloss and _Skew are listed; the matrix and fade built-ins are held as flags instead.
  ASSERT_EQ(layout.properties.size, 3u);
  // Ids depend on the name table, so the test checks their order, not fixed values. Strictly less
  // also rules out duplicates.
  for (size_t i = 1; i < layout.properties.size; ++i) EXPECT_LT(layout.properties[i - 1].name, layout.properties[i].name);
  // Unlike the list, the count and the byte total include the built-ins: 16 for _Tint, 4 for
  // _Gloss, 64 for _Skew, 64 for _ObjectToWorld and 4 for the fade, 152 in all.
  EXPECT_EQ(layout.propertyCount, 5);
  EXPECT_EQ(layout.bytesPerInstance, 16 + 4 + 64 + 64 + 4);
  ASSERT_EQ(layout.otherParameters.size, 1u);
  EXPECT_EQ(layout.otherParameters[0].name, Id("_Loose"));

  // A pass without a per-instance buffer is never drawn instanced.
  InstancingLayout plain;
  // The names match per-instance ones, but outside a per-instance buffer they do not make the pass
  // instanced.
  BuildLayout(plain, {}, {{"_ObjectToWorld", 0, kInstancedMatrix}, {"_Tint", 0, kInstancedVector}});
  EXPECT_EQ(plain.maxInstances, 0);
  EXPECT_FALSE(plain.IsInstanced());
  MakeNodes(UploadedMesh(), 3);
  // With a limit of 0 the run must be dropped before it is split or sent to the device.
  plain.DrawRenderers(nodes.data(), objects.data(), 3, Info());
  EXPECT_EQ(device->Count(kRenderDeviceOperationDrawBuffers), 0u);
}

// A sheet is refused for two reasons: it holds something other than single values, whatever the
// name, or it gives a name the layout knows with another kind. Names unknown to the layout do no
// harm.
TEST_F(InstancingLayoutTest, ARendererSheetIsCompatibleOnlyWithSingleValuesOfTheLayoutsKinds) {
  InstancingLayout layout;
  BuildLayout(layout, {{"_ObjectToWorld", 64, kInstancedMatrix}, {"_Tint", 64, kInstancedVector}},
              {{"_Gloss", 0, kInstancedFloat}});
  EXPECT_TRUE(layout.IsSheetCompatible(nullptr));
  struct Case {
    const char* what;
    // A plain function pointer suffices because the lambdas capture nothing.
    void (*fill)(ShaderValueSheet&);
    bool compatible;
  };
  const Case cases[] = {
      {"an unknown float", [](ShaderValueSheet& s) { s.SetFloat(Id("_Unknown"), 1.0f); }, true},
      {"the per-instance vector", [](ShaderValueSheet& s) { s.SetVector(Id("_Tint"), {1, 0, 0, 1}); }, true},
      {"the loose float", [](ShaderValueSheet& s) { s.SetFloat(Id("_Gloss"), 0.5f); }, true},
      {"a texture", [](ShaderValueSheet& s) { s.SetTextureRaw(Id("_MainTex"), 5, 2, 0); }, false},
      {"a buffer", [](ShaderValueSheet& s) { s.SetBuffer(Id("_Data"), 3); }, false},
      {"an array", [](ShaderValueSheet& s) {
         const float values[2] = {1, 2};
         s.SetArray(Id("_Unknown"), kSheetFloat, values, 4, 2);
       }, false},
      {"the vector as a float", [](ShaderValueSheet& s) { s.SetFloat(Id("_Tint"), 1.0f); }, false},
      {"the loose float as a vector", [](ShaderValueSheet& s) { s.SetVector(Id("_Gloss"), {1, 1, 1, 1}); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShaderValueSheet sheet;
    sheet.Construct(kMemoryTagDefault);
    c.fill(sheet);
    EXPECT_EQ(layout.IsSheetCompatible(&sheet), c.compatible);
    sheet.DestroyStorage();
  }
}

TEST_F(InstancingLayoutTest, AThousandRenderersWithFiveHundredPerDrawGiveTwoDrawsOfFiveHundred) {
  InstancingLayout layout;
  BuildLayout(layout, {{"_ObjectToWorld", 500, kInstancedMatrix}, {"_WorldToObject", 500, kInstancedMatrix}}, {});
  MakeNodes(UploadedMesh(), 1000);
  // Only node 0 mirrors; the culling state is expected once for the whole run, taken from that
  // node.
  nodes[0].block.transformType = kTransformFlagMirrored;
  layout.DrawRenderers(nodes.data(), objects.data(), 1000, Info());

  EXPECT_EQ(DrawnInstanceCounts(), (std::vector<int32_t>{500, 500}));
  const std::vector<RecordedCall> culling = device->Only(kRenderDeviceOperationSetObjectInvertCulling);
  ASSERT_EQ(culling.size(), 1u);
  EXPECT_EQ(culling[0].numbers[0], 1.0) << "bit 2 of the first renderer's transform flags";
  // Each draw's arrays: renderer 500 k + i's matrix in slot i, its inverse beside it.
  const std::vector<CopiedSheet> instances = SheetsOf(kRenderDeviceOperationSetSharedShaderValues);
  ASSERT_EQ(instances.size(), 2u);
  for (int32_t draw = 0; draw < 2; ++draw) {
    const CopiedArray& world = instances[draw].at(GetObjectToWorldPropertyId());
    const CopiedArray& inverse = instances[draw].at(GetWorldToObjectPropertyId());
    ASSERT_EQ(world.count, 500);
    ASSERT_EQ(inverse.count, 500);
    // First, middle and last slot. In draw 1, slot 123 holds renderer 623, so x is 623 in the
    // matrix and -623 in its inverse.
    for (int32_t slot : {0, 123, 499}) {
      EXPECT_EQ(world.floats[static_cast<size_t>(slot) * 16 + 12], static_cast<float>(draw * 500 + slot));
      EXPECT_EQ(inverse.floats[static_cast<size_t>(slot) * 16 + 12], -static_cast<float>(draw * 500 + slot));
    }
  }
  // One range per draw starting at instance 0: the base-instance value is 0 + 0.5 both times.
  const std::vector<CopiedSheet> bases = SheetsOf(kRenderDeviceOperationSetShaderValues);
  ASSERT_EQ(bases.size(), 2u);
  for (const CopiedSheet& base : bases) EXPECT_EQ(base.at(GetBaseInstancePropertyId()).floats[0], 0.5f);
}

// Tells apart the changes that start a new draw (the limit, the mesh, the sheet hash) from those
// that only start a new range within a draw (the submesh, the draw-range key).
TEST_F(InstancingLayoutTest, ARunSplitsAtTheLimitAndAtMeshSheetSubmeshAndRangeKeyChanges) {
  InstancingLayout layout;
  BuildLayout(layout, {{"_ObjectToWorld", 3, kInstancedMatrix}}, {});
  Mesh* first = UploadedMesh(2);
  Mesh* second = UploadedMesh();
  InstancedNodeGeometry a{first, first->GetGpuBuffers(), 0, nullptr};
  // Same mesh and buffers as the first entry, so the key is the sole difference.
  InstancedNodeGeometry aOtherKey{first, first->GetGpuBuffers(), 9, nullptr};
  InstancedNodeGeometry b{second, second->GetGpuBuffers(), 0, nullptr};
  // node: geometry, sheet hash; object: node, submesh.
  struct Entry {
    InstancedNodeGeometry* geometry;
    uint32_t hash;
    int32_t subMesh;
  };
  const Entry run[] = {
      {&a, 0, 0}, {&a, 0, 0}, {&a, 0, 1},  // submesh change: a new range in the same draw
      {&a, 0, 1},                          // the limit of 3: a new draw
      {&aOtherKey, 0, 1},                  // another draw-range key: a new range, same submesh
      {&b, 0, 0},                          // another mesh
      {&b, 7, 0},                          // another sheet hash
  };
  nodes.assign(std::size(run), RenderNode{});
  objects.clear();
  for (size_t i = 0; i < std::size(run); ++i) {
    nodes[i].customData = run[i].geometry;
    // The split is driven by the hash alone here; the nodes have no property sheet.
    nodes[i].sheetHashes[0] = run[i].hash;
    objects.push_back({static_cast<int32_t>(i), run[i].subMesh});
  }
  DynamicArray<InstanceDraw> draws;
  DynamicArray<InstanceRange> ranges;
  ASSERT_TRUE(layout.SplitRun(nodes.data(), objects.data(), static_cast<int32_t>(objects.size()), draws, ranges));
  // Plain vectors let gtest compare the structs and print them when they differ.
  auto drawTuple = [](const InstanceDraw& d) { return std::vector<int32_t>{d.firstObject, d.instanceCount, d.runningTotal}; };
  auto rangeTuple = [](const InstanceRange& r) {
    // The unsigned base needs the cast, since a braced list does not allow the narrowing.
    return std::vector<int32_t>{r.firstObject, r.count, static_cast<int32_t>(r.baseInstance), r.subMeshChanged};
  };
  std::vector<std::vector<int32_t>> gotDraws, gotRanges;
  for (const InstanceDraw& d : draws) gotDraws.push_back(drawTuple(d));
  for (const InstanceRange& r : ranges) gotRanges.push_back(rangeTuple(r));
  // The running total counts the instances of earlier draws: 3 after the first draw, 3 + 2 = 5
  // after the second, 6 after the third.
  EXPECT_EQ(gotDraws, (std::vector<std::vector<int32_t>>{{0, 3, 0}, {3, 2, 3}, {5, 1, 5}, {6, 1, 6}}));
  // The base instance counts from the start of the draw: object 2 is the third of its draw and
  // gets 2, while object 3 opens a new draw and gets 0. The change flag is set at the start of a
  // draw even if the submesh continues, as for object 3; it is 0 just for object 4, where only the
  // key changed.
  EXPECT_EQ(gotRanges, (std::vector<std::vector<int32_t>>{
                           {0, 2, 0, 1}, {2, 1, 2, 1}, {3, 1, 0, 1}, {4, 1, 1, 0}, {5, 1, 0, 1}, {6, 1, 0, 1}}));
  // The arrays are filled for the caller, who has to free their storage.
  draws.FreeStorage();
  ranges.FreeStorage();

  // Drawn: one DrawBuffers per range, the base-instance value following the range's base.
  layout.DrawRenderers(nodes.data(), objects.data(), static_cast<int32_t>(objects.size()), Info());
  EXPECT_EQ(DrawnInstanceCounts(), (std::vector<int32_t>{2, 1, 1, 1, 1, 1}));
  const std::vector<CopiedSheet> bases = SheetsOf(kRenderDeviceOperationSetShaderValues);
  ASSERT_EQ(bases.size(), 6u);
  // Range 1 starts at instance 2 of its draw and range 3 at instance 1, each plus 0.5; halves are
  // exact in a float, so plain equality holds.
  EXPECT_EQ(bases[1].at(GetBaseInstancePropertyId()).floats[0], 2.5f);
  EXPECT_EQ(bases[3].at(GetBaseInstancePropertyId()).floats[0], 1.5f);
}

TEST_F(InstancingLayoutTest, InstanceArraysTakeTheRendererValueElseTheDefaultAndQuantisedFades) {
  // 0.5 * 16 = 8, and step 8 of 0 to 15 is stored as 8 / 15.
  EXPECT_FLOAT_EQ(QuantizeInstanceFade(0.5f), 8.0f / 15.0f) << "a quantised step";
  EXPECT_FLOAT_EQ(QuantizeInstanceFade(-0.3f), 0.3f);
  EXPECT_FLOAT_EQ(QuantizeInstanceFade(0.0f), 0.0f);
  // 1.0 * 16 gives 16, which has to be held to the largest step 15, so full fade stays exactly 15
  // / 15.
  EXPECT_FLOAT_EQ(QuantizeInstanceFade(1.0f), 1.0f);

  InstancingLayout layout;
  BuildLayout(layout,
              {{"_Tint", 8, kInstancedVector}, {"_Gloss", 8, kInstancedFloat}, {"_InstanceFade", 8, kInstancedFloat}},
              {});
  ShaderValueSheet defaults;
  defaults.Construct(kMemoryTagDefault);
  defaults.SetVector(Id("_Tint"), {9, 9, 9, 9});
  // The layout only borrows the defaults, so they must live until the instances are filled.
  layout.defaultValues = &defaults;
  ShaderValueSheet own;
  own.Construct(kMemoryTagDefault);
  own.SetVector(Id("_Tint"), {1, 2, 3, 4});
  MakeNodes(UploadedMesh(), 3, 0.5f);
  // Node 1 alone has a sheet of its own; nodes 0 and 2 fall back to the default tint.
  nodes[1].block.propertySheet = &own;
  nodes[2].detailFade = -0.3f;

  ShaderValueSheet* sheet = layout.CreateInstanceSheet(4);
  ASSERT_NE(sheet, nullptr);
  // Three objects go into slots 1 to 3 of four, which shows that slot 0 is left at the zeros the
  // sheet was created with.
  layout.FillInstances(*sheet, 1, objects.data(), 3, nodes.data());
  const CopiedSheet copy = CopySheet(*sheet);
  // By slot: 0 untouched, 1 the default for node 0, 2 the own value of node 1, 3 the default for
  // node 2.
  EXPECT_EQ(copy.at(Id("_Tint")).floats, (std::vector<float>{0, 0, 0, 0, 9, 9, 9, 9, 1, 2, 3, 4, 9, 9, 9, 9}));
  EXPECT_EQ(copy.at(Id("_Gloss")).floats, (std::vector<float>{0, 0, 0, 0})) << "no value anywhere: zero";
  const std::vector<float>& fades = copy.at(GetInstanceFadePropertyId()).floats;
  // Node i lands in slot i + 1: slot 1 has node 0's fade of 0.5 in its quantised form, slot 3 has
  // node 2's -0.3 negated and not stepped.
  EXPECT_FLOAT_EQ(fades[1], 8.0f / 15.0f);
  EXPECT_FLOAT_EQ(fades[3], 0.3f);
  // Gives back the one reference the sheet was created with.
  ReleasePropertySheetReference(sheet);
  defaults.DestroyStorage();
  own.DestroyStorage();
}

}  // namespace
