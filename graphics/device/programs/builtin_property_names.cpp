/*
 * Maps the names of built-in shader properties to fixed indices and back.
 * BuildBuiltinPropertyNameTables copies the name arrays, aliases included, into one table per kind
 * and sorts each, after which the Find functions look names up by binary search. The way back,
 * from index to name, reads the constant arrays directly and needs no tables. Vector and matrix
 * tables also keep an element count for each index, so that an array name such as _ClipPlanes can
 * stand for a run of consecutive slots.
 */
#include "graphics/device/programs/builtin_property_names.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/containers/dynamic_array.h"
#include "graphics/device/render_device.h"

namespace {

constexpr MemoryTag kMemoryTagBuiltinNames = 68;

// A name's position is its index, and the aliases further down refer to positions 0 and 1, so new
// names belong at the end.
const char* const kParameterNames[] = {"_ProgramGlobals", "_ProgramPerDraw",  "_ProgramPerCamera",
                                       "_ProgramPerFrame", "_ProgramLighting", "_ProgramShadows"};

// The positions the device and the draw loops write are fixed: the projection values at 38, the
// level-of-detail fade at 60, the lightmap scale-offsets at 61 and 62, the ambient harmonics at 63 to
// 69, the clock at 70 to 74, the reflection probes at 95 to 102, the probe volume at 106 to 108 and the
// stereo eye at 109; vectors 8 to 15 (the light positions) start with 1.0.
const char* const kVectorNames[] = {
    // 0: camera and screen, then the shadow offsets
    "_ViewPosition", "_ScreenInfo", "_DepthInfo", "_OrthoInfo", "_ShadowOffset0", "_ShadowOffset1",
    "_ShadowOffset2", "_ShadowOffset3",
    // 8: per-object lights
    "_LightPosition0", "_LightPosition1", "_LightPosition2", "_LightPosition3", "_LightPosition4",
    "_LightPosition5", "_LightPosition6", "_LightPosition7", "_LightColor0", "_LightColor1", "_LightColor2",
    "_LightColor3", "_LightColor4", "_LightColor5", "_LightColor6", "_LightColor7", "_LightAttenuation0",
    "_LightAttenuation1", "_LightAttenuation2", "_LightAttenuation3", "_LightAttenuation4", "_LightAttenuation5",
    "_LightAttenuation6", "_LightAttenuation7",
    // 32: clip planes, then the projection values
    "_ClipPlane0", "_ClipPlane1", "_ClipPlane2", "_ClipPlane3", "_ClipPlane4", "_ClipPlane5", "_ProjectionInfo",
    // 39: spot directions
    "_LightSpotDirection0", "_LightSpotDirection1", "_LightSpotDirection2", "_LightSpotDirection3",
    "_LightSpotDirection4", "_LightSpotDirection5", "_LightSpotDirection6", "_LightSpotDirection7",
    // 47: the main light and its shadows
    "_MainLightPosition", "_MainLightColor", "_MainLightShadowInfo", "_LightShadowBias", "_ShadowFadeInfo",
    "_CascadeSphere0", "_CascadeSphere1", "_CascadeSphere2", "_CascadeSphere3", "_CascadeSplitNear",
    "_CascadeSplitFar", "_CascadeScales", "_ShadowColor",
    // 60: per-object fade and lightmap scale-offsets, then the ambient harmonics
    "_LodFade", "_LightmapScaleOffset", "_DynamicLightmapScaleOffset", "_HarmonicAr", "_HarmonicAg",
    "_HarmonicAb", "_HarmonicBr", "_HarmonicBg", "_HarmonicBb", "_HarmonicC",
    // 70: clock: the five vectors the time set-up writes, in its order
    "_Clock", "_ClockSine", "_ClockCosine", "_ClockWrapped", "_ClockDelta",
    // 75: ambient light and fog
    "_AmbientSky", "_AmbientEquator", "_AmbientGround", "_AmbientColor", "_FogColor", "_FogParams",
    // 81: lightmap decoding
    "_LightmapDecode", "_DynamicLightmapDecode", "_LightmapIndex",
    // 84: per-object and colour-space values
    "_WorldTransformParams", "_RenderingLayer", "_ScreenCopyTexel", "_ColorSpaceGrey", "_ColorSpaceDielectric",
    "_ColorSpaceLuminance", "_MotionParams", "_PixelRect",
    // 92: vegetation
    "_TreeInstanceColor", "_TreeInstanceScale", "_WindDirection",
    // 95: reflection probes, per probe: box maximum, box minimum, position, decode
    "_ReflectionBoxMax0", "_ReflectionBoxMin0", "_ReflectionBoxPosition0", "_ReflectionDecode0",
    "_ReflectionBoxMax1", "_ReflectionBoxMin1", "_ReflectionBoxPosition1", "_ReflectionDecode1",
    // 103: impostor cards: the camera's flat forward and right axes, its position with the angle
    "_ImpostorForward", "_ImpostorRight", "_ImpostorCamera",
    // 106: the probe volume, then the stereo eye
    "_ProbeVolumeParams", "_ProbeVolumeSizeInverse", "_ProbeVolumeMin", "_StereoEyeIndex"};

// The order is fixed by the aliases, which point here by number: the four _WorldToShadow matrices
// must stay together at 14 to 17, with _LightMatrix at 18.
const char* const kMatrixNames[] = {
    "_ObjectToWorld", "_WorldToObject", "_View", "_InverseView", "_Projection", "_InverseProjection",
    "_ViewProjection", "_InverseViewProjection", "_CameraToWorld", "_WorldToCamera", "_CameraProjection",
    "_InverseCameraProjection", "_PreviousViewProjection", "_NonJitteredViewProjection", "_WorldToShadow0",
    "_WorldToShadow1", "_WorldToShadow2", "_WorldToShadow3", "_LightMatrix"};

// Indices 10 to 14 are the lightmap slots that the node lightmap code binds.
const char* const kTextureNames[] = {
    "_MainLightShadowMap", "_ShadowMapTexture", "_LightTexture", "_LightTextureB", "_LightCookie",
    "_DepthTexture", "_DepthNormalsTexture", "_MotionVectorTexture", "_GBuffer0", "_GBuffer1",
    "_Lightmap", "_LightmapDirection", "_DynamicLightmap", "_DynamicDirectionality", "_DynamicNormal",
    "_GBuffer2", "_GBuffer3", "_ReflectionCube0", "_ReflectionCube1", "_ProbeVolumeTexture", "_DitherMask",
    "_ScreenCopy"};

// Fill reads as many names as the constant says, so an array shorter than its constant would be
// read past its end; these checks stop that at compile time.
static_assert(std::size(kParameterNames) == kBuiltinParameterNameCount);
static_assert(std::size(kVectorNames) == kBuiltinVectorNameCount);
static_assert(std::size(kMatrixNames) == kBuiltinMatrixNameCount);
static_assert(std::size(kTextureNames) == kBuiltinTextureNameCount);
// Holds the name counts to the second set of constants, so that an index found by name also fits
// storage sized by those.
static_assert(kBuiltinVectorNameCount == kBuiltinVectorCount && kBuiltinMatrixNameCount == kBuiltinMatrixCount &&
              kBuiltinTextureNameCount == kBuiltinTextureCount);

// The name is only pointed to, never copied, so it has to outlive the table; the string literals
// used here do.
struct NameIndex {
  const char* name;
  int32_t index;
};
// An array name covering count consecutive slots, the first of them at index.
struct ArrayAlias {
  const char* name;
  uint16_t count;
  int32_t index;
};

const NameIndex kParameterAliases[] = {{"_Globals", 0}, {"_PerDraw", 1}};
// Second spellings for slots that already have a name. A name without a number stands for the
// first of its series: _LightPosition is slot 8, the same as _LightPosition0.
const NameIndex kVectorAliases[] = {
    {"_ElapsedTime", 70},       {"_SineTime", 71},          {"_CosineTime", 72},     {"_DeltaTime", 74},
    {"_CameraPosition", 0},     {"_ScreenSize", 1},         {"_LightPosition", 8},   {"_LightColor", 16},
    {"_MainLightDirection", 47}, {"_AmbientTop", 75},       {"_AmbientMiddle", 76},  {"_AmbientBottom", 77},
    {"_FogParameters", 80},     {"_LightmapST", 61},        {"_DynamicLightmapST", 62}, {"_ObjectLodFade", 60}};
// Each run must match the layout of kVectorNames: _ClipPlanes covers 32 to 37 and ends right
// before _ProjectionInfo at 38, and _CascadeSpheres covers 52 to 55.
const ArrayAlias kVectorArrayAliases[] = {{"_ClipPlanes", 6, 32},          {"_LightPositions", 8, 8},
                                          {"_LightColors", 8, 16},         {"_LightAttenuations", 8, 24},
                                          {"_LightSpotDirections", 8, 39}, {"_CascadeSpheres", 4, 52},
                                          {"_ShadowOffsets", 4, 4}};
// Several names may share a slot, as _ModelMatrix and _WorldMatrix do with slot 0. _ShadowMatrix
// means slot 14 as well, the start of the _WorldToShadow run.
const NameIndex kMatrixAliases[] = {
    {"_ModelMatrix", 0},          {"_WorldMatrix", 0},          {"_InverseModelMatrix", 1},
    {"_ViewMatrix", 2},           {"_InverseViewMatrix", 3},    {"_ProjectionMatrix", 4},
    {"_InverseProjectionMatrix", 5}, {"_ViewProjectionMatrix", 6}, {"_InverseViewProjectionMatrix", 7},
    {"_CameraToWorldMatrix", 8},  {"_WorldToCameraMatrix", 9},  {"_CameraProjectionMatrix", 10},
    {"_InverseCameraProjectionMatrix", 11}, {"_PreviousViewProjectionMatrix", 12},
    {"_NonJitteredViewProjectionMatrix", 13}, {"_ShadowMatrix", 14}, {"_LightMatrix0", 18}};
const ArrayAlias kMatrixArrayAliases[] = {{"_WorldToShadow", 4, 14}};

// Adding or removing an alias means changing these numbers too.
static_assert(std::size(kVectorAliases) == 16 && std::size(kVectorArrayAliases) == 7);
static_assert(std::size(kMatrixAliases) == 17 && std::size(kMatrixArrayAliases) == 1);

// The two arrays are ordered differently: entries is sorted by name and holds aliases too, while
// counts is indexed by the property's index and is never sorted. An entry's position in entries
// therefore says nothing about its count.
struct BuiltinNameTable {
  DynamicArray<NameIndex> entries;
  DynamicArray<uint16_t> counts;

