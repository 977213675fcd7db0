// The stored form of a mesh's VertexData, for every archive kind: the channel mask, the vertex
// count, the channel records (eight; older files hold none or six) and the vertex bytes as one
// aligned byte block. Offsets, strides and stream offsets are never stored: the readers rebuild them
// from the records, and refuse a block too small for the rebuilt layout. The vertex bytes are copied
// as they are, also from data of the other byte order: reversing their float components is the
// owner's step after the read (the mesh transfer's), so that it happens exactly once.
#pragma once

#include <cstdint>

#include "foundation/containers/dynamic_array.h"
#include "graphics/vertex_channels/vertex_data.h"
#include "graphics/vertex_channels/vertex_data_storage.h"
#include "serialization/archives/archives.h"
#include "serialization/transfers/array_transfers.h"
#include "serialization/transfers/byte_block_transfers.h"

// One stored channel record: stream, offset, format, dimension, one byte each.
struct StoredVertexChannel {
  VertexChannelInfo info;
  static const char* const kTransferTypeName;
  template <class Archive>
  void Transfer(Archive& archive) {
    archive.Transfer(info.stream, "stream", kFieldCarried);
    archive.Transfer(info.offset, "offset", kFieldCarried);
    archive.Transfer(info.format, "format", kFieldCarried);
    archive.Transfer(info.dimension, "dimension", kFieldCarried);
  }
};

extern const char* const kVertexDataTypeName;

// The four stored fields of vertexData; the enclosing field is opened by TransferVertexDataField.
template <class Archive>
void TransferVertexData(VertexData& vertexData, Archive& archive) {
  constexpr ArchiveKind kKind = Archive::kKind;
  if constexpr (kKind == ArchiveKind::kReferenceRemapper || kKind == ArchiveKind::kJsonWriter ||
                kKind == ArchiveKind::kJsonReader) {
    return;  // no references; vertex bytes have no JSON form
  } else {
    uint32_t mask = vertexData.channelMask;
    uint32_t count = vertexData.vertexCount;
    archive.Transfer(mask, "channelMask", kFieldCarried);
    archive.Transfer(count, "vertexCount", kFieldCarried);
    DynamicArray<StoredVertexChannel> records;
    records.tag = kMemoryTagThreadTemp;
    if constexpr (kKind == ArchiveKind::kBinaryWriter || kKind == ArchiveKind::kLayoutTreeBuilder) {
      if (records.ReserveElements(kStoredChannelRecords)) {
        for (uint32_t i = 0; i < kStoredChannelRecords; ++i) records.data[i].info = vertexData.channels[i];
        records.size = kStoredChannelRecords;
      }
      TransferArrayField(records, "channels", archive, kFieldCarried);
      if constexpr (kKind == ArchiveKind::kBinaryWriter) {
        WriteByteBlock(vertexData.data != nullptr ? vertexData.dataSize : 0, vertexData.data, archive);
      } else {
        DescribeByteBlock("data", kFieldCarried, archive);
      }
    } else {
      TransferArrayField(records, "channels", archive, kFieldCarried);
      VertexChannelInfo channels[kVertexChannelCount] = {};
      const uint32_t recordCount = static_cast<uint32_t>(records.size);
      for (uint32_t i = 0; i < recordCount && i < kVertexChannelCount; ++i) channels[i] = records.data[i].info;
      RebuildStoredVertexLayout(vertexData, mask, count, channels, recordCount);
      uint32_t size = 0;
      if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
        BeginByteBlock(&size, "data", archive);
      } else {
        size = ReadByteBlockCount(archive);
      }
      uint8_t* block = PrepareStoredVertexBlock(vertexData, size);
      ReadByteBlockBytes(size, block, archive);  // a null block skips a refused one
    }
    DestroyArrayElements(records);
  }
}

// The vertex data as one field of its owner (a kVertexDataTypeName node in the tree kinds).
template <class Archive>
void TransferVertexDataField(VertexData& vertexData, const char* fieldName, Archive& archive) {
  constexpr ArchiveKind kKind = Archive::kKind;
  if constexpr (kKind == ArchiveKind::kLayoutTreeBuilder) {
    archive.BeginField(fieldName, kVertexDataTypeName, &vertexData, 0);
    TransferVertexData(vertexData, archive);
    archive.EndField();
  } else if constexpr (kKind == ArchiveKind::kNamedFieldReader) {
    NamedFieldConverter converter = nullptr;
    if (archive.BeginField(fieldName, kVertexDataTypeName, &converter, true) == kFieldAbsent) return;
    TransferVertexData(vertexData, archive);
    archive.EndField();
  } else {
    TransferVertexData(vertexData, archive);
  }
}
