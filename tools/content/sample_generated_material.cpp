/*
 * Stores four linked records: a package of generator bytes, two generated textures and the
 * material that lists them. SamplePackageBytes describes one graph and serialises it, StoreTexture
 * ties a texture to one output of that graph, and AddSampleGeneratedMaterial joins the records by
 * ids the caller chose. Because those ids are known beforehand, the textures can name the material
 * before it is stored. The graph name, the uids and the level input's description appear on both
 * the package's and the material's side and must stay equal.
 */
#include "tools/content/sample_generated_material.h"

#include <cstring>
#include <vector>

#include "platform/texture_generation/generator_package_format.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/textures/generated/generated_material.h"
#include "graphics/pixel_formats/texture_format.h"
#include "tools/content/stored_record.h"

using namespace content_tools;

namespace {

constexpr char kGraphName[] = "Sample Generated";
// The input and the outputs have distinct numbers; the package declares them, and the textures and
// the material's input refer back to them.
constexpr uint32_t kLevelUid = 1, kColourUid = 2, kNoiseUid = 3;

std::vector<uint8_t> SamplePackageBytes() {
  GenPackageDecl package;
  GenGraphDecl graph;
  graph.name = kGraphName;
  GenInputDecl level;
  level.uid = kLevelUid;
  level.identifier = "level";
  level.label = "Level";
  level.defaultValue[0] = 0.8f;
  graph.inputs.push_back(level);
  // The colour: the level times an orange, at the stored image's size with its whole chain; unlike
  // the stored green checker, so that a picture tells which of the two the cube shows.
  GenOutputDecl colour;
  colour.uid = kColourUid;
  colour.width = colour.height = kSampleGeneratedSize;
  colour.formatCode = kGenFormatRGBA8;
  colour.mipCount = 1;
  colour.nodes = {GenNode{kGenNodeInput, 0, {0, 0, 0, 0}}, GenNode{kGenNodeConstant, 0, {1.0f, 0.5f, 0.125f, 1.0f}},
                  GenNode{kGenNodeMultiply, 0, {0, 0, 0, 0}}};
  graph.outputs.push_back(colour);
  // The copy keeps the colour's 8 x 8 size, which is two by two of DXT5's 4 x 4 blocks; uid,
  // format and nodes are replaced.
  GenOutputDecl noise = colour;
  noise.uid = kNoiseUid;
  noise.formatCode = kGenFormatDXT5;
  noise.nodes = {GenNode{kGenNodeNoise, kGenNoInput, {4, 0, 0, 0}}};
  graph.outputs.push_back(noise);
  package.graphs.push_back(graph);
  std::vector<uint8_t> bytes;
  WriteGeneratorPackage(package, bytes);
  return bytes;
}

StoredObjectData StoreTexture(const char* name, int64_t localId, int64_t material, uint32_t uid, int32_t choice,
                              bool withImage) {
  GeneratedTexture texture(kMemoryTagDefault, 0);
  texture.SetName(name);
  texture.ownerMaterial = static_cast<GlobalObjectId>(material);
  // Both halves hold the uid, so 2 gives 0x0000000200000002. The cast comes first because shifting
  // a 32-bit value by 32 is undefined.
  texture.outputDesc.uid = static_cast<uint64_t>(uid) << 32 | uid;
  texture.outputDesc.outputId = uid;
  texture.outputDesc.formatChoice = choice;
  texture.settings.filterMode = 0;  // point: the checker's squares stay sharp
  texture.settings.wrapMode = 0;
  texture.colorSpace = 0;
  if (withImage) {
    const size_t bytes = static_cast<size_t>(kSampleGeneratedSize) * kSampleGeneratedSize * 4;
    texture.storedImageData.ReserveElements(bytes);
    for (int32_t y = 0; y < kSampleGeneratedSize; ++y) {
      for (int32_t x = 0; x < kSampleGeneratedSize; ++x) {
        // Halving the coordinates makes the 2 x 2 squares: (2, 0) sums to 1 and is dark, (2, 2)
        // sums to 2 and is light.
        const uint8_t* colour = ((x / 2 + y / 2) % 2 == 0) ? kSampleGeneratedLight : kSampleGeneratedDark;
        std::memcpy(texture.storedImageData.data + (static_cast<size_t>(y) * kSampleGeneratedSize + x) * 4, colour, 4);
      }
    }
    // The texels were written through the data pointer, so the element count, 256 here, is set by
    // hand.
    texture.storedImageData.size = bytes;
    texture.storedImage = {kSampleGeneratedSize, kSampleGeneratedSize, 1, kPixelFormatRGBA32};
  }
  // The owner set above is a local id of this file held in the global id type, hence the store for
  // local references.
  return StoreWithLocalReferences(texture, "GeneratedTexture", kClassIdGeneratedTexture, localId);
}

}  // namespace

void AddSampleGeneratedMaterial(ObjectFileWriter& writer, const SampleGeneratedIds& ids, int64_t shader,
                                bool withImage) {
  {
    GeneratorPackage package(kMemoryTagDefault, 0);
    package.SetName("Sample Generator Package");
    const std::vector<uint8_t> bytes = SamplePackageBytes();
    package.SetPackageBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
    writer.AddStored(Store(package, "GeneratorPackage", kClassIdGeneratorPackage, ids.package, false));
  }
  writer.AddStored(StoreTexture("Generated Colour", ids.texture, ids.material, kColourUid, 1, withImage));
  writer.AddStored(StoreTexture("Generated Noise", ids.secondTexture, ids.material, kNoiseUid, 0, false));
  GeneratedMaterial material(kMemoryTagDefault, 0);
  material.SetName("Generated Lit");
  material.shaderId = static_cast<GlobalObjectId>(shader);
  SavedTextureValue texture = SavedTextureValue::Construct();
  texture.texture = static_cast<GlobalObjectId>(ids.texture);
  material.savedProperties.textures[ShaderPropertyName::IdFromString("_MainTex")] = texture;
  material.package = static_cast<GlobalObjectId>(ids.package);
  material.textures = {static_cast<GlobalObjectId>(ids.texture), static_cast<GlobalObjectId>(ids.secondTexture)};
  material.state.graphName = kGraphName;
  material.state.loadBehaviour = kGenLoadGenerate;
  GeneratorInput level;
  level.identifier = "level";
  level.label = "Level";
  level.valueType = kGenValueFloat1;
  level.packageUid = kLevelUid;
  // Equal to the package's default; 0.8 times the orange gives 0.8, 0.4 and 0.1.
  level.value[0] = 0.8f;
  // Only the colour is listed, since the noise node takes no input and does not change with the
  // level.
  level.affectedOutputs = {kColourUid};
  material.state.inputs.push_back(level);
  writer.AddStored(StoreWithLocalReferences(material, "GeneratedMaterial", kClassIdGeneratedMaterial, ids.material));
}