  void Construct() {
    entries = {};
    counts = {};
    // The tags are set while the arrays are still empty, so the first allocation is already made
    // under them.
    entries.tag = kMemoryTagBuiltinNames;
    counts.tag = kMemoryTagBuiltinNames;
  }
  // The tables are a few hundred entries built once at start; a failed allocation there leaves a
  // shorter table, which only makes names unknown (they become registered names).
  void Fill(const char* const* names, int32_t count, bool withCounts) {
    entries.ReserveElements(static_cast<size_t>(count));
    // The position in the source array becomes the index, which sorting later leaves untouched
    // inside the entry.
    for (int32_t k = 0; k < count; ++k) entries.PushBack({names[k], k});
    if (withCounts) {
      counts.ReserveElements(static_cast<size_t>(count));
      // Each slot starts as a single element; only an array alias raises its count.
      for (int32_t k = 0; k < count; ++k) counts.PushBack(1);
    }
  }
  void AppendAliases(const NameIndex* aliases, size_t count) {
    // These names go beyond the number reserved in Fill, so the array may grow here.
    for (size_t k = 0; k < count; ++k) entries.PushBack(aliases[k]);
  }
  void AppendArrayAliases(const ArrayAlias* aliases, size_t count) {
    for (size_t k = 0; k < count; ++k) {
      entries.PushBack({aliases[k].name, aliases[k].index});
      // The length is stored at the first slot only. _LightPositions sets counts[8] to 8, so
      // _LightPosition0, which shares that index, reports 8 as well, while slot 9 keeps 1. The
      // bounds test matters when counts came out shorter than planned.
      if (static_cast<size_t>(aliases[k].index) < counts.size) counts[aliases[k].index] = aliases[k].count;
    }
  }
  static bool Less(const char* a, const char* b) {
    return std::strcmp(a, b) < 0;  // strcmp compares as unsigned bytes
  }
  // Must follow the last append, because Find's binary search gives wrong answers on unsorted
  // entries. Sorting and searching both use Less, so the two orders cannot drift apart.
  void Sort() {
    std::sort(entries.begin(), entries.end(), [](const NameIndex& a, const NameIndex& b) { return Less(a.name, b.name); });
  }
  bool Find(const char* name, int32_t* index) const {
    const NameIndex* found = std::lower_bound(entries.begin(), entries.end(), name,
                                              [](const NameIndex& entry, const char* key) { return Less(entry.name, key); });
    // The search yields the first name not less than the key, which may be a different name:
    // "_LightPos" lands on "_LightPosition" and is turned down here. On a miss index is left
    // unwritten.
    if (found == entries.end() || std::strcmp(found->name, name) != 0) return false;
    *index = found->index;
    return true;
  }
  void Destroy() {
    entries.FreeStorage();
    counts.FreeStorage();
  }
};

struct BuiltinPropertyNameTables {
  BuiltinNameTable parameters, vectors, matrices, textures;
};

// Null until the tables are built and again after their release; lookups in between those times
// simply find nothing.
BuiltinPropertyNameTables* gTables = nullptr;

// The member pointer picks the table, so the four public lookups share the null checks. The index
// pointer itself is not checked and must be valid whenever the name can be found.
bool FindIn(BuiltinNameTable BuiltinPropertyNameTables::*table, const char* name, int32_t* index) {
  return gTables != nullptr && name != nullptr && (gTables->*table).Find(name, index);
}

}  // namespace

