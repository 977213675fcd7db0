/*
 * Builds a small sample scene as stored objects and hands them to an ObjectFileWriter: two
 * checker-textured cubes, a camera, a sun and whatever variants the options ask for.
 * AddFirstFrameScene drives it. It first deals out consecutive ids, then writes the shared assets,
 * then the entities, so an object can name another by id before that other one is written. Each
 * record type here spells out one object's stored fields in its Transfer method, and Store or
 * StoreWithLocalReferences turns a filled record into the data the writer takes. Material
 * properties and shader tags are stored by name, so the name registries have to be running while
 * those objects are stored.
 */
#include "tools/content/first_frame_scene.h"
#include "tools/content/sample_visibility.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "files/objectfiles/object_file_writer.h"
#include "objects/core/core_classes.h"
#include "objects/interfaces/object_file_registry_interface.h"
#include "objects/queries/entity_queries.h"
#include "render/geometry/meshes/mesh/mesh.h"
#include "render/geometry/renderers/line_parameters.h"
#include "render/geometry/renderers/line_strip_renderer.h"
#include "render/geometry/renderers/mesh_holder.h"
#include "render/geometry/renderers/mesh_render_component.h"
#include "render/lighting/lighting_data/lighting_data_holder_object.h"
#include "render/lighting/lights/light.h"
#include "render/lighting/probes/cube_probe.h"
#include "render/lighting/probes/probe_cell_builder.h"
#include "render/lighting/probes/probe_set_data.h"
#include "render/lighting/scene/scene_render_settings.h"
#include "render/pipeline/shaders/shader_assembly.h"
#include "graphics/device/programs/shader_property_name.h"
#include "render/pipeline/shaders/tag_name_map.h"
#include "graphics/pixel_formats/texture_format.h"
#include "render/textures/materials/material.h"
#include "render/textures/texture2d.h"
#include "render/textures/texture_image_data.h"
#include "render/textures/texture_settings.h"
#include "tools/content/engine_shaders.h"
#include "tools/content/sample_flares.h"
#include "tools/content/sample_generated_material.h"
#include "tools/content/sample_gi_data.h"
#include "gi/integration/input/gi_input_rendering.h"
#include "tools/content/sample_lit_program.h"
#include "tools/content/sample_reflective_program.h"
#include "tools/content/sample_meshes.h"
#include "tools/content/sample_scripts.h"
#include "tools/content/sample_terrain.h"
#include "scripting/assets/script_asset.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/value_array_elements.h"
#include "tools/content/stored_record.h"
#include "tools/content/stored_texture.h"

using content_tools::Store;
using content_tools::StoreWithLocalReferences;

namespace {

constexpr double kPi = 3.14159265358979323846;
// The size has to be a power of two, because the mip chain halves it until it reaches 1. With
// squares of 8 texels the image holds 8 by 8 squares.
constexpr int32_t kCheckerSize = 64;
constexpr int32_t kCheckerSquare = 8;
constexpr uint8_t kCheckerLight[4] = {230, 230, 230, 255};
constexpr uint8_t kCheckerDark[4] = {40, 90, 200, 255};

// Rotations about one axis by degrees.
QuaternionRecord AboutX(double degrees) {
  // A quaternion takes half the angle, so degrees become radians with a division by 360 instead of
  // 180. For 90 degrees half is pi/4, and the result is about (0.7071, 0, 0, 0.7071) in x, y, z, w
  // order.
  const double half = degrees * kPi / 360.0;
  return {static_cast<float>(std::sin(half)), 0, 0, static_cast<float>(std::cos(half))};
}
QuaternionRecord AboutY(double degrees) {
  const double half = degrees * kPi / 360.0;
  return {0, static_cast<float>(std::sin(half)), 0, static_cast<float>(std::cos(half))};
}
// a x b: b applied first.
QuaternionRecord Product(const QuaternionRecord& a, const QuaternionRecord& b) {
  // The quaternion product in x, y, z, w order. Swapping the arguments gives a different rotation:
  // the sun is Product(AboutY(-30), AboutX(50)), which pitches by 50 degrees first and then turns
  // about the vertical axis.
  return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// The checker with its whole mip chain, each level the box filter of the one above. With a wrong
// stored size the texture claims twice the width its pixels have.
bool StoreChecker(int64_t localId, bool wrongSize, ObjectFileWriter& writer) {
  int32_t levels = 0;
  int32_t bytes = 0;
  // Adds up the whole chain before the image is allocated. Sizes 64, 32, 16, 8, 4, 2 and 1 give 7
  // levels and 5461 texels, so 21844 bytes at 4 bytes per texel. The filter loop below walks the
  // same sizes, so the two must stay in step or it would write past the pixels.
  for (int32_t size = kCheckerSize; size >= 1; size /= 2, ++levels) bytes += size * size * 4;
  TextureImageData* image = TextureImageData::Create(kMemoryTagDefault, kCheckerSize, kCheckerSize, kPixelFormatRGBA32,
                                                     bytes, 1, levels, true, true);
  if (image == nullptr || !image->HasPixels()) return false;
  uint8_t* level = image->pixels.data;
  for (int32_t y = 0; y < kCheckerSize; ++y) {
    for (int32_t x = 0; x < kCheckerSize; ++x) {
      // The parity of the square's column plus its row picks the colour. Texel (0, 0) gives 0 and
      // is light, (8, 0) gives 1 and is dark, (8, 8) gives 2 and is light again.
      const bool light = ((x / kCheckerSquare) + (y / kCheckerSquare)) % 2 == 0;
      std::memcpy(level + 4 * (y * kCheckerSize + x), light ? kCheckerLight : kCheckerDark, 4);
    }
  }
  for (int32_t size = kCheckerSize; size > 1; size /= 2) {
    // Levels lie back to back without padding, so the next one starts right after this level's
    // size * size * 4 bytes. The 32-texel level therefore begins at byte 16384.
    uint8_t* next = level + size * size * 4;
    const int32_t half = size / 2;
    for (int32_t y = 0; y < half; ++y) {
      for (int32_t x = 0; x < half; ++x) {
        for (int32_t c = 0; c < 4; ++c) {
          const auto at = [&](int32_t dx, int32_t dy) { return level[4 * ((2 * y + dy) * size + 2 * x + dx) + c]; };
          // Averages the 2 by 2 block above this texel, one channel at a time. The sum is an int,
          // so four bytes cannot overflow it, and the added 2 rounds to the nearest value. Down to
          // size 8 each texel lies inside one square and keeps its colour. At size 4 a texel mixes
          // two light and two dark ones, so red becomes (230 + 40 + 40 + 230 + 2) / 4 = 135.
          next[4 * (y * half + x) + c] = static_cast<uint8_t>((at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1) + 2) / 4);
        }
      }
    }
    level = next;
  }
  // Done after the pixels are written, so the loops above work with the true size. The stored
  // width then says 128 while the byte count, the level count and the pixels still belong to a
  // 64-texel image.
  if (wrongSize) image->width *= 2;
  StoreBilinearTexture(wrongSize ? "Broken Checker" : "Checker", localId, image, kWrapRepeat, writer);
  return true;
}

// The cookie variant's spot-light cookie (kSampleCookieSize).
bool StoreSpotCookie(int64_t localId, ObjectFileWriter& writer) {
  constexpr int32_t n = kSampleCookieSize;
  TextureImageData* image =
      TextureImageData::Create(kMemoryTagDefault, n, n, kPixelFormatRGBA32, n * n * 4, 1, 1, true, true);
  if (image == nullptr || !image->HasPixels()) return false;
  // Texel i of the rows from the bottom; r^2 of its centre from the image's centre in image units.
  for (int32_t i = 0; i < n * n; ++i) {
    const int32_t column = i % n;
    const float u = (static_cast<float>(column) + 0.5f) / n - 0.5f;
    const float v = (static_cast<float>(i / n) + 0.5f) / n - 0.5f;
    // The brightness falls with the squared distance and reaches 0 at a radius of 0.5, the circle
    // that touches the image's edges. At the corners u * u + v * v nears 0.5 and the formula would
    // go below zero, so it is clamped before the cast to a byte.
    const float fall = std::fmax(0.0f, 1.0f - 4.0f * (u * u + v * v));
    uint8_t* texel = image->pixels.data + 4 * i;
    texel[0] = texel[1] = texel[2] = 255;
    // The shape is in alpha alone, since the colour is white throughout. Columns are grouped in
    // bands of kSampleCookieBand texels: the first band carries the falloff, the second is 0, and
    // so on in turn. Adding 0.5 rounds to the nearest byte.
    texel[3] = (column / kSampleCookieBand) % 2 == 0 ? static_cast<uint8_t>(255.0f * fall + 0.5f) : 0;
  }
  StoreBilinearTexture("Spot Cookie", localId, image, kWrapClamp, writer);
  return true;
}

// A camera's sky component: the enableable component's part and the material.
struct SkyComponentRecord {
  // The whole record is passed to TransferEnableablePart, which is why owner and enabled have no
  // transfer lines of their own here. The same holds for the other enableable records below.
  StoredReferenceRecord<kSceneEntityReferenceType> owner;
  uint8_t enabled = 1;
  StoredReferenceRecord<kSceneMaterialReferenceType> material;
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferEnableablePart(*this, archive);
    archive.Transfer(material, "skyMaterial");
  }
};

