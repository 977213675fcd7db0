// The sample terrain's two tree prototypes: a mesh tree (an entity with a mesh holder and a mesh
// renderer whose material's shader names the built-in billboard pass as its billboard dependency)
// and a detail-level group tree (the same box as its first level, a green impostor card as its last,
// its first level answering the wind through a response asset). Both materials store the wind switch
// on. The prototypes' renderers and the group are stored switched off, so that only the trees
// planted from them are drawn.
#pragma once

#include <cstdint>

#include "files/objectfiles/object_file_writer.h"

struct TreeTemplate;

constexpr int32_t kSampleTreePrototypes = 2;
// Ids the prototypes take from their first id on.
constexpr int64_t kSampleTreeIds = 22;
// The group tree's first level is kept while the tree stands at least this share of the screen's
// height, then its card is drawn.
constexpr float kSampleTreeMeshLevelHeight = 0.05f;

// Stores the prototypes' objects from firstId on, their leaves drawn with the texture of local id
// leafTexture, and fills prototypes (mesh tree first); false when a shader or the card's asset
// could not be made.
bool AddSampleTreePrototypes(ObjectFileWriter& writer, int64_t firstId, int64_t leafTexture, bool bigEndian,
                             TreeTemplate (&prototypes)[kSampleTreePrototypes]);
