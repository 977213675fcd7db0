// The stored form of a controller blob, field by field in every archive kind: binary streams hold
// each record's fields in record order with referenced records inline (always present: a null
// reference or record slot is given a default record from the blob allocator, by the readers and the
// writer alike), arrays as a count and their elements, with alignment points where the records have
// padding. The named form has a node per record and field, a reference node around each referenced
// record, and versions on two records whose old forms are upgraded after their fields: states
// (version 3) and blend nodes (version 2). Readers bound every count by the bytes left.
#pragma once

#include <cstdint>

#include "animation/controller/controller_records.h"

class BinaryReader;
class SwappedBinaryReader;
class BinaryWriter;
class NamedFieldReader;
class LayoutTreeBuilder;
class ReferenceRemapper;

// The root record of the transfer: the definition (allocated by the owner before a read) and the
// allocator every record read or created comes from. After a read, failed says that memory ran out
// or the stream claimed more than it holds (reported): the definition is then not to be used.
struct ControllerDefinitionTransfer {
  static const char* const kTransferTypeName;

  ControllerDefinition* definition = nullptr;
  BlobAllocator* allocator = nullptr;
  bool failed = false;
  // After a native binary read that did not fail: true when the reader, checking each record as it
  // read it, found the definition free of every fault FindControllerDefinitionFault looks for but
  // the clip indices, whose largest is largestClipIndex (-1 for none). False says nothing: the
  // caller checks the whole definition.
  bool checkedWhileReading = false;
  int32_t largestClipIndex = -1;

  template <class Archive>
  void Transfer(Archive& archive);
};

// The stored type name of states and the stored names the rename below involves.
extern const char* const kStateDefinitionTypeName;
extern const char* const kStoredIdFieldName;
extern const char* const kStoredMatchIdBFieldName;
// States stored with their second identifier under the binding id's name read it as matchIdB.
void RegisterControllerFieldRename();
