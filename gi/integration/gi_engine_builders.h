// The size queries and set-ups this side gives the runtime for the blocks of a system's data record.
// The runtime's systems are created over their QXIW object (the first data block) and the system's
// blob (the second), so the data record the runtime hands back is the QXIW object: its blocks 0 to 2
// are the blobs of its first three slots. The installer of the services table adds these before
// installing it. The work estimate a system step records is its QXIW sample points plus its current
// input's samples.
//
// Entries that stay absent, and why:
// - the compiled data of systems and of table-3 objects and the table-3 extra block and shared
//   cache: this side defines no compiled form (and makes no table-3 objects);
// - the output buffers of an output set, their fill and entry count: no output set asks for them;
// - a system's decoded, parameter, optional-section and keyed sub-object blocks, its work block and
//   its visibility slots: they come with the point state of a system's QXIW data;
// - the cube texel buffer's derived block: it comes with the cube-map data;
// - the input records' set-ups (word and byte) and their sizes are the gather services'.
#pragma once

#include "gi/integration/gi_engine_services.h"

void GiAddEngineBuilders(GiEngineServices* services);
