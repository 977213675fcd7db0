// Direct light in kernel form: the description a light's data block holds, the kernel-ready records
// of its six kinds, the light list that groups records by kind, the builders, the distance-
// attenuation table, the record hashes and the filters that narrow a list to the region being lit.
// Records are in-memory only (they hold pointers); all vectors are 16-byte slots.
#pragma once
#include <cstddef>
#include <cstdint>

#include "gi/runtime/kernels/texel_constants.h"

enum GiLightKind : uint32_t {
  kGiLightSpot = 0,         // A
  kGiLightPoint = 1,        // B
  kGiLightDirectional = 2,  // C
  kGiLightRectangle = 3,    // D
  kGiLightFrustum = 4,      // E
  kGiLightTwoAxisSpot = 5,  // F
};
constexpr int kGiLightKindCount = 6;

// What a light's data block holds. Directions are the way the light travels; angles are half-angles
// in radians.
struct alignas(16) GiLightSource {
  uint32_t kind = 0;
  uint8_t flag = 0;
  float position[4] = {};
  float direction[4] = {0, -1, 0, 0};
  float colour[4] = {};
  // Rectangle: the first and second edge axes (unit); two-axis spot: its two lateral axes.
  float axes[2][4] = {{1, 0, 0, 0}, {0, 0, 1, 0}};
  float range = 1.0f;
  float rangeStart = 0.0f;
  float outerAngle = 0.5f;
  float innerAngle = 0.25f;
  // Rectangle: full width and height; frustum: tangents of the half-angles across and up.
  float width = 1.0f;
  float height = 1.0f;
  // Two-axis spot: the outer half-angle about each lateral axis.
  float lateralAngles[2] = {0.5f, 0.5f};
  float falloff[16] = {};
  // Directional: all ones when its visibility data holds one shadow byte per sample.
  uint32_t shadowMode = 0;
};

struct alignas(16) GiLightRecordHeader {
  uint32_t kind;
  uint8_t flag;
  uint8_t padding[3];
  uint32_t reserved[2];
};

// Entries 0..14 (c[i], c[i+1], 0, 0), 15 and 16 (c[15], 0, 0, 0), 17 the scale in four lanes.
struct alignas(16) GiFalloffTable {
  float entries[kGiFalloffEntries][4];
};

struct alignas(16) GiSpotLightRecord {
  GiLightRecordHeader header;
  float position[4];
  float direction[4];
  float coneReciprocal[4];
  float rangeStart[4];
  float outerCone[4];
  float outerCone2[4];  // 2 sin(outer / 2): how far a ray inside the cone leans from the axis
  float bias[4];
  float rangeSquared[4];
  float colour[4];
  float boundsMin[4];
  float boundsMax[4];
  float angular[kGiAngularEntries][4];
  GiFalloffTable falloff;
  const uint8_t* visibility;
  uint32_t visibilityMask;
  uint32_t reservedWord;
  // The kernels' four-lane copies: x, y, z of the position and r, g, b, a of the colour.
  float positionSplat[3][4];
  float colourSplat[4][4];
  float axisSplat[3][4];  // direction x cone reciprocal
};

struct alignas(16) GiPointLightRecord {
  GiLightRecordHeader header;
  float position[4];
  float colour[4];
  float rangeSquared[4];
  float rangeStart[4];
  float boundsMin[4];
  float boundsMax[4];
  GiFalloffTable falloff;
  const uint8_t* visibility;
  uint32_t visibilityMask;
  uint32_t reservedWord;
  // The kernels' four-lane copies: x, y, z of the position and r, g, b, a of the colour.
  float positionSplat[3][4];
  float colourSplat[4][4];
};

struct alignas(16) GiDirectionalLightRecord {
  GiLightRecordHeader header;
  float direction[4];  // towards the light
  float colour[4];
  const uint8_t* visibility;
  uint32_t shadowMode;
  uint32_t visibilityMask;
};

