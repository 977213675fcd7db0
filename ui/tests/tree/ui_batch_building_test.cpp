// Batch building and the upload writers: where batches break, what a batch's sheet and draw range
// hold, the indices rebased to a batch's base vertex, records too large for one batch, and the
// colours the writers pack. Expected values are worked out by hand or by a plain loop here.
#include <cmath>
#include <utility>
#include <vector>

#include "foundation/math/color_space.h"
#include "objects/core/object_table.h"
#include "render/geometry/bounds/bounds_types.h"
#include "render/geometry/meshes/mesh/mesh_shared_data.h"
#include "graphics/device/programs/shader_property_name.h"
#include "graphics/device/programs/shader_value_sheet.h"
#include "ui/tests/tree/ui_tree_fixture.h"
#include "ui/tree/ui_batch_building.h"
#include "ui/tree/ui_batch_upload.h"

namespace {

class UiBatchBuildingTest : public UiTreeTest {
 protected:
  void SetUp() override {
    // Property names need real ids: a value sheet takes no entry for a name without one.
    namesMade = !ShaderPropertyName::IsRegistryStarted();
    if (namesMade) ShaderPropertyName::InitializeRegistry();
    UiTreeTest::SetUp();
    output.Construct();
  }
  void TearDown() override {
    ClearRecords();
    output.ClearRenderThreadData();
    UiTreeTest::TearDown();
    if (namesMade) ShaderPropertyName::ReleaseRegistry();
  }
  bool namesMade = false;

  // A mesh of vertexCount vertices (position x = index, colour given) and one submesh whose six
  // indices are 0, 1, 2 and the last three vertices.
  // Positions (i, 1, 0) and one colour; with channels 0x1D also uv0 (i / 4, 1 - i / 4) and uv1 (i, 2i).
  Mesh* NewMesh(uint32_t vertexCount, Rgba8Color color = {255, 255, 255, 255}, uint32_t channels = 0x5) {
    auto* mesh = static_cast<Mesh*>(CreateObjectOfType(&Mesh::typeInfo, 0, kMemoryTagDefault, kCreateRegisterLocked));
    mesh->ResetToDefaults();
    loose.push_back(mesh);
    EXPECT_TRUE(mesh->ResizeVertices(vertexCount, channels));
    if ((channels & 0x18) == 0x18) {
      StrideIterator<Float2> uv0 = mesh->GetUVBegin(0);
      StrideIterator<Float2> uv1 = mesh->GetUVBegin(1);
      for (uint32_t i = 0; i < vertexCount; ++i, ++uv0, ++uv1) {
        *uv0 = {static_cast<float>(i) / 4, 1 - static_cast<float>(i) / 4};
        *uv1 = {static_cast<float>(i), static_cast<float>(2 * i)};
      }
    }
    StrideIterator<Float3> position = mesh->GetPositionsBegin();
    StrideIterator<Rgba8Color> colors = mesh->GetColorsBegin();
    for (uint32_t i = 0; i < vertexCount; ++i, ++position, ++colors) {
      *position = {static_cast<float>(i), 1, 0};
      *colors = color;
    }
    EXPECT_TRUE(mesh->SetSubMeshCount(1, false));
    const uint16_t n = static_cast<uint16_t>(vertexCount - 1);
    const uint16_t indices[6] = {0, 1, 2, static_cast<uint16_t>(n - 2), static_cast<uint16_t>(n - 1), n};
    EXPECT_TRUE(mesh->SetIndices16(indices, 6, 0, 0, true));
    return mesh;
  }

  void ClearRecords() {
    for (UiSortRecord& r : records) {
      if (r.meshData != nullptr) r.meshData->ReleaseReference();
    }
    records.clear();
  }

  UiSortRecord& Add(Mesh* mesh, int32_t material, TextureId texture) {
    UiSortRecord r{};
    r.material = material;
    r.texture = texture;
    r.meshData = mesh != nullptr ? mesh->AcquireSharedData() : nullptr;
    if (mesh != nullptr) r.subMesh = mesh->GetSubMesh(0);
    r.matrix.SetIdentity();
    r.rootBounds = {{0, 0, 0}, {1, 1, 0}};
    r.color = {1, 1, 1, 1};
    r.alpha = 1;
    r.isFlat = 1;
    r.drawable = 1;
    records.push_back(r);
    return records.back();
  }

  int32_t Build(bool linear = false) {
    uploads.assign(records.size(), UiUploadRecord{});
    int32_t count = 0;
    EXPECT_TRUE(BuildBatches(output, records.data(), records.size(), uploads.data(), {1, 1, 1, 1}, linear, &count));
    return count;
  }

