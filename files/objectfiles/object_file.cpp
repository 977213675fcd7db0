/*
 * Reads object files: a header and a metadata block that lists types, objects, script references
 * and external files, followed or preceded by the objects' bytes. Opening runs from Open or
 * OpenSource through ReadHeader to ParseMetadata, which fills the tables for every accepted
 * version, and ends with RemapObsoleteClassIds. After that, objects are looked up by local id in
 * the ordered object table and read by ReadObject. That method reads the bytes directly when the
 * stored layout equals the running program's or no layout is stored, and field by name otherwise.
 * Type entries own their layout trees, and objects refer to types by index, so types are appended
 * and never removed while the tables are in use.
 */
#include "files/objectfiles/object_file.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <map>

#include "foundation/reporting/report.h"
#include "serialization/archives/archives.h"
#include "serialization/streams/buffered_block_reader.h"
#include "serialization/streams/file_block_source.h"

// A file that stores no layouts and whose version text has a second line must carry exactly this
// text there, or ParseMetadata refuses it.
const char kRunningBuildId[] = "game-build-20261226";
// The field that ReadScriptReferenceFromData looks for among the top-level fields of a
// ScriptComponent's stored layout.
const char kScriptReferenceFieldName[] = "scriptAsset";
const char kUnloadedScriptText[] = "a script whose asset is unloaded";
const char kBuiltinResourcesName[] = "resources/builtin_resources.dat";
const char kSecondBuiltinResourcesName[] = "resources/builtin_extras.dat";
static_assert(sizeof(kBuiltinResourcesName) == 32);
static_assert(sizeof(kEngineVersionText) == 9, "the version text has 8 characters");
static_assert(sizeof(kUnloadedScriptText) == 33);

namespace {

constexpr MemoryTag kMemoryTagSeenBytes = 1;
// OpenSource adds these to whatever flags the caller passes, so every later read through
// readFlags_ has them.
constexpr ArchiveFlags kReadFlagsAlways = kArchiveObjectFile;

// Bounds-checked reads of a metadata block in either byte order; the first failed read fails the
// cursor and every later read returns zeros.
class MetadataCursor {
 public:
  MetadataCursor(const uint8_t* block, uint32_t size, bool swap)
      : begin_(block), at_(block), end_(block + size), swap_(swap) {}

  bool Failed() const { return failed_; }
  size_t Remaining() const { return static_cast<size_t>(end_ - at_); }
  const uint8_t*& At() { return at_; }
  const uint8_t* End() const { return end_; }

  // A failed read fills the output with zeros instead of leaving it undefined. Parsing code can
  // therefore read several values in a row and test Failed once, before it acts on them.
  bool Take(void* out, size_t n) {
    if (failed_ || Remaining() < n) {
      failed_ = true;
      std::memset(out, 0, n);
      return false;
    }
    std::memcpy(out, at_, n);
    at_ += n;
    return true;
  }
  template <class T>
  T Get() {
    T value;
    Take(&value, sizeof value);
    // Values are copied out byte by byte first, so the block needs no alignment; the reversal then
    // works on the copy.
    if (swap_) value = ReverseScalarBytes(value);
    return value;
  }
  uint8_t Byte() { return Get<uint8_t>(); }
  uint32_t U32() { return Get<uint32_t>(); }
  void Skip(size_t n) {
    if (failed_ || Remaining() < n) {
      failed_ = true;
      return;
    }
    at_ += n;
  }
  // Padding to a multiple of 4 counted from the start of the block.
  void AlignFromStart() {
    size_t offset = static_cast<size_t>(at_ - begin_);
    // At offset 5 this skips 3 bytes to reach 8, and at 8 it skips none. Padding that runs past
    // the end of the block fails the cursor.
    Skip(((offset + 3) & ~size_t(3)) - offset);
  }
  // A text runs to its NUL or to the end of the block; the cursor moves past the NUL.
  void Text(CoreString* out) {
    if (failed_) return;
    // The search is limited to the bytes that remain, so a text without a NUL cannot run out of
    // the block. Passing null for out skips a text but still moves the cursor past it.
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(at_, 0, Remaining()));
    const uint8_t* stop = nul != nullptr ? nul : end_;
    if (out != nullptr) out->Assign(reinterpret_cast<const char*>(at_), static_cast<size_t>(stop - at_));
    at_ = nul != nullptr ? nul + 1 : end_;
  }
  void Hash(uint8_t out[16]) {
    for (int i = 0; i < 4; ++i) {
      // A hash is read as four 32-bit words, so in a swapped file the bytes are reversed within
      // each word and not across all 16.
      uint32_t word = U32();
      std::memcpy(out + 4 * i, &word, 4);
    }
  }
  // The local-id rule: from version 14 on padded and 64-bit, before that a sign-extended 32-bit id.
  int64_t ObjectId(uint32_t version) {
    if (version >= 14) {
      AlignFromStart();
      return Get<int64_t>();
    }
    return static_cast<int64_t>(Get<int32_t>());
  }
  // A count of entries of at least minSize bytes that the rest of the block cannot hold fails.
  uint32_t Count(size_t minSize) {
    uint32_t count = U32();
    // Rejects a damaged count before it is used to size a table: 1000 entries of at least 4 bytes
    // need 4000 bytes, so with 3999 left the count fails and 0 is returned. The product is formed
    // in 64 bits and cannot wrap.
    if (!failed_ && static_cast<uint64_t>(count) * minSize > Remaining()) failed_ = true;
    return failed_ ? 0 : count;
  }
  void Fail() { failed_ = true; }

