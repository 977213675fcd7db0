/*
 * Loads precomputed GI data from files named by key and keeps it in two maps, one of systems and
 * one of probe sets. Each file loader opens its file and passes a reader to the parser of its
 * kind; the store's methods call these loaders, check some of the results and put them into the
 * key's entry. A system's entry fills part by part, but its key joins the loaded set only through
 * LoadSystemLightmapData, as a probe set's does through LoadProbeSet. Unloading releases the entry
 * and drops the key from both the wanted and the loaded set.
 */
#include "gi/integration/store/gi_data_store.h"

#include "gi/data/cubemaps/cube_sample_data.h"

#include "foundation/files/file.h"
#include "foundation/reporting/report.h"
#include "foundation/text/path_text.h"
#include "gi/data/cubemaps/cube_sample_data.h"
#include "gi/data/gi_data_validation.h"
#include "gi/data/gi_transfer_content_check.h"
#include "gi/integration/data/gi_data_file_constants.h"
#include "gi/integration/data/gi_data_file_names.h"
#include "gi/integration/data/gi_data_object_readers.h"
#include "gi/integration/data/gi_data_reader.h"
#include "gi/runtime/kernels/probe_kernels.h"
#include "gi/runtime/memory/gi_memory.h"
#include "gi/runtime/platform/gi_report.h"
#include "gi/runtime/streams/rtex_texture.h"

#include <cstdint>
#include <cstdio>
#include <vector>

// The first suffix only decides whether one is added at all; the text appended is looked up from
// the format. Callers that pass false get the bare extension, and their format plays no part.
CoreString GiDataFileExtension(const char* extension, bool withFormatSuffix, int32_t format) {
  const CoreString text(extension);
  const char* suffix = GetGiSuffixOfV12Object(nullptr);
  if (!withFormatSuffix || suffix == nullptr || suffix[0] == '\0') return text;
  return AppendPathNameWithSeparator(text, CoreString(GetGiSuffixByFormat(format)));
}

namespace {

// The common body of the file loaders: open key's file, read it with read (which answers the object
// or null), report a file that opened but did not read.
template <typename T, typename Read>
bool LoadFile(T** result, const CoreString& folder, const GiHashKey& key, const CoreString& extension, bool quiet,
              Read read) {
  const CoreString relativePath = MakeGiDataFileName(key.bytes, extension);
  File file;
  // A file that does not open answers false even when quiet, which lets LoadSystemCubeMap tell a
  // missing file from one that did not read.
  if (!OpenGiDataFile(file, folder, relativePath, quiet)) return false;
  GiDataReader reader;
  GiDataReader::Construct(&reader, &file);
  *result = read(reader);
  // Closed before the result is judged, so the file is closed whether or not the read worked.
  file.Close();
  // When quiet, a file that opened but did not read still answers true, with *result null, so a
  // quiet caller must test the pointer as well as the answer.
  if (*result != nullptr || quiet) return true;
  ENGINE_REPORT(kReportError, "GI data: %s could not be read", relativePath.CStr());
  return false;
}

}  // namespace

bool LoadGiIwObjectFile(GiIwObject** result, const CoreString& folder, const GiHashKey& key, int32_t format,
                        bool quiet) {
  return LoadFile(result, folder, key, GiDataFileExtension(kGiExtensionA, true, format), quiet,
                  [](GiDataReader& reader) { return ReadGiIwObject(reader); });
}

bool LoadGiBlobFile(void** result, int32_t* byteSize, const CoreString& folder, const GiHashKey& key, int32_t,
                    bool quiet) {
  return LoadFile(result, folder, key, GiDataFileExtension(kGiExtensionB, false, 0), quiet,
                  [byteSize](GiDataReader& reader) { return ReadGiBlob(reader, byteSize); });
}