using ScreenElementLayerRecord = EnableableComponentRecord;

// A named array with static storage, because a string literal cannot be used directly as a
// template argument.
inline constexpr char kSceneTextureReferenceType[] = "Ref<Texture>";

// The order of the transfers is the order of the stored fields, so a field must not be moved on
// its own. The defaults give a white element without inset or borders, which leaves the scene just
// the owner and the texture to fill in.
struct ScreenTextureElementRecord {
  StoredReferenceRecord<kSceneEntityReferenceType> owner;
  uint8_t enabled = 1;
  StoredReferenceRecord<kSceneTextureReferenceType> texture;
  FloatColor color{1, 1, 1, 1};
  FloatRect pixelInset{0, 0, 0, 0};
  int32_t left = 0, right = 0, top = 0, bottom = 0;
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferEnableablePart(*this, archive);
    archive.Transfer(texture, "texture");
    TransferValueField(color, "color", archive);
    TransferValueField(pixelInset, "pixelInset", archive);
    archive.Transfer(left, "leftBorder");
    archive.Transfer(right, "rightBorder");
    archive.Transfer(top, "topBorder");
    archive.Transfer(bottom, "bottomBorder");
  }
};

inline constexpr char kSceneFontReferenceType[] = "Ref<FontAsset>";

// A screen text: the enableable component's part, then its settings in stored order (version 3).
struct ScreenTextRecord {
  static constexpr int16_t kTransferVersion = 3;
  StoredReferenceRecord<kSceneEntityReferenceType> owner;
  uint8_t enabled = 1;
  CoreString text;
  int16_t anchor = 0, alignment = 0;
  Float2 pixelOffset{0, 0};
  float lineSpacing = 1, tabSize = 4;
  StoredReferenceRecord<kSceneFontReferenceType> font;
  StoredReferenceRecord<kSceneMaterialReferenceType> material;
  int32_t fontSize = 0, fontStyle = 0;
  Rgba8Color colour{255, 255, 255, 255};
  uint8_t pixelCorrect = 1, richText = 1;
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferEnableablePart(*this, archive);
    archive.Transfer(text, "text");
    // The text has a variable length, so the archive is aligned again before the fixed-size fields
    // that follow. Dropping this would shift them for texts whose length does not end on a
    // boundary.
    archive.Align();
    archive.Transfer(anchor, "anchor");
    archive.Transfer(alignment, "alignment");
    TransferValueField(pixelOffset, "pixelOffset", archive);
    archive.Transfer(lineSpacing, "lineSpacing");
    archive.Transfer(tabSize, "tabSize");
    archive.Transfer(font, "font");
    archive.Transfer(material, "material");
    archive.Transfer(fontSize, "fontSize");
    archive.Transfer(fontStyle, "fontStyle");
    TransferValueField(colour, "colour", archive);
    // The two flags are bytes in memory, and kFieldBool marks them as bool fields in the stored
    // layout.
    archive.Transfer(pixelCorrect, "pixelCorrect", kFieldBool);
    archive.Transfer(richText, "richText", kFieldBool);
  }
};

// These numbers are stored as the class of each object written with them, so they have to match
// the ids under which the reader knows those classes. Changing one makes the object load as
// something else or not at all.
constexpr ClassId kClassIdScreenText = 132;
constexpr ClassId kClassIdCameraSky = 45;
constexpr ClassId kClassIdElementLayer = 92;
constexpr ClassId kClassIdTextureElement = 131;
constexpr ClassId kClassIdUiGeometryRenderer = 222;
constexpr ClassId kClassIdUiRoot = 223;
constexpr ClassId kClassIdLayoutTransform = 224;

