/*
 * Walks an assembly image in memory and stops at the first offset, index, signature or instruction
 * that breaks its bounds or form, leaving a text that says why. The steps depend on each other in
 * order: the headers give the sections, the sections turn addresses into file offsets, the
 * metadata root gives the heaps, and the table stream gives row counts and widths. Only then can
 * table cells, the signatures they point to and the method bodies be read. A failed step returns
 * false up the chain, and the table and method loops put the row in front of the reason. The image
 * is only read, not changed.
 */
#include "scripting/manager/assembly_image_check.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

// Builds the value byte by byte, low byte first, so neither the alignment of p nor the host's byte
// order matters: 0b 01 reads as 0x10b. There is no bounds test, so callers prove the range first.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
// offset + length <= size without overflow.
bool Inside(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

// The metadata tables, numbered as the image stores them.
enum TableId : uint8_t {
  // The position in this list is the table's number. It is also the bit in the presence mask, the
  // index into kTables and rows_, and the high byte of a token: kMethodDef is 6, so 0x06000001
  // names its first row. Moving or inserting a name shifts all the later ones.
  kModule, kTypeRef, kTypeDef, kFieldPtr, kField, kMethodPtr, kMethodDef, kParamPtr, kParam, kInterfaceImpl,
  kMemberRef, kConstant, kCustomAttribute, kFieldMarshal, kDeclSecurity, kClassLayout, kFieldLayout,
  kStandAloneSig, kEventMap, kEventPtr, kEvent, kPropertyMap, kPropertyPtr, kProperty, kMethodSemantics,
  kMethodImpl, kModuleRef, kTypeSpec, kImplMap, kFieldRva, kEncLog, kEncMap, kAssembly, kAssemblyProcessor,
  kAssemblyOs, kAssemblyRef, kAssemblyRefProcessor, kAssemblyRefOs, kFile, kExportedType, kManifestResource,
  kNestedClass, kGenericParam, kMethodSpec, kGenericParamConstraint, kTableCount
};
// Marks a tag that chooses no table. It still takes its place in the list, so the tags after it
// keep their numbers.
constexpr uint8_t kUnusedTag = 0xff;

// The coded indices: a tag of bits bits chooses the table, the rest is the row.
enum CodingId : uint8_t {
  kTypeDefOrRef, kHasConstant, kHasCustomAttribute, kHasFieldMarshal, kHasDeclSecurity, kMemberRefParent,
  kHasSemantics, kMethodDefOrRef, kMemberForwarded, kImplementation, kCustomAttributeType, kResolutionScope,
  kTypeOrMethodDef, kCodingCount
};
// The tag indexes tables directly. For kTypeDefOrRef, with two tag bits, the value 13 has tag 1
// and row 3, which is the third row of kTypeRef.
struct Coding {
  uint8_t bits;
  uint8_t count = 0;
  uint8_t tables[22];
};
// Entries are found by CodingId, so they must stay in the order of that enum.
constexpr Coding kCodings[kCodingCount] = {
    {2, 3, {kTypeDef, kTypeRef, kTypeSpec}},
    {2, 3, {kField, kParam, kProperty}},
    {5, 22, {kMethodDef, kField, kTypeRef, kTypeDef, kParam, kInterfaceImpl, kMemberRef, kModule, kDeclSecurity,
             kProperty, kEvent, kStandAloneSig, kModuleRef, kTypeSpec, kAssembly, kAssemblyRef, kFile, kExportedType,
             kManifestResource, kGenericParam, kGenericParamConstraint, kMethodSpec}},
    {1, 2, {kField, kParam}},
    {2, 3, {kTypeDef, kMethodDef, kAssembly}},
    {3, 5, {kTypeDef, kTypeRef, kModuleRef, kMethodDef, kTypeSpec}},
    {1, 2, {kEvent, kProperty}},
    {1, 2, {kMethodDef, kMemberRef}},
    {1, 2, {kField, kMethodDef}},
    {2, 3, {kFile, kAssemblyRef, kExportedType}},
    {3, 5, {kUnusedTag, kUnusedTag, kMethodDef, kMemberRef, kUnusedTag}},
    {2, 4, {kModule, kModuleRef, kAssemblyRef, kTypeRef}},
    {1, 2, {kTypeDef, kMethodDef}},
};

// What a blob holds, for the blobs whose content the runtime decodes as a signature.
enum BlobShape : uint8_t { kAnyBlob, kFieldShape, kMethodShape, kMemberShape, kStandAloneShape, kPropertyShape,
                           kTypeShape, kInstantiationShape };

// A column: a fixed-size value, a heap index, a row of one table (never null), the first row of a
// run in one table (up to one past the last row) or a coded index (null allowed).
enum ColumnKind : uint8_t { kEnd, kFixed2, kFixed4, kString, kGuid, kBlob, kRow, kRunStart, kCoded };
struct Column {
  ColumnKind kind;
  uint8_t argument;  // the table, the coding or the blob shape
};
constexpr Column F2{kFixed2, 0}, F4{kFixed4, 0}, S{kString, 0}, G{kGuid, 0}, B{kBlob, kAnyBlob};
constexpr Column Blob(BlobShape shape) { return {kBlob, shape}; }
constexpr Column Row(TableId table) { return {kRow, table}; }
constexpr Column Run(TableId table) { return {kRunStart, table}; }
constexpr Column Coded(CodingId coding) { return {kCoded, coding}; }

struct TableShape {
  const char* name;
  // Slots left out are zero, which is kEnd, and so end the list. The longest tables use nine
  // columns, which leaves at least one end mark in each row.
  Column columns[10];
};
// Listed in TableId order. The columns also give the row width, so one wrong entry would shift the
// start of each later table. FieldRVA, for example, takes 4 + 2 = 6 bytes a row while Field has
// fewer than 65536 rows.
const TableShape kTables[kTableCount] = {
    {"Module", {F2, S, G, G, G}},
    {"TypeRef", {Coded(kResolutionScope), S, S}},
    {"TypeDef", {F4, S, S, Coded(kTypeDefOrRef), Run(kField), Run(kMethodDef)}},
    {"FieldPtr", {Row(kField)}},
    {"Field", {F2, S, Blob(kFieldShape)}},
    {"MethodPtr", {Row(kMethodDef)}},
    {"MethodDef", {F4, F2, F2, S, Blob(kMethodShape), Run(kParam)}},
    {"ParamPtr", {Row(kParam)}},
    {"Param", {F2, F2, S}},
    {"InterfaceImpl", {Row(kTypeDef), Coded(kTypeDefOrRef)}},
    {"MemberRef", {Coded(kMemberRefParent), S, Blob(kMemberShape)}},
    {"Constant", {F2, Coded(kHasConstant), B}},
    {"CustomAttribute", {Coded(kHasCustomAttribute), Coded(kCustomAttributeType), B}},
    {"FieldMarshal", {Coded(kHasFieldMarshal), B}},
    {"DeclSecurity", {F2, Coded(kHasDeclSecurity), B}},
    {"ClassLayout", {F2, F4, Row(kTypeDef)}},
    {"FieldLayout", {F4, Row(kField)}},
    {"StandAloneSig", {Blob(kStandAloneShape)}},
    {"EventMap", {Row(kTypeDef), Run(kEvent)}},
    {"EventPtr", {Row(kEvent)}},
    {"Event", {F2, S, Coded(kTypeDefOrRef)}},
    {"PropertyMap", {Row(kTypeDef), Run(kProperty)}},
    {"PropertyPtr", {Row(kProperty)}},
    {"Property", {F2, S, Blob(kPropertyShape)}},
    {"MethodSemantics", {F2, Row(kMethodDef), Coded(kHasSemantics)}},
    {"MethodImpl", {Row(kTypeDef), Coded(kMethodDefOrRef), Coded(kMethodDefOrRef)}},
    {"ModuleRef", {S}},
    {"TypeSpec", {Blob(kTypeShape)}},
    {"ImplMap", {F2, Coded(kMemberForwarded), S, Row(kModuleRef)}},
    {"FieldRVA", {F4, Row(kField)}},
    {"EncLog", {F4, F4}},
    {"EncMap", {F4}},
    {"Assembly", {F4, F2, F2, F2, F2, F4, B, S, S}},
    {"AssemblyProcessor", {F4}},
    {"AssemblyOS", {F4, F4, F4}},
    {"AssemblyRef", {F2, F2, F2, F2, F4, B, S, S, B}},
    {"AssemblyRefProcessor", {F4, Row(kAssemblyRef)}},
    {"AssemblyRefOS", {F4, F4, F4, Row(kAssemblyRef)}},
    {"File", {F4, S, B}},
    {"ExportedType", {F4, F4, S, S, Coded(kImplementation)}},
    {"ManifestResource", {F4, F4, S, Coded(kImplementation)}},
    {"NestedClass", {Row(kTypeDef), Row(kTypeDef)}},
    {"GenericParam", {F2, F2, Coded(kTypeOrMethodDef), S}},
    {"MethodSpec", {Coded(kMethodDefOrRef), Blob(kInstantiationShape)}},
    {"GenericParamConstraint", {Row(kGenericParam), Coded(kTypeDefOrRef)}},
};

// Signatures nest (arrays of pointers of generic instances...); real ones stay shallow.
constexpr int kMaxSignatureDepth = 64;
constexpr uint32_t kMaxRows = 0xffffff;  // a token's row field

// Offsets fit 32 bits because CheckAssemblyImage refuses files above 0x7fffffff bytes.
struct Span {
  uint32_t offset = 0;  // in the file
  uint32_t size = 0;
};

// One object checks one image. It borrows the bytes and the reason text, so both must outlive it,
// and its members are filled step by step as Run proceeds.
class ImageCheck {
 public:
  ImageCheck(const uint8_t* data, size_t size, CoreString& reason) : data_(data), size_(size), reason_(reason) {}

  bool Run() {
    return ReadHeaders() && ReadMetadataRoot() && ReadTables() && CheckCells() && CheckMethodBodies();
  }

 private:
  // Returns false so that a check can report and leave in one statement. Texts longer than 255
  // characters are cut. The format attribute names arguments 2 and 3 because the object itself
  // counts as argument 1.
  bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    reason_.Assign(text);
    return false;
  }

  // The file offset of rva when length bytes from it lie inside one section's stored bytes.
  bool Resolve(uint32_t rva, uint32_t length, uint32_t& offset) const {
    for (uint32_t i = 0; i < sectionCount_; ++i) {
      // A section header takes 40 bytes. ReadHeaders has shown that the whole table lies inside
      // the file before it first calls this method.
      const uint8_t* section = data_ + sectionTable_ + i * 40u;
      const uint32_t address = U32(section + 12);
      const uint32_t stored = U32(section + 16);
      const uint32_t start = U32(section + 20);
      // Only stored bytes count, so an address in a section's zero-filled tail does not resolve.
      // With a section at address 0x2000 that stores 0x600 bytes at file offset 0x200, the address
      // 0x2050 gives 0x250.
      if (rva < address || rva - address >= stored) continue;
      // The first section that holds the start decides; a range that runs over its end is refused,
      // not continued in the next section.
      if (!Inside(rva - address, length, stored)) return false;
      offset = start + (rva - address);
      return true;
    }
    return false;
  }

  bool ReadHeaders() {
    // 0x40 bytes are the least that hold the 4-byte offset at 0x3c, which is read next.
    if (size_ < 0x40 || data_[0] != 'M' || data_[1] != 'Z') return Fail("the file has no executable header");
    const uint32_t pe = U32(data_ + 0x3c);
    // 24 bytes cover the 4-byte signature and the 20-byte file header after it. The range is
    // tested first, so the signature is read only when it lies inside.
    if (!Inside(pe, 24, size_) || U32(data_ + pe) != 0x00004550u) return Fail("the file has no portable-executable header");
    const uint8_t* coff = data_ + pe + 4;
    sectionCount_ = U16(coff + 2);
    const uint32_t optionalSize = U16(coff + 16);
    const uint32_t optional = pe + 24;
    if (!Inside(optional, optionalSize, size_) || optionalSize < 2) return Fail("the optional header lies past the end");
    const uint16_t magic = U16(data_ + optional);
    uint32_t directories = 0;
    uint32_t directoryCountAt = 0;
    // The 32-bit and 64-bit kinds differ in where the directory count lies; in both, the
    // directories begin 4 bytes after it.
    if (magic == 0x10b) {
      directoryCountAt = 92;
      directories = 96;
    } else if (magic == 0x20b) {
      directoryCountAt = 108;
      directories = 112;
    } else {
      return Fail("the optional header's kind %#x is unknown", magic);
    }
    // The managed-code directory has index 14, so 15 entries of 8 bytes are needed: 96 + 120 = 216
    // bytes for the 32-bit kind and 232 for the 64-bit kind. The size test comes first because the
    // count is read from inside that range.
    if (optionalSize < directories + 15 * 8 || U32(data_ + optional + directoryCountAt) < 15) {
      return Fail("the optional header has no managed-code directory");
    }
    sectionTable_ = optional + optionalSize;
    if (sectionCount_ == 0 || sectionCount_ > 96 || !Inside(sectionTable_, sectionCount_ * 40u, size_)) {
      return Fail("the %u section headers do not lie inside the file", sectionCount_);
    }
    for (uint32_t i = 0; i < sectionCount_; ++i) {
      const uint8_t* section = data_ + sectionTable_ + i * 40u;
      // Resolve relies on this: once each section's stored bytes lie in the file, an offset
      // computed inside a section does too.
      if (!Inside(U32(section + 20), U32(section + 16), size_)) {
        return Fail("section %u's bytes reach past the end of the file", i);
      }
    }
    // The runtime reads several directories besides the managed-code one (the debug directory, for
    // one, by its stored size alone): each must lie inside a section; the certificate directory
    // holds a file offset in place of an address.
    const uint32_t directoryCount = std::min<uint32_t>(U32(data_ + optional + directoryCountAt), 16);
    // The earlier test covered 15 entries. A header that claims 16 needs 8 bytes more, 224 in the
    // 32-bit kind.
    if (optionalSize < directories + directoryCount * 8) return Fail("the data directories reach past the optional header");
    for (uint32_t i = 0; i < directoryCount; ++i) {
      const uint32_t rva = U32(data_ + optional + directories + i * 8);
      const uint32_t length = U32(data_ + optional + directories + i * 8 + 4);
      uint32_t unused = 0;
      // An entry of two zeros is an absent directory. One with only a zero address or only a zero
      // length is still tested.
      if (rva == 0 && length == 0) continue;
      if (i == 4 ? !Inside(rva, length, size_) : !Resolve(rva, length, unused)) {
        return Fail("data directory %u lies outside the file", i);
      }
    }
    const uint8_t* cli = data_ + optional + directories + 14 * 8;
    uint32_t header = 0;
    // All header fields used below end by byte 40, so resolving 72 bytes covers them.
    if (U32(cli + 4) < 72 || !Resolve(U32(cli), 72, header)) return Fail("the managed-code header lies outside the file");
    if (U32(data_ + header) < 72) return Fail("the managed-code header is too short");
    // The zero length needs its own test, because Resolve accepts an empty range.
    if (!Resolve(U32(data_ + header + 8), U32(data_ + header + 12), metadata_.offset) || U32(data_ + header + 12) == 0) {
      return Fail("the metadata lies outside the file");
    }
    metadata_.size = U32(data_ + header + 12);
    // The other directories the runtime reads, when present.
    const char* names[] = {"resources", "strong-name signature"};
    // The two address and length pairs lie at 24 and 32 in the managed-code header. Here a zero
    // address alone means absent.
    for (int i = 0; i < 2; ++i) {
      const uint32_t rva = U32(data_ + header + 24 + i * 8);
      const uint32_t length = U32(data_ + header + 28 + i * 8);
      uint32_t unused = 0;
      if (rva != 0 && !Resolve(rva, length, unused)) return Fail("the %s lie outside the file", names[i]);
    }
    return true;
  }

  bool ReadMetadataRoot() {
    const uint8_t* root = data_ + metadata_.offset;
    const uint32_t size = metadata_.size;
    if (size < 20 || U32(root) != 0x424a5342u) return Fail("the metadata has no signature");
    const uint32_t versionLength = U32(root + 12);
    // The limit of 256 also keeps 16 + versionLength from wrapping. The 4 bytes after the text
    // hold the stream count in their upper half: with a 12-byte text the count is at 30 and the
    // stream headers start at 32.
    if (versionLength > 256 || !Inside(16 + versionLength, 4, size)) return Fail("the metadata's version text is too long");
    uint32_t at = 16 + versionLength;
    const uint32_t streams = U16(root + at + 2);
    at += 4;
    bool tablesFound = false;
    for (uint32_t i = 0; i < streams; ++i) {
      // Nine bytes are the offset, the size and at least one byte of name.
      if (!Inside(at, 9, size)) return Fail("the stream headers reach past the metadata");
      const uint32_t offset = U32(root + at);
      const uint32_t length = U32(root + at + 4);
      const char* name = reinterpret_cast<const char*>(root + at + 8);
      uint32_t nameLength = 0;
      while (nameLength < 32 && at + 8 + nameLength < size && name[nameLength] != '\0') ++nameLength;
      // A name has at most 31 characters and its terminator must lie inside the metadata. This has
      // to hold before the text is built below, which reads up to the terminator.
      if (nameLength == 32 || at + 8 + nameLength >= size) return Fail("stream %u's name is not ended", i);
      if (!Inside(offset, length, size)) return Fail("stream %u reaches past the metadata", i);
      // Stream offsets count from the metadata root; the span keeps them as file offsets.
      const Span span{metadata_.offset + offset, length};
      const CoreString text(name);
      // Both names stand for the table stream. If a name occurs twice the later stream replaces
      // the earlier one, and streams of other names are passed over once their range is tested.
      if (text == CoreString("#~") || text == CoreString("#-")) {
        tables_ = span;
        tablesFound = true;
      } else if (text == CoreString("#Strings")) {
        strings_ = span;
      } else if (text == CoreString("#US")) {
        userStrings_ = span;
      } else if (text == CoreString("#Blob")) {
        blobs_ = span;
      } else if (text == CoreString("#GUID")) {
        guids_ = span;
      }
      // The name and its terminator are padded to a multiple of four: a name of 2 characters takes
      // 4 bytes, one of 5 takes 8, and one of 8 takes 12.
      at += 8 + ((nameLength + 4) & ~3u);
    }
    if (!tablesFound) return Fail("the metadata has no table stream");
    // Every string index must read a terminated text.
    if (strings_.size != 0 && data_[strings_.offset + strings_.size - 1] != 0) return Fail("the string heap is not ended");
    return true;
  }

  // A table of 65535 rows is still indexed with 2 bytes; from 65536 rows on an index takes 4.
  uint32_t IndexSize(uint32_t rows) const { return rows < 0x10000 ? 2u : 4u; }
  // The tag takes bits away from the row, and the largest table of the group sets the width
  // whichever table a cell names. With two tag bits, 16383 rows still fit 2 bytes and 16384 need
  // 4.
  uint32_t CodedSize(const Coding& coding) const {
    uint32_t largest = 0;
    for (uint8_t i = 0; i < coding.count; ++i) {
      if (coding.tables[i] != kUnusedTag && rows_[coding.tables[i]] > largest) largest = rows_[coding.tables[i]];
    }
    return largest < (1u << (16 - coding.bits)) ? 2u : 4u;
  }
  // The result depends on row counts of other tables, so all counts must be read before the first
  // call. An end mark has size 0 and adds nothing to a row's width.
  uint32_t ColumnSize(const Column& column) const {
    switch (column.kind) {
      case kFixed2: return 2;
      case kFixed4: return 4;
      case kString: return wideStrings_ ? 4 : 2;
      case kGuid: return wideGuids_ ? 4 : 2;
      case kBlob: return wideBlobs_ ? 4 : 2;
      case kRow:
      case kRunStart: return IndexSize(rows_[column.argument]);
      case kCoded: return CodedSize(kCodings[column.argument]);
      case kEnd: break;
    }
    return 0;
  }

  // Works in two passes: first the row counts of the tables present, then widths and starts of all
  // tables, since a width can depend on the count of a later table.
  bool ReadTables() {
    const uint8_t* stream = data_ + tables_.offset;
    if (tables_.size < 24) return Fail("the table stream is too short");
    const uint8_t heapSizes = stream[6];
    wideStrings_ = (heapSizes & 1) != 0;
    wideGuids_ = (heapSizes & 2) != 0;
    wideBlobs_ = (heapSizes & 4) != 0;
    uint64_t present = 0;
    for (int i = 0; i < 8; ++i) present |= static_cast<uint64_t>(stream[8 + i]) << (8 * i);
    // Bits from 45 up have no entry in kTables or rows_, so they are refused before the mask is
    // used for indexing.
    if ((present >> kTableCount) != 0) return Fail("the table stream lists tables that do not exist");
    uint32_t at = 24;
    for (int table = 0; table < kTableCount; ++table) {
      // An absent table has no count in the stream. Its rows_ entry stays 0, so it takes no bytes
      // and references to its rows fail.
      if ((present >> table & 1) == 0) continue;
      if (!Inside(at, 4, tables_.size)) return Fail("the row counts reach past the table stream");
      rows_[table] = U32(stream + at);
      if (rows_[table] > kMaxRows) return Fail("table %s claims %u rows", kTables[table].name, rows_[table]);
      at += 4;
    }
    // This flag announces one more 4-byte word between the row counts and the first table. If it
    // reaches past the stream, the end test in the loop below catches it.
    if ((heapSizes & 0x40) != 0) at += 4;
    // The running offset has 64 bits and is compared with the stream's end after each table, so
    // large counts times widths cannot wrap into range.
    uint64_t offset = tables_.offset + at;
    for (int table = 0; table < kTableCount; ++table) {
      uint32_t width = 0;
      for (const Column& column : kTables[table].columns) width += ColumnSize(column);
      widths_[table] = width;
      starts_[table] = offset;
      offset += uint64_t{width} * rows_[table];
      if (offset > uint64_t{tables_.offset} + tables_.size) return Fail("table %s reaches past the table stream", kTables[table].name);
    }
    return true;
  }

  // Reads one cell and moves at past it. No bounds test is needed, as ReadTables has shown that
  // each table lies inside the stream.
  uint32_t Cell(const uint8_t*& at, uint32_t size) const {
    const uint32_t value = size == 2 ? U16(at) : U32(at);
    at += size;
    return value;
  }

  bool CheckCells() {
    for (int table = 0; table < kTableCount; ++table) {
      for (uint32_t row = 0; row < rows_[table]; ++row) {
        const uint8_t* at = data_ + starts_[table] + uint64_t{row} * widths_[table];
        for (const Column& column : kTables[table].columns) {
          if (column.kind == kEnd) break;
          const uint32_t value = Cell(at, ColumnSize(column));
          if (!CheckCell(column, value)) {
            // The longer text is built in its own buffer because it quotes reason_, which the
            // assignment then overwrites. Rows are reported from 1, as references in the image
            // count them.
            char context[160];
            std::snprintf(context, sizeof context, "table %s, row %u: %s", kTables[table].name, row + 1, reason_.CStr());
            reason_.Assign(context);
            return false;
          }
        }
      }
    }
    return true;
  }

  bool CheckCell(const Column& column, uint32_t value) {
    switch (column.kind) {
      case kString:
        // With the heap's last byte known to be zero, an index below its size is enough for a text
        // that ends inside it. Index 0 is also accepted when there is no string heap.
        if (value >= strings_.size && !(value == 0 && strings_.size == 0)) return Fail("a name lies past the string heap");
        return true;
      case kGuid:
        // Identifiers are 16 bytes each and numbered from 1, so value * 16 is where the named one
        // ends. A heap of 16 bytes accepts 1 and refuses 2; 0 is the null identifier and passes.
        if (!Inside(0, uint64_t{value} * 16, guids_.size)) return Fail("an identifier lies past the identifier heap");
        return true;
      case kBlob: {
        Span blob;
        if (!ReadBlob(value, blob)) return false;
        return CheckBlob(static_cast<BlobShape>(column.argument), blob);
      }
      case kRow:
        if (value == 0 || value > rows_[column.argument]) {
          return Fail("row %u of table %s does not exist", value, kTables[column.argument].name);
        }
        return true;
      case kRunStart:
        // One past the last row stands for an empty run: a table of 5 rows accepts 1 to 6, and an
        // empty table accepts 1.
        if (value == 0 || value > rows_[column.argument] + 1) {
          return Fail("the run from row %u of table %s does not exist", value, kTables[column.argument].name);
        }
        return true;
      case kCoded: {
        const Coding& coding = kCodings[column.argument];
        const uint32_t tag = value & ((1u << coding.bits) - 1);
        const uint32_t row = value >> coding.bits;
        // The tag must be tested before it indexes tables: two tag bits can say 3 where a coding
        // lists only three tables, 0 to 2.
        if (tag >= coding.count || coding.tables[tag] == kUnusedTag) return Fail("a reference names no table (tag %u)", tag);
        if (row > rows_[coding.tables[tag]]) return Fail("row %u of table %s does not exist", row, kTables[coding.tables[tag]].name);
        return true;
      }
      case kFixed2:
      case kFixed4:
      case kEnd: return true;
    }
    return true;
  }

  // A compressed unsigned number of a signature or a blob header.
  static bool ReadCompressed(const uint8_t*& at, const uint8_t* end, uint32_t& value) {
    // The top bits of the first byte give the length: 0 for one byte, 10 for two, 110 for four,
    // high byte first. The bytes 81 02 give 1 << 8 | 2 = 258. On failure neither the position nor
    // the value changes and no reason is written, which is left to the caller.
    if (at >= end) return false;
    if ((at[0] & 0x80) == 0) {
      value = *at++;
      return true;
    }
    if ((at[0] & 0xc0) == 0x80) {
      if (end - at < 2) return false;
      value = static_cast<uint32_t>((at[0] & 0x3f) << 8 | at[1]);
      at += 2;
      return true;
    }
    if ((at[0] & 0xe0) == 0xc0) {
      if (end - at < 4) return false;
      value = static_cast<uint32_t>((at[0] & 0x1f) << 24 | at[1] << 16 | at[2] << 8 | at[3]);
      at += 4;
      return true;
    }
    return false;
  }

  bool ReadBlob(uint32_t index, Span& blob) {
    // Without a blob heap, index 0 leaves the span empty. CheckBlob then accepts it for plain
    // blobs and refuses it where a signature is expected.
    if (index == 0 && blobs_.size == 0) return true;
    if (index >= blobs_.size) return Fail("a blob lies past the blob heap");
    const uint8_t* at = data_ + blobs_.offset + index;
    const uint8_t* end = data_ + blobs_.offset + blobs_.size;
    uint32_t length = 0;
    // The length prefix is read first, so the span covers only the content after it.
    if (!ReadCompressed(at, end, length) || length > static_cast<uint32_t>(end - at)) {
      return Fail("a blob's length reaches past the blob heap");
    }
    blob.offset = static_cast<uint32_t>(at - data_);
    blob.size = length;
    return true;
  }

  // A signature is read from [at_, end_).
  bool Number(uint32_t& value) { return ReadCompressed(at_, end_, value) || Fail("a signature is cut short"); }
  bool Byte(uint8_t& value) {
    if (at_ >= end_) return Fail("a signature is cut short");
    value = *at_++;
    return true;
  }
  // Uses the same tags as kTypeDefOrRef, but as a compressed number, and row 0 is refused here.
  // The byte 0x49 is 73: tag 1 and row 18 of kTypeRef. Tag 3 is rejected before it can index the
  // array.
  bool TypeToken() {
    uint32_t value = 0;
    if (!Number(value)) return false;
    const uint8_t tables[] = {kTypeDef, kTypeRef, kTypeSpec};
    const uint32_t tag = value & 3;
    const uint32_t row = value >> 2;
    if (tag > 2 || row == 0 || row > rows_[tables[tag]]) return Fail("a signature names a type that does not exist");
    return true;
  }

  // Reads exactly one type from the cursor and calls itself for the types nested in it. The depth
  // grows with each level, which bounds the native stack however the bytes are arranged.
  bool Type(int depth) {
    if (depth > kMaxSignatureDepth) return Fail("a signature nests too deeply");
    uint8_t element = 0;
    if (!Byte(element)) return false;
    switch (element) {
      // These elements are complete in one byte, such as void, the numbers, string and object.
      case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x07: case 0x08: case 0x09:
      case 0x0a: case 0x0b: case 0x0c: case 0x0d: case 0x0e: case 0x16: case 0x18: case 0x19: case 0x1c:
        return true;
      case 0x0f:  // pointer
      case 0x10:  // by reference
      case 0x1d:  // one-dimensional array
      case 0x45:  // pinned
        return Type(depth + 1);
      case 0x11:  // value type
      case 0x12:  // class
        return TypeToken();
      case 0x13:  // type parameter
      case 0x1e: {  // method type parameter
        uint32_t number = 0;
        return Number(number);
      }
      case 0x1f:  // required modifier
      case 0x20:  // optional modifier
        return TypeToken() && Type(depth + 1);
      case 0x14: {  // array
        if (!Type(depth + 1)) return false;
        // After the element type come the rank, the number of sizes, the sizes, the number of
        // lower bounds and the bounds. The bytes 14 08 02 00 00 are a two-dimensional array of
        // 32-bit integers with none given.
        uint32_t rank = 0, sizes = 0, bounds = 0, value = 0;
        if (!Number(rank) || !Number(sizes)) return false;
        if (sizes > rank) return Fail("an array signature has more sizes than dimensions");
        for (uint32_t i = 0; i < sizes; ++i) {
          if (!Number(value)) return false;
        }
        if (!Number(bounds)) return false;
        if (bounds > rank) return Fail("an array signature has more bounds than dimensions");
        for (uint32_t i = 0; i < bounds; ++i) {
          if (!Number(value)) return false;
        }
        return true;
      }
      case 0x15: {  // generic instance
        uint8_t kind = 0;
        if (!Byte(kind)) return false;
        if (kind != 0x11 && kind != 0x12) return Fail("a generic instance is of neither a class nor a value type");
        uint32_t count = 0;
        if (!TypeToken() || !Number(count)) return false;
        // An argument takes at least one byte, so a count above the bytes left cannot be met and
        // is refused before the loop.
        if (count == 0 || count > static_cast<uint32_t>(end_ - at_)) return Fail("a generic instance has %u arguments", count);
        for (uint32_t i = 0; i < count; ++i) {
          if (!Type(depth + 1)) return false;
        }
        return true;
      }
      case 0x1b:  // function pointer
        // A function pointer carries a whole method signature. Passing the depth on keeps such
        // nesting under the same limit.
        return Method(depth + 1, true);
      default:
        return Fail("a signature holds the unknown element type %#x", element);
    }
  }

  // A method's signature, its calling-convention byte included.
  bool Method(int depth, bool callSite) {
    // The order is the convention, the type parameter count if generic, the parameter count, the
    // return type and the parameters. The bytes 00 01 01 08 describe a method that returns void
    // and takes one 32-bit integer.
    uint8_t convention = 0;
    if (!Byte(convention)) return false;
    const uint8_t kind = convention & 0x0f;
    if (kind > 5 || (convention & 0x80) != 0) return Fail("a method signature has the calling convention %#x", convention);
    uint32_t count = 0;
    // The type parameter count is only tested for zero; the same variable then receives the
    // parameter count.
    if ((convention & 0x10) != 0 && (!Number(count) || count == 0)) return Fail("a generic method has no type parameter");
    if (!Number(count)) return false;
    if (count > static_cast<uint32_t>(end_ - at_)) return Fail("a method signature claims %u parameters", count);
    if (!Type(depth + 1)) return false;
    for (uint32_t i = 0; i < count; ++i) {
      // A call site lists the variable part of its arguments after a sentinel.
      if (callSite && at_ < end_ && *at_ == 0x41) ++at_;
      if (!Type(depth + 1)) return false;
    }
    return true;
  }

  bool CheckBlob(BlobShape shape, const Span& blob) {
    if (shape == kAnyBlob) return true;
    // Sets the cursor that Number, Byte, Type and Method share. Only one signature is read at a
    // time, and the nested calls continue where the last one stopped.
    at_ = data_ + blob.offset;
    end_ = at_ + blob.size;
    if (blob.size == 0) return Fail("a signature is empty");
    const uint8_t first = *at_;
    switch (shape) {
      case kFieldShape:
        if (first != 0x06) return Fail("a field signature begins with %#x", first);
        ++at_;
        return Type(0);
      case kMethodShape: return Method(0, false);
      case kMemberShape:
        // A member reference can name a field or a method, and the first byte tells which. The
        // second call sets the cursor to the start again.
        if (first == 0x06) return CheckBlob(kFieldShape, blob);
        return Method(0, true);
      case kStandAloneShape: {
        // A stand-alone signature is either a list of local variables, marked 0x07, or the
        // signature of a call site.
        if (first != 0x07) return Method(0, true);
        ++at_;
        uint32_t count = 0;
        if (!Number(count)) return false;
        if (count > blob.size) return Fail("a local variable signature claims %u variables", count);
        for (uint32_t i = 0; i < count; ++i) {
          if (!Type(0)) return false;
        }
        return true;
      }
      case kPropertyShape: {
        // Accepts 0x08 and 0x28, which differ only in the flag for a property that belongs to an
        // instance.
        if ((first & ~0x20) != 0x08) return Fail("a property signature begins with %#x", first);
        ++at_;
        uint32_t count = 0;
        if (!Number(count)) return false;
        if (count > blob.size) return Fail("a property signature claims %u parameters", count);
        // Runs count + 1 times, because the property's own type comes before its parameters; a
        // property without parameters still has one type to read.
        for (uint32_t i = 0; i <= count; ++i) {
          if (!Type(0)) return false;
        }
        return true;
      }
      case kTypeShape: return Type(0);
      case kInstantiationShape: {
        if (first != 0x0a) return Fail("a method instance signature begins with %#x", first);
        ++at_;
        uint32_t count = 0;
        if (!Number(count)) return false;
        if (count == 0 || count > blob.size) return Fail("a method instance has %u arguments", count);
        for (uint32_t i = 0; i < count; ++i) {
          if (!Type(0)) return false;
        }
        return true;
      }
      case kAnyBlob: break;
    }
    return true;
  }

  // The operand of each one-byte opcode: 0 none, 1/2/4/8 bytes, 't' token, 'b' short branch,
  // 'B' long branch, 's' switch, 'x' no such opcode.
  static char OneByteOperand(uint8_t op) {
    // CheckCode steps by these sizes, so a wrong entry would make it take operand bytes for
    // opcodes. Opcode 0x1f has a 1-byte operand, for example, so 1f 2a is one instruction and 2a
    // is not read as another. The prefix 0xfe does not come here.
    if (op <= 0x0d) return 0;
    if (op <= 0x13) return 1;
    if (op <= 0x1e) return 0;
    switch (op) {
      case 0x1f: return 1;
      case 0x20: return 4;
      case 0x21: return 8;
      case 0x22: return 4;
      case 0x23: return 8;
      case 0x24: return 'x';
      case 0x25: case 0x26: return 0;
      case 0x27: case 0x28: case 0x29: return 't';
      case 0x2a: return 0;
      case 0x45: return 's';
      case 0x6f: case 0x70: case 0x71: case 0x72: case 0x73: case 0x74: case 0x75: return 't';
      case 0x76: return 0;
      case 0x77: case 0x78: return 'x';
      case 0x79: return 't';
      case 0x7a: return 0;
      case 0x7b: case 0x7c: case 0x7d: case 0x7e: case 0x7f: case 0x80: case 0x81: return 't';
      case 0x8c: case 0x8d: return 't';
      case 0x8e: return 0;
      case 0x8f: return 't';
      case 0xa3: case 0xa4: case 0xa5: return 't';
      case 0xc2: return 't';
      case 0xc3: return 0;
      case 0xc6: return 't';
      case 0xd0: return 't';
      case 0xdd: return 'B';
      case 0xde: return 'b';
      case 0xdf: case 0xe0: return 0;
      default: break;
    }
    // The 13 short branches and the 13 long ones after them differ in operand size, 1 byte against
    // 4.
    if (op >= 0x2b && op <= 0x37) return 'b';
    if (op >= 0x38 && op <= 0x44) return 'B';
    if (op >= 0x46 && op <= 0x6e) return 0;
    if (op >= 0x82 && op <= 0x8b) return 0;
    if (op >= 0x90 && op <= 0xa2) return 0;
    if (op >= 0xb3 && op <= 0xba) return 0;
    if (op >= 0xd1 && op <= 0xdc) return 0;
    return 'x';
  }
  // Takes the byte after the 0xfe prefix and answers with the same codes. Values in the gaps, such
  // as 0x08, 0x10 and 0x1b, are no instruction.
  static char TwoByteOperand(uint8_t op) {
    switch (op) {
      case 0x00: case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: return 0;
      case 0x06: case 0x07: return 't';
      case 0x09: case 0x0a: case 0x0b: case 0x0c: case 0x0d: case 0x0e: return 2;
      case 0x0f: case 0x11: return 0;
      case 0x12: return 1;
      case 0x13: case 0x14: return 0;
      case 0x15: case 0x16: return 't';
      case 0x17: case 0x18: return 0;
      case 0x19: return 1;
      case 0x1a: return 0;
      case 0x1c: return 't';
      case 0x1d: case 0x1e: return 0;
      default: return 'x';
    }
  }

  // The high byte is the table and the low 24 bits are the row: 0x0a000003 is row 3 of kMemberRef.
  // The high byte 0x70 is no table; there the low bits are an offset into the text heap, where a
  // length-prefixed text must fit.
  bool CheckToken(uint32_t token) {
    const uint32_t table = token >> 24;
    const uint32_t row = token & 0xffffff;
    if (table == 0x70) {
      if (row == 0 || row >= userStrings_.size) return Fail("a text constant lies past the text heap");
      const uint8_t* at = data_ + userStrings_.offset + row;
      const uint8_t* end = data_ + userStrings_.offset + userStrings_.size;
      uint32_t length = 0;
      if (!ReadCompressed(at, end, length) || length > static_cast<uint32_t>(end - at)) {
        return Fail("a text constant reaches past the text heap");
      }
      return true;
    }
    switch (table) {
      case kTypeRef: case kTypeDef: case kField: case kMethodDef: case kMemberRef: case kStandAloneSig:
      case kTypeSpec: case kMethodSpec:
        if (row == 0 || row > rows_[table]) return Fail("code names row %u of table %s, which does not exist", row, kTables[table].name);
        return true;
      default: return Fail("code names the token %#x", token);
    }
  }

  // Goes through the code from its first byte, one instruction after another, so each opcode's
  // operand size decides where the next one is read.
  bool CheckCode(const uint8_t* code, uint32_t length) {
    uint32_t at = 0;
    while (at < length) {
      uint8_t op = code[at++];
      char operand;
      if (op == 0xfe) {
        if (at >= length) return Fail("code ends inside an instruction");
        operand = TwoByteOperand(code[at++]);
      } else {
        operand = OneByteOperand(op);
      }
      const uint32_t start = at;
      uint32_t operandSize = 0;
      switch (operand) {
        case 0: case 1: case 2: case 4: case 8: operandSize = static_cast<uint32_t>(operand); break;
        case 't': case 'B': operandSize = 4; break;
        case 'b': operandSize = 1; break;
        case 's': {
          if (!Inside(at, 4, length)) return Fail("code ends inside an instruction");
          const uint32_t count = U32(code + at);
          // Dividing the room left avoids an overflow: 0x40000000 targets times 4 would wrap to 0
          // in 32 bits. The range test above makes sure that length - at - 4 does not go below
          // zero.
          if (count > (length - at - 4) / 4) return Fail("a switch reaches past its method's code");
          operandSize = 4 + count * 4;
          // Switch offsets count from the end of the whole target list. With the operand at 10 and
          // two targets, next is 10 + 4 + 8 = 22, and an offset of -5 leads to 17.
          const uint32_t next = at + operandSize;
          for (uint32_t i = 0; i < count; ++i) {
            const int64_t target = int64_t{next} + static_cast<int32_t>(U32(code + at + 4 + i * 4));
            if (target < 0 || target > length) return Fail("a switch leads out of its method");
          }
          break;
        }
        default: return Fail("code holds the unknown instruction %#x", op);
      }
      if (!Inside(start, operandSize, length)) return Fail("code ends inside an instruction");
      // The position moves on before the branch test because branch offsets count from the next
      // instruction. The operand itself is still read at start.
      at = start + operandSize;
      if (operand == 't' && !CheckToken(U32(code + start))) return false;
      if (operand == 'b' || operand == 'B') {
        // The short form is sign-extended: 2b fe at position 0 has offset -2 from position 2 and
        // so branches to itself.
        const int32_t offset = operand == 'b' ? static_cast<int8_t>(code[start]) : static_cast<int32_t>(U32(code + start));
        const int64_t target = int64_t{at} + offset;
        if (target < 0 || target > length) return Fail("a branch leads out of its method");
      }
    }
    return true;
  }

  bool CheckMethodBodies() {
    for (uint32_t row = 0; row < rows_[kMethodDef]; ++row) {
      // The cell offsets 0 and 4 match the first two columns of MethodDef in kTables and must
      // change with them.
      const uint8_t* cell = data_ + starts_[kMethodDef] + uint64_t{row} * widths_[kMethodDef];
      const uint32_t rva = U32(cell);
      // A zero address means that the method has no body, as for an abstract one.
      if (rva == 0) continue;
      const uint16_t implementation = U16(cell + 4);
      // Native and runtime-provided bodies hold no code of the image.
      if ((implementation & 0x3) != 0) continue;
      if (!CheckBody(rva)) {
        char context[160];
        std::snprintf(context, sizeof context, "method %u: %s", row + 1, reason_.CStr());
        reason_.Assign(context);
        return false;
      }
    }
    return true;
  }

  bool CheckBody(uint32_t rva) {
    uint32_t offset = 0;
    if (!Resolve(rva, 1, offset)) return Fail("the body lies outside the file");
    const uint8_t first = data_[offset];
    if ((first & 3) == 2) {
      // The short header is one byte: the low two bits are the kind, the upper six the code
      // length. 0x2a means 10 bytes of code. It has no room for local variables or handler tables.
      const uint32_t length = first >> 2u;
      uint32_t code = 0;
      if (!Resolve(rva + 1, length, code)) return Fail("the body reaches past its section");
      return CheckCode(data_ + code, length);
    }
    if ((first & 3) != 3) return Fail("the body's header is of no known kind");
    uint32_t header = 0;
    if (!Resolve(rva, 12, header)) return Fail("the body's header reaches past its section");
    const uint16_t flags = U16(data_ + header);
    // The top four bits give the header size in 4-byte words. Only 3 is accepted, which is why the
    // code is looked for 12 bytes on.
    if ((flags >> 12) != 3) return Fail("the body's header has the size %u", flags >> 12);
    const uint32_t length = U32(data_ + header + 4);
    const uint32_t locals = U32(data_ + header + 8);
    // 0 means no local variables. Otherwise the token must name a row of kStandAloneSig, such as
    // 0x11000001; the signature in that row has already been read by CheckCells.
    if (locals != 0 && ((locals >> 24) != kStandAloneSig || (locals & 0xffffff) == 0 || (locals & 0xffffff) > rows_[kStandAloneSig])) {
      return Fail("the body's local variables name the token %#x", locals);
    }
    uint32_t code = 0;
    if (!Resolve(rva + 12, length, code)) return Fail("the body's %u bytes of code reach past its section", length);
    if (!CheckCode(data_ + code, length)) return false;
    if ((flags & 0x8) == 0) return true;
    // The exception-handling sections, each aligned to four bytes after the code.
    uint32_t sectionRva = (rva + 12 + length + 3) & ~3u;
    // Each table says whether another follows, so the limit of 64 ends long chains.
    for (int guard = 0; guard < 64; ++guard) {
      uint32_t at = 0;
      if (!Resolve(sectionRva, 4, at)) return Fail("a handler table lies outside the file");
      const uint8_t kind = data_[at];
      const bool fat = (kind & 0x40) != 0;
      // Four bytes are resolved first to learn the kind and size, then the whole table is resolved
      // with its real size. The large form keeps a 24-bit size above the kind byte, the small form
      // a single byte.
      const uint32_t sectionSize = fat ? (U32(data_ + at) >> 8) : data_[at + 1];
      // The minimum of 4 covers the table's own header and makes each round move forward.
      if (sectionSize < 4 || !Resolve(sectionRva, sectionSize, at)) return Fail("a handler table reaches past its section");
      if ((kind & 0x3f) == 1) {
        const uint32_t clauseSize = fat ? 24 : 12;
        // Clauses start after the 4-byte header: a small table with one clause has 4 + 12 = 16
        // bytes, a large one 4 + 24 = 28.
        for (uint32_t clause = 4; clause + clauseSize <= sectionSize; clause += clauseSize) {
          const uint8_t* c = data_ + at + clause;
          // The small form packs starts into 2 bytes and lengths into 1, while the large form uses
          // 4 bytes for each. Both ranges count from the start of the method's code, so they are
          // compared with its length.
          const uint32_t tryStart = fat ? U32(c + 4) : U16(c + 2);
          const uint32_t tryLength = fat ? U32(c + 8) : c[4];
          const uint32_t handlerStart = fat ? U32(c + 12) : U16(c + 5);
          const uint32_t handlerLength = fat ? U32(c + 16) : c[7];
          if (!Inside(tryStart, tryLength, length) || !Inside(handlerStart, handlerLength, length)) {
            return Fail("a handler covers code outside its method");
          }
        }
      }
      if ((kind & 0x80) == 0) return true;
      // The next table starts at a multiple of four, so a size of 30 moves on by 32.
      sectionRva += (sectionSize + 3) & ~3u;
    }
    return Fail("the body has too many handler tables");
  }

  const uint8_t* data_;
  size_t size_;
  CoreString& reason_;
  uint32_t sectionCount_ = 0;
  uint32_t sectionTable_ = 0;
  // A heap the image lacks keeps size 0, so the index tests then refuse everything but the null
  // index.
  Span metadata_, tables_, strings_, userStrings_, blobs_, guids_;
  bool wideStrings_ = false, wideGuids_ = false, wideBlobs_ = false;
  // These three arrays are indexed by TableId; starts_ holds file offsets.
  uint32_t rows_[kTableCount] = {};
  uint32_t widths_[kTableCount] = {};
  uint64_t starts_[kTableCount] = {};
  const uint8_t* at_ = nullptr;
  const uint8_t* end_ = nullptr;
};

}  // namespace

// Returns true when all steps pass and then leaves reason as the caller gave it; on false, reason
// holds the text of the first failure.
bool CheckAssemblyImage(const uint8_t* data, size_t size, CoreString& reason) {
  if (data == nullptr || size == 0) {
    reason.Assign("the file is empty");
    return false;
  }
  // Below this limit the sum of two offsets inside the file still fits 32 bits.
  if (size > 0x7fffffffu) {
    reason.Assign("the file is too large for an assembly");
    return false;
  }
  ImageCheck check(data, size, reason);
  return check.Run();
}