struct alignas(16) GiRectangleLightRecord {
  GiLightRecordHeader header;
  float centre[4];
  float colour[4];
  float normal[4];  // the side it emits to; first axis x second axis = normal
  float axis2[4];
  float axis1[4];
  float width;
  float height;
  const uint8_t* visibility;
  uint32_t visibilityMask;
  uint32_t reservedWords[3];
  float colourSplat[4][4];
};

struct alignas(16) GiFrustumLightRecord {
  GiLightRecordHeader header;
  float position[4];
  float axis[4];
  float colour[4];
  float rangeSquared[4];
  float rangeStart[4];
  float matrix[16];  // world to clip, column-major: inside when |x|, |y|, |z| < w
  float scale[4];    // the frustum's two half-angle tangents
  float boundsMin[4];
  float boundsMax[4];
  GiFalloffTable falloff;
  const uint8_t* visibility;
  uint32_t visibilityMask;
  uint32_t reservedWord;
  // The kernels' four-lane copies: x, y, z of the position and r, g, b, a of the colour.
  float positionSplat[3][4];
  float colourSplat[4][4];
  float axisSplat[3][4];
  float matrixSplat[16][4];
};

struct alignas(16) GiTwoAxisSpotLightRecord {
  GiLightRecordHeader header;
  float position[4];
  float colour[4];
  float axis1[4];
  float axis2[4];
  float forward[4];
  float angleScale[4];  // scale about axis 1, about axis 2, bias 1, bias 2
  float rangeSquared[4];
  float rangeStart[4];
  float frame[16];
  float angular[kGiAngularEntries][4];
  float planes[4][4];  // (normal, offset): inside where normal . p + offset >= 0
  float boundsMin[4];
  float boundsMax[4];
  GiFalloffTable falloff;
  const uint8_t* visibility;
  uint32_t visibilityMask;
  uint32_t reservedWord;
  // The kernels' four-lane copies: x, y, z of the position and r, g, b, a of the colour.
  float positionSplat[3][4];
  float colourSplat[4][4];
};

// One kind of a list: count records and their light indices.
struct GiLightKindList {
  int32_t count;
  const void** records;
  int32_t* indices;
};

constexpr uint8_t kGiLightListEmpty = 0x3;     // bit 1: no directional light, bit 0: no other
constexpr uint8_t kGiLightListNoDirectional = 0x2;

struct GiLightList {
  GiLightKindList kinds[kGiLightKindCount];
  int32_t totalCount;
  uint32_t kindFlags;
  uint8_t empty;
  uint8_t changed;
};

// Bytes BuildLightLists uses for count lights.
size_t GiLightListBytes(int32_t count);
// Groups the lights (their data blocks) by kind behind the list header in memory (which must hold
// GiLightListBytes(count)), skipping every light whose skip word is 1 (skipWords may be null);
// returns the end of the used memory.
uint8_t* BuildLightLists(void* memory, const GiLightSource* const* lights, int32_t count, const uint32_t* skipWords);
// A destination list with room for every light of source, kinds empty: for the filters.
uint8_t* GiLayoutLightListLike(void* memory, const GiLightList& source);

void BuildFalloffTable(GiFalloffTable& table, const float (&curve)[16], float start, float end);
// Four lights' (or samples') attenuation at once: distance to, range start from, per lane.
// Entry point for callers with the distances in arrays: game's kernels take the same lookup in registers
// (GiFalloffLookup4); no part of game calls it.
void LookupFalloffCurve(const GiFalloffTable& table, const float (&from)[4], const float (&to)[4], float (&out)[4]);

// The visibility block a light without data of its own reads: every bit set, padded.
const uint8_t* GiAllVisibleBlock();
// Visibility reads take two bytes at the last sample's byte: every block gets this much padding.
constexpr uint32_t kGiVisibilityPadding = 2;
// Bytes of a visibility block for sampleCount samples (bits) with its padding.
// Entry point for callers sizing a visibility block: game takes its sizes from the engine's services and pads
// them itself.
uint32_t GiVisibilityBlockBytes(uint32_t sampleCount);

