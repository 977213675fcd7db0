/*
 * Sets up and tears down the object system for the generated-texture tests and builds the objects
 * they act on. SetUp defines the classes before the base fixture starts, and TearDown undefines
 * them after it ends, once the objects of those classes are destroyed. Materials refer to packages
 * and textures by object id, and FlatPackage supplies bytes that NewPackage accepts and a graph
 * that NewMaterial names.
 */
#include "render/textures/generated/tests/generated_test_support.h"

#include "foundation/reporting/report.h"
#include "render/textures/generated/threaded_generator_worker_manager.h"
#include "render/textures/texture_classes.h"

void GeneratedTest::SetUp() {
  // ASSERT returns from SetUp on failure, so neither the base fixture nor the report recording
  // starts without the classes.
  ASSERT_TRUE(DefineTextureClasses());
  ASSERT_TRUE(DefineGeneratedTextureClasses());
  MaterialTest::SetUp();
  // The object system's start made the process's worker; these tests install their own.
  ThreadedGeneratorWorkerManager::DestroyGlobal();
  StartRecordingReports();
}

void GeneratedTest::TearDown() {
  // Materials first: they drop their references on package data and textures.
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    if (IsA(*it, &GeneratedMaterial::typeInfo)) DestroyObjectNow(*it);
  }
  // NewTexture and NewPackage record nothing in made, so what they create is found by class here.
  DynamicArray<Object*> objects;
  objects.tag = kMemoryTagDefault;
  CollectObjectsOfClass(&GeneratedMaterial::typeInfo, objects, 0);
  for (Object* object : objects) DestroyObjectNow(object);
  objects.size = 0;
  CollectObjectsOfClass(&GeneratedTexture::typeInfo, objects, 0);
  for (Object* object : objects) DestroyObjectNow(object);
  objects.size = 0;
  CollectObjectsOfClass(&GeneratorPackage::typeInfo, objects, 0);
  for (Object* object : objects) DestroyObjectNow(object);
  objects.FreeStorage();
  // A fixture's manager member dies with the test, so the global pointer must not keep referring
  // to it.
  SetGeneratorWorkerManager(nullptr);
  SetReportHandler(nullptr);
  MaterialTest::TearDown();
  UndefineGeneratedTextureClasses();
  UndefineTextureClasses();
}

GeneratedTexture* GeneratedTest::NewTexture(const char* name) {
  auto* texture =
      static_cast<GeneratedTexture*>(CreateObjectOfType(&GeneratedTexture::typeInfo, 0, kMemoryTagDefault, 0));
  texture->SetName(name);
  return texture;
}

GeneratorPackage* GeneratedTest::NewPackage(const std::vector<uint8_t>& bytes, const char* name) {
  auto* package =
      static_cast<GeneratorPackage*>(CreateObjectOfType(&GeneratorPackage::typeInfo, 0, kMemoryTagDefault, 0));
  package->SetName(name);
  // The bytes go in before CompleteSetup. EXPECT is used because ASSERT cannot compile in a
  // function that returns a value.
  EXPECT_TRUE(package->SetPackageBytes(bytes.data(), static_cast<uint32_t>(bytes.size())));
  package->CompleteSetup(0);
  return package;
}

GeneratedMaterial* GeneratedTest::NewMaterial(GeneratorPackage* package,
                                              const std::vector<GeneratedTexture*>& textures, const char* name) {
  auto* material =
      static_cast<GeneratedMaterial*>(CreateObjectOfType(&GeneratedMaterial::typeInfo, 0, kMemoryTagDefault, 0));
  material->SetName(name);
  // Id 0 stands for no package, which is what tests pass for a material that a reader will fill.
  material->package = package != nullptr ? package->GetObjectId() : 0;
  for (GeneratedTexture* texture : textures) {
    // As loading does: a texture is activated before its material links to it.
    if (texture->outputDesc.textureId == 0) texture->CompleteSetup(0);
    material->textures.push_back(texture->GetObjectId());
  }
  material->state.graphName = "flat";
  made.push_back(material);
  return material;
}

size_t GeneratedTest::Reports(uint32_t flags) const { return CountReports(reports, flags); }

std::vector<uint8_t> GeneratedTest::FlatPackage() {
  GenPackageDecl package;
  GenGraphDecl graph;
  graph.name = "flat";
  GenInputDecl level;
  level.uid = 1;
  level.identifier = "level";
  level.label = "Level";
  level.defaultValue[0] = 0.5f;
  graph.inputs.push_back(level);
  GenOutputDecl colour;
  colour.uid = 2;
  colour.width = colour.height = 16;
  colour.nodes.push_back(GenNode{kGenNodeInput, 0, {0, 0, 0, 0}});
  graph.outputs.push_back(colour);
  // The copy keeps the 16 x 16 size and also the input node, so nodes is assigned rather than
  // appended to.
  GenOutputDecl noise = colour;
  noise.uid = 3;
  noise.nodes = {GenNode{kGenNodeNoise, kGenNoInput, {4, 0, 0, 0}}};
  graph.outputs.push_back(noise);
  package.graphs.push_back(graph);
  std::vector<uint8_t> bytes;
  WriteGeneratorPackage(package, bytes);
  return bytes;
}
