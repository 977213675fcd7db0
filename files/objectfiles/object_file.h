// One open object file: its header and metadata (stored types with their layout trees, the object
// table sorted by local id, script and external references), and the reading of one object's stored
// data into an existing object of the right class. The reader is chosen per stored type: the plain
// binary reader when the stored layout equals the running one, the byte-swapping reader for files of
// the other byte order, the named-field reader when the layouts differ.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

#include "files/archives/pack_format.h"
#include "foundation/memory/memory_manager.h"
#include "foundation/text/core_string.h"
#include "objects/core/core_classes.h"
#include "objects/core/object.h"
#include "serialization/archives/archive_flags.h"
#include "serialization/layouts/layout_tree.h"
#include "serialization/layouts/named_field_reader.h"
#include "serialization/streams/block_source.h"
#include "serialization/streams/whole_file_buffer.h"

// The file record, its metadata buffer and external references; its tables; its objects.
constexpr MemoryTag kMemoryTagObjectFile = 37;
constexpr MemoryTag kMemoryTagObjectFileTables = 68;
constexpr MemoryTag kMemoryTagObjectFileObjects = 50;

constexpr uint32_t kObjectFileHeaderSize = 20;
// The newest format version read and the one written.
constexpr uint32_t kObjectFileNewestVersion = 17;
// Read flag of the two built-in resource files: no build check, and loaded objects get fixed flags.
constexpr ArchiveFlags kObjectFileBuiltin = kArchiveMarkLoadedObjects;
// Read flag: the file's data is big-endian (replaced by the header's byte order).
constexpr ArchiveFlags kObjectFileBigEndian = kArchiveSwapBytes;


// The build a file without layout trees must come from: the engine's 8-character version text (the
// one pack archives record, kEngineVersionText), or any first line followed by this build id.
extern const char kRunningBuildId[];
// The field that holds a ScriptComponent's script in files older than version 11.
extern const char kScriptReferenceFieldName[];
// The two built-in resource files, recognised by name (ASCII case ignored); the first is 31
// characters.
extern const char kBuiltinResourcesName[];
extern const char kSecondBuiltinResourcesName[];
// Said in place of the script's name while the script is not loaded (32 characters).
extern const char kUnloadedScriptText[];

// ReadHeader and Open results.
constexpr int32_t kObjectFileValid = 0;
constexpr int32_t kObjectFileInvalid = -1;
constexpr int32_t kObjectFileTooNew = 1;

struct ObjectFileTypeEntry {
  ClassId classId;      // -1 when only managed script defines the type
  TypeInfo* type;       // null when the running program has no such class
  uint8_t scriptHash[16];
  uint8_t typeHash[16];
  int16_t scriptTypeIndex;  // -1 none
  uint8_t stripped;
  LayoutTree* tree;     // owned, null when the file stores no trees
  int32_t comparison;   // -1 not compared yet, 0 stored tree equals the running one, 1 differs
};

struct ObjectFileObjectEntry {
  int64_t localId;
  uint32_t start;  // from the start of the file
  uint32_t size;
  int32_t typeIndex;
};

struct ObjectFileScriptReference {
  int32_t localFileIndex;
  int64_t localId;
  bool operator==(const ObjectFileScriptReference&) const = default;
};

struct ExternalFileReference {
  CoreString path;
  uint32_t kind = 0;
  uint32_t guid[4] = {0, 0, 0, 0};
};

// Side files read whole into memory.
using SideStream = WholeFileBuffer;
constexpr int kSideStreamCount = 3;

// Counts of objects read with each reader kind, for callers that watch the choice.
struct ObjectReadCounts {
  uint32_t named = 0;
  uint32_t swapped = 0;
  uint32_t binary = 0;
};

bool IsSupportedTargetPlatform(uint32_t platform);

// Fills tree (emptied first) with the layout of the running object.
void BuildLayoutTreeOf(Object& object, LayoutTree& tree, ArchiveFlags flags);

class ObjectFile {
 public:
  ObjectFile();
  ObjectFile(const ObjectFile&) = delete;
  ObjectFile& operator=(const ObjectFile&) = delete;

  // Opens the file at path (read by blockSize blocks through the file service, so any path the
  // front end serves works). size -1: the file runs to the end of the stream. Takes the side
  // streams (null slots allowed). The result of ReadHeader.
  int32_t Open(const CoreString& path, SideStream* sideStreams[kSideStreamCount], uint32_t blockSize,
               ArchiveFlags flags, uint32_t start, int64_t size);
  // The same over any block source, which the file then owns (memory label 54 block sources are
  // freed with delete).
  int32_t OpenSource(BlockSource* source, const CoreString& name, ArchiveFlags flags, uint32_t start, int64_t size);

  void Retain() { referenceCount_.fetch_add(1, std::memory_order_relaxed); }
  // Destroys the file when the last reference goes.
  void Release();

  int32_t ReadHeader();
  bool ReadMetadata(uint32_t version, uint32_t dataOffset, const uint8_t* block, uint32_t blockSize, uint32_t dataEnd);
  bool ReadMetadataSwapped(uint32_t version, uint32_t dataOffset, const uint8_t* block, uint32_t blockSize,
                           uint32_t dataEnd);