bool LoadGiCubeMapFile(GiScObject** result, const CoreString& folder, const GiHashKey& key, bool quiet) {
  return LoadFile(result, folder, key, GiDataFileExtension(kGiExtensionI, false, 0), quiet,
                  [&key](GiDataReader& reader) -> GiScObject* {
                    int32_t payloadBytes = 0, sampleBytes = 0;
                    void* payload = ReadGiBlob(reader, &payloadBytes);
                    // The blobs lie one after the other in the file, so the payload has to be read
                    // first. If it gives null, the samples are not read and no object is made.
                    void* samples = payload != nullptr ? ReadGiBlob(reader, &sampleBytes) : nullptr;
                    GiScObject* object =
                        samples != nullptr ? NewGiCubeMapObject(key, payload, payloadBytes, samples, sampleBytes) : nullptr;
                    // NewGiCubeMapObject takes the blobs over only when it succeeds, so on null
                    // they still belong to this function. Either may itself be null here, for
                    // instance the samples when only the payload could be read.
                    if (object == nullptr) {
                      GiFree(payload, __FILE__, __LINE__, "LoadGiCubeMapFile");
                      GiFree(samples, __FILE__, __LINE__, "LoadGiCubeMapFile");
                    }
                    return object;
                  });
}

bool LoadGiV12ObjectFile(GiGatherObject** result, const CoreString& folder, const GiHashKey& key, int32_t,
                         bool quiet) {
  return LoadFile(result, folder, key, GiDataFileExtension(kGiExtensionC, false, 0), quiet,
                  [](GiDataReader& reader) { return ReadGiObjectV12(reader); });
}

bool LoadGiSgObjectFile(GiSgObject** result, const CoreString& folder, const GiHashKey& key, int32_t format,
                        bool quiet) {
  return LoadFile(result, folder, key, GiDataFileExtension(kGiExtensionD, true, format), quiet,
                  [](GiDataReader& reader) { return ReadGiSgObject(reader); });
}

bool LoadGiRtexImageFile(RtexTexture** result, const CoreString& folder, const GiHashKey& key, int32_t,
                         bool quiet) {
  return LoadFile(result, folder, key, GiDataFileExtension(kGiExtensionE, false, 0), quiet,
                  [](GiDataReader& reader) -> RtexTexture* {
                    RtexTexture* image = CreateRtexTexture();
                    if (image == nullptr) return nullptr;
                    GiDataReaderStream stream(reader);
                    // The stream draws from the same reader the other loaders use. A texture that
                    // fails partway is destroyed here, and the null then makes LoadFile treat the
                    // file as unreadable.
                    if (image->Read(stream)) return image;
                    image->Destroy(true);
                    return nullptr;
                  });
}

bool LoadGiFloatTableFile(GiFloatTable** result, const CoreString& folder, const GiHashKey& key, int32_t,
                          bool quiet) {
  return LoadFile(result, folder, key, GiDataFileExtension(kGiExtensionF, false, 0), quiet,
                  [](GiDataReader& reader) -> GiFloatTable* {
                    GiFloatTable* table = GiFloatTable::Create(0, 0);
                    // Two outcomes share this return: a table that could not be created, as null,
                    // and one that read. Only a table that exists but failed to read goes on to be
                    // destroyed.
                    if (table == nullptr || GiFloatTable::Read(table, reader)) return table;
                    GiFloatTable::Destroy(table);
                    return nullptr;
                  });
}

bool LoadGiShObjectFile(GiShObject** result, const CoreString& folder, const GiHashKey& key, int32_t format,
                        bool quiet) {
  return LoadFile(result, folder, key, GiDataFileExtension(kGiExtensionG, true, format), quiet,
                  [](GiDataReader& reader) { return ReadGiShObject(reader); });
}