void BuildBuiltinPropertyNameTables() {
  if (gTables != nullptr) return;
  auto* tables = new (std::nothrow) BuiltinPropertyNameTables;
  // The global stays null, so lookups miss and the next call tries the build again.
  if (tables == nullptr) return;
  for (BuiltinNameTable* table : {&tables->parameters, &tables->vectors, &tables->matrices, &tables->textures}) {
    table->Construct();
  }
  // Parameters carry no counts, and no array aliases are added for them.
  tables->parameters.Fill(kParameterNames, kBuiltinParameterNameCount, false);
  tables->parameters.AppendAliases(kParameterAliases, std::size(kParameterAliases));
  tables->parameters.Sort();
  tables->vectors.Fill(kVectorNames, kBuiltinVectorNameCount, true);
  tables->vectors.AppendAliases(kVectorAliases, std::size(kVectorAliases));
  // Comes after Fill, which creates the counts that the array aliases then overwrite; in the other
  // order there would be no slot to write to.
  tables->vectors.AppendArrayAliases(kVectorArrayAliases, std::size(kVectorArrayAliases));
  tables->vectors.Sort();
  tables->matrices.Fill(kMatrixNames, kBuiltinMatrixNameCount, true);
  tables->matrices.AppendAliases(kMatrixAliases, std::size(kMatrixAliases));
  tables->matrices.AppendArrayAliases(kMatrixArrayAliases, std::size(kMatrixArrayAliases));
  tables->matrices.Sort();
  tables->textures.Fill(kTextureNames, kBuiltinTextureNameCount, false);
  // Textures have no aliases, but their source order is by slot, so they need sorting as well.
  tables->textures.Sort();
  // Published last, so that gTables only ever points to tables that have been filled and sorted.
  gTables = tables;
}