// A layout transform: the transform's part, then its anchors, offsets and pivot.
struct LayoutTransformRecord {
  TransformRecord transform;
  // The defaults pin the rectangle's middle to the middle of its parent, with no offset and no
  // size of its own. AddUiRoot relies on this and sets no more than the label's position.
  Float2 anchorMin{0.5f, 0.5f}, anchorMax{0.5f, 0.5f}, positionOffset{0, 0}, sizeOffset{0, 0}, pivot{0.5f, 0.5f};
  template <class Archive>
  void Transfer(Archive& archive) {
    // Calls the inner record's Transfer directly, so the plain transform's fields come first and
    // lie flat in this object instead of nested under a field name.
    transform.Transfer(archive);
    TransferValueField(anchorMin, "anchorMin", archive);
    TransferValueField(anchorMax, "anchorMax", archive);
    TransferValueField(positionOffset, "positionOffset", archive);
    TransferValueField(sizeOffset, "sizeOffset", archive);
    TransferValueField(pivot, "pivot", archive);
  }
};

inline constexpr char kSceneCameraReferenceType[] = "Ref<Camera>";

// A UI root (version 2): the enableable component's part, its render mode and settings, then its
// sorting, carried with meta flag 1.
struct UiRootRecord {
  static constexpr int16_t kTransferVersion = 2;
  StoredReferenceRecord<kSceneEntityReferenceType> owner;
  uint8_t enabled = 1;
  int32_t renderMode = 0;  // a screen overlay
  StoredReferenceRecord<kSceneCameraReferenceType> camera;
  float planeDistance = 100;
  uint8_t pixelPerfect = 0, storedOptionFlag = 0, overrideSorting = 0, overridePixelPerfect = 0;
  float depthGridFraction = 0;
  int32_t sortingLayerId = 0;
  int16_t sortingOrder = 0;
  int8_t targetDisplay = 0;
  template <class Archive>
  void Transfer(Archive& archive) {
    TransferEnableablePart(*this, archive);
    archive.Transfer(renderMode, "renderMode");
    archive.Transfer(camera, "camera");
    archive.Transfer(planeDistance, "planeDistance");
    archive.Transfer(pixelPerfect, "pixelPerfect", kFieldBool);
    archive.Transfer(storedOptionFlag, "storedOptionFlag", kFieldBool);
    archive.Transfer(overrideSorting, "overrideSorting", kFieldBool);
    archive.Transfer(overridePixelPerfect, "overridePixelPerfect", kFieldBool);
    archive.Transfer(depthGridFraction, "depthGridFraction");
    archive.Align();
    // These three carry meta flag 1, the last argument, which the settings above leave out. The
    // order and the flag are both part of the stored layout.
    archive.Transfer(sortingLayerId, "sortingLayerId", 1);
    archive.Transfer(sortingOrder, "sortingOrder", 1);
    archive.Transfer(targetDisplay, "targetDisplay", 1);
  }
};

// A UI geometry renderer stores only its component part.
struct UiGeometryRendererRecord {
  StoredReferenceRecord<kSceneEntityReferenceType> owner;
  template <class Archive>
  void Transfer(Archive& archive) {
    // Transfers the owner itself and not through TransferEnableablePart, because this component
    // has no enabled byte. Adding one would shift the stored layout.
    archive.Transfer(owner, "owner");
  }
};

// The UI variant's panel: a quad over its root-local rectangle, its colour running from the bottom
// colour to the top colour.
StoredObjectData StoreUiPanelMesh(int64_t localId) {
  const float l = kSampleUiPanelLeft, b = kSampleUiPanelBottom;
  const float r = l + kSampleUiPanelWidth, t = b + kSampleUiPanelHeight;
  // The corners run bottom left, bottom right, top left, top right, and colors has to follow the
  // same order: the first two entries are the bottom edge, the last two the top edge.
  const Float3 corners[4] = {{l, b, 0}, {r, b, 0}, {l, t, 0}, {r, t, 0}};
  const FloatColor colors[4] = {kSampleUiPanelBottomColor, kSampleUiPanelBottomColor, kSampleUiPanelTopColor,
                                kSampleUiPanelTopColor};
  // Two triangles that share the edge between corners 1 and 2. Both wind the same way,
  // counter-clockwise with x to the right and y up, so they face the same side. Reordering one of
  // them alone would turn it away.
  const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
  Mesh mesh(kMemoryTagDefault, 0);
  mesh.SetName(kSampleUiPanelName);
  mesh.isReadable = 1;  // the UI builds its batches from the vertices in memory
  mesh.SetVertices(corners, 4);
  mesh.SetColors(colors, 4);
  mesh.SetIndices16(quad, 6, 0, 0, true);
  return Store(mesh, "Mesh", kClassIdMesh, localId, false);
}

// The root entity and its two element entities, each with a layout transform, and the panel's mesh
// with a mesh holder on the panel's entity that keeps it referenced; ids from first on.
int64_t AddUiRoot(ObjectFileWriter& writer, int64_t first) {
  // Each of the three entities takes three ids: itself, its layout transform and its component.
  // The mesh and its holder follow. With first = 100 the root is 100, the panel 103, the label
  // 106, the mesh 109 and the holder 110, and the function returns 111. A new object here must
  // also raise the returned offset.
  const int64_t root = first, panel = first + 3, label = first + 6, panelMesh = first + 9;
  const int64_t elements[2] = {panel, label};
  LayoutTransformRecord rootTransform;
  rootTransform.transform.owner = {0, root};
  rootTransform.transform.scale = {1, 1, 1};
  // Children are named by their transform's id, element + 1, not by their entity's id. The parent
  // reference set on each element below is the other half of this link, and the two have to agree.
  for (int64_t element : elements) rootTransform.transform.children.push_back({0, element + 1});
  for (int64_t entityId : {root, panel, label}) {
    EntityRecord entity;
    entity.name = entityId == root ? "UI Root" : entityId == panel ? kSampleUiPanelName : kSampleUiLabelName;
    entity.components.push_back({0, entityId + 1});
    // The id two past the entity is the UiRoot component for the root and the geometry renderer
    // for the two elements. These objects are written further down under the same ids.
    entity.components.push_back({0, entityId + 2});
    if (entityId == panel) entity.components.push_back({0, panelMesh + 1});
    writer.AddStored(Store(entity, "Entity", kClassIdEntity, entityId, false));
  }
  writer.AddStored(Store(rootTransform, "LayoutTransformComponent", kClassIdLayoutTransform, root + 1, false));
  UiRootRecord uiRoot;
  uiRoot.owner = {0, root};
  writer.AddStored(Store(uiRoot, "UiRoot", kClassIdUiRoot, root + 2, false));
  for (int64_t element : elements) {
    LayoutTransformRecord transform;
    transform.transform.owner = {0, element};
    transform.transform.parent = {0, root + 1};
    // The label's rows run downwards, as text meshes lay them out.
    transform.transform.scale = {1, element == label ? -1.0f : 1.0f, 1};
    // The panel stays at offset zero because its place is already in its mesh's vertices. The
    // label has no such mesh here, so its transform places it.
    if (element == label) transform.positionOffset = {kSampleUiLabelX, kSampleUiLabelY};
    writer.AddStored(Store(transform, "LayoutTransformComponent", kClassIdLayoutTransform, element + 1, false));
    UiGeometryRendererRecord renderer;
    renderer.owner = {0, element};
    writer.AddStored(Store(renderer, "UiGeometryRenderer", kClassIdUiGeometryRenderer, element + 2, false));
  }
  writer.AddStored(StoreUiPanelMesh(panelMesh));
  MeshHolderRecord holder;
  holder.owner = {0, panel};
  holder.mesh = {0, panelMesh};
  writer.AddStored(Store(holder, "MeshHolder", kClassIdMeshHolder, panelMesh + 1, false));
  return first + 11;
}
// AddFirstFrameScene puts this in the main camera's clearFlags in place of the 2 that MainCamera
// sets, when the scene has a sky.
constexpr int32_t kClearToSky = 1;