  // Writes the upload records into plain arrays of the build's totals and frees them.
  void Upload(bool bgra, bool linear) {
    auto* list = static_cast<UiUploadList*>(ENGINE_ALLOCATE(sizeof(UiUploadList), kMemoryTagFrame));
    auto* copy = static_cast<UiUploadRecord*>(ENGINE_ALLOCATE(sizeof(UiUploadRecord) * uploads.size(), kMemoryTagFrame));
    int32_t v = 0, i = 0;
    for (size_t k = 0; k < uploads.size(); ++k) {
      copy[k] = uploads[k];
      v += uploads[k].vertexCount;
      i += uploads[k].indexCount;
    }
    *list = {copy, static_cast<int32_t>(uploads.size()), v, i};
    vertices.assign(static_cast<size_t>(v), UiVertex{});
    indices.assign(static_cast<size_t>(i), 0xFFFF);
    WriteUploadList(list, vertices.data(), v * 60, indices.data(), i * 2, bgra, linear);
    uploads.clear();
  }

  UiBatchOutput output;
  std::vector<UiSortRecord> records;
  std::vector<UiUploadRecord> uploads;
  std::vector<UiVertex> vertices;
  std::vector<uint16_t> indices;
};

// A batch built before the registry runs (as tests without names do) asks for the ids while they
// are all -1: the ids are taken again once it runs, and after it starts anew.
TEST(UiBatchPropertyIdsTest, IdsAskedForBeforeTheRegistryStartsAreTakenAgainOnceItRuns) {
  ASSERT_FALSE(ShaderPropertyName::IsRegistryStarted());
  EXPECT_EQ(GetUiBatchPropertyIds().mainTexture, kShaderPropertyNone);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ShaderPropertyName::InitializeRegistry();
    if (round == 1) ShaderPropertyName::IdFromString("_AskedFirstThisTime");  // the numbering moves
    const UiBatchPropertyIds& ids = GetUiBatchPropertyIds();
    const std::pair<int32_t, const char*> expected[] = {
        {ids.mainTexture, kUiMainTextureName},     {ids.textureParams, kUiTextureParamsName},
        {ids.secondaryTexture, kUiSecondaryTextureName}, {ids.alphaTexture, kUiAlphaTextureName},
        {ids.clipEnabled, kUiClipEnabledName},     {ids.clipRect, kUiClipRectName}};
    for (const auto& [id, name] : expected) {
      EXPECT_NE(id, kShaderPropertyNone) << name;
      EXPECT_EQ(id, ShaderPropertyName::IdFromString(name)) << name;
    }
    ShaderPropertyName::ReleaseRegistry();
  }
}

TEST_F(UiBatchBuildingTest, OneMaterialWithTwoTexturesIsOneGroupOfTwoBatches) {
  Mesh* quad = NewMesh(4);
  Add(quad, 3, 10);
  Add(quad, 3, 10).clipEnabled = 0;
  Add(quad, 3, 11);
  Add(quad, 4, 11);
  EXPECT_EQ(Build(), 4);
  ASSERT_EQ(output.groups.size, 2u);
  EXPECT_EQ(output.groups[0].material, 3);
  EXPECT_EQ(output.groups[0].firstBatch, 0);
  EXPECT_EQ(output.groups[0].batchCount, 2);
  EXPECT_EQ(output.groups[1].material, 4);
  EXPECT_EQ(output.groups[1].firstBatch, 2);
  EXPECT_EQ(output.groups[1].batchCount, 1);
  ASSERT_EQ(output.batchCount, 3);
  // Topology 0, index byte offsets, base vertices and counts in buffer order.
  const DrawRange expected[3] = {{0, 0, 12, 0, 0, 8, 0, 0}, {0, 24, 6, 8, 0, 4, 0, 0}, {0, 36, 6, 12, 0, 4, 0, 0}};
  for (int b = 0; b < 3; ++b) {
    const DrawRange& r = output.batches[static_cast<size_t>(b)].range;
    EXPECT_EQ(r.topology, expected[b].topology);
    EXPECT_EQ(r.firstIndexByte, expected[b].firstIndexByte) << b;
    EXPECT_EQ(r.indexCount, expected[b].indexCount) << b;
    EXPECT_EQ(r.baseVertex, expected[b].baseVertex) << b;
    EXPECT_EQ(r.vertexCount, expected[b].vertexCount) << b;
  }
  // Each batch has its own pooled sheet (pool and batch hold one reference each) with the six values.
  const UiBatchPropertyIds& ids = GetUiBatchPropertyIds();
  ShaderValueSheet* first = output.batches[0].sheet;
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, output.batches[1].sheet);
  EXPECT_EQ(first->referenceCount, 2);
  for (int32_t id : {ids.mainTexture, ids.textureParams, ids.secondaryTexture, ids.alphaTexture, ids.clipEnabled,
                     ids.clipRect}) {
    EXPECT_TRUE(first->HasProperty(id)) << id;
  }
  EXPECT_EQ(output.sheetPool.size, 3u);
  // A rebuild reuses the pool: sheets whose only other holder was the last build.
  Upload(false, false);
  for (UiSortRecord& r : records) r.meshData = quad->AcquireSharedData();
  Build();
  EXPECT_EQ(output.sheetPool.size, 3u);
  EXPECT_EQ(output.batches[0].sheet, first);
  // A sheet still held elsewhere (a one-frame renderable) is skipped.
  ++first->referenceCount;
  Upload(false, false);
  for (UiSortRecord& r : records) r.meshData = quad->AcquireSharedData();
  Build();
  EXPECT_EQ(output.sheetPool.size, 4u);
  EXPECT_NE(output.batches[0].sheet, first);
  ReleaseUiBatchSheet(first);
  Upload(false, false);
}