void ReleaseBuiltinPropertyNameTables() {
  if (gTables == nullptr) return;
  for (BuiltinNameTable* table : {&gTables->parameters, &gTables->vectors, &gTables->matrices, &gTables->textures}) {
    // Each table's storage is given back explicitly before the struct holding the arrays is
    // deleted.
    table->Destroy();
  }
  delete gTables;
  // Lets a later build start afresh instead of returning early on a dangling pointer.
  gTables = nullptr;
}

bool FindBuiltinParameterName(const char* name, int32_t* index) {
  return FindIn(&BuiltinPropertyNameTables::parameters, name, index);
}
// Aliases do not survive a round trip: "_LightColor" gives 16, and GetBuiltinVectorName(16) gives
// "_LightColor0".
bool FindBuiltinVectorName(const char* name, int32_t* index) {
  return FindIn(&BuiltinPropertyNameTables::vectors, name, index);
}
bool FindBuiltinMatrixName(const char* name, int32_t* index) {
  return FindIn(&BuiltinPropertyNameTables::matrices, name, index);
}
bool FindBuiltinTextureName(const char* name, int32_t* index) {
  return FindIn(&BuiltinPropertyNameTables::textures, name, index);
}

namespace {

// Ids can come from stored data (a recorded command stream, say), so an index past a table's end
// names nothing rather than reading outside it.
template <size_t kCount>
const char* NameAt(const char* const (&names)[kCount], int32_t index) {
  // The sign is tested before the cast, and the array's length comes from its type, so each name
  // array is checked against its own size.
  return index >= 0 && static_cast<size_t>(index) < kCount ? names[index] : "";
}

}  // namespace

const char* GetBuiltinVectorName(int32_t index) { return NameAt(kVectorNames, index); }
const char* GetBuiltinMatrixName(int32_t index) { return NameAt(kMatrixNames, index); }
const char* GetBuiltinTextureName(int32_t index) { return NameAt(kTextureNames, index); }

uint16_t GetBuiltinVectorElementCount(int32_t index) {
  // A negative index turns into a huge size_t and fails the bounds test, so it gives 1, as do an
  // index past the end and tables not yet built. Slot 32 gives 6, for _ClipPlanes, and slot 33
  // gives 1.
  return gTables != nullptr && static_cast<size_t>(index) < gTables->vectors.counts.size ? gTables->vectors.counts[index] : 1;
}
uint16_t GetBuiltinMatrixElementCount(int32_t index) {
  // Same rules as for vectors. Slot 14 gives 4, for _WorldToShadow; the other matrix slots give 1.
  return gTables != nullptr && static_cast<size_t>(index) < gTables->matrices.counts.size ? gTables->matrices.counts[index]
                                                                                          : 1;
}
