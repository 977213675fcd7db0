// The GI scene's lighting data and its GI data folder. The holder describes one GI system of both
// cubes (first_frame_scene.h has the numbers), realtime GI on. The folder holds the system's six
// data files under its data key, written with the GI data writers: its QXIW object keyed by the
// runtime key, its transfer (a share of cube A's gathered emission on the texels of cube B's face
// turned towards cube A, nothing else), a gather of cube A's emission, the scene geometry of the
// kSampleGiAtlasEdge-square output texture, its precomputed image (black) and its float table; and
// beside them cube B's cube map, the sample data of the cube map in cube B's frame whose face turned
// towards cube A samples the system's lightmap over that face of cube B.
#pragma once

#include <cstdint>

#include "files/objectfiles/object_file_writer.h"
#include "foundation/hashes/hash128.h"
#include "foundation/text/core_string.h"

// The 16 key bytes first, first + 1, ..., first + 15.
Hash128 SampleGiKey(uint8_t first);

// The lighting data holder of the GI scene over the two cubes' renderers (local ids), naming the GI
// probe set's data and, with probeSetId, the scene's probe set it writes into.
// A terrain component (terrainComponent, 0 for none) joins the system at kSampleGiTerrainScaleOffset.
StoredObjectData StoreSampleGiHolder(int64_t localId, int64_t cubeARenderer, int64_t cubeBRenderer,
                                     int64_t probeSetId, int64_t terrainComponent = 0);
// The GI scene's probe set: kSampleGiProbeCount probes on the sample's probe box, baked black, all
// of them the range of the GI probe set's data key.
StoredObjectData StoreSampleGiProbes(int64_t localId, bool* ok);

// The gather's one output: the mean of cube A's emission over the input-image texels its six charts
// cover (the input images are half the output texture's size). The texel (x, y) is covered when its
// whole square lies inside a chart of cube A's half of the atlas, so that it holds the emission
// undiluted by the chart's edge.
bool SampleGiCubeACovers(int32_t inputEdge, int32_t x, int32_t y);

// Writes the system's files, and the probe set's probe data and probe keys under its data key,
// into folder (made when missing); false, with a message, when a file
// cannot be written.
bool WriteSampleGiDataFolder(const CoreString& folder);
