// The names and places of GI data files: each data object lives in a file named after its key
// ("ab/<32 hex digits>.ext", the first two digits naming a subfolder), under a data folder or, for
// folders under the data path prefix, a fallback folder; and the short suffix that some kinds add to
// their extension by the format of their first slot.
#pragma once

#include <cstdint>

#include "foundation/text/core_string.h"
#include "gi/data/gi_data_objects.h"

class File;

// Two hex digits, '/', the key's 32 hex digits (bytes in memory order, lower case), then the
// extension after the path-name separator when it is not empty.
CoreString MakeGiDataFileName(const uint8_t key[16], const CoreString& extension);
// The folder and the relative path joined; through the file system's mounts unless a mounted
// handler owns the folder.
CoreString JoinGiDataPath(const CoreString& folder, const CoreString& relativePath);

// Folders that begin with this text get a second try in the fallback folder (two levels up, then
// kGiFallbackFolderName). Empty (the default): no folder has a fallback. Tests replace the prefix
// here; `game` keeps the empty default, so each of its data folders is tried once.
void SetGiDataPathPrefix(const CoreString& prefix);
CoreString GetGiDataPathPrefix();

// Opens folder/relativePath for reading, else the same path in the fallback folder. A file found in
// neither place is reported with its relative path unless quiet, and gives false.
bool OpenGiDataFile(File& file, const CoreString& folder, const CoreString& relativePath, bool quiet);

// The suffix of a slot format code: 0 -> A, 1 and -1 -> B, 5 -> C, any other -> D.
const char* GetGiSuffixByFormat(int32_t format);
// The suffix of the format of the object's first slot; a null object counts as format 0.
const char* GetGiSuffixOfV12Object(const GiGatherObject* object);
// Entry point for callers naming a scene-geometry object's file: game's store names its files by format; no
// part of game calls it.
const char* GetGiSuffixOfSgObject(const GiSgObject* object);
// Entry point for callers naming a probe object's file: game's store names its files by format; no part of
// game calls it.
const char* GetGiSuffixOfShObject(const GiShObject* object);