 private:
  const uint8_t* begin_;
  const uint8_t* at_;
  const uint8_t* end_;
  bool swap_;
  bool failed_ = false;
};

bool IsZeroHash(const uint8_t hash[16]) {
  for (int i = 0; i < 16; ++i) {
    if (hash[i] != 0) return false;
  }
  return true;
}

ObjectFileTypeEntry ConstructTypeEntry(ClassId classId, uint8_t stripped, int16_t scriptTypeIndex) {
  ObjectFileTypeEntry entry{};
  entry.classId = classId;
  // The type stays null for a negative class id, without a registry, or when the look-up finds
  // none. The file can still be opened then; ListObjectIds leaves such objects out and
  // CreateAndReadObject refuses them.
  entry.type = classId >= 0 && GetTypeRegistry() != nullptr ? FindTypeById(classId) : nullptr;
  entry.scriptTypeIndex = scriptTypeIndex;
  entry.stripped = stripped;
  entry.tree = nullptr;
  // -1 means not compared yet. ReadObject sets it to 0 when the stored layout equals the running
  // one and to 1 when it differs.
  entry.comparison = -1;
  return entry;
}

LayoutTree* NewTree() { return new LayoutTree(kMemoryTagObjectFileLayoutTree); }

// Look-ups search the table by id: an id out of order (or twice) would make objects unreachable, so
// such an entry is reported and fails the file.
bool AppendInIdOrder(std::vector<ObjectFileObjectEntry>& objects, const ObjectFileObjectEntry& entry,
                     const CoreString& path) {
  // The comparison includes equality, so a repeated id is refused too. FindObject's binary search
  // relies on strictly ascending ids.
  if (!objects.empty() && entry.localId <= objects.back().localId) {
    ENGINE_ERROR("'%s': object %lld follows object %lld; the object table must be in ascending id order",
                 path.CStr(), static_cast<long long>(entry.localId), static_cast<long long>(objects.back().localId));
    return false;
  }
  objects.push_back(entry);
  return true;
}

// The object table of the current version (17 on) into objects: an aligned id and three words with
// nothing after them. One bounds check for all four instead of one each, and none of the older
// versions' fields asked about, for the hundred thousand entries of a large file.
template <bool kSwap>
bool ParseCurrentObjectTable(MetadataCursor& in, uint32_t objectCount, uint32_t dataOffset, uint32_t dataEnd,
                             size_t typeCount, std::vector<ObjectFileObjectEntry>& objects, const CoreString& path) {
  for (uint32_t o = 0; o < objectCount; ++o) {
    // An entry takes 20 bytes, a multiple of 4, so only the first one can have padding in front of
    // it.
    in.AlignFromStart();
    uint8_t raw[20];
    if (!in.Take(raw, sizeof raw)) return false;
    int64_t localId;
    uint32_t byteStart;
    uint32_t byteSize;
    uint32_t typeIndex;
    std::memcpy(&localId, raw, 8);
    std::memcpy(&byteStart, raw + 8, 4);
    std::memcpy(&byteSize, raw + 12, 4);
    std::memcpy(&typeIndex, raw + 16, 4);
    if (kSwap) {
      localId = ReverseScalarBytes(localId);
      byteStart = ReverseScalarBytes(byteStart);
      byteSize = ReverseScalarBytes(byteSize);
      typeIndex = ReverseScalarBytes(typeIndex);
    }
    // Checked here once, so that later code can index types_ by an object's typeIndex without
    // testing it again.
    if (typeIndex >= typeCount) return false;
    // Stored offsets count from the data section, entries from the start of the file: with
    // dataOffset 4096, byteStart 16 and byteSize 100 the object covers 4112 up to 4212, and
    // dataEnd must be at least 4212. The sum is formed in 64 bits so that it cannot wrap into
    // range.
    const uint64_t start = uint64_t(dataOffset) + byteStart;
    if (start + byteSize > dataEnd) return false;  // also every range whose offsets wrap past 4 GiB
    if (!AppendInIdOrder(objects, {localId, static_cast<uint32_t>(start), byteSize, static_cast<int32_t>(typeIndex)},
                         path)) {
      return false;
    }
  }
  return true;
}

}  // namespace

// ParseMetadata refuses a file whose platform is not in this list, before it reads any of the
// tables.
bool IsSupportedTargetPlatform(uint32_t platform) {
  switch (platform) {
    case 2: case 3: case 4: case 5: case 6: case 7: case 17: case 19: case 21: case 24: case 25: case 27:
      return true;
    default:
      return false;
  }
}

// Describes how the running program lays out this object, in the same form as the trees stored in
// files, so that ReadObject can compare the two. The object itself is asked, which is why an
// instance is needed and not just its type.
void BuildLayoutTreeOf(Object& object, LayoutTree& tree, ArchiveFlags flags) {
  tree.Construct(tree.GetMemoryLabel());
  const TypeInfo* type = object.GetTypeInfo();
  uint32_t size = type != nullptr && type->objectSize > 0 ? static_cast<uint32_t>(type->objectSize) : 0;
  LayoutTreeBuilder builder;
  builder.Init(&tree, flags, &object, size);
  object.DescribeLayout(builder);
}

ObjectFile* NewObjectFile() { return new ObjectFile(); }

// The count starts at 1 for the creator, who gives it up with Release. The platform stays at -2
// for files below version 8, which do not store one.
ObjectFile::ObjectFile()
    : start_(0), streamSize_(0), byteOrder_(0), readFlags_(kReadFlagsAlways), treesPresent_(0), targetPlatform_(-2),
      objectMemoryLabel_(kMemoryTagObjectFileObjects), source_(nullptr), sideStreams_{nullptr, nullptr, nullptr},
      referenceCount_(1), version_(0) {}