bool LoadGiKeyListFile(GiKeyList** result, const CoreString& folder, const GiHashKey& key, int32_t, bool quiet) {
  return LoadFile(result, folder, key, GiDataFileExtension(kGiExtensionH, false, 0), quiet,
                  [](GiDataReader& reader) -> GiKeyList* {
                    GiKeyList* list = GiKeyList::Create();
                    // Works as the float table loader does: null from Create and a list that read
                    // both leave here, and a list that failed to read is destroyed below.
                    if (list == nullptr || GiKeyList::Read(list, reader)) return list;
                    GiKeyList::Destroy(list);
                    return nullptr;
                  });
}

namespace {

// Passed by the store's own loads. The format reaches the file name only for the kinds that ask
// for a suffix, and LoadSystemCubeMap is the one load that asks for quiet instead of kStoreQuiet.
constexpr int32_t kStoreFormat = -1;
constexpr bool kStoreQuiet = false;

// The store-entry loader: the loaded object goes into its field of key's entry (made when new).
template <typename Map, typename T, typename Load>
bool LoadIntoEntry(Map& map, const GiHashKey& key, T* Map::mapped_type::*field, Load load) {
  // The object is loaded into a local first, and map[key] is touched only after success, so a
  // failed load does not leave an empty entry behind. The member pointer lets one template serve
  // both the system and the probe set map.
  T* object = nullptr;
  if (!load(&object)) return false;
  (map[key].*field) = object;
  return true;
}

// GiProbeSetData has no destructor, so this must run before an entry is erased or its map cleared;
// otherwise the object and the key list would be lost.
void ReleaseProbeSetData(GiProbeSetData& entry) {
  FreeGiShObject(entry.shObject);
  entry.shObject = nullptr;
  GiKeyList::Destroy(entry.probeKeys);
  entry.probeKeys = nullptr;
}

}  // namespace

// Clearing the probe set map frees nothing that its entries point to, so this belongs on a store
// that holds no data: in the constructor, or after Destroy.
void GiDataStore::Construct() {
  wantedSystems.Clear();
  loadedSystems.Clear();
  wantedProbeSets.Clear();
  loadedProbeSets.Clear();
  systemEntries.clear();
  probeSetEntries.clear();
}

void GiDataStore::Destroy() {
  // Entries still held are released too, so a store destroyed mid-scene leaks nothing.
  for (auto& entry : systemEntries) entry.second.Release();
  // Emptying each map after its entries are released means that a second Destroy, as when the
  // destructor follows an explicit call, finds nothing to release again.
  systemEntries.clear();
  for (auto& entry : probeSetEntries) ReleaseProbeSetData(entry.second);
  probeSetEntries.clear();
  wantedSystems.FreeStorage();
  loadedSystems.FreeStorage();
  wantedProbeSets.FreeStorage();
  loadedProbeSets.FreeStorage();
}

GiSystemData* GiDataStore::FindSystem(const GiHashKey& key) {
  auto found = systemEntries.find(key);
  // The pointer goes into a std::map node, so it stays good while other keys are added or removed
  // and ends when this key is unloaded.
  return found != systemEntries.end() ? &found->second : nullptr;
}

GiProbeSetData* GiDataStore::FindProbeSet(const GiHashKey& key) {
  auto found = probeSetEntries.find(key);
  return found != probeSetEntries.end() ? &found->second : nullptr;
}

namespace {
// "GI data: the <what> of system 0a0b0c0d", the name a load-time refusal gives.
void NameSystemPart(char* name, size_t size, const char* what, const GiHashKey& key) {
  // Only the first four bytes of the key are printed, as eight hex digits, so keys that share them
  // look alike in the reports. A text longer than the buffer is cut by snprintf.
  std::snprintf(name, size, "GI data: the %s of system %02x%02x%02x%02x", what, key.bytes[0], key.bytes[1],
                key.bytes[2], key.bytes[3]);
}

// LoadIntoEntry with a check: an object the check refuses (its one report names what and the
// system) is freed and not kept.
template <typename Map, typename T, typename Load, typename Check>
bool LoadCheckedIntoEntry(Map& map, const GiHashKey& key, T* Map::mapped_type::*field, const char* what, Load load,
                          Check check, void (*release)(T*)) {
  // The object stays in a local until check accepts it, so a refused one neither makes an entry
  // nor replaces what an entry holds. The release passed in has to match the way load allocated
  // the object.
  T* object = nullptr;
  if (!load(&object)) return false;
  char name[64];
  NameSystemPart(name, sizeof name, what, key);
  if (!check(object, name)) {
    release(object);
    return false;
  }
  (map[key].*field) = object;
  return true;
}
}  // namespace