TEST_F(UiBatchBuildingTest, BatchesSplitBeforeTheRecordThatPasses65535VerticesAndIndicesAreRebased) {
  Add(NewMesh(40000), 1, 5);
  Add(NewMesh(30000), 1, 5);
  Add(NewMesh(4), 1, 5);
  EXPECT_EQ(Build(), 3);
  ASSERT_EQ(output.groups.size, 1u);
  ASSERT_EQ(output.batchCount, 2);
  const DrawRange& second = output.batches[1].range;
  EXPECT_EQ(output.batches[0].range.vertexCount, 40000);
  EXPECT_EQ(second.baseVertex, 40000);
  EXPECT_EQ(second.firstIndexByte, 12);
  EXPECT_EQ(second.vertexCount, 30004);
  EXPECT_EQ(uploads[2].batchFirstVertex, 40000);
  Upload(false, false);
  // Each index is its vertex's place relative to its batch's base vertex.
  const std::vector<uint16_t> expected = {0, 1, 2, 39997, 39998, 39999,     // first batch
                                          0, 1, 2, 29997, 29998, 29999,     // the 30,000 record
                                          30000, 30001, 30002, 30001, 30002, 30003};
  EXPECT_EQ(indices, expected);
  // The vertices are where the indices say: vertex x is its place in its own mesh.
  EXPECT_EQ(vertices[40000 + 29999].position[0], 29999.0f);
  EXPECT_EQ(vertices[70002].position[0], 2.0f);
}

TEST_F(UiBatchBuildingTest, ARecordNotDrawnBetweenTwoCompatibleOnesKeepsTheBatch) {
  Mesh* quad = NewMesh(4);
  Add(quad, 1, 5);
  UiSortRecord& hidden = Add(nullptr, 2, 9);
  hidden.drawable = 0;
  Add(quad, 1, 5);
  EXPECT_EQ(Build(), 3);
  ASSERT_EQ(output.batchCount, 1);
  EXPECT_EQ(output.batches[0].range.vertexCount, 8);
  EXPECT_EQ(output.batches[0].range.indexCount, 12);
  EXPECT_EQ(uploads[1].holdsReference, 0);
  // Clip rectangles within the epsilon share a batch; one further away breaks it.
  Upload(false, false);
  records.erase(records.begin() + 1);
  for (UiSortRecord& r : records) {
    r.meshData = quad->AcquireSharedData();
    r.clipEnabled = 1;
    r.clipRect = {0, 0, 10, 10};
  }
  records[1].clipRect = {0, 0, 10, 10 + kUiClipRectEpsilon / 2};
  Build();
  EXPECT_EQ(output.batchCount, 1);
  Upload(false, false);
  for (UiSortRecord& r : records) r.meshData = quad->AcquireSharedData();
  records[1].clipRect = {0, 0, 10, 11};
  Build();
  EXPECT_EQ(output.batchCount, 2);
  Upload(false, false);
}