union GiLightDescription;
// The light source a light command's description stands for (spot, point or directional), with the
// falloff curve of its table, or the default curve when it names none. False, out untouched, for a
// description of any other kind.
bool BuildLightSource(const GiLightDescription& description, GiLightSource& out);

// The record builders of kinds 1, 3, 4 and 5 (visibility null: the shared block).
void InitLightRecord(GiPointLightRecord& record, const GiLightSource& source, const uint8_t* visibility);
void InitLightRecord(GiRectangleLightRecord& record, const GiLightSource& source, const uint8_t* visibility);
void InitLightRecord(GiFrustumLightRecord& record, const GiLightSource& source, const uint8_t* visibility);
void InitLightRecord(GiTwoAxisSpotLightRecord& record, const GiLightSource& source, const uint8_t* visibility);
void InitLightRecord(GiSpotLightRecord& record, const GiLightSource& source, const uint8_t* visibility);
void InitLightRecord(GiDirectionalLightRecord& record, const GiLightSource& source, const uint8_t* visibility);
// The light's frame: a world-to-clip matrix and its two half-angle tangents.
void ComputeLightFrame(const GiLightSource& source, float (&matrix)[16], float (&scale)[4]);

size_t GiLightRecordBytes(int kind);
// Builds the records of kinds 3, 2, 1 and 0 of the list into out (null: only counts), replacing the
// list's source pointers with the records' (null with a null out); visibility[light index] is the
// light's data, null for the shared block. Returns the end of the output; with a null out, the
// records' byte count as that end.
uint8_t* BuildLightRecords(GiLightList& list, uint8_t* out, const uint8_t* const* visibility);

// Hashes of built records: the record's parts and then the visibility bytes its sampleCount uses.
uint32_t HashLightRecord(const GiSpotLightRecord& record, uint32_t seed, uint32_t sampleCount);
uint32_t HashLightRecord(const GiDirectionalLightRecord& record, uint32_t seed, uint32_t sampleCount);
uint32_t HashLightRecord(const GiTwoAxisSpotLightRecord& record, uint32_t seed, uint32_t sampleCount);
uint32_t HashLightRecord(const GiPointLightRecord& record, uint32_t seed, uint32_t sampleCount);
uint32_t HashLightRecord(const GiRectangleLightRecord& record, uint32_t seed, uint32_t sampleCount);
uint32_t HashLightRecord(const GiFrustumLightRecord& record, uint32_t seed, uint32_t sampleCount);
// Every built record of the list, kind by kind.
uint32_t HashLightList(uint32_t seed, const GiLightList& list, uint32_t sampleCount);

// The region the filters test: a position box and the box of the lit samples' normals.
struct alignas(16) GiLightQueryRegion {
  float boxMin[4];
  float boxMax[4];
  float normalMin[4];
  float normalMax[4];
};

// Each fills destination's entry of its kind from source (built records): kept lights are appended,
// rejected ones decrement the kind count and totalCount; a non-empty kind clears the empty byte
// (directional: only its bit 1).
// Entry point of the light filter family: game's direct-light passes cull with the combined filters
// (CullLightList and its run and box forms); no part of game calls it.
void FilterKind1Range(GiLightList& destination, const GiLightList& source, const GiLightQueryRegion& region);
void FilterKind1Bounds(GiLightList& destination, const GiLightList& source, const GiLightQueryRegion& region);
void FilterKind1BoundsRange(GiLightList& destination, const GiLightList& source, const GiLightQueryRegion& region);
void FilterKind5Bounds(GiLightList& destination, const GiLightList& source, const GiLightQueryRegion& region);
void FilterKind5RangeCone(GiLightList& destination, const GiLightList& source, const GiLightQueryRegion& region);
void FilterKind5FacingCone(GiLightList& destination, const GiLightList& source, const GiLightQueryRegion& region);
// Entry point of the light filter family: game's direct-light passes cull with the combined filters
// (CullLightList and its run and box forms); no part of game calls it.
void FilterKind4Bounds(GiLightList& destination, const GiLightList& source, const GiLightQueryRegion& region);
void FilterKind2Facing(GiLightList& destination, const GiLightList& source, const GiLightQueryRegion& region);
void FilterKind0BoundsFacing(GiLightList& destination, const GiLightList& source, const GiLightQueryRegion& region);
void FilterKind0RangeCone(GiLightList& destination, const GiLightList& source, const GiLightQueryRegion& region);
void FilterKind0BoundsRangeCone(GiLightList& destination, const GiLightList& source,
                                const GiLightQueryRegion& region);
