// GiDataStore: the scene's precomputed GI data as the manager holds it, per system and per probe
// set, keyed by data key, with the sets of keys it holds completely. A reload loads what is missing
// from the scene's data folder, merges what loaded, then unloads what the scene no longer names.
#pragma once

#include <cstdint>
#include <map>

#include "foundation/text/core_string.h"
#include "gi/integration/gi_key_set.h"
#include "gi/integration/store/gi_system_data.h"

struct GiKeyList;

struct GiProbeSetData {
  GiShObject* shObject = nullptr;
  GiKeyList* probeKeys = nullptr;
};

using GiDataKeySet = GiKeySet<GiKeyRecord>;
using GiSystemEntries = std::map<GiHashKey, GiSystemData, bool (*)(const GiHashKey&, const GiHashKey&)>;
using GiProbeSetEntries = std::map<GiHashKey, GiProbeSetData, bool (*)(const GiHashKey&, const GiHashKey&)>;

// The loaders' file extensions: the kind's extension, extended with the suffix of the format code
// for the kinds whose table row says so.
CoreString GiDataFileExtension(const char* extension, bool withFormatSuffix, int32_t format);

// The file loaders: the object of key's file in folder, true when it read (or when quiet). A file
// that opens but does not read is reported naming its relative path.
bool LoadGiIwObjectFile(GiIwObject** result, const CoreString& folder, const GiHashKey& key, int32_t format, bool quiet);
bool LoadGiBlobFile(void** result, int32_t* byteSize, const CoreString& folder, const GiHashKey& key, int32_t format,
                    bool quiet);
bool LoadGiV12ObjectFile(GiGatherObject** result, const CoreString& folder, const GiHashKey& key, int32_t format,
                         bool quiet);
bool LoadGiSgObjectFile(GiSgObject** result, const CoreString& folder, const GiHashKey& key, int32_t format, bool quiet);
bool LoadGiRtexImageFile(RtexTexture** result, const CoreString& folder, const GiHashKey& key, int32_t format,
                         bool quiet);
bool LoadGiFloatTableFile(GiFloatTable** result, const CoreString& folder, const GiHashKey& key, int32_t format,
                          bool quiet);
bool LoadGiShObjectFile(GiShObject** result, const CoreString& folder, const GiHashKey& key, int32_t format, bool quiet);
bool LoadGiKeyListFile(GiKeyList** result, const CoreString& folder, const GiHashKey& key, int32_t format, bool quiet);
// A cube map's file holds its cube data object as two bare blobs, the QXSC blob (the cube-map
// system's cluster payload) and then its QXSI companion (the sample data); the object is keyed by
// key and owns both (FreeGiScObject).
bool LoadGiCubeMapFile(GiScObject** result, const CoreString& folder, const GiHashKey& key, bool quiet);

class GiDataStore {
 public:
  GiDataStore() { Construct(); }
  ~GiDataStore() { Destroy(); }
  GiDataStore(const GiDataStore&) = delete;
  GiDataStore& operator=(const GiDataStore&) = delete;

  void Construct();
  // Releases every entry still held and frees the sets' storage.
  void Destroy();

  GiSystemData* FindSystem(const GiHashKey& key);
  GiProbeSetData* FindProbeSet(const GiHashKey& key);

  // The parts of one system; the manager calls all four and reports the key when any failed.
  bool LoadSystemIwObject(const CoreString& folder, const GiHashKey& key);
  bool LoadSystemBlob(const CoreString& folder, const GiHashKey& key);
  // The scene geometry, the RTEX image and the float table; complete, the key joins loadedSystems,
  // otherwise the whole system is unloaded again.
  bool LoadSystemLightmapData(const CoreString& folder, const GiHashKey& key);
  bool LoadSystemGatherObject(const CoreString& folder, const GiHashKey& key);
  // The system's cube map, which a system need not have: no file leaves it without one (true, no
  // report); sample data that does not read or fails its check is refused (one line naming the
  // system, false) and the system goes on without a cube map. Only for a system the store holds.
  bool LoadSystemCubeMap(const CoreString& folder, const GiHashKey& key);
  bool LoadProbeSet(const CoreString& folder, const GiHashKey& key);

  // Releases the entry and drops the key from both sets; an unknown key changes nothing.
  void UnloadSystem(const GiHashKey& key);
  void UnloadProbeSet(const GiHashKey& key);
  // Moves the loaded keys into the wanted sets.
  void MergeLoadedKeys();
  // Unloads every held key that the new set does not name.
  template <typename Record>
  void RetainSystems(GiKeySet<Record>& wanted) {
    Retain(wanted, &GiDataStore::UnloadSystem, wantedSystems);
  }
  template <typename Record>
  void RetainProbeSets(GiKeySet<Record>& wanted) {
    Retain(wanted, &GiDataStore::UnloadProbeSet, wantedProbeSets);
  }
  // Frees the lazily built buffers of every system, in map order.
  void ReleaseAllRuntimeBuffers();

  GiDataKeySet wantedSystems;
  GiDataKeySet loadedSystems;
  GiSystemEntries systemEntries{&GiHashKeyLess};
  GiDataKeySet wantedProbeSets;
  GiDataKeySet loadedProbeSets;
  GiProbeSetEntries probeSetEntries{&GiHashKeyLess};

 private:
  template <typename Record>
  void Retain(GiKeySet<Record>& wanted, void (GiDataStore::*unload)(const GiHashKey&), GiDataKeySet& held);
};

template <typename Record>
void GiDataStore::Retain(GiKeySet<Record>& wanted, void (GiDataStore::*unload)(const GiHashKey&), GiDataKeySet& held) {
  DynamicArray<GiHashKey> onlyWanted, onlyHeld;
  onlyWanted.tag = kGiTemporaryLabel;
  onlyHeld.tag = kGiTemporaryLabel;
  ComputeKeySetDifference(held, wanted, onlyWanted, onlyHeld);
  for (const GiHashKey& key : onlyHeld) (this->*unload)(key);
  onlyWanted.FreeStorage();
  onlyHeld.FreeStorage();
}
