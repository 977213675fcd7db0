// The size queries and builders this side gives the runtime for the blocks of its objects. The
// runtime's systems are created over their QXIW object (the first data block) and the system's
// blob (the second), so the data record the runtime hands back is the QXIW object: its blocks 0 to 2
// are the blobs of its first three slots. The installer of the services table adds these before
// installing it. The work estimate a system step records is its QXIW sample points plus its current
// input's samples.
//
// What is built:
// - a system's compiled data: the point state of its QXIW object (no probe entries, texel format
//   0): the level bytes the runtime's shapes are stamped into;
// - a table-3 object's compiled data: the per-sample transparency bytes of its cube-map data (a
//   QXSC object with its QXSI companion), created zeroed, one spare byte past the last sample for
//   the kernels that read two bytes at a time;
// - a system's output-set buffers: kind 0 the light of each QXIW output element (the buffer the
//   runtime's direct-light pass writes), kind 1 the group output (per-group light, then its
//   reduced texels), both texel buffers of four floats; each entry is one texel.
//
// Entries that stay absent, and why:
// - the table-3 extra block and shared cache, and output-set kind 2: nothing on this side reads
//   them;
// - a system's decoded, parameter, optional-section and keyed sub-object blocks, its work block and
//   its visibility slots: the engine's systems solve their transfer through their own input and
//   light their points through their own lighting blocks;
// - the cube texel buffer's derived block: the engine's environment cube is a texel buffer of its
//   own, built with its levels and summary when the sky is committed;
// - the input records' set-ups (word and byte) and their sizes are the gather services'.
#pragma once

#include "gi/integration/gi_engine_services.h"
#include "gi/runtime/objects/gi_output_set.h"

void GiAddEngineBuilders(GiEngineServices* services);
