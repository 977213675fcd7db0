// The sample's resource index: the built-in font under "fonts/" with its material and atlas, and
// the font's shader under "shaders/", so that a folder load meets assets that depend on each other
// (the font on its material and atlas, the material on its shader and the same atlas).
#pragma once

#include "app/queries/resource_index.h"
#include "files/objectfiles/object_file_writer.h"

// Fills the index. Its ids stand for objects of the built-in resources file; store the index with
// StoreSampleResourceIndex. False when a row is missing or memory runs out.
bool FillSampleResourceIndex(ResourceIndex& index);

// Adds the index to writer as localId with its ids stored as references into the built-in resources
// file, and names that file among options' externals.
bool StoreSampleResourceIndex(ResourceIndex& index, int64_t localId, ObjectFileWriter& writer,
                              ObjectFileWriteOptions& options);

// The id that stands for the built-in resources file's asset of that name and class (0 when no row
// names it); an object added with AddWithBuiltinReferences stores it as a reference into that file,
// which StoreSampleResourceIndex names among the file's externals.
GlobalObjectId BuiltinReferenceId(const char* name, ClassId classId);
bool AddWithBuiltinReferences(int64_t localId, Object& object, ObjectFileWriter& writer);

// The id that stands for the first scene's object of that local id; an object added with
// AddWithSceneReferences stores it as a reference into the scene, the file's second external (after
// the built-in resources file), and its other nonzero ids as objects of its own file. Built-in ids
// are stored as AddWithBuiltinReferences stores them.
GlobalObjectId SceneReferenceId(int64_t sceneLocalId);
bool AddWithSceneReferences(int64_t localId, Object& object, ObjectFileWriter& writer);