// The block source and the side streams handed to Open belong to this object; a side stream is
// shut down with Destroy before it is deleted.
ObjectFile::~ObjectFile() {
  delete source_;
  for (SideStream*& side : sideStreams_) {
    if (side != nullptr) {
      side->Destroy();
      delete side;
      side = nullptr;
    }
  }
  ClearTables();
}

void ObjectFile::ClearTables() {
  // An entry owns its tree through a plain pointer, so two entries must never hold the same one.
  // FindOrAddTypeVariant makes a copy of the tree for that reason.
  for (ObjectFileTypeEntry& entry : types_) delete entry.tree;
  types_.clear();
  objects_.clear();
  scriptReferences_.clear();
  externals_.clear();
}

void ObjectFile::Release() {
  // The release half publishes this thread's last writes and the acquire half lets the deleting
  // thread see those of all others before the destructor runs.
  if (referenceCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

int32_t ObjectFile::Open(const CoreString& path, SideStream* sideStreams[kSideStreamCount], uint32_t blockSize,
                         ArchiveFlags flags, uint32_t start, int64_t size) {
  // Passing no array means no side streams; otherwise the pointers are taken over, and the
  // destructor deletes them.
  for (int i = 0; i < kSideStreamCount; ++i) sideStreams_[i] = sideStreams != nullptr ? sideStreams[i] : nullptr;
  return OpenSource(new FileBlockSource(path, blockSize), path, flags, start, size);
}

// Takes ownership of source, also when the header turns out to be invalid, and deletes the one
// used before. The result is ReadHeader's.
int32_t ObjectFile::OpenSource(BlockSource* source, const CoreString& name, ArchiveFlags flags, uint32_t start,
                               int64_t size) {
  delete source_;
  source_ = source;
  path_ = name;
  // A negative size means the whole source, and a larger one than 32 bits can hold is cut to the
  // largest value. ReadHeader uses the number as an end position within the source, comparing it
  // with start_ plus the file's size.
  streamSize_ = size < 0 ? source->GetTotalSize() : static_cast<uint32_t>(std::min<int64_t>(size, UINT32_MAX));
  start_ = start;
  readFlags_ = flags | kReadFlagsAlways;
  // Holds only until the header has been read: ReadHeader then replaces it with the byte order
  // stored in the file.
  byteOrder_ = (flags & kObjectFileBigEndian) != 0 ? 1 : 0;
  return ReadHeader();
}

bool ObjectFile::ReadRange(uint32_t position, void* buffer, uint32_t size) {
  // Added in 64 bits, because a position near 4 GiB plus a size would wrap in 32 bits and pass the
  // test.
  if (uint64_t(position) + size > source_->GetTotalSize()) return false;
  BufferedBlockReader reader;
  reader.Reset();
  reader.Attach(source_, position, size);
  reader.ReadLarge(buffer, size);
  bool ok = !reader.HasFailed();
  reader.Detach();
  return ok;
}

// Tables from an earlier file are dropped first. A file of a version newer than this program knows
// is told apart from a damaged one, and every other failure returns kObjectFileInvalid.
int32_t ObjectFile::ReadHeader() {
  ClearTables();
  // The order of the tests matters: the subtraction is only meaningful once start_ is known not to
  // exceed streamSize_, since both are unsigned.
  if (source_ == nullptr || start_ > streamSize_ || streamSize_ - start_ < kObjectFileHeaderSize) {
    return kObjectFileInvalid;
  }
  uint8_t header[kObjectFileHeaderSize];
  if (!ReadRange(start_, header, sizeof header)) return kObjectFileInvalid;
  uint32_t words[4];
  for (int i = 0; i < 4; ++i) {
    std::memcpy(&words[i], header + 4 * i, 4);
    // The four header words are big-endian in every file, whatever the byte order of the rest: the
    // bytes 00 00 00 11 in hexadecimal become 17.
    words[i] = __builtin_bswap32(words[i]);
  }
  const uint32_t metadataSize = words[0];
  const uint32_t fileSize = words[1];
  const uint32_t version = words[2];
  uint32_t dataOffset = words[3];
  if (metadataSize == 0xFFFFFFFFu || version == 1) return kObjectFileInvalid;
  if (version > kObjectFileNewestVersion) return kObjectFileTooNew;
  version_ = version;

  uint64_t blockStart;  // from the file start
  uint32_t blockSize;
  uint32_t dataEnd;
  uint8_t byteOrder;
  // From version 9 on the metadata block follows the header and the data comes after it. Older
  // files put the data first and the metadata at the end, with the byte order mark as its first
  // byte.
  if (version >= 9) {
    if (uint64_t(start_) + fileSize > streamSize_ || dataOffset > fileSize || fileSize == 0 ||
        fileSize == 0xFFFFFFFFu) {
      return kObjectFileInvalid;
    }
    byteOrder = header[16];
    blockStart = kObjectFileHeaderSize;
    blockSize = metadataSize;
    dataEnd = fileSize;
  } else {
    if (metadataSize == 0 || uint64_t(start_) + fileSize > streamSize_) return kObjectFileInvalid;
    // With a fileSize of 1000 and a metadataSize of 200 the trailer starts at 800: the byte order
    // mark is there, the block covers the 199 bytes from 801, and object data must end by 800.
    uint32_t trailer = fileSize - metadataSize;
    // A metadataSize larger than the file makes the subtraction wrap to a huge number: 100 minus
    // 200 gives 4294967196, which is more than fileSize and is caught here.
    if (trailer > fileSize) return kObjectFileInvalid;
    if (!ReadRange(start_ + trailer, &byteOrder, 1)) return kObjectFileInvalid;
    blockStart = uint64_t(trailer) + 1;
    blockSize = metadataSize - 1;
    // Object offsets of these versions count from the start of the file, so nothing is added to
    // them.
    dataOffset = 0;
    dataEnd = trailer;
  }
  if (byteOrder > 1) return kObjectFileInvalid;
  // Together with the earlier test that start_ plus fileSize fits the stream, this keeps the
  // 32-bit position computed for the block below from wrapping.
  if (blockStart + blockSize > fileSize) return kObjectFileInvalid;
  byteOrder_ = byteOrder;

  // At least one byte is asked for, so that a null result can only mean that memory ran out and
  // not that the block is empty.
  uint8_t* block = static_cast<uint8_t*>(ENGINE_ALLOCATE(std::max<uint32_t>(blockSize, 1), kMemoryTagObjectFile));
  if (block == nullptr) {
    ENGINE_REPORT(kReportMemoryError, "No memory for the %u metadata bytes of '%s'", blockSize, path_.CStr());
    return kObjectFileInvalid;
  }
  bool parsed = ReadRange(start_ + static_cast<uint32_t>(blockStart), block, blockSize);
  if (parsed) {
    parsed = byteOrder == 0 ? ReadMetadata(version, dataOffset, block, blockSize, dataEnd)
                            : ReadMetadataSwapped(version, dataOffset, block, blockSize, dataEnd);
  }
  // The block is freed whether parsing succeeded or not, so nothing kept in the tables may point
  // into it; paths are copied into strings of their own.
  ENGINE_FREE(block, kMemoryTagObjectFile);
  if (!parsed) return kObjectFileInvalid;
  // Has to wait for the complete metadata, because the replacement of a script component depends
  // on the script references and external files, which are stored after the objects.
  RemapObsoleteClassIds();
  return kObjectFileValid;
}

bool ObjectFile::ReadMetadata(uint32_t version, uint32_t dataOffset, const uint8_t* block, uint32_t blockSize,
                              uint32_t dataEnd) {
  return ParseMetadata<false>(version, dataOffset, block, blockSize, dataEnd);
}

bool ObjectFile::ReadMetadataSwapped(uint32_t version, uint32_t dataOffset, const uint8_t* block, uint32_t blockSize,
                                     uint32_t dataEnd) {
  return ParseMetadata<true>(version, dataOffset, block, blockSize, dataEnd);
}

// Fills the tables in the order in which the block stores them, since each part starts where the
// one before it ended. Fields that a version lacks must not be read, or everything after them is
// misplaced. A false result can leave the tables partly filled; ReadHeader then reports the file
// as invalid.
template <bool kSwap>
bool ObjectFile::ParseMetadata(uint32_t version, uint32_t dataOffset, const uint8_t* block, uint32_t blockSize,
                               uint32_t dataEnd) {
  MetadataCursor in(block, blockSize, kSwap);
  CoreString versionText;
  // Files below version 7 store no text, so it stays empty here.
  if (version >= 7) in.Text(&versionText);
  if (version >= 8) {
    uint32_t platform = in.U32();
    if (in.Failed()) return false;
    targetPlatform_ = static_cast<int32_t>(platform);
    if (!IsSupportedTargetPlatform(platform)) {
      ENGINE_ERROR("'%s' is built for target platform %u, which this program does not read", path_.CStr(), platform);
      return false;
    }
  }
  // Below version 13 there is no such mark, and the layouts are always stored.
  treesPresent_ = version >= 13 ? in.Byte() : 1;

  // Types.
  const uint32_t typeCount = in.Count(4);
  if (in.Failed()) return false;
  // The entries start without trees, so filling the vector with copies of one entry does not make
  // them share an owner.
  types_.assign(typeCount, ConstructTypeEntry(-1, 0, -1));
  // Tells whether a type already has its stripped mark and script index. From version 17 on the
  // type table stores them; for older files they are taken from the first object of the type.
  std::vector<uint8_t> seen(typeCount, version >= 17 ? 1 : 0);
  (void)kMemoryTagSeenBytes;
  std::map<int32_t, int32_t> indexOfKey;  // below version 16; a later key wins
  for (uint32_t t = 0; t < typeCount; ++t) {
    ObjectFileTypeEntry& entry = types_[t];
    if (version >= 16) {
      entry.classId = in.template Get<int32_t>();
      entry.stripped = in.Byte();
    } else {
      int32_t key = in.template Get<int32_t>();
      // A negative key names a type whose class is not known yet. The map keeps the original key,
      // and the first object that uses the type supplies the class further down.
      entry.classId = key < 0 ? -1 : key;
      indexOfKey[key] = static_cast<int32_t>(t);
    }
    if (version >= 17) entry.scriptTypeIndex = in.template Get<int16_t>();
    if (version >= 13) {
      if (entry.classId == kClassIdScriptComponent || entry.classId == -1) in.Hash(entry.scriptHash);
      in.Hash(entry.typeHash);
    }
    if (in.Failed()) return false;
    entry.type = entry.classId >= 0 && GetTypeRegistry() != nullptr ? FindTypeById(entry.classId) : nullptr;
    if (treesPresent_ != 0) {
      entry.tree = NewTree();
      // The tree reader moves this cursor's own position through the reference from At, so the
      // next field is read from right behind the tree. The tree already belongs to the entry and
      // is freed with it if reading fails.
      if (!entry.tree->Read(in.At(), in.End(), static_cast<int32_t>(version), kSwap)) return false;
    }
  }
  if (version >= 7 && version <= 13) in.Skip(4);

  // Objects.
  const uint32_t objectCount = in.Count(12);
  if (in.Failed()) return false;
  // The reservation is bounded by the block's size, because Count has already refused numbers that
  // the remaining bytes could not hold.
  objects_.reserve(objectCount);
  if (version >= 17 &&
      !ParseCurrentObjectTable<kSwap>(in, objectCount, dataOffset, dataEnd, types_.size(), objects_, path_)) {
    return false;
  }
  // The older versions' entries.
  for (uint32_t o = 0; version < 17 && o < objectCount; ++o) {
    int64_t localId = in.ObjectId(version);
    uint32_t byteStart = in.U32();
    uint32_t byteSize = in.U32();
    // Below version 16 this is the key of a type and goes through indexOfKey; from 16 on it is the
    // index itself.
    uint32_t typeKeyOrIndex = in.U32();
    ClassId objectClassId = -1;
    if (version < 16) objectClassId = static_cast<int16_t>(in.template Get<uint16_t>());
    if (version <= 10) in.Skip(2);
    int16_t scriptTypeIndex = -1;
    if (version >= 11 && version <= 16) scriptTypeIndex = static_cast<int16_t>(in.template Get<uint16_t>());
    uint8_t stripped = version == 15 || version == 16 ? in.Byte() : 0;
    if (in.Failed()) return false;

    int32_t typeIndex;
    if (version < 16) {
      auto found = indexOfKey.find(static_cast<int32_t>(typeKeyOrIndex));
      // Without any types the fallback to type 0 below would index an empty table.
      if (types_.empty()) return false;
      // A key that matches no type falls back to type 0; the class comparison further down then
      // moves the object to an entry of its own class.
      typeIndex = found != indexOfKey.end() ? found->second : 0;
      if (types_[typeIndex].classId == -1) {
        types_[typeIndex].classId = objectClassId;
        types_[typeIndex].type = GetTypeRegistry() != nullptr ? FindTypeById(objectClassId) : nullptr;
      }
      // The object's own class id decides. An entry with that class is found or added, with the
      // type it pointed to as the source of hash and layout.
      if (types_[typeIndex].classId != objectClassId) {
        typeIndex = FindOrAddTypeVariant(objectClassId, stripped, scriptTypeIndex, typeIndex);
      }
    } else {
      if (typeKeyOrIndex >= types_.size()) return false;
      typeIndex = static_cast<int32_t>(typeKeyOrIndex);
    }

    const uint64_t start = uint64_t(dataOffset) + byteStart;
    const uint64_t end = start + byteSize;
    if (end > dataEnd) return false;  // also every range whose offsets wrap past 4 GiB

    {
      // Files below version 11 store no script index with the object, so the reference is read
      // from the object's own bytes and entered into scriptReferences_, which such a file does not
      // store either.
      if (version < 11 && types_[typeIndex].classId == kClassIdScriptComponent) {
        ObjectFileScriptReference reference{};
        if (types_[typeIndex].tree == nullptr ||
            !ReadScriptReferenceFromData(*types_[typeIndex].tree, static_cast<uint32_t>(start), &reference)) {
          ENGINE_ERROR("'%s': the script of a ScriptComponent cannot be read", path_.CStr());
          return false;
        }
        scriptTypeIndex = static_cast<int16_t>(FindOrAddScriptReference(reference));
      }
      // FindOrAddTypeVariant may have added types. Their new marks start at 0, so the object at
      // hand supplies their values.
      seen.resize(types_.size(), 0);
      if (seen[typeIndex] == 0) {
        types_[typeIndex].stripped = stripped;
        types_[typeIndex].scriptTypeIndex = scriptTypeIndex;
        seen[typeIndex] = 1;
      }
      if (types_[typeIndex].stripped != stripped) {
        ENGINE_ERROR("'%s': an object's stripped mark contradicts its type's", path_.CStr());
        return false;
      }
      // One type entry stands for one script. If the first object of type 3 has script 0 and the
      // next one script 2, the second object moves to another entry of the same class with script
      // 2.
      if (types_[typeIndex].scriptTypeIndex != scriptTypeIndex) {
        typeIndex = FindOrAddTypeVariant(types_[typeIndex].classId, stripped, scriptTypeIndex, typeIndex);
        // Entries added just now already have this object's stripped mark and script index, so
        // they count as seen.
        seen.resize(types_.size(), 1);
      }
    }
    if (!AppendInIdOrder(objects_, {localId, static_cast<uint32_t>(start), byteSize, typeIndex}, path_)) return false;
  }

  // A file without trees can be read only by the build that wrote it.
  if (!objects_.empty() && treesPresent_ == 0 && (readFlags_ & kObjectFileBuiltin) == 0) {
    const char* text = versionText.CStr();
    const char* lineFeed = std::strchr(text, '\n');
    // A version text with a line feed is judged by what follows the first one, and the part before
    // it is not compared. Without a line feed the whole text must equal kEngineVersionText.
    bool matches = lineFeed != nullptr ? std::strcmp(lineFeed + 1, kRunningBuildId) == 0
                                       : std::strcmp(text, kEngineVersionText) == 0;
    // Texts with NULs inside cannot match: the block's texts end at their first NUL.
    if (!matches) {
      ENGINE_ERROR("'%s' was written by another build ('%s') and stores no layouts to read it by", path_.CStr(), text);
      return false;
    }
  }

  if (version >= 11) {
    const uint32_t count = in.Count(8);
    // The loop ends at the first failed read, so a truncated block does not go on adding entries
    // made of zeros. The last line of the method reports that failure.
    for (uint32_t i = 0; i < count && !in.Failed(); ++i) {
      ObjectFileScriptReference reference;
      reference.localFileIndex = in.template Get<int32_t>();
      reference.localId = in.ObjectId(version);
      scriptReferences_.push_back(reference);
    }
  }
  const uint32_t externalCount = in.Count(1);
  for (uint32_t i = 0; i < externalCount && !in.Failed(); ++i) {
    ExternalFileReference reference;
    // This text is not kept, but it has to be passed over for the guid behind it to be read from
    // the right place.
    if (version >= 6) in.Text(nullptr);
    if (version >= 5) {
      for (uint32_t& word : reference.guid) word = in.U32();
      reference.kind = in.U32();
    }
    in.Text(&reference.path);
    externals_.push_back(reference);
  }
  if (version >= 5) in.Text(nullptr);
  return !in.Failed();
}

// Returns a pointer into the object table, which becomes invalid when ReadHeader fills the tables
// again; null when the id is not in the file.
const ObjectFileObjectEntry* ObjectFile::FindObject(int64_t localId) const {
  // A load asks about one object several times in a row and then about the next one in the table:
  // the entry found last and its successor answer those without a search.
  const size_t count = objects_.size();
  // Relaxed order is enough, because the value is only a guess that is checked against the table's
  // size and the id. A stale one from another thread costs a search and cannot give a wrong entry.
  const size_t hint = lastFound_.load(std::memory_order_relaxed);
  for (size_t at = hint; at < count && at <= hint + 1; ++at) {
    if (objects_[at].localId == localId) {
      if (at != hint) lastFound_.store(at, std::memory_order_relaxed);
      return &objects_[at];
    }
  }
  auto found = std::lower_bound(objects_.begin(), objects_.end(), localId,
                                [](const ObjectFileObjectEntry& entry, int64_t id) { return entry.localId < id; });
  // lower_bound gives the first entry that is not below the id, so with the ids 1, 4 and 9 a
  // search for 5 stops at 9 and must be rejected.
  if (found == objects_.end() || found->localId != localId) return nullptr;
  lastFound_.store(static_cast<size_t>(found - objects_.begin()), std::memory_order_relaxed);
  return &*found;
}

TypeInfo* ObjectFile::GetObjectType(int64_t localId) const {
  const ObjectFileObjectEntry* entry = FindObject(localId);
  return entry != nullptr ? types_[static_cast<size_t>(entry->typeIndex)].type : nullptr;
}

// Returns false for an unknown id and then leaves all outputs as they were.
bool ObjectFile::GetObjectCreationInfo(int64_t localId, ClassId* classId, ObjectFileScriptReference* scriptReference,
                                       MemoryTag* memoryLabel, TypeInfo** typeOut) const {
  const ObjectFileObjectEntry* entry = FindObject(localId);
  if (entry == nullptr) return false;
  GetObjectCreationInfo(*entry, classId, scriptReference, memoryLabel, typeOut);
  return true;
}

void ObjectFile::GetObjectCreationInfo(const ObjectFileObjectEntry& entry, ClassId* classId,
                                       ObjectFileScriptReference* scriptReference, MemoryTag* memoryLabel,
                                       TypeInfo** typeOut) const {
  const ObjectFileTypeEntry& type = types_[static_cast<size_t>(entry.typeIndex)];
  *classId = type.classId;
  if (typeOut != nullptr) *typeOut = type.type;
  // A type without a script, or with an index outside the table, gives the reference {-1, 0}, so
  // callers need not test the index themselves.
  if (type.scriptTypeIndex >= 0 && static_cast<size_t>(type.scriptTypeIndex) < scriptReferences_.size()) {
    *scriptReference = scriptReferences_[static_cast<size_t>(type.scriptTypeIndex)];
  } else {
    *scriptReference = {-1, 0};
  }
  *memoryLabel = objectMemoryLabel_;
}

// Lists just the objects that CreateAndReadObject could create, by the same three conditions. Ids
// are appended to out in ascending order, and what out already holds is kept.
void ObjectFile::ListObjectIds(std::vector<int64_t>& out) const {
  for (const ObjectFileObjectEntry& entry : objects_) {
    const TypeInfo* type = types_[static_cast<size_t>(entry.typeIndex)].type;
    if (type != nullptr && type->isAbstract == 0 && type->createFunction != nullptr) out.push_back(entry.localId);
  }
}

// For an unknown id the object is left untouched and treeOut is not written; readByName, if given,
// is set to false.
void ObjectFile::ReadObject(int64_t localId, int32_t mode, bool fileIdentity, LayoutTree** treeOut, bool* readByName,
                            Object& object) {
  const ObjectFileObjectEntry* entry = FindObject(localId);
  if (entry == nullptr) {
    if (readByName != nullptr) *readByName = false;
    return;
  }
  ReadObject(*entry, mode, fileIdentity, treeOut, readByName, object);
}

void ObjectFile::ReadObject(const ObjectFileObjectEntry& stored, int32_t mode, bool fileIdentity,
                            LayoutTree** treeOut, bool* readByName, Object& object) {
  if (readByName != nullptr) *readByName = false;
  const ObjectFileObjectEntry* entry = &stored;
  ObjectFileTypeEntry& type = types_[static_cast<size_t>(entry->typeIndex)];
  // The comparison is made at most once for a type, with the first object read of it. Objects with
  // a variable layout are left out, since the layout of one says nothing about the next; their
  // type stays at -1 and is read by name if it has a tree.
  if (treesPresent_ != 0 && type.comparison == -1 && !object.HasVariableLayout()) {
    LayoutTree running(kMemoryTagObjectFileLayoutTree);
    BuildLayoutTreeOf(object, running, readFlags_ | kArchiveCompareLayout);
    type.comparison = type.tree != nullptr && LayoutTree::Equals(type.tree->Root(), running.Root()) ? 0 : 1;
  }
  ArchiveFlags flags = readFlags_ | kArchiveFromFile;
  if (byteOrder_ != 0) flags |= kArchiveSwapBytes;
  if (mode == 1) flags |= kArchiveSecondReadMode;
  object.SetFileIdentity(fileIdentity);

  // Table entries count from the start of the object file, while the source may hold that file at
  // an offset, so start_ is added for every read.
  const uint32_t position = start_ + entry->start;
  const MemoryTag label = object.GetMemoryTag();
  // Reading by name needs a stored tree. Without one the direct readers are used, which is sound
  // because ParseMetadata has tied such a file to this build or the caller has marked it as built
  // in.
  if (type.tree != nullptr && type.comparison != 0) {
    BufferedBlockReader& reader = namedReader_.Setup(type.tree->Root(), position, entry->size, flags, label);
    reader.Attach(source_, position, entry->size);
    // A field that the stored layout lacks is not set by the named read, so the defaults have to
    // be in place beforehand.
    object.ResetToDefaults();
    object.ReadNamed(namedReader_);
    uint32_t consumed = namedReader_.reader.Detach() - position;
    // Reading by name can leave stored bytes unused, for example those of fields that the class no
    // longer has, so only reading past the object's end is reported.
    if (consumed > entry->size) ReportSizeMismatch(type.classId, entry->size, consumed, object);
    if (readByName != nullptr) *readByName = true;
    ++readCounts_.named;
  } else {
    // The binary readers must consume exactly the stored bytes.
    uint32_t consumed;
    if (byteOrder_ != 0) {
      SwappedBinaryReader reader;
      reader.Init(flags, label).Attach(source_, position, entry->size);
      object.ReadSwapped(reader);
      consumed = reader.reader.Detach() - position;
      ++readCounts_.swapped;
    } else {
      BinaryReader reader;
      reader.Init(flags, label).Attach(source_, position, entry->size);
      object.ReadBinary(reader);
      consumed = reader.reader.Detach() - position;
      ++readCounts_.binary;
    }
    // The layouts are taken to be identical here, so reading too little is as much a sign of a
    // mismatch as reading too much. It is reported, and the object keeps what was read.
    if (consumed != entry->size) ReportSizeMismatch(type.classId, entry->size, consumed, object);
  }
  if (treeOut != nullptr) *treeOut = type.tree;
  if ((readFlags_ & kObjectFileBuiltin) != 0) object.SetPerObjectBits(0x3F);
}

// Returns null when the id is unknown, when the class cannot be created or when memory runs out. A
// size mismatch during the read is only reported, and the object is still returned.
Object* ObjectFile::CreateAndReadObject(int64_t localId) {
  const ObjectFileObjectEntry* entry = FindObject(localId);
  if (entry == nullptr) return nullptr;
  const ObjectFileTypeEntry& stored = types_[static_cast<size_t>(entry->typeIndex)];
  const TypeInfo* type = stored.type;
  if (type == nullptr || type->isAbstract != 0 || type->createFunction == nullptr) {
    ENGINE_ERROR("'%s': object %lld is of class %d, which this program cannot create", path_.CStr(),
                 static_cast<long long>(localId), stored.classId);
    return nullptr;
  }
  Object* object = type->createFunction(objectMemoryLabel_, kSetupLoadedFromFile);
  if (object == nullptr) return nullptr;  // reported by the allocator
  ReadObject(localId, 1, true, nullptr, nullptr, *object);
  return object;
}

// A script component gets a message of its own, because its class name alone would not tell which
// script's fields disagree.
void ObjectFile::ReportSizeMismatch(ClassId classId, uint32_t storedSize, uint32_t readSize, const Object&) const {
  if (classId == kClassIdScriptComponent) {
    ENGINE_ERROR("The ScriptComponent of %s read %u bytes of '%s', which stores %u", kUnloadedScriptText, readSize,
                 path_.CStr(), storedSize);
    return;
  }
  ENGINE_ERROR("A %s object read %u bytes of '%s', which stores %u", GetClassNameOfId(classId), readSize,
               path_.CStr(), storedSize);
}

// Returns the index of the entry with this class, stripped mark and script, adding one if there is
// none. Adding can move the whole table, so references to entries taken before the call must not
// be used after it; indices stay valid.
int32_t ObjectFile::FindOrAddTypeVariant(ClassId classId, uint8_t stripped, int16_t scriptTypeIndex,
                                         int32_t sourceIndex) {
  for (size_t i = 0; i < types_.size(); ++i) {
    const ObjectFileTypeEntry& entry = types_[i];
    if (entry.classId == classId && entry.stripped == stripped && entry.scriptTypeIndex == scriptTypeIndex) {
      return static_cast<int32_t>(i);
    }
  }
  ObjectFileTypeEntry added = ConstructTypeEntry(classId, stripped, scriptTypeIndex);
  if (sourceIndex >= 0 && static_cast<size_t>(sourceIndex) < types_.size()) {
    const ObjectFileTypeEntry& source = types_[static_cast<size_t>(sourceIndex)];
    // Hash and tree are taken over together, and only from a source that has a hash. The new entry
    // keeps its comparison at -1, so its layout is compared again at the first read.
    if (!IsZeroHash(source.typeHash)) {
      std::memcpy(added.typeHash, source.typeHash, sizeof added.typeHash);
      if (source.tree != nullptr) {
        added.tree = NewTree();
        *added.tree = *source.tree;
      }
    }
  }
  types_.push_back(added);
  return static_cast<int32_t>(types_.size() - 1);
}

// Equal references share one index, so objects with the same script end up with the same type
// entry.
int32_t ObjectFile::FindOrAddScriptReference(const ObjectFileScriptReference& reference) {
  for (size_t i = 0; i < scriptReferences_.size(); ++i) {
    if (scriptReferences_[i] == reference) return static_cast<int32_t>(i);
  }
  scriptReferences_.push_back(reference);
  return static_cast<int32_t>(scriptReferences_.size() - 1);
}

// Finds where the script field lies by adding up the sizes of the fields before it, then reads it
// from the file. This works only while those fields have fixed sizes.
bool ObjectFile::ReadScriptReferenceFromData(LayoutTree& tree, uint32_t position, ObjectFileScriptReference* out) {
  uint64_t offset = 0;
  for (LayoutTreeIterator child = tree.Root().FirstChild(); !child.IsNull(); child = child.NextSibling()) {
    const LayoutTreeNode& node = child.Node();
    // A negative size means that the field's length is not known from the layout, so no later
    // offset can be computed and the search gives up.
    if (node.byteSize < 0) return false;
    const char* name = child.FieldName();
    if (name != nullptr && std::strcmp(name, kScriptReferenceFieldName) == 0) {
      uint32_t words[2];
      uint64_t at = uint64_t(start_) + position + offset;
      if (at > UINT32_MAX || !ReadRange(static_cast<uint32_t>(at), words, sizeof words)) return false;
      // ReadRange returns bytes as they are stored, without the swapping that the metadata cursor
      // does, so the words are reversed here.
      if (byteOrder_ != 0) {
        words[0] = __builtin_bswap32(words[0]);
        words[1] = __builtin_bswap32(words[1]);
      }
      out->localFileIndex = static_cast<int32_t>(words[0]);
      // The stored id has 32 bits and is sign-extended, the same rule that
      // MetadataCursor::ObjectId applies to versions below 14.
      out->localId = static_cast<int32_t>(words[1]);
      return true;
    }
    offset += static_cast<uint32_t>(node.byteSize);
    // Padding after a field counts towards the next one's offset: a 4-byte field and an aligned
    // 1-byte field end at 5, and the next field starts at 8.
    if ((node.metaFlags & kFieldAlignedAfter) != 0) offset = (offset + 3) & ~uint64_t(3);
  }
  return false;
}

// Returns the class that takes over from an obsolete one, or -1 when the type stays as it is. Most
// cases depend on the class id alone; a script component is replaced only when its script is one
// particular object of the built-in resources.
ClassId ObjectFile::ObsoleteClassReplacement(const ObjectFileTypeEntry& type) const {
  switch (type.classId) {
    case 241: return 240;
    case 243: return 273;
    case 245: return 272;
    case 1012: return 1011;
    case kClassIdScriptComponent: {
      if (type.scriptTypeIndex < 0 || static_cast<size_t>(type.scriptTypeIndex) >= scriptReferences_.size()) return -1;
      const ObjectFileScriptReference& script = scriptReferences_[static_cast<size_t>(type.scriptTypeIndex)];
      // File indices count from 1 here: 1 means externals_[0], while 0 and negative values name no
      // external file and leave the type unchanged.
      if (script.localFileIndex < 1 || static_cast<size_t>(script.localFileIndex) > externals_.size()) return -1;
      const ExternalFileReference& external = externals_[static_cast<size_t>(script.localFileIndex - 1)];
      static const uint32_t kBuiltinGuid[4] = {0, 0, 14, 0};
      // Either the guid or the path is enough to recognise the file. The path matters for files
      // below version 5, which store no guid.
      bool builtin = std::memcmp(external.guid, kBuiltinGuid, sizeof kBuiltinGuid) == 0 ||
                     external.path == kBuiltinResourcesName;
      return builtin && script.localId == 12000 ? 218 : -1;
    }
    default:
      return -1;
  }
}

void ObjectFile::RemapObsoleteClassIds() {
  // The replacement depends on the object's type alone: asked once a type, and the objects visited
  // only when a type of the file has one.
  std::vector<ClassId> replacements(types_.size(), -1);
  bool any = false;
  for (size_t t = 0; t < types_.size(); ++t) {
    replacements[t] = ObsoleteClassReplacement(types_[t]);
    any = any || replacements[t] >= 0;
  }
  if (!any) return;
  // Types may be appended during this loop, but replacements keeps its old size. That is enough,
  // because each object is visited once and its index at that moment still refers to a type from
  // before the loop.
  for (ObjectFileObjectEntry& object : objects_) {
    const ClassId replacement = replacements[static_cast<size_t>(object.typeIndex)];
    if (replacement < 0) continue;
    // The old type serves as the source, so the replacement takes over the layout the bytes were
    // written with and the object can be read by name into its new class. The script index is
    // dropped, and the stripped mark is kept.
    object.typeIndex =
        FindOrAddTypeVariant(replacement, types_[static_cast<size_t>(object.typeIndex)].stripped, -1, object.typeIndex);
  }
}