bool GiDataStore::LoadSystemIwObject(const CoreString& folder, const GiHashKey& key) {
  // The point and output operations trust the layout record's counts.
  return LoadCheckedIntoEntry(
      systemEntries, key, &GiSystemData::iwObject, "point weights",
      [&](GiIwObject** out) { return LoadGiIwObjectFile(out, folder, key, kStoreFormat, kStoreQuiet); },
      [](const GiIwObject* object, const char* name) { return ValidateBlobKindIW(object, name, true); },
      &FreeGiIwObject);
}

// True has two meanings here: the blob was stored, or its contents were refused and nothing was
// stored. A caller must therefore look at the entry, which may not even exist, before counting on
// a blob. False means that the file did not load.
bool GiDataStore::LoadSystemBlob(const CoreString& folder, const GiHashKey& key) {
  void* blob = nullptr;
  int32_t byteSize = 0;
  if (!LoadGiBlobFile(&blob, &byteSize, folder, key, kStoreFormat, kStoreQuiet)) return false;
  if (byteSize >= kGiTransferBlobLeastBytes) {
    // The solve kernels trust the transfer; one that would lead them astray is dropped here, in one
    // line naming the system, and the system runs on unsolved.
    char context[80];
    std::snprintf(context, sizeof context, "GI data: the transfer of system %02x%02x%02x%02x is refused", key.bytes[0],
                  key.bytes[1], key.bytes[2], key.bytes[3]);
    const GiReportContext scope(context);
    if (!GiCheckTransferContents(blob, byteSize, false)) {
      // The blob has not reached an entry yet, so this function still owns it and must free it
      // before leaving.
      GiFree(blob, __FILE__, __LINE__, "LoadSystemBlob");
      return true;
    }
  }
  // The entry is looked up or made only after the check, so a refused transfer adds none. The blob
  // and its size are set together, since the size is the only record of the block's length.
  GiSystemData& entry = systemEntries[key];
  entry.blob = blob;
  entry.blobByteSize = byteSize;
  return true;
}

bool GiDataStore::LoadSystemCubeMap(const CoreString& folder, const GiHashKey& key) {
  // The entry must have been made by another part's load; without one the answer is false before
  // any file is opened. So this call comes after the system's other parts.
  GiSystemData* entry = FindSystem(key);
  if (entry == nullptr) return false;
  char context[80];
  std::snprintf(context, sizeof context, "GI data: the cube map of system %02x%02x%02x%02x is refused", key.bytes[0],
                key.bytes[1], key.bytes[2], key.bytes[3]);
  GiScObject* object = nullptr;
  bool checked = false;
  {
    // Every report of the read and the checks names the system. The kernels and the shape stamping
    // trust the sample data: it is held to its invariants here.
    const GiReportContext scope(context);
    // Quiet: a missing file is a system without a cube map.
    if (!LoadGiCubeMapFile(&object, folder, key, true)) return true;
    // Both sizes first: the object's check reads the blobs' tags.
    checked = object != nullptr;
    if (checked && object->slots[0].byteSize < kGiCubePayloadLeastBytes) {
      GiReport(kGiSeverityError, "the cluster payload holds %d bytes", object->slots[0].byteSize);
      checked = false;
    }
    // The order of the chain matters: the leading test keeps a null object from being
    // dereferenced, the sample data in slot 1 is checked next, and the check of the whole object
    // runs only when both blobs have passed.
    checked = checked &&
              GiCheckCubeSampleData(static_cast<const uint8_t*>(object->slots[1].blob),
                                    uint64_t(object->slots[1].byteSize)) &&
              ValidateBlobKindSC(object, "LoadSystemCubeMap", true);
  }
  if (!checked) {
    FreeGiScObject(object);
    return false;
  }
  // The old cube map is freed only once the new one has passed every check, so a refused file
  // leaves the system with the cube map it had.
  FreeGiScObject(entry->cubeMap);
  entry->cubeMap = object;
  return true;
}