TEST_F(UiBatchBuildingTest, ARecordTooLargeForABatchIsDroppedWithOneReport) {
  Mesh* big = NewMesh(70000 - 65536 + 1);  // a real 70,000-vertex mesh cannot have 16-bit indices
  Mesh* quad = NewMesh(4);
  Add(quad, 1, 5);
  UiSortRecord& huge = Add(big, 1, 5);
  huge.subMesh.vertexCount = 70000;
  Add(big, 1, 5).subMesh.vertexCount = 70000;
  Add(quad, 1, 5);
  const size_t before = WarningCount();
  EXPECT_EQ(Build(), 4);
  EXPECT_EQ(WarningCount(), before + 1);
  ASSERT_EQ(output.groups.size, 1u);
  ASSERT_EQ(output.batchCount, 1);
  EXPECT_EQ(output.batches[0].range.vertexCount, 8);
  EXPECT_EQ(uploads[1].holdsReference, 0);
  // Alone it leaves nothing to draw, and the build still ends.
  Upload(false, false);
  ClearRecords();
  Add(big, 1, 5).subMesh.vertexCount = 70000;
  Build();
  EXPECT_EQ(output.groups.size, 0u);
  EXPECT_EQ(output.batchCount, 0);
  Upload(false, false);
}

TEST_F(UiBatchBuildingTest, WritersPackColoursInDeviceOrderAndWorkingSpace) {
  Mesh* grey = NewMesh(4, {0x80, 0x40, 0x20, 0xFF});
  Add(grey, 1, 5);
  struct Case {
    bool bgra, linear;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    if (records[0].meshData == nullptr) records[0].meshData = grey->AcquireSharedData();
    records[0].color = {1, 1, 1, 0.5f};
    Build(c.linear);
    Upload(c.bgra, c.linear);
    auto channel = [&](uint8_t byte) {
      const float v = c.linear ? SrgbToLinear(byte / 255.0f) : byte / 255.0f;
      return static_cast<uint32_t>(std::floor(v * 255.0f + 0.5f));
    };
    const uint32_t r = channel(0x80), g = channel(0x40), b = channel(0x20);
    // The source is stored in the device's order, so each byte keeps its place whichever channel
    // it means; only the colour-space step differs, and alpha (255 x 0.5) never takes it.
    const uint32_t color = vertices[0].color;
    EXPECT_EQ(color, 0x80u << 24 | b << 16 | g << 8 | r) << c.bgra << c.linear;
  }
  // In linear space 50 % grey under a white element is written as the grey's linear value.
  EXPECT_EQ(static_cast<uint32_t>(std::floor(SrgbToLinear(0x80 / 255.0f) * 255.0f + 0.5f)), 55u);
  records[0].meshData = NewMesh(4, {0x80, 0x80, 0x80, 0xFF})->AcquireSharedData();
  records[0].color = {1, 1, 1, 1};
  Build(true);
  Upload(false, true);
  EXPECT_EQ(vertices[0].color, 0xFF373737u);
  // Positions go through the record's matrix; a missing normal reads (0, 0, k).
  records[0].meshData = grey->AcquireSharedData();
  records[0].matrix.SetTranslate({10, 20, 0});
  Build();
  Upload(false, false);
  EXPECT_EQ(vertices[3].position[0], 13.0f);
  EXPECT_EQ(vertices[3].position[1], 21.0f);
  EXPECT_EQ(vertices[3].normal[2], kUiMissingNormalZ);
}

