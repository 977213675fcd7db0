// The engine's Direct3D 11 programs, as our shader-model-4 writer assembles them: each container
// carries its signatures and program with a valid checksum, the layer (vkd3d-shader) accepts each
// for its stage, and the blobs of the shaders' Direct3D 11 block become valid programs, each texture
// on the sampler of its own register.
#include <cstring>

#include "graphics/d3d11/d3d11_shader_programs.h"
#include "graphics/d3d11/tests/d3d11_layer_fixture.h"
#include "graphics/device/programs/gpu_programs.h"
#include "graphics/device/render_device_registry.h"
#include "platform/d3d11/dxbc_container.h"
#include "graphics/device/programs/builtin_property_names.h"
#include "render/pipeline/shaders/gpu_program_blob.h"
#include "render/pipeline/shaders/gpu_program_creation.h"
#include "render/pipeline/shaders/shader_program.h"
#include "serialization/shader/shader_program_variant.h"
#include "tools/content/d3d11_programs.h"

namespace {

// Tests the programs at three levels: raw containers against the layer's shader creation, blobs
// read from a program table and turned into device programs, and the choice of a blob for a
// sub-program by stage. The fixture makes a new device for each case and keeps it registered as
// the back-end's render device until TearDown. The two cases that work on program tables also
// build the built-in property name tables first and release them as their last step.
class EnginePrograms : public D3D11Test {
 protected:
  void SetUp() override {
    // The base SetUp goes first: CreateDevice needs the control object it fetches and the library
    // paths it sets.
    D3D11Test::SetUp();
    CreateDevice();
    SetBackendRenderDevice(device);
  }
  void TearDown() override {
    // Cleared before the base TearDown deletes the device, so the registry does not keep a pointer
    // to a destroyed object.
    SetBackendRenderDevice(nullptr);
    D3D11Test::TearDown();
  }
};

TEST_F(EnginePrograms, EachContainerIsWellFormedAndAcceptedForItsStage) {
  // The name only labels a failure. Programs made by one function for several uses appear once for
  // each argument tested, so a broken variant is reported under its own name.
  const struct {
    const char* name;
    D3D11ProgramPair pair;
  } cases[] = {{"default", MakeEngineDefaultD3D11Program()},
               {"vertex colour", MakeVertexColorD3D11Program()},
               {"sample lit", MakeSampleLitD3D11Program()},
               {"screen texture", MakeScreenTextureD3D11Program()},
               {"font", MakeFontD3D11Program()},
               {"GUI texture", MakeGuiD3D11Program(false)},
               {"GUI text", MakeGuiD3D11Program(true)},
               {"unlit texture", MakeUnlitTextureD3D11Program()},
               {"sample halo", MakeSampleHaloD3D11Program()},
               {"sample impostor", MakeSampleImpostorD3D11Program(false)},
               {"sample tree card", MakeSampleImpostorD3D11Program(true)},
               {"ground-cover billboard", MakeDetailD3D11Program(0)},
               {"ground-cover mesh", MakeDetailD3D11Program(1)},
               {"ground-cover grass", MakeDetailD3D11Program(2)},
               {"ground-cover fallback", MakeDetailD3D11Program(3)},
               {"terrain splat", MakeTerrainD3D11Program(EngineProgram::kTerrainSplat)},
               {"terrain base map", MakeTerrainD3D11Program(EngineProgram::kTerrainBaseMap)},
               {"terrain height grey", MakeTerrainD3D11Program(EngineProgram::kTerrainHeightGrey)},
               {"terrain GI input", MakeTerrainD3D11Program(EngineProgram::kTerrainGiInput)},
               {"sample lit under GI", MakeSampleLitGiD3D11Program()},
               {"sample lit GI input", MakeSampleLitGiInputD3D11Program()},
               {"sample lit extra light", MakeSampleLitExtraLightD3D11Program()},
               {"GI preview", MakeGiPreviewD3D11Program()},
               {"GI chart overlay", MakeGiChartOverlayD3D11Program()},
               {"cube down-sampler", MakeCubePassD3D11Program(EngineProgram::kCubeDownsample)},
               {"cube copy", MakeCubePassD3D11Program(EngineProgram::kCubeCopy)},
               {"cube blend", MakeCubePassD3D11Program(EngineProgram::kCubeBlend)},
               {"sample lit G-buffer", MakeSampleLitPathD3D11Program(EngineProgram::kSampleLitGBuffer)},
               {"sample lit pre-pass base", MakeSampleLitPathD3D11Program(EngineProgram::kSampleLitPrePassBase)},
               {"sample lit pre-pass final", MakeSampleLitPathD3D11Program(EngineProgram::kSampleLitPrePassFinal)},
               {"deferred light", MakeDeferredPathD3D11Program(EngineProgram::kDeferredLight)},
               {"deferred final", MakeDeferredPathD3D11Program(EngineProgram::kDeferredFinal)},
               {"pre-pass light", MakeDeferredPathD3D11Program(EngineProgram::kPrePassLight)},
               {"pre-pass light HDR", MakeDeferredPathD3D11Program(EngineProgram::kPrePassLightHdr)},
               {"reflections probe", MakeDeferredPathD3D11Program(EngineProgram::kReflectionsProbe)},
               {"reflections composite", MakeDeferredPathD3D11Program(EngineProgram::kReflectionsComposite)},
               {"stencil mark", MakeDeferredPathD3D11Program(EngineProgram::kStencilMark)},
               {"depth normals", MakeDeferredPathD3D11Program(EngineProgram::kDepthNormals)}};
  for (const auto& c : cases) {
    for (const std::vector<uint8_t>* container : {&c.pair.vertex, &c.pair.pixel}) {
      // A DXBC header takes 32 bytes: a 4-byte tag, a 16-byte checksum, a version word, the total
      // size at byte 24 and the chunk count at byte 28. This has to be an ASSERT because the reads
      // below use those fixed offsets.
      ASSERT_GT(container->size(), 32u) << c.name;
      uint32_t total;
      // Copied out with memcpy because a byte vector's data should not be read through a uint32_t
      // pointer. The stored total must match the vector exactly, so stray bytes at the end fail as
      // well as missing ones.
      memcpy(&total, container->data() + 24, 4);
      EXPECT_EQ(total, container->size()) << c.name;
      uint8_t digest[16];
      // The checksum covers everything after itself, from byte 20 to the end: a container of 500
      // bytes hashes 480. The stored digest it is compared with lies in bytes 4 to 19.
      ComputeDXBCChecksum(container->data() + 20, container->size() - 20, digest);
      EXPECT_EQ(memcmp(digest, container->data() + 4, 16), 0) << c.name;
      // Builds the tags ISGN and OSGN, the input and output signatures. Both stages must carry
      // both chunks.
      for (char a : {'I', 'O'}) {
        EXPECT_NE(FindDxbcChunk(container->data(), container->size(), MakeDxbcTag(a, 'S', 'G', 'N')), nullptr);
      }
      EXPECT_NE(FindDxbcChunk(container->data(), container->size(), MakeDxbcTag('S', 'H', 'D', 'R')), nullptr);
    }
    ID3D11VertexShader* vertex = nullptr;
    ID3D11PixelShader* pixel = nullptr;
    EXPECT_EQ(GetD3D11Device()->CreateVertexShader(c.pair.vertex.data(), c.pair.vertex.size(), nullptr, &vertex), S_OK)
        << c.name << ": " << Entry(control->FindCall("ShaderRefused", 0));
    EXPECT_EQ(GetD3D11Device()->CreatePixelShader(c.pair.pixel.data(), c.pair.pixel.size(), nullptr, &pixel), S_OK)
        << c.name << ": " << Entry(control->FindCall("ShaderRefused", 0));
    // A vertex container is no pixel program.
    ID3D11PixelShader* wrong = nullptr;
    // The container is well formed and its checksum is right, so the refusal has to come from the
    // stage recorded in the program itself.
    EXPECT_EQ(GetD3D11Device()->CreatePixelShader(c.pair.vertex.data(), c.pair.vertex.size(), nullptr, &wrong),
              E_INVALIDARG);
    // The EXPECTs above do not end the case, so either pointer may still be null here. A shader
    // left unreleased would show up in the live-object count at TearDown.
    if (vertex != nullptr) vertex->Release();
    if (pixel != nullptr) pixel->Release();
  }
}

TEST_F(EnginePrograms, TheBlockHoldsAVertexAndAFragmentBlobThatBecomeValidPrograms) {
  // FindBuiltinParameterName looks names up in these tables, so they must exist before the first
  // matrix name is tested.
  BuildBuiltinPropertyNameTables();
  for (EngineProgram program :
       {EngineProgram::kDefault, EngineProgram::kVertexColor, EngineProgram::kSampleLit,
        EngineProgram::kScreenTexture, EngineProgram::kFont, EngineProgram::kUnlitTexture, EngineProgram::kSampleSky,
        EngineProgram::kSampleHalo, EngineProgram::kSampleImpostor, EngineProgram::kSampleTreeCard,
        EngineProgram::kTerrainSplat, EngineProgram::kTerrainBaseMap, EngineProgram::kTerrainHeightGrey}) {
    // These two programs bring a second constant buffer in the vertex stage, which changes both
    // the expected number of parameter blocks and the count in the header.
    const bool impostor = program == EngineProgram::kSampleImpostor || program == EngineProgram::kSampleTreeCard;
    const std::vector<uint8_t> table = MakeD3D11ProgramTable(program);
    // Indexed by table entry: entry 0 must be the vertex program and entry 1 the fragment program.
    const uint32_t types[2] = {kD3D11VertexProgramType, kD3D11FragmentProgramType};
    for (uint32_t entry = 0; entry < 2; ++entry) {
      const uint8_t* data = nullptr;
      uint32_t size = 0;
      bool damaged = false;
      ASSERT_TRUE(GetBlobTableEntry(table.data(), table.size(), entry, &data, &size, &damaged));
      EXPECT_EQ(GetGpuProgramBlobType(data, data + size), types[entry]);
      ShaderProgramVariant* parsed = ParseGpuProgramBlob(data, data + size);
      ASSERT_NE(parsed, nullptr);
      if (entry == 0) {
        // The vertex blob's draw matrices are the built-in ones the device writes per draw:
        // model-view-projection (entry 0) at byte 0, the world (entry 2) at byte 64.
        // The impostor cards' vectors and view array are a buffer of their own, in slot 1.
        ASSERT_EQ(parsed->parameterBlocks.size, impostor ? 2u : 1u);
        // Only the first parameter block is looked at, for the impostor programs too; their second
        // block is covered by the count alone.
        const auto& matrices = parsed->parameterBlocks[0].blockListB;
        ASSERT_GE(matrices.size, 1u);
        for (size_t m = 0; m < matrices.size; ++m) {
          int32_t index = -1;
          ASSERT_TRUE(FindBuiltinParameterName(matrices[m].name.CStr(), &index)) << matrices[m].name.CStr();
          // A program may use one matrix or more: the first must be index 0 and any later one
          // index 2. At 64 bytes a matrix, m = 1 must sit at byte 64.
          EXPECT_EQ(index, m == 0 ? 0 : 2);
          EXPECT_EQ(matrices[m].slotIndex, static_cast<int32_t>(64 * m));
        }
      }
      // Each texture names the sampler of its own register, the one its program samples it through
      // (the terrain splat pass has nine).
      for (size_t t = 0; t < parsed->parameterListC.size; ++t) {
        // A texture in register 3 must name sampler 3. A program without textures has an empty
        // list and skips this check.
        EXPECT_EQ(parsed->parameterListC[t].secondIndex, parsed->parameterListC[t].slotIndex)
            << static_cast<int>(program) << ": " << parsed->parameterListC[t].name.CStr();
      }
      // The six-byte header Direct3D 12 reads: version 1, the view, constant-buffer, unordered-access
      // and sampler counts (one sampler per texture), no flags; the container follows.
      ASSERT_GT(parsed->programBytes.size, 10u);
      // Six header bytes and the four of the container's tag make the ten that the size check
      // above guarantees.
      const uint8_t* header = parsed->programBytes.data;
      EXPECT_EQ(header[0], 1);
      // Only the vertex entry has a fixed constant-buffer count. For the fragment entry the byte
      // is compared with itself, so any count passes.
      EXPECT_EQ(header[2], entry == 0 ? (impostor ? 2 : 1) : header[2]);
      EXPECT_EQ(header[3], 0);
      EXPECT_EQ(header[4], header[1]);
      EXPECT_EQ(header[5], 0);
      EXPECT_EQ(memcmp(header + 6, "DXBC", 4), 0);
      DynamicArray<uint8_t, 4> code;
      // The array is set up over the parsed blob's own bytes, so the blob is destroyed only after
      // the program has been made, checked and destroyed.
      code.BorrowBuffer(parsed->programBytes.data, parsed->programBytes.size);
      GpuProgramBindings* made = CreateGpuProgramForType(static_cast<int32_t>(types[entry]), code, 0);
      ASSERT_NE(made, nullptr);
      // A returned object is not enough; it must also report itself valid.
      EXPECT_TRUE(made->IsValid()) << static_cast<int>(program) << "," << entry;
      device->DestroyGpuProgram(made);
      DestroyParsedGpuProgram(parsed);
    }
  }
  ReleaseBuiltinPropertyNameTables();
}

TEST_F(EnginePrograms, ASubProgramWithoutATypeTakesOnlyABlobOfItsOwnStage) {
  // Both slots of a pass first name blob 0 without a type (the combined program of the other
  // devices), then their own blob with its type. Blob 0 of this block is the vertex program.
  BuildBuiltinPropertyNameTables();
  // CreateGpuProgramFromTable takes no device, so the case makes its own device current before the
  // calls and clears it at the end.
  SetCurrentRenderDevice(device);
  const std::vector<uint8_t> table = MakeD3D11ProgramTable(EngineProgram::kVertexColor);
  ShaderProgramVariant untyped{};
  untyped.kindA = kFirstSharedProgramFamily;
  untyped.programIndex = 0;
  // Blob 0 fits stage 1 and gives the vertex program. Stage 2 wants a fragment program, so the
  // same blob must give nothing there. Stage 0 must still give a variant, with type 15.
  const struct {
    int32_t stage;
    int32_t untypedType;  // what the untyped sub-program gives in that slot; 0: nothing
  } cases[] = {{1, static_cast<int32_t>(kD3D11VertexProgramType)}, {2, 0}, {0, 15}};
  for (const auto& c : cases) {
    ShaderVariant* variant = CreateGpuProgramFromTable(untyped, nullptr, nullptr, table.data(), table.size(), c.stage);
    // A null variant is read as type 0, so one comparison covers both the stages that get a
    // program and the one that gets none.
    EXPECT_EQ(variant != nullptr ? variant->programType : 0, c.untypedType) << "stage " << c.stage;
    if (variant != nullptr) ShaderVariant::Destroy(variant, device);
  }
  EXPECT_EQ(GetGpuProgramTypeStage(kD3D11FragmentProgramType), 2);
  // The Vulkan type reports 0, the same stage value as in the third case above, and not 1 or 2.
  EXPECT_EQ(GetGpuProgramTypeStage(kProgramTypeVulkan), 0);
  SetCurrentRenderDevice(nullptr);
  ReleaseBuiltinPropertyNameTables();
}

}  // namespace