// Loads the geometry, then the image and the table. If the geometry file does not load, the entry
// is left as it was; after that, a failure unloads the whole system, including point weights,
// transfer or gather data that were loaded earlier. A part loaded after such a failure would start
// a new entry that lacks the lightmap data.
bool GiDataStore::LoadSystemLightmapData(const CoreString& folder, const GiHashKey& key) {
  const bool geometry = LoadIntoEntry(systemEntries, key, &GiSystemData::sgObject, [&](GiSgObject** out) {
    return LoadGiSgObjectFile(out, folder, key, kStoreFormat, kStoreQuiet);
  });
  if (!geometry) return false;
  // The scene geometry sizes the system's output and names its inputs: one that is not what it says
  // it is leaves the system unloaded, in one line naming it.
  const GiSystemData* loaded = FindSystem(key);
  char name[64];
  NameSystemPart(name, sizeof name, "scene geometry", key);
  if (loaded == nullptr || !ValidateBlobKindSG(loaded->sgObject, name)) {
    UnloadSystem(key);
    return false;
  }
  const bool image = LoadIntoEntry(systemEntries, key, &GiSystemData::rtexImage, [&](RtexTexture** out) {
    return LoadGiRtexImageFile(out, folder, key, kStoreFormat, kStoreQuiet);
  });
  // Runs even when the image failed, so that each of the two files gets its own report in one
  // pass.
  const bool table = LoadIntoEntry(systemEntries, key, &GiSystemData::floatTable, [&](GiFloatTable** out) {
    return LoadGiFloatTableFile(out, folder, key, kStoreFormat, kStoreQuiet);
  });
  // Add stands last, so the key is recorded only when both parts are in the entry. Should Add
  // itself answer false, the system is unloaded too, which keeps entries and key sets in step.
  if (image && table && loadedSystems.Add(GiKeyRecord{key})) return true;
  UnloadSystem(key);
  return false;
}

bool GiDataStore::LoadSystemGatherObject(const CoreString& folder, const GiHashKey& key) {
  // The gather reads its table and the input keys through the key tables: both must be there.
  return LoadCheckedIntoEntry(
      systemEntries, key, &GiSystemData::gatherObject, "gather data",
      [&](GiGatherObject** out) { return LoadGiV12ObjectFile(out, folder, key, kStoreFormat, kStoreQuiet); },
      [](const GiGatherObject* object, const char* name) { return ValidateGatherObject(object, name, true); },
      &FreeGiGatherObject);
}

namespace {
// The probe kernels trust the probe blob, so it is checked once here. The systems it reads may load
// later: its element indices are held to the counts the blob expects of them, which the binding
// then holds each source to.
bool ProbeBlobIsSound(const GiShObject* object) {
  if (object == nullptr) return false;
  const GiDataSlot& slot = object->slots[0];
  if (slot.blob == nullptr || slot.kind != kGiDataKindSh) return true;  // the probes live in other data
  const auto* blob = static_cast<const uint8_t*>(slot.blob);
  // A negative byte size would turn into a huge unsigned number, so it counts as 0 instead.
  const uint64_t bytes = slot.byteSize > 0 ? uint64_t(slot.byteSize) : 0;
  // The layout is taken from the blob only when it is at least kGiProbeRecordBytes long. A shorter
  // one gets a source count of 0 and goes to ValidateProbeTransferData with its real size.
  const uint32_t sources = bytes >= kGiProbeRecordBytes ? LayProbeBlob(blob).sourceCount : 0;
  // Holds one limit for each source, set to the largest uint32_t because the real counts are not
  // known yet: three sources give three such limits.
  const std::vector<uint32_t> unbounded(sources, UINT32_MAX);
  return ValidateProbeTransferData(blob, bytes, unbounded.data());
}
}  // namespace

