// Probe lighting of the output elements of a GiIwObject: for every point, the probes around it
// (found again when asked to, else the stored entries), the weighted mean of their L1 coefficient
// sets, evaluated in the point's normal direction (c0 + c1 nx + c2 ny + c3 nz, at least 0), written
// as one texel per point. The list form reads the object's point list (slot 3: a count, then from
// byte 16 a position and a normal of four floats per point) and writes a texel buffer; the buffer
// form reads the point state's base positions and the object's point vectors (slot 2: a 16-byte
// header, then a four-float vector per element) and writes the point state's own texels.
#pragma once
#include <cstdint>

#include "gi/data/probes/gi_probe_evaluation.h"

// The list form's caller-owned lookup results: row i of maxEntries entries and one count per point.
struct GiPointLookupCache {
  int32_t maxEntries;
  GiProbeWeight* entries;
  uint8_t* counts;
};

// Checks its arguments (one severity-16 report and false before anything is written), then runs
// with denormals flushed and gives the caller's floating-point control back on return. A probe
// source, when given, replaces both the weight search and the owner array.
bool EvaluatePointListLighting(const GiIwObject* source, GiPointLookupCache* cache, uint8_t* output,
                               const GiShOwner* owners, int32_t ownerCount, GiProbeSource* probeSource,
                               bool relookup);
// Entry point for callers with probe owners only (the point lighting has no caller in the engine): no part of
// game calls it.
bool EvaluatePointListLightingFromOwners(const GiIwObject* source, GiPointLookupCache* cache, uint8_t* output,
                                         const GiShOwner* owners, int32_t ownerCount, bool relookup);
// Entry point for callers with their own probe source (the point lighting has no caller in the engine): no
// part of game calls it.
bool EvaluatePointListLightingFromProvider(const GiIwObject* source, GiPointLookupCache* cache, uint8_t* output,
                                           GiProbeSource* probeSource, bool relookup);

// Trusts its arguments (the runtime's tasks call it on state they laid out); returns at once for a
// null object or one without point vectors.
void EvaluatePointBufferLighting(const GiIwObject* object, uint8_t* pointState, const GiShOwner* owners,
                                 int32_t ownerCount, GiProbeSource* probeSource, bool relookup);
void EvaluatePointBufferLightingFromOwners(const GiIwObject* object, uint8_t* pointState, const GiShOwner* owners,
                                           int32_t ownerCount, bool relookup);
// Entry point for callers with their own probe source (the point lighting has no caller in the engine): no
// part of game calls it.
void EvaluatePointBufferLightingFromProvider(const GiIwObject* object, uint8_t* pointState,
                                             GiProbeSource* probeSource, bool relookup);