  bool HasObject(int64_t localId) const { return FindObject(localId) != nullptr; }
  const ObjectFileObjectEntry* FindObject(int64_t localId) const;
  TypeInfo* GetObjectType(int64_t localId) const;
  // With typeOut, also the class's type as resolved when the file was opened (null when it was not
  // known then).
  bool GetObjectCreationInfo(int64_t localId, ClassId* classId, ObjectFileScriptReference* scriptReference,
                             MemoryTag* memoryLabel, TypeInfo** typeOut = nullptr) const;
  // The same for an entry FindObject gave (a load that found it once asks no more).
  void GetObjectCreationInfo(const ObjectFileObjectEntry& entry, ClassId* classId,
                             ObjectFileScriptReference* scriptReference, MemoryTag* memoryLabel,
                             TypeInfo** typeOut = nullptr) const;
  void ListObjectIds(std::vector<int64_t>& out) const;
  int64_t HighestLocalId() const { return objects_.empty() ? 0 : objects_.back().localId; }
  void AddExternalReference(const ExternalFileReference& reference) { externals_.push_back(reference); }

  // Reads the object's stored data into object (created by the caller with the file's class);
  // nothing when the file lacks the object. treeOut receives the stored tree (may be null).
  void ReadObject(int64_t localId, int32_t mode, bool fileIdentity, LayoutTree** treeOut, bool* readByName,
                  Object& object);
  // The same for an entry FindObject gave.
  void ReadObject(const ObjectFileObjectEntry& entry, int32_t mode, bool fileIdentity, LayoutTree** treeOut,
                  bool* readByName, Object& object);
  // Creates an object of the stored class under the file's object label and reads it; null when
  // the file lacks the object or its class cannot be created. The caller owns the object.
  Object* CreateAndReadObject(int64_t localId);
  void ReportSizeMismatch(ClassId classId, uint32_t storedSize, uint32_t readSize, const Object& object) const;

  int32_t FindOrAddTypeVariant(ClassId classId, uint8_t stripped, int16_t scriptTypeIndex, int32_t sourceIndex);
  int32_t FindOrAddScriptReference(const ObjectFileScriptReference& reference);
  bool ReadScriptReferenceFromData(LayoutTree& tree, uint32_t position, ObjectFileScriptReference* out);
  void RemapObsoleteClassIds();
  // The class that replaces an obsolete stored class for the objects of this type; -1 for none.
  ClassId ObsoleteClassReplacement(const ObjectFileTypeEntry& type) const;

  const std::vector<ObjectFileTypeEntry>& GetTypes() const { return types_; }
  const std::vector<ObjectFileObjectEntry>& GetObjects() const { return objects_; }
  const std::vector<ObjectFileScriptReference>& GetScriptReferences() const { return scriptReferences_; }
  const std::deque<ExternalFileReference>& GetExternalReferences() const { return externals_; }
  const CoreString& GetPath() const { return path_; }
  int32_t GetTargetPlatform() const { return targetPlatform_; }
  bool AreTreesPresent() const { return treesPresent_ != 0; }
  bool IsBigEndian() const { return byteOrder_ != 0; }
  ArchiveFlags GetReadFlags() const { return readFlags_; }
  uint32_t GetFormatVersion() const { return version_; }
  SideStream* GetSideStream(int slot) const { return sideStreams_[slot]; }
  BlockSource* GetBlockSource() const { return source_; }
  const ObjectReadCounts& GetReadCounts() const { return readCounts_; }

  uint8_t openedExplicitly = 0;

 private:
  ~ObjectFile();
  template <bool kSwap>
  bool ParseMetadata(uint32_t version, uint32_t dataOffset, const uint8_t* block, uint32_t blockSize,
                     uint32_t dataEnd);
  // Reads size bytes at position of the stream; false when they are not all there.
  bool ReadRange(uint32_t position, void* buffer, uint32_t size);
  void ClearTables();

  std::vector<ObjectFileTypeEntry> types_;
  uint32_t start_;
  uint32_t streamSize_;
  std::vector<ObjectFileObjectEntry> objects_;
  // The index FindObject found last. Only a hint: any thread may read or move it, and a stale one
  // costs a search.
  mutable std::atomic<size_t> lastFound_{0};
  uint8_t byteOrder_;
  ArchiveFlags readFlags_;
  uint8_t treesPresent_;
  int32_t targetPlatform_;
  MemoryTag objectMemoryLabel_;
  std::vector<ObjectFileScriptReference> scriptReferences_;
  std::deque<ExternalFileReference> externals_;  // entries never move
  BlockSource* source_;
  SideStream* sideStreams_[kSideStreamCount];
  std::atomic<int32_t> referenceCount_;
  CoreString path_;
  uint32_t version_;
  NamedFieldReader namedReader_;  // kept, so that its plan serves every object of a type
  ObjectReadCounts readCounts_;
};

// Creates an ObjectFile with one reference (memory label 37).
ObjectFile* NewObjectFile();
