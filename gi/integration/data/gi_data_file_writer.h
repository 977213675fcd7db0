// Writes GI data files: the data objects of every stored version (mark, version, header, slot
// records), bare blobs, float tables and key lists, in the little-endian form the readers read.
// The byte forms serve tests and fuzz seeds; the writer puts them in a data folder under the name
// of their key, making the key's subfolder. Tests and the content tool build GI data folders with it.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/text/core_string.h"
#include "gi/data/gi_data_objects.h"

using GiFileBytes = std::vector<uint8_t>;

// An object file from the object's header fields and its slots (empty slots are stored with a
// byte count of 0).
GiFileBytes GiGatherObjectFileBytes(const GiGatherObject& object);
GiFileBytes GiIwObjectFileBytes(const GiIwObject& object);
GiFileBytes GiSgObjectFileBytes(const GiSgObject& object);
GiFileBytes GiShObjectFileBytes(const GiShObject& object);
GiFileBytes GiBlobFileBytes(const void* blob, int32_t byteSize);
// Null values write zeros.
GiFileBytes GiFloatTableFileBytes(int32_t columns, int32_t rows, const float* values);
GiFileBytes GiKeyListFileBytes(const GiHashKey* keys, int32_t count);

// Small consistent objects whose tables matter only by their counts (content and tests): a QXIW
// object of the key (a blob of 2 points, 1 output and 1 group bound, a layout of one entry each, 2
// point vectors and 2 point records) and a scene-geometry object of width x height texels (one
// cluster, one key, an RD blob of one group, and the raw array unless left out); every other field
// is the blob writers' pattern.
// Entry point for tests' fixtures (a stored point-weight object file): game writes no GI data file.
GiFileBytes GiPatternedIwObjectFileBytes(const GiHashKey& key);
GiFileBytes GiPatternedSgObjectFileBytes(const GiHashKey& key, uint32_t width, uint32_t height, bool withRawArray = true);

class GiDataFileWriter {
 public:
  explicit GiDataFileWriter(const CoreString& folder) : folder_(folder) {}
  // Writes the bytes to folder/MakeGiDataFileName(key, extension); false when the subfolder or the
  // file cannot be made.
  bool Write(const GiHashKey& key, const char* extension, const GiFileBytes& bytes) const;
  // The full path a key and extension are written to.
  CoreString PathOf(const GiHashKey& key, const char* extension) const;

 private:
  CoreString folder_;
};