// A probe set is all or nothing. The probes are loaded and checked before the key list is read;
// once they are in the entry, a refused blob, a missing key list or a failed Add unloads the set
// again.
bool GiDataStore::LoadProbeSet(const CoreString& folder, const GiHashKey& key) {
  const bool probes = LoadIntoEntry(probeSetEntries, key, &GiProbeSetData::shObject, [&](GiShObject** out) {
    return LoadGiShObjectFile(out, folder, key, kStoreFormat, kStoreQuiet);
  });
  if (!probes) return false;
  const auto loaded = probeSetEntries.find(key);
  char context[64];
  std::snprintf(context, sizeof context, "GI data: the probes of probe set %02x%02x%02x%02x are refused", key.bytes[0],
                key.bytes[1], key.bytes[2], key.bytes[3]);
  const GiReportContext scope(context);
  if (loaded != probeSetEntries.end() && loaded->second.shObject != nullptr &&
      !ProbeBlobIsSound(loaded->second.shObject)) {
    UnloadProbeSet(key);
    return false;
  }
  const bool keys = LoadIntoEntry(probeSetEntries, key, &GiProbeSetData::probeKeys, [&](GiKeyList** out) {
    return LoadGiKeyListFile(out, folder, key, kStoreFormat, kStoreQuiet);
  });
  if (keys && loadedProbeSets.Add(GiKeyRecord{key})) return true;
  UnloadProbeSet(key);
  return false;
}

// The key is still read after the entry is erased, so it must not refer to the key stored inside
// that entry; Retain passes keys from its own array. Both sets are cleaned even when no entry is
// found, which covers a key recorded without data.
void GiDataStore::UnloadSystem(const GiHashKey& key) {
  auto found = systemEntries.find(key);
  if (found != systemEntries.end()) {
    found->second.Release();
    systemEntries.erase(found);
  }
  wantedSystems.Remove(key);
  loadedSystems.Remove(key);
}

void GiDataStore::UnloadProbeSet(const GiHashKey& key) {
  auto found = probeSetEntries.find(key);
  if (found != probeSetEntries.end()) {
    // The release comes before the erase because erasing the node would drop the only pointers to
    // the object and the key list. The rule on the key is the one UnloadSystem has.
    ReleaseProbeSetData(found->second);
    probeSetEntries.erase(found);
  }
  wantedProbeSets.Remove(key);
  loadedProbeSets.Remove(key);
}

namespace {
// With A wanted and B loaded, the wanted set ends up with A and B, and the loaded set gives up its
// storage, ready for the next round of loads.
void MergeInto(GiDataKeySet& loaded, GiDataKeySet& wanted) {
  for (const GiKeyRecord& record : loaded.Records()) wanted.Add(record);
  loaded.FreeStorage();
}
}  // namespace

// Has to run before RetainSystems and RetainProbeSets: those take the held keys from the wanted
// sets, so a key found only in a loaded set would escape their unloading.
void GiDataStore::MergeLoadedKeys() {
  MergeInto(loadedSystems, wantedSystems);
  MergeInto(loadedProbeSets, wantedProbeSets);
}

// The loaded data and the entries stay, so the getters of GiSystemData can build the buffers again
// on next use. Pointers those getters gave out earlier end here.
void GiDataStore::ReleaseAllRuntimeBuffers() {
  for (auto& entry : systemEntries) entry.second.ReleaseRuntimeBuffers();
}