// A line strip renderer in its stored form: the renderer's leading settings and materials, then its
// points, its line parameters and its space.
struct LineStripRendererRecord {
  MeshRendererRecord renderer;
  DynamicArray<Float3> positions{nullptr, kMemoryTagDefault, 0, 0};
  // Transfer dereferences this pointer without a test, so it must be set before the record is
  // stored. The record does not release it; AddLineStrip creates it and gives it up again.
  LineParameters* parameters = nullptr;
  uint8_t worldSpace = 1;
  template <class Archive>
  void Transfer(Archive& archive) {
    renderer.Transfer(archive);
    TransferArrayField<Float3, Float3ArrayElement>(positions, "positions", archive);
    archive.Transfer(*parameters, "parameters");
    archive.Transfer(worldSpace, "useWorldSpace", kFieldBool);
  }
};

// The strip variant's entity (at the origin, its points in world space), its renderer on the
// vertex-colour material; ids from first on.
bool AddLineStrip(ObjectFileWriter& writer, int64_t first, int64_t material) {
  LineStripRendererRecord strip;
  strip.parameters = LineParameters::Create(kMemoryTagDefault);
  // Nothing else has been allocated yet at this point, so there is nothing to free on this way
  // out.
  if (strip.parameters == nullptr) return false;
  LineParameters& parameters = *strip.parameters;
  parameters.widthMultiplier = kSampleStripWidth;
  parameters.cornerVertices = kSampleStripCornerVertices;
  parameters.endCapVertices = kSampleStripCapVertices;
  // The last number of each key is its place along the strip, 0 at the start and 1 at the end, so
  // the colour runs from the start colour to the end colour. The alpha keys below hold 1 at both
  // ends, which keeps the strip opaque.
  const ColorKeyRecord colours[2] = {
      {kSampleStripStartColor.r, kSampleStripStartColor.g, kSampleStripStartColor.b, 1.0f, 0.0f},
      {kSampleStripEndColor.r, kSampleStripEndColor.g, kSampleStripEndColor.b, 1.0f, 1.0f}};
  const AlphaKeyRecord alphas[2] = {{1.0f, 0.0f}, {1.0f, 1.0f}};
  parameters.colorGradient.SetKeys(colours, 2, alphas, 2);
  // When the points cannot be allocated nothing is written, but control still reaches the release
  // code at the end and the function returns false.
  bool stored = ResizeArrayElements(strip.positions, kSampleStripPointCount, kMemoryTagDefault);
  if (stored) {
    for (int32_t i = 0; i < kSampleStripPointCount; ++i) {
      strip.positions[static_cast<size_t>(i)] = {kSampleStripPoints[i][0], kSampleStripPoints[i][1],
                                                 kSampleStripPoints[i][2]};
    }
    // The entity is first, AddSceneEntity takes first + 1 for the transform, and the renderer is
    // first + 2. The caller therefore moves on by three ids.
    AddSceneEntity(writer, "Line Strip", first, {0, 0, 0}, {}, {first + 2}, false);
    strip.renderer.owner = {0, first};
    strip.renderer.materials.push_back({0, material});
    writer.AddStored(Store(strip, "LineStripRenderer", kClassIdLineStripRenderer, first + 2, false));
  }
  // The points and the parameters are released by hand, whether or not the strip was stored. This
  // has to stay after Store, which reads both through the record.
  strip.positions.FreeStorage();
  strip.parameters->Release();
  return stored;
}

// Shared by the main camera and the clearing camera of the half viewport, so a change here reaches
// both. With halfViewport the camera covers the right half of the screen: x starts at 0.5 and the
// width is 0.5.
CameraRecord MainCamera(int64_t owner, bool halfViewport, int32_t renderingPath) {
  CameraRecord camera;
  camera.owner = {0, owner};
  camera.clearFlags = 2;
  camera.backgroundColor = {0.2f, 0.3f, 0.5f, 1.0f};
  camera.viewport = halfViewport ? FloatRect{0.5f, 0.0f, 0.5f, 1.0f} : FloatRect{0.0f, 0.0f, 1.0f, 1.0f};
  camera.nearClip = 0.3f;
  camera.farClip = 100.0f;
  camera.fieldOfView = 60.0f;
  camera.depth = 0.0f;
  camera.renderingPath = renderingPath;
  return camera;
}

}  // namespace

StoredObjectData StoreMaterial(const char* name, int64_t localId, int64_t shaderId, int64_t textureId,
                               const FloatColor* realtimeEmission,
                               const std::vector<std::pair<const char*, float>>& floats) {
  // The saved texture goes under its property name's text, which only the names' registry knows:
  // without it the texture would be stored under no name and never reach the material.
  const bool ownPropertyNames = !ShaderPropertyName::IsRegistryStarted();
  // Started here only if nobody has done so, and released below under the same condition. Inside
  // AddFirstFrameScene the registry already runs, so this call leaves it alone; a direct call from
  // elsewhere brings its own.
  if (ownPropertyNames) ShaderPropertyName::InitializeRegistry();
  // Declared outside the block so that the result outlives the material. The block's end destroys
  // the material while the names' registry still exists, before the release below.
  StoredObjectData stored;
  {
    Material material(kMemoryTagDefault, 0);
    material.SetName(name);
    material.shaderId = static_cast<GlobalObjectId>(shaderId);
    SavedTextureValue texture = SavedTextureValue::Construct();
    texture.texture = static_cast<GlobalObjectId>(textureId);
    // The entry is made even when textureId is 0, as for the sky and strip materials. Such a
    // material has the property with no texture behind it.
    material.savedProperties.textures[ShaderPropertyName::IdFromString("_MainTex")] = texture;
    if (realtimeEmission != nullptr) {
      const FloatColor& c = *realtimeEmission;
      // The colour and the flag go together, and a null pointer leaves out both. A pointer to
      // black still sets them, so the material counts as a realtime emitter that gives no light.
      material.savedProperties.vectors[ShaderPropertyName::IdFromString("_EmissionColor")] = {c.r, c.g, c.b, c.a};
      material.flagsWord = kMaterialRealtimeEmission;
    }
    for (const auto& [property, value] : floats) material.savedProperties.floats[ShaderPropertyName::IdFromString(property)] = value;
    // shaderId and textureId were ids within the file, cast straight into the global id type. That
    // is why the material goes through StoreWithLocalReferences and not through Store.
    stored = StoreWithLocalReferences(material, "Material", kClassIdMaterial, localId);
  }
  if (ownPropertyNames) ShaderPropertyName::ReleaseRegistry();
  return stored;
}

