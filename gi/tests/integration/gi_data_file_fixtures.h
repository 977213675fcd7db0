// Small consistent GI data files of every kind for the tests of the readers, the store and the
// reload: one object of each stored version, an RTEX image, and keys made from a first byte.
#pragma once

#include <cstdint>
#include <string>

#include "gi/data/gi_blob_writer.h"
#include "gi/data/gi_data_constants.h"
#include "gi/integration/data/gi_data_file_constants.h"
#include "gi/integration/data/gi_data_file_writer.h"
#include "gi/integration/store/gi_data_store.h"
#include "gi/runtime/streams/gi_memory_stream.h"
#include "gi/runtime/streams/rtex_texture.h"

namespace gi_fixtures {

inline GiHashKey KeyOf(uint8_t first) {
  GiHashKey key;
  for (int i = 0; i < 16; ++i) key.bytes[i] = static_cast<uint8_t>(first + i);
  return key;
}

// One small consistent object of each stored version, as file bytes.
inline GiFileBytes GatherFile() {
  GiWrittenObject<GiGatherObject, 2> written;
  WriteGatherHeader(&written.object, KeyOf(1), false);
  written.Attach(0, WriteGatherTable({{7, 8}, {{{5, 0}, {3, 1}}, {}, {{6, 1}}}, {{1, 2, 3}, {4, 5, 6}}, 0}, false),
                 kGiDataKindGatherTable);
  written.Attach(1, WriteKeyTables({{1, 1, 1, 1}, 0}, false), kGiDataKindKeyTables);
  return GiGatherObjectFileBytes(written.object);
}
inline GiFileBytes IwFile(const GiHashKey& key = KeyOf(2)) { return GiPatternedIwObjectFileBytes(key); }
inline GiFileBytes SgFile(bool withThirdSlot = true, const GiHashKey& key = KeyOf(3)) {
  return GiPatternedSgObjectFileBytes(key, 2, 2, withThirdSlot);
}
// Its probe blob (kind 5) holds one probe of three entries over two sources of 8 and 4 elements,
// which the load-time probe check passes; another coefficient count than 4 or 9 makes it one the
// check refuses.
inline GiFileBytes ShFile(uint16_t coefficients = 4) {
  GiWrittenObject<GiShObject, 5> written;
  const uint32_t words[8] = {1, 4, 3, 4, 5, 6, 7, 8};
  const uint16_t halves[4] = {0x3C00, 0, 0x4000, 0};
  const float vectors[4][4] = {{1, 2, 3, 4}, {}, {}, {0.5f, 0, 0, 1}};
  WriteShHeader(&written.object, KeyOf(4), words, halves, vectors, false);
  GiShBlobDescription sh;
  GiShElementDescription probe;
  probe.a = 3;
  probe.b = coefficients;
  probe.d = 2;
  probe.elements = {1, 7, 2};
  probe.sourceEntries = {2, 1};
  sh.elements = {probe};
  sh.keys = {KeyOf(40), KeyOf(50)};
  sh.values = {7, 3};  // element counts minus one
  written.Attach(0, WriteShBlob(kGiDataKindSh, sh, false), kGiDataKindSh);
  written.Attach(2, WriteProbeGrid({1, 1, 1, 1}, false), kGiDataKindProbeGrid);
  written.Attach(4, WriteCountedBlob(kGiDataKindProbeMasks, 3, false), kGiDataKindProbeMasks);
  return GiShObjectFileBytes(written.object);
}

// An RTEX image of width x height texels, each texel its index.
inline GiFileBytes RtexFile(int32_t width, int32_t height) {
  RtexTexture texture;
  texture.width = width;
  texture.height = height;
  GiFileBytes texels(static_cast<size_t>(width * height) * 4);
  for (size_t i = 0; i < texels.size(); i += 4) texels[i] = static_cast<uint8_t>(i / 4);
  texture.texels = reinterpret_cast<uint32_t*>(texels.data());
  GiMemoryStream stream;
  WriteRtexForm(texture, stream);
  texture.texels = nullptr;
  return GiFileBytes(stream.Data(), stream.Data() + stream.Size());
}

// The six files of one well-formed system under key in folder, its QXIW and scene geometry objects
// keyed by runtimeKey; skip names an extension left out. False when a file could not be written.
inline bool WriteGiSystemFiles(const CoreString& folder, const GiHashKey& key, const char* skip = "",
                               const GiHashKey& runtimeKey = KeyOf(3)) {
  const float table[4] = {1, 2, 3, 4};
  const uint8_t blob[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const struct {
    const char* extension;
    bool suffixed;
    GiFileBytes bytes;
  } files[] = {
      {kGiExtensionA, true, IwFile(runtimeKey)},
      {kGiExtensionB, false, GiBlobFileBytes(blob, 8)},
      {kGiExtensionC, false, GatherFile()},
      {kGiExtensionD, true, SgFile(true, runtimeKey)},
      {kGiExtensionE, false, RtexFile(2, 2)},
      {kGiExtensionF, false, GiFloatTableFileBytes(2, 2, table)},
  };
  const GiDataFileWriter writer(folder);
  for (const auto& file : files) {
    if (std::string(file.extension) == skip) continue;
    if (!writer.Write(key, GiDataFileExtension(file.extension, file.suffixed, -1).CStr(), file.bytes)) return false;
  }
  return true;
}

}  // namespace gi_fixtures