// The layout UI meshes are made with (positions, byte colours, both uv sets) is written as any
// other: each channel from its own vertex, the colour through the element's colour, the missing
// normal and tangent filled in.
TEST_F(UiBatchBuildingTest, TheUiMeshLayoutWritesEveryChannelOfEachVertex) {
  Mesh* quads = NewMesh(8, {0x80, 0x40, 0x20, 0xFF}, 0x1D);
  UiSortRecord& record = Add(quads, 1, 5);
  record.matrix.SetTranslate({10, 20, 0});
  record.color = {1, 1, 1, 0.5f};
  // The same mesh under a quarter turn about z, scaled by 2 and moved, its colour passed through.
  UiSortRecord& turned = Add(quads, 1, 5);
  turned.matrix.m[0] = 0, turned.matrix.m[1] = 2, turned.matrix.m[4] = -2, turned.matrix.m[5] = 0;
  turned.matrix.m[10] = 2, turned.matrix.m[12] = 100, turned.matrix.m[13] = -3;
  Build();
  Upload(false, false);
  ASSERT_EQ(vertices.size(), 16u);
  const Matrix44& m = records[1].matrix;
  for (uint32_t k = 0; k < 8; ++k) {
    const UiVertex& v = vertices[8 + k];
    const float f = static_cast<float>(k);
    // Source position (k, 1, 0), summed as a plain loop over the rows does.
    for (int r = 0; r < 3; ++r) EXPECT_EQ(v.position[r], m.m[r] * f + m.m[4 + r] * 1.0f + m.m[8 + r] * 0.0f + m.m[12 + r]);
    // The missing normal (0, 0, k) and tangent (1, 0, 0, k) turned and divided by the first column's length, 2.
    const float normal[3] = {0, 0, kUiMissingNormalZ}, tangent[4] = {0, 1, 0, kUiMissingNormalZ};
    for (int c = 0; c < 3; ++c) EXPECT_EQ(v.normal[c], normal[c]) << k << " " << c;
    for (int c = 0; c < 4; ++c) EXPECT_EQ(v.tangent[c], tangent[c]) << k << " " << c;
    EXPECT_EQ(v.color, 0xFFu << 24 | 0x20u << 16 | 0x40u << 8 | 0x80u) << k;
    EXPECT_EQ(v.uv0[0], f / 4) << k;
    EXPECT_EQ(v.uv0[1], 1 - f / 4) << k;
    EXPECT_EQ(v.uv1[0], f) << k;
    EXPECT_EQ(v.uv1[1], 2 * f) << k;
  }
  for (uint32_t k = 0; k < 8; ++k) {
    const UiVertex& v = vertices[k];
    const float f = static_cast<float>(k);
    EXPECT_EQ(v.position[0], f + 10) << k;
    EXPECT_EQ(v.position[1], 21.0f) << k;
    EXPECT_EQ(v.position[2], 0.0f) << k;
    EXPECT_EQ(v.uv0[0], f / 4) << k;
    EXPECT_EQ(v.uv0[1], 1 - f / 4) << k;
    EXPECT_EQ(v.uv1[0], f) << k;
    EXPECT_EQ(v.uv1[1], 2 * f) << k;
    EXPECT_EQ(v.color, 0x80u << 24 | 0x20u << 16 | 0x40u << 8 | 0x80u) << k;  // alpha 255 x 0.5
    EXPECT_EQ(v.normal[2], kUiMissingNormalZ) << k;
    EXPECT_EQ(v.tangent[0], 1.0f) << k;
  }
}

// One upload of records of two meshes and two 3x3 parts: each record's vertices come from its own
// mesh, and a missing normal and tangent are turned by its own matrix (divided by the length of
// its first column), as a plain loop over the matrix gives them.
TEST_F(UiBatchBuildingTest, EachRecordWritesFromItsOwnMeshAndMatrix) {
  Mesh* small = NewMesh(4);
  Mesh* large = NewMesh(6);
  Add(small, 1, 5);
  UiSortRecord& turned = Add(small, 1, 5);
  // A quarter turn about z, scaled by 2, and moved.
  turned.matrix.m[0] = 0, turned.matrix.m[1] = 2, turned.matrix.m[4] = -2, turned.matrix.m[5] = 0;
  turned.matrix.m[10] = 2, turned.matrix.m[12] = 100;
  Add(large, 1, 5);
  Build();
  Upload(false, false);
  ASSERT_EQ(vertices.size(), 14u);
  const auto turn = [](const Matrix44& m, const float v[3], float out[3]) {
    const float length = std::sqrt(m.m[0] * m.m[0] + m.m[1] * m.m[1] + m.m[2] * m.m[2]);
    for (int r = 0; r < 3; ++r) out[r] = (m.m[r] * v[0] + m.m[4 + r] * v[1] + m.m[8 + r] * v[2]) / length;
  };
  const float missingNormal[3] = {0, 0, kUiMissingNormalZ};
  const float missingTangent[3] = {1, 0, 0};
  const size_t firsts[3] = {0, 4, 8};
  const uint32_t counts[3] = {4, 4, 6};
  for (int r = 0; r < 3; ++r) {
    const Matrix44& m = records[static_cast<size_t>(r)].matrix;
    float normal[3], tangent[3];
    turn(m, missingNormal, normal);
    turn(m, missingTangent, tangent);
    for (uint32_t k = 0; k < counts[r]; ++k) {
      const UiVertex& v = vertices[firsts[r] + k];
      // Source position (k, 1, 0).
      EXPECT_FLOAT_EQ(v.position[0], m.m[0] * k + m.m[4] + m.m[12]) << r << " " << k;
      EXPECT_FLOAT_EQ(v.position[1], m.m[1] * k + m.m[5] + m.m[13]) << r << " " << k;
      for (int c = 0; c < 3; ++c) {
        EXPECT_FLOAT_EQ(v.normal[c], normal[c]) << r << " " << k;
        EXPECT_FLOAT_EQ(v.tangent[c], tangent[c]) << r << " " << k;
      }
    }
  }
}

}  // namespace