// Writes the entity and its transform, which takes entityId + 1 and comes first in the component
// list. The ids in components are just listed, in the given order; the caller has to keep them
// clear of entityId + 1 and see that their objects are written.
void AddSceneEntity(ObjectFileWriter& writer, const char* name, int64_t entityId, const Vector3Record& position,
                    const QuaternionRecord& rotation, const std::vector<int64_t>& components, bool bigEndian,
                    uint16_t tag) {
  EntityRecord entity;
  entity.name = name;
  entity.tag = tag;
  entity.components.push_back({0, entityId + 1});
  for (int64_t component : components) entity.components.push_back({0, component});
  TransformRecord transform;
  transform.owner = {0, entityId};
  transform.position = position;
  transform.rotation = rotation;
  transform.scale = {1, 1, 1};
  writer.AddStored(Store(entity, "Entity", kClassIdEntity, entityId, bigEndian));
  writer.AddStored(Store(transform, "TransformComponent", kClassIdTransformComponent, entityId + 1, bigEndian));
}


namespace {

// The probes variant's probe set and the lighting data naming it.
bool StoreSampleProbes(int64_t probeSetId, int64_t holderId, ObjectFileWriter& writer) {
  ProbeSetData probes(kMemoryTagDefault, 0);
  probes.SetName("Sample Probes");
  const Float3 origin{kSampleProbeBoxMin[0], kSampleProbeBoxMin[1], kSampleProbeBoxMin[2]};
  const Float3 spacing{kSampleProbeBoxSize[0], kSampleProbeBoxSize[1], kSampleProbeBoxSize[2]};
  // Two probes along each axis, spaced by the box's full size, put one probe at each of the box's
  // eight corners. Along x they stand at the minimum and at the minimum plus the size.
  if (!BuildProbeGrid(probes.GetRecord(), origin, spacing, 2, 2, 2)) return false;
  // One set of coefficients per probe, so the 8 here and in SetCoefficients must equal 2 * 2 * 2
  // from the grid. Each probe gets the same ambient colour, so the light does not depend on where
  // in the box it is sampled.
  SphericalHarmonicsL2 ambient[8];
  for (SphericalHarmonicsL2& sh : ambient) {
    sh.Clear();
    sh.AddAmbient({kSampleProbeAmbient[0], kSampleProbeAmbient[1], kSampleProbeAmbient[2]});
  }
  if (!probes.SetCoefficients(ambient, 8)) return false;
  writer.AddStored(Store(probes, "ProbeSetData", kClassIdProbeSetData, probeSetId, false));
  LightingDataHolderRecord holder;
  holder.probes = {0, probeSetId};
  writer.AddStored(Store(holder, "LightingDataHolder", kClassIdLightingDataHolder, holderId, false));
  return true;
}

}  // namespace