// The light's six clip planes (w +/- x, y, z of its matrix) against the region's box: rejected when
// the box corner furthest inside a plane is still outside it.
// Entry point of the light filter family: game's direct-light passes cull with the combined filters
// (CullLightList and its run and box forms); no part of game calls it.
void FilterKind4Planes(GiLightList& destination, const GiLightList& source, const GiLightQueryRegion& region);
// Bounds overlap, then the box must reach past the near plane along the axis, then the six planes.
void FilterKind4BoundsNearPlanes(GiLightList& destination, const GiLightList& source,
                                 const GiLightQueryRegion& region);
void CopyKind3(GiLightList& destination, const GiLightList& source, const GiLightQueryRegion& region);
void CopyKind2(GiLightList& destination, const GiLightList& source, const GiLightQueryRegion& region);
// The named culls: spot lights by range and cone against a (minimum, maximum) box; spot lights by
// bounds and facing against a position box and a normal box; frustum lights by their six planes
// against each record's own bounds; frustum lights by bounds, near plane and planes against a box.
void CullSpotLightsBySphere(GiLightList& destination, const GiLightList& source, const float (&boxMin)[4],
                            const float (&boxMax)[4]);
void CullSpotLightsByBox(GiLightList& destination, const GiLightList& source, const GiLightQueryRegion& region);
void CullFrustumLights(GiLightList& destination, const GiLightList& source);
void CullFrustumLightsByBox(GiLightList& destination, const GiLightList& source, const GiLightQueryRegion& region);
// A system's whole list against the system's box, which has no normals yet: spot lights by range and
// cone, point lights by bounds and range, frustum lights by bounds, near plane and planes, two-axis
// spots by range and cone; directional and rectangle lights are kept for the per-element culls.
void CullLightListToSystemBox(GiLightList& destination, const GiLightList& source, const GiLightQueryRegion& box);
// A run of elements' list against the run's box and normals, before each element's own cull: spot
// lights by bounds and facing, frustum lights by their planes against their own bounds, the other
// kinds by their bounds, range and facing filters. It keeps every light that can reach a sample of
// the run facing it.
void CullLightListToRun(GiLightList& destination, const GiLightList& source, const GiLightQueryRegion& region);
// Every kind through its filter against the region's box (and normals): what the passes run per element.
void CullLightList(GiLightList& destination, const GiLightList& source, const GiLightQueryRegion& region);

// One sample lit by the directional lights: its three basis vectors and its index.
struct alignas(16) GiDirectionalSample {
  float basis[3][4];
  uint32_t index;
};
// accumulators[k] += weight k x colour for every directional light of the list: weights 0..2 the
// clamped projections of the light direction on the basis vectors, weight 3 the visibility.
// Entry point for per-sample directional lighting: game's direct-light passes average their samples through
// AverageAllLights; no part of game calls it.
void AccumulateDirectionalLights(const GiLightList& list, const GiDirectionalSample& sample,
                                 float (&accumulators)[4][4]);

// Grows a counted word buffer to at least count entries (its contents are not kept): *buffer and
// *capacity are what the caller keeps. False when the allocation is refused (both then 0).
bool EnsureCountedWordBuffer(uint32_t** buffer, uint32_t* capacity, uint32_t count);
