#include "app/modules/builtin_asset_rows.h"

#include "files/objectfiles/object_file.h"
#include "objects/interfaces/managed_asset_lookup.h"

namespace {

constexpr ClassId kShader = 48;
constexpr ClassId kTexture2D = 28;
constexpr ClassId kMaterial = 21;
constexpr ClassId kFontAsset = 128;
constexpr ClassId kMesh = 43;
constexpr ClassId kClass213 = 213;
constexpr ClassId kScriptComponent = 114;
constexpr ClassId kScriptAsset = 115;
constexpr ClassId kGuiSkin = 1701;

// The font's material, font and texture share one name; so do the grid texture and its partner.
constexpr const char* kFontName = "Fonts/Sans-Regular.font";
constexpr const char* kGridName = "Textures/Grid-Lines.png";

constexpr BuiltinAssetRow kRows[kBuiltinAssetRowCount] = {
    // The default shader and the immediate-drawing shader, under the names the materials look up.
    {"builtin/shaders/default-pass", kShader, 17},
    {"builtin/shaders/quads", kShader, 68},
    {"Shaders/Text-Overlay.shader", kShader, 69},
    {"Fallback", kTexture2D, 10001},
    {kFontName, kMaterial, 10100},
    {"Shaders/Font-Default.shader", kShader, 10101},
    {kFontName, kFontAsset, 10102},
    {kFontName, kTexture2D, 10103},
    // The meshes of the ready-made shapes, under the names their creation looks up.
    {"Cube.geomesh", kMesh, 10202},
    {"Sphere.geomesh", kMesh, 10206},
    {"Capsule.geomesh", kMesh, 10207},
    {"Cylinder.geomesh", kMesh, 10208},
    {"Plane.geomesh", kMesh, 10209},
    {"Meshes/Quad.mesh", kMesh, 10210},
    {"Meshes/Torus.mesh", kMesh, 10211},
    {"Meshes/Cone.mesh", kMesh, 10212},
    {"Meshes/Disc.mesh", kMesh, 10213},
    {"Meshes/Icosphere.mesh", kMesh, 10200},
    {"Meshes/Wedge.mesh", kMesh, 10203},
    {"Meshes/Arrow.mesh", kMesh, 10204},
    {"Meshes/Ring.mesh", kMesh, 10205},
    {"Textures/White.png", kTexture2D, 10400},
    {"Textures/Black.png", kTexture2D, 10401},
    {"Textures/Grey.png", kTexture2D, 10402},
    {"Textures/Normal-Flat.png", kTexture2D, 10407},
    {"Textures/Checker.png", kTexture2D, 10408},
    {"Textures/Default-Particle.png", kTexture2D, 10409},
    {"Textures/Soft-Particle.png", kTexture2D, 10410},
    {"Textures/Noise.png", kTexture2D, 10411},
    {"Textures/Splash.png", kTexture2D, 10413},
    {"Textures/Cursor.png", kTexture2D, 10414},
    {kGridName, kTexture2D, 10403},
    {kGridName, kClass213, 10404},
    {"Scripts/Default-Behaviour", kScriptComponent, 11000},
    {"Textures/Ui-Button.png", kTexture2D, 11001},
    {"Textures/Ui-Button-Hover.png", kTexture2D, 11002},
    {"Textures/Ui-Button-Pressed.png", kTexture2D, 11003},
    {"Textures/Ui-Box.png", kTexture2D, 11004},
    {"Textures/Ui-Window.png", kTexture2D, 11005},
    {"Textures/Ui-Text-Field.png", kTexture2D, 11006},
    {"Textures/Ui-Text-Field-Focus.png", kTexture2D, 11007},
    {"Textures/Ui-Toggle.png", kTexture2D, 11008},
    {"Textures/Ui-Toggle-On.png", kTexture2D, 11009},
    {"Textures/Ui-Slider.png", kTexture2D, 11010},
    {"Textures/Ui-Slider-Thumb.png", kTexture2D, 11011},
    {"Textures/Ui-Scrollbar.png", kTexture2D, 11012},
    {"Textures/Ui-Scrollbar-Thumb.png", kTexture2D, 11013},
    {"Textures/Ui-Dropdown.png", kTexture2D, 11014},
    {"Textures/Ui-Dropdown-Arrow.png", kTexture2D, 11015},
    {"Textures/Ui-Checkmark.png", kTexture2D, 11016},
    {"Textures/Ui-Knob.png", kTexture2D, 11017},
    {"Textures/Ui-Background.png", kTexture2D, 11018},
    {"Textures/Ui-Input-Field.png", kTexture2D, 11019},
    {"Textures/Ui-Mask.png", kTexture2D, 11020},
    {"Textures/Ui-Panel.png", kTexture2D, 11021},
    {"Textures/Ui-Tooltip.png", kTexture2D, 11022},
    {"Textures/Ui-Tab.png", kTexture2D, 11023},
    {"Textures/Ui-Tab-Selected.png", kTexture2D, 11024},
    {"Textures/Ui-Separator.png", kTexture2D, 11025},
    {"Textures/Ui-Resize-Handle.png", kTexture2D, 11026},
    {"Scripts/Engine-Core", kScriptAsset, 11998},
    {"Scripts/Engine-Ui", kScriptAsset, 11999},
    {"Scripts/Engine-Editor-Support", kScriptAsset, 12001},
    // Textures drawn into screen rectangles (screen elements, immediate texture drawing).
    {"builtin/shaders/screen-texture", kShader, 70},
    // The UI tree's element shaders: images and geometry by vertex colour, text by atlas coverage.
    {"Ui/Element", kShader, 71},
    {"Ui/ElementText", kShader, 72},
    // The immediate-mode GUI's shaders: backgrounds and images, text, and one only handed to scripts.
    {"Engine/Gui-Blend", kShader, 73},
    {"Engine/Gui-Text", kShader, 74},
    {"Engine/Gui-Extra", kShader, 75},
    // The deferred paths' shaders (the graphics configuration's slots 0, 1 and 2, the light-volume
    // stencil mark, the depth-normals texture) and their light and probe volumes.
    {"Engine/Path-DeferredShading", kShader, 76},
    {"Engine/Path-DeferredReflections", kShader, 77},
    {"Engine/Path-PrePassLighting", kShader, 78},
    {"Engine/Path-StencilMark", kShader, 79},
    {"Engine/Path-DepthNormals", kShader, 80},
    // The two copy materials of the blits: colour, and depth sources.
    {"Engine/BlitCopy", kShader, 81},
    {"Engine/BlitCopyDepth", kShader, 82},
    // An image effect for scripts' cameras: each texel's colour turned to its complement.
    {"Engine/ImageInvert", kShader, 84},
    {"LightVolumeSphereLow", kMesh, 10214},
    {"LightVolumeSphereHigh", kMesh, 10215},
    {"LightVolumeCone", kMesh, 10216},
    {"ProbeVolumeBox", kMesh, 10217},
    // The cube-map passes of reflection probes: down-sampling, copying a level, blending two maps.
    {"Engine/CubeDownsample", kShader, 10830},
    {"Engine/CubeCopy", kShader, 10831},
    {"Engine/CubeBlend", kShader, 10832},
    // The unlit textured shader on world-space geometry and the headset splash's default image.
    {"Engine/Unlit-Texture", kShader, 83},
    {"Textures/Vr-Splash.png", kTexture2D, 10415},
    // The terrain's three material kinds (first pass, add pass, base map), its fallback and the
    // height-grey shader of the picture tests.
    {"Terrain/Lit/FirstPass", kShader, 10840},
    {"Terrain/Lit/AddPass", kShader, 10841},
    {"Terrain/Lit/BaseMap", kShader, 10842},
    {"Terrain/Plain/FirstPass", kShader, 10843},
    {"Terrain/Plain/AddPass", kShader, 10844},
    {"Terrain/Plain/BaseMap", kShader, 10845},
    {"Terrain/Glossy/FirstPass", kShader, 10846},
    {"Terrain/Glossy/AddPass", kShader, 10847},
    {"Terrain/Glossy/BaseMap", kShader, 10848},
    {"Terrain/Fallback", kShader, 10849},
    {"Terrain/HeightGrey", kShader, 10850},
    // The tree renderer's billboard batches and the pass that mesh-tree materials draw their
    // billboards with.
    {"Terrain/Trees/BillboardBatch", kShader, 10851},
    {"Terrain/Trees/BillboardPass", kShader, 10852},
    // The ground-cover kinds' shaders (billboards, meshes, grass) and the one that stands in for them.
    {"Terrain/Details/Billboard", kShader, 10853},
    {"Terrain/Details/Mesh", kShader, 10854},
    {"Terrain/Details/Grass", kShader, 10855},
    {"Terrain/Details/Fallback", kShader, 10856},
    // The GI debug view's texture preview, wire colour and chart overlay.
    {"GI/Texture Preview", kShader, 10870},
    {"GI/Wire Colour", kShader, 10871},
    {"GI/Chart Overlay", kShader, 10872},
    // The immediate GUI's default skin.
    {"Skins/Gui-Default.skin", kGuiSkin, 10300},
};

}  // namespace