// Returns the first id that is still free. The return value alone does not tell success from
// failure: ok is false until the last step, and an early return leaves it so. ok must not be null.
// The options are taken by const reference, yet some of their fields are filled in here to tell
// the caller which ids were used.
int64_t AddFirstFrameScene(ObjectFileWriter& writer, int64_t firstId, const FirstFrameSceneOptions& options,
                           bool* ok) {
  *ok = false;
  // The shader's pass tags are stored as names, looked up in the tag numbering.
  const bool ownTagNames = NameToIdMap::Get() == nullptr && NameToIdMap::Create();
  // The shader writer turns tag ids into their texts through the render module's shader build.
  InstallShaderAssembly();
  // The material's saved values are stored under their names' texts, looked up in the names' registry.
  const bool ownPropertyNames = !ShaderPropertyName::IsRegistryStarted();
  // Running it for the whole scene means the StoreMaterial calls below find it started and do not
  // start and release it one by one.
  if (ownPropertyNames) ShaderPropertyName::InitializeRegistry();
  // The ten ids from here to absentShader are taken in each scene, even where a variant's object
  // such as brokenChecker is not written. With firstId = 1 the checker is 1 and the absent shader
  // 10, and a plain scene's camera entity is 11. Inserting an id among them renumbers what
  // follows.
  int64_t next = firstId;
  const int64_t checker = next++;
  const int64_t brokenChecker = next++;
  const int64_t shader = next++;
  const int64_t brokenShader = next++;
  const int64_t material = next++;
  const int64_t otherMaterial = next++;
  const int64_t cube = next++;
  const int64_t brokenCube = next++;
  const int64_t settings = next++;
  const int64_t absentShader = next++;  // never written: the missing shader's id
  // The variants' objects take ids only when asked for, so that the plain scene keeps its numbers.
  const int64_t skyShader = options.sky ? next++ : 0;
  const int64_t skyMaterial = options.sky ? next++ : 0;
  const int64_t skyComponent = options.sky ? next++ : 0;
  // One layer on the camera serves both the texture element and the text, so the two options share
  // a single id. An id of 0 means not wanted, and the later steps test for it.
  const int64_t elementLayer = options.screenElement || options.text ? next++ : 0;
  const int64_t stripShader = options.lineStrip ? next++ : 0;
  const int64_t stripMaterial = options.lineStrip ? next++ : 0;
  const int64_t probeSet = options.probes ? next++ : 0;
  const int64_t lightingData = options.probes ? next++ : 0;
  const bool generated = options.generated || options.generatedNoImage;
  SampleGeneratedIds generatedIds{};
  // The ids are read off next first and next moves by four afterwards, so the two lines must stay
  // together and agree on the count.
  if (generated) generatedIds = {next, next + 1, next + 2, next + 3};
  if (generated) next += 4;
  const int64_t reflectiveShader = options.reflectionProbe ? next++ : 0;
  // The flare and halo variant's assets.
  const bool glow = options.flare || options.halo;
  SampleGlowIds glowIds{};
  if (glow) glowIds = {next, next + 1, next + 2, next + 3};
  if (glow) next += 4;
  const int64_t flareSwitch = options.flare ? next++ : 0;
  const int64_t emissiveMaterial = options.gi ? next++ : 0;
  const int64_t giHolder = options.gi ? next++ : 0;
  const int64_t giProbes = options.gi ? next++ : 0;
  const bool giCubeMap = options.gi && options.giCubeMap;
  const int64_t giCubeShader = giCubeMap ? next++ : 0;
  const int64_t spotCookie = options.localLights && options.spotCookie ? next++ : 0;
  // The effect's script asset, and its component one past it.
  const int64_t effectAsset = options.imageEffect ? next : 0;
  const int64_t effectScript = options.imageEffect ? next + 1 : 0;
  if (options.imageEffect) next += 2;

  if (!StoreChecker(checker, false, writer)) return next;
  if (spotCookie != 0 && !StoreSpotCookie(spotCookie, writer)) return next;
  if (options.badTexture && !StoreChecker(brokenChecker, true, writer)) return next;
  if (!StoreLitShader("Sample/Lit", options.gi ? kSampleLitGiProgram : kSampleLitProgram, shader, writer, false,
                      options.gi)) {
    return next;
  }
  // Reports the plain lit shader's id to the caller, also when the cubes end up on the reflective
  // one.
  options.litShader = shader;
  // The broken program's Vulkan block does not decode, as its GLSL does not compile.
  if (options.badGlsl && !StoreLitShader("Sample/Broken", kSampleBrokenProgram, brokenShader, writer, true)) {
    return next;
  }
  // With a reflection probe both cubes' materials are on the lit shader with the reflection term.
  const int64_t litShader = options.reflectionProbe ? reflectiveShader : shader;
  if (options.reflectionProbe &&
      !StoreLitShader("Sample/LitReflective", kSampleLitReflectiveProgram, reflectiveShader, writer)) {
    return next;
  }
  // Cube A's usual material. litShader is the reflective shader when there is a reflection probe
  // and the plain one otherwise, and material B falls back on the same choice.
  writer.AddStored(StoreMaterial("Checker Lit", material, litShader, checker));
  options.litMaterial = material;
  if (generated) AddSampleGeneratedMaterial(writer, generatedIds, shader, !options.generatedNoImage);
  // With the GI cube map cube B's shader reads it.
  if (giCubeMap && !StoreLitShader("Sample/LitGiCube", kSampleLitGiCubeProgram, giCubeShader, writer, false, true, true)) {
    return next;
  }
  // Cube B's material: the same as cube A's unless a bad-content variant changes what it uses.
  const int64_t otherShader = options.missingShader ? absentShader
                              : options.badGlsl     ? brokenShader
                              : giCubeMap           ? giCubeShader
                                                    : litShader;
  // A video texture wins over the bad texture if both are asked for. The shader above is picked in
  // the same manner, first match first: missing, then broken, then the GI cube map's, then the lit
  // one.
  const int64_t otherTexture = options.videoTexture != 0 ? options.videoTexture
                                                         : (options.badTexture ? brokenChecker : checker);
  writer.AddStored(StoreMaterial("Checker Lit B", otherMaterial, otherShader, otherTexture));
  writer.AddStored(StoreSampleMesh(0, cube, false, "Cube", false, options.gi));
  if (options.gi) {
    const FloatColor black{0.0f, 0.0f, 0.0f, 1.0f};
    // With the emission switched off the material gets black and not a null pointer, so it keeps
    // the emission property and the realtime flag and differs from the glowing one in colour
    // alone.
    writer.AddStored(StoreMaterial("Checker Lit Emissive", emissiveMaterial, litShader, checker,
                                   options.giEmissionOff ? &black : &kSampleGiEmission));
  }
  options.cubeMesh = cube;
  if (options.badMesh) writer.AddStored(StoreSampleMesh(0, brokenCube, false, "Broken Cube", true));
  // The settings object is written in either case. Without a sky, ambientSky changes nothing,
  // because there is no sky material to refer to.
  SceneRenderSettingsRecord ambient;
  if (options.ambientSky && options.sky) {
    // The scene's ambient comes from the camera's sky: the faces turned from the light take its tint.
    ambient.ambientMode = 0;
    ambient.skyMaterial = {0, skyMaterial};
  }
  writer.AddStored(Store(ambient, "SceneRenderSettings", kClassIdSceneRenderSettings, settings, false));
  if (options.probes && !StoreSampleProbes(probeSet, lightingData, writer)) return next;
  if (glow) {
    if (!StoreSampleGlowAssets(writer, glowIds, options.flare, options.halo)) return next;
    if (options.flare) options.flareShader = glowIds.flareShader;
    if (options.halo) options.haloShader = glowIds.haloShader;
  }

  // The main camera (and, for the half viewport, the camera behind it that only clears).
  const double tilt = std::atan2(3.0, 6.0) * 180.0 / kPi;
  const int64_t cameraEntity = next;
  // The extra components took their ids during the numbering above, so they are not part of the
  // camera's own block. That block stays at three ids: entity, transform and camera.
  std::vector<int64_t> cameraComponents = {cameraEntity + 2};
  if (options.sky) cameraComponents.push_back(skyComponent);
  if (elementLayer != 0) cameraComponents.push_back(elementLayer);
  if (flareSwitch != 0) cameraComponents.push_back(flareSwitch);
  if (effectScript != 0) cameraComponents.push_back(effectScript);
  // Its entity carries the main-camera tag, so scripts find it as the main camera.
  AddSceneEntity(writer, "Main Camera", cameraEntity, {0, 3, -6}, AboutX(tilt), cameraComponents, false,
                 static_cast<uint16_t>(kMainCameraTag));
  CameraRecord mainCamera = MainCamera(cameraEntity, options.halfViewport, options.renderingPath);
  if (options.sky) mainCamera.clearFlags = kClearToSky;
  writer.AddStored(Store(mainCamera, "Camera", kClassIdCamera, cameraEntity + 2, false));
  next += 3;
  if (flareSwitch != 0) AddSampleCameraFlareSwitch(writer, flareSwitch, cameraEntity, !options.flareSwitchOff);
  // effectAsset is the script asset's id, and the component listed on the camera is the one right
  // after it. The GI shape and the GUI script below use the same pair, at entity + 2 and entity +
  // 3.
  if (effectScript != 0) AddSampleScript(writer, kSampleImageEffectScriptClass, cameraEntity, effectAsset);
  if (options.sky) {
    if (!StoreSkyShader("Sample/Sky", skyShader, writer)) return next;
    writer.AddStored(StoreMaterial("Sample Sky", skyMaterial, skyShader, 0));
    SkyComponentRecord sky;
    sky.owner = {0, cameraEntity};
    sky.material = {0, skyMaterial};
    writer.AddStored(Store(sky, "CameraSkyComponent", kClassIdCameraSky, skyComponent, false));
  }
  if (elementLayer != 0) {
    // The record's own default leaves the layer enabled, so the owner is all it needs.
    ScreenElementLayerRecord layer;
    layer.owner = {0, cameraEntity};
    writer.AddStored(Store(layer, "ScreenElementLayer", kClassIdElementLayer, elementLayer, false));
  }
  if (options.text) {
    const int64_t textEntity = next;
    AddSceneEntity(writer, "Screen Text", textEntity, {kSampleScreenTextX, kSampleScreenTextY, 0}, {},
                   {textEntity + 2}, false);
    ScreenTextRecord screenText;
    screenText.owner = {0, textEntity};
    screenText.text = kSampleScreenText;
    screenText.anchor = 7;
    screenText.fontSize = kSampleScreenTextSize;
    writer.AddStored(Store(screenText, "ScreenTextElement", kClassIdScreenText, textEntity + 2, false));
    next += 3;
  }
  if (options.ui) next = AddUiRoot(writer, next);
  if (options.gi && options.giCubeMap && !options.giShapeOff) {
    // The GI shape's script: its entity stands apart; the shape it sets lies around cube B.
    const int64_t shapeEntity = next;
    // Four ids are used: entity, transform, script asset and script component. The entity lists
    // just the component, since the asset is not part of it.
    AddSceneEntity(writer, "Sample GI Shape", shapeEntity, {0, 0, 0}, {}, {shapeEntity + 3}, false);
    AddSampleScript(writer, kSampleGiShapeScriptClass, shapeEntity, shapeEntity + 2);
    next += 4;
  }
  if (options.gui) {
    // The GUI script's entity: its component joins the GUI's participants once the scene is active.
    const int64_t guiEntity = next;
    AddSceneEntity(writer, "Sample GUI", guiEntity, {0, 0, 0}, {}, {guiEntity + 3}, false);
    AddSampleScript(writer, kSampleGuiScriptClass, guiEntity, guiEntity + 2);
    next += 4;
  }
  if (options.lineStrip) {
    if (!StoreVertexColorShader("Sample/Vertex Colour", stripShader, writer)) return next;
    writer.AddStored(StoreMaterial("Strip Colour", stripMaterial, stripShader, 0));
    if (!AddLineStrip(writer, next, stripMaterial)) return next;
    next += 3;
  }
  if (options.screenElement) {
    // The element's entity: the transform places the rectangle's centre in viewport units, its scale
    // the rectangle's size.
    const int64_t elementEntity = next;
    // Built by hand because AddSceneEntity gives a transform a scale of 1, while this element's
    // size is in its scale.
    EntityRecord entity;
    entity.name = "Checker Element";
    entity.components.push_back({0, elementEntity + 1});
    entity.components.push_back({0, elementEntity + 2});
    TransformRecord transform;
    transform.owner = {0, elementEntity};
    // Pixels are turned into fractions of a 320 by 240 screen. A 64-pixel square at pixel (0, 0),
    // for instance, would be centred at 32 / 320 = 0.1 and 32 / 240 = 0.133, with a scale of 0.2
    // by 0.267. The two divisors differ so that the element stays square on that screen.
    const float half = static_cast<float>(kSampleElementSize) / 2.0f;
    transform.position = {(static_cast<float>(kSampleElementX) + half) / 320.0f,
                          (static_cast<float>(kSampleElementY) + half) / 240.0f, 0.0f};
    transform.scale = {static_cast<float>(kSampleElementSize) / 320.0f, static_cast<float>(kSampleElementSize) / 240.0f,
                       1.0f};
    writer.AddStored(Store(entity, "Entity", kClassIdEntity, elementEntity, false));
    writer.AddStored(Store(transform, "TransformComponent", kClassIdTransformComponent, elementEntity + 1, false));
    ScreenTextureElementRecord element;
    element.owner = {0, elementEntity};
    element.texture = {0, checker};
    writer.AddStored(Store(element, "ScreenTextureElement", kClassIdTextureElement, elementEntity + 2, false));
    next += 3;
  }
  if (options.halfViewport) {
    const int64_t backEntity = next;
    AddSceneEntity(writer, "Back Camera", backEntity, {0, 3, -6}, AboutX(tilt), {backEntity + 2}, false);
    // Passing false gives this camera the full screen. Its depth of -1 puts it before the main
    // camera's 0, and the empty culling mask keeps objects out of its picture. The left half,
    // which the main camera does not cover, thus shows this red background.
    CameraRecord back = MainCamera(backEntity, false, options.renderingPath);
    back.depth = -1.0f;
    back.backgroundColor = {0.8f, 0.1f, 0.1f, 1.0f};
    back.cullingMask = BitMask32{0u};
    writer.AddStored(Store(back, "Camera", kClassIdCamera, backEntity + 2, false));
    next += 3;
  }

  // The sun: white, intensity 1, without shadows.
  const int64_t lightEntity = next;
  AddSceneEntity(writer, "Directional Light", lightEntity, {0, 5, 0}, Product(AboutY(-30.0), AboutX(50.0)),
                 {lightEntity + 2}, false);
  if (glow) {
    // The same light with its halo switch and flare.
    AddSampleGlowLight(writer, lightEntity + 2, lightEntity, options.halo, options.flare ? glowIds.asset : 0);
  } else {
    LightRecord light;
    light.owner = {0, lightEntity};
    light.color = {1.0f, 1.0f, 1.0f, 1.0f};
    light.intensity = 1.0f;
    if (options.shadowLight) light.shadows.type = 1;
    writer.AddStored(Store(light, "Light", kClassIdLight, lightEntity + 2, false));
  }
  next += 3;
  // The spot and point lights are left out when the sun casts shadows or the glow variant is on,
  // so neither of those is mixed with extra lights.
  if (options.localLights && !options.shadowLight && !glow) {
    for (const SampleLocalLight& local : kSampleLocalLights) {
      const int64_t entity = next;
      AddSceneEntity(writer, local.type == 0 ? "Spot Light" : "Point Light", entity,
                     {local.position[0], local.position[1], local.position[2]}, AboutX(local.pitch), {entity + 2},
                     false);
      LightRecord light;
      light.owner = {0, entity};
      // The local lights set a render mode of their own, which the sun leaves at its default.
      light.renderMode = 1;
      light.type = local.type;
      light.color = local.color;
      light.intensity = local.intensity;
      light.range = local.range;
      light.spotAngle = local.spotAngle;
      // Type 0 is the spot light, and point lights get no cookie. spotCookie is 0 unless that
      // variant was asked for, which leaves the reference empty.
      if (local.type == 0) light.cookie = {0, spotCookie};
      writer.AddStored(Store(light, "Light", kClassIdLight, entity + 2, false));
      next += 3;
    }
  }
  if (glow) {
    AddSampleGlowEntity(writer, next, glowIds, options.flare, options.halo);
    next += 4;
  }

  // One row of the table below. The turn is in degrees about the vertical axis, and the mesh and
  // material are ids dealt out earlier.
  struct CubePlacement {
    const char* name;
    float position[3];
    double turn;
    int64_t mesh;
    int64_t material;
  };
  // The two cubes, and with a shadow-casting sun the box behind them.
  const CubePlacement cubes[3] = {
      {"Cube A", {kSampleCubeAX, 0, 0}, kSampleCubeATurn, cube,
       generated ? generatedIds.material : (options.gi ? emissiveMaterial : material)},
      {"Cube B", {kSampleCubeBX, 0, 0}, kSampleCubeBTurn, options.badMesh ? brokenCube : cube, otherMaterial},
      {"Back Box", {kSampleBackBoxCentre[0], kSampleBackBoxCentre[1], kSampleBackBoxCentre[2]}, 0.0, cube, otherMaterial}};
  // Collects the renderers' ids during the loop. The visibility data and the GI holder refer to
  // them, so both are written after the cubes.
  SampleVisibilityIds cubeRenderers{0, 0};
  cubeRenderers.cameraOutside = options.visibilityCameraOutside;
  for (const CubePlacement& placement : cubes) {
    // A cube is recognised by its address in the table, so the loop has to iterate by reference
    // and the order of the rows matters. Without a shadow-casting sun it stops before the back
    // box, which then takes no ids.
    if (&placement == &cubes[2] && !options.shadowLight) break;
    const int64_t entity = next;
    (&placement == &cubes[0]   ? cubeRenderers.cubeARenderer
     : &placement == &cubes[1] ? cubeRenderers.cubeBRenderer
                               : cubeRenderers.backBoxRenderer) = entity + 3;
    // Each cube uses four ids: entity, transform, mesh holder and mesh renderer. With entity = 20
    // the holder is 22, the renderer 23 and the next cube starts at 24.
    std::vector<int64_t> components = {entity + 2, entity + 3};
    // The caller supplies the component's id and it is just listed here; this function does not
    // write the component. cubeBEntity is handed back because the component needs its owner's id.
    // The three cases below work the same way.
    if (&placement == &cubes[1] && options.cubeBComponent != 0) {
      components.push_back(options.cubeBComponent);
      options.cubeBEntity = entity;
    }
    if (&placement == &cubes[1] && options.cubeBNetworkComponent != 0) {
      components.push_back(options.cubeBNetworkComponent);
      options.cubeBEntity = entity;
    }
    if (&placement == &cubes[0] && options.cubeAComponent != 0) {
      components.push_back(options.cubeAComponent);
      options.cubeAEntity = entity;
    }
    if (&placement == &cubes[0] && options.cubeADetailGroup != 0) {
      components.push_back(options.cubeADetailGroup);
      options.cubeAEntity = entity;
    }
    AddSceneEntity(writer, placement.name, entity, {placement.position[0], placement.position[1], placement.position[2]},
                   AboutY(placement.turn), components, false);
    MeshHolderRecord holder;
    holder.owner = {0, entity};
    holder.mesh = {0, placement.mesh};
    writer.AddStored(Store(holder, "MeshHolder", kClassIdMeshHolder, entity + 2, false));
    MeshRendererRecord renderer;
    renderer.owner = {0, entity};
    renderer.lightProbeUsage = options.probes ? 1 : 0;
    renderer.reflectionProbeUsage = options.reflectionProbe ? 1 : 0;
    renderer.castShadows = options.shadowLight ? 1 : 0;
    // The back box is left out, so it keeps the record's default lightmap settings and takes no
    // part in the realtime GI output.
    if (options.gi && &placement != &cubes[2]) {
      // Both cubes are in the one output texture, each in its half.
      renderer.realtimeLightmap = 0;
      const float* place = &placement == &cubes[0] ? kSampleGiCubeAScaleOffset : kSampleGiCubeBScaleOffset;
      // The number of bytes comes from the destination, so the two scale and offset arrays must be
      // at least as large as realtimeScaleOffset.
      std::memcpy(renderer.realtimeScaleOffset, place, sizeof renderer.realtimeScaleOffset);
    }
    renderer.materials.push_back({0, placement.material});
    writer.AddStored(Store(renderer, "MeshRenderComponent", kClassIdMeshRenderComponent, entity + 3, false));
    next += 4;
  }
  if (options.reflectionProbe) {
    const int64_t entity = next;
    AddSceneEntity(writer, "Reflection Probe", entity,
                   {kSampleProbePosition[0], kSampleProbePosition[1], kSampleProbePosition[2]}, QuaternionRecord{},
                   {entity + 2}, false);
    CubeProbeRecord probe;
    probe.owner = {0, entity};
    probe.boxSize = {kSampleProbeBoxSizes[0], kSampleProbeBoxSizes[1], kSampleProbeBoxSizes[2]};
    probe.nearClip = kSampleProbeNear;
    probe.farClip = kSampleProbeFar;
    probe.backgroundColor = kSampleProbeBackground;
    writer.AddStored(Store(probe, "CubeProbe", kClassIdCubeProbe, entity + 2, false));
    next += 3;
  }
  if (options.gi) {
    bool probesOk = false;
    // The GI probes' id was taken near the start, which lets the holder below name them. The flag
    // reports whether they could be built, and without them the scene does not count as done.
    writer.AddStored(StoreSampleGiProbes(giProbes, &probesOk));
    if (!probesOk) return next;
  }
  // Needs the ids gathered in the cube loop, and returns the next free id after its own objects.
  if (options.visibility) next = AddSampleVisibility(writer, next, cubeRenderers, options.visibilityGateClosed, false);
  if (options.gi) {
    // The terrain's objects start at the id this scene returns.
    const int64_t terrain = options.giTerrain ? next + kSampleTerrainComponentOffset : 0;
    writer.AddStored(
        StoreSampleGiHolder(giHolder, cubeRenderers.cubeARenderer, cubeRenderers.cubeBRenderer, giProbes, terrain));
  }
  // These come last because the shaders and materials stored above need the tag texts and property
  // names. A tag map or names' registry that was already running on entry is left running for its
  // owner.
  RemoveShaderAssembly();
  if (ownTagNames) NameToIdMap::Destroy();
  if (ownPropertyNames) ShaderPropertyName::ReleaseRegistry();
  *ok = true;
  return next;
}