const BuiltinAssetRow* GetBuiltinAssetRows() { return kRows; }

bool FillBuiltinAssetTable(const char* fileName, BuiltinAssetClassLookup typeOf) {
  BuiltinAssetDefinition definitions[kBuiltinAssetRowCount];
  for (uint32_t i = 0; i < kBuiltinAssetRowCount; ++i) {
    definitions[i] = {kRows[i].name, typeOf(kRows[i].classId), kRows[i].localId};
  }
  return BuildBuiltinAssetTable(fileName, definitions, kBuiltinAssetRowCount);
}

bool StartBuiltinAssetTable() {
  if (GetBuiltinAssetTable() == nullptr) CreateBuiltinAssetTable();
  return FillBuiltinAssetTable(kBuiltinResourcesName);
}

ManagedObject* LoadBuiltinAssetForManagedType(ManagedObject* typeObject, const CoreString& name) {
  ManagedAssetLookup& runtime = GetManagedAssetLookup();
  if (name.Empty()) {
    runtime.RaiseArgumentException("The name of a built-in asset must not be empty");
    return nullptr;
  }
  BuiltinAssetTable* table = GetBuiltinAssetTable();
  if (table == nullptr) return nullptr;
  Object* asset = table->Find(runtime.FindNativeTypeForManagedType(typeObject), name.CStr());
  if (asset == nullptr) return nullptr;
  ManagedObject* wrapper = runtime.GetOrCreateScriptObject(asset);
  return wrapper != nullptr && runtime.IsInstanceOfManagedType(wrapper, typeObject) ? wrapper : nullptr;
}

void ReleaseBuiltinAssetTable() { DestroyBuiltinAssetTable(); }
