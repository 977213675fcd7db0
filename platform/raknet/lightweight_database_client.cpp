/*
 * Packs database requests into a bit stream, hands them to the attached peer, and reads requests
 * and replies back. Each sending method fills a local stream through its Write counterpart and
 * passes it to SendStream, where a missing peer makes the call return false. ReadDatabaseRequest
 * mirrors the three writers field by field, so a change to a field's order, width or length limit
 * has to be made on both sides. The password flag is a single bit, so later fields need not start
 * on a byte boundary and must be read through the stream.
 */
#include "platform/raknet/lightweight_database_client.h"

#include "platform/raknet/peer_bitstream.h"
#include "platform/raknet/peer_string_compressor.h"
#include "platform/raknet/session_peer.h"

namespace {

// A null and an empty password both become a single 0 bit, so the server reads hasPassword as
// false for either. The limit of 33 for 32 characters is the one ReadText passes when decoding.
void WritePassword(const char* password, BitStream* out) {
  const bool present = password != nullptr && password[0] != 0;
  out->WriteBit(present);
  if (present) EncodeCompressedString(password, kDatabasePasswordLength + 1, out);
}

// Decodes into a scratch buffer one element longer than maxCharacters, then copies up to the first
// zero character. On failure out keeps its old value.
bool ReadText(BitStream* in, uint32_t maxCharacters, std::string* out) {
  std::vector<char> buffer(maxCharacters + 1);
  if (!DecodeCompressedString(buffer.data(), maxCharacters + 1, in)) return false;
  *out = buffer.data();
  return true;
}

}  // namespace

void LightweightDatabaseClient::SetProtocolVersion(uint8_t major, uint8_t minor, uint8_t patch) {
  protocolVersion_[0] = major;
  protocolVersion_[1] = minor;
  protocolVersion_[2] = patch;
}

void LightweightDatabaseClient::WriteQueryTable(const char* table, const char* password,
                                                const std::vector<std::string>& columnSubset,
                                                const std::vector<DatabaseFilter>& filters,
                                                const std::vector<uint32_t>& rowIds, BitStream* out) const {
  out->WriteUInt8(kDatabaseQueryTable);
  out->WriteBytes(protocolVersion_, 3);
  EncodeCompressedString(table != nullptr ? table : "", kDatabaseTableNameLength + 1, out);
  WritePassword(password, out);
  // The count travels in one byte, so it is capped before the cast: 300 names give 255, where a
  // bare cast would give 44. The loop writes exactly as many names as announced; filters and row
  // ids below follow the same rule.
  const uint8_t columns = static_cast<uint8_t>(columnSubset.size() > 255 ? 255 : columnSubset.size());
  out->WriteUInt8(columns);
  for (uint8_t i = 0; i < columns; ++i) {
    EncodeCompressedString(columnSubset[i].c_str(), kDatabaseFilterColumnLength + 1, out);
  }
  const uint8_t filterCount = static_cast<uint8_t>(filters.size() > 255 ? 255 : filters.size());
  out->WriteUInt8(filterCount);
  for (uint8_t i = 0; i < filterCount; ++i) {
    const DatabaseFilter& filter = filters[i];
    EncodeCompressedString(filter.columnName.c_str(), kDatabaseColumnNameLength + 1, out);
    out->WriteUInt8(filter.columnType);
    out->WriteUInt8(filter.operation);
    // The reader needs the column type to decode this value, so the type byte has to be written
    // before it.
    WriteDatabaseCell(filter.value, filter.columnType, out);
  }
  const uint8_t idCount = static_cast<uint8_t>(rowIds.size() > 255 ? 255 : rowIds.size());
  out->WriteUInt8(idCount);
  for (uint8_t i = 0; i < idCount; ++i) out->WriteUInt32(rowIds[i]);
}

void LightweightDatabaseClient::WriteUpdateRow(const char* table, const char* password, uint8_t updateMode,
                                               bool hasRowId, uint32_t rowId, const DatabaseCellUpdate* cells,
                                               uint8_t cellCount, BitStream* out) const {
  out->WriteUInt8(kDatabaseUpdateRow);
  out->WriteBytes(protocolVersion_, 3);
  EncodeCompressedString(table != nullptr ? table : "", kDatabaseTableNameLength + 1, out);
  WritePassword(password, out);
  out->WriteUInt8(updateMode);
  out->WriteBit(hasRowId);
  // With the flag bit 0 the cell count follows directly and rowId is ignored.
  if (hasRowId) out->WriteUInt32(rowId);
  // A null array must also zero the count, or the reader would expect cells that were never
  // written.
  if (cells == nullptr) cellCount = 0;
  out->WriteUInt8(cellCount);
  for (uint8_t i = 0; i < cellCount; ++i) WriteDatabaseCellUpdate(cells[i], out);
}

// Carries no protocol version, so it needs no client state and can be static; ReadDatabaseRequest
// skips the version for this message.
void LightweightDatabaseClient::WriteRemoveRow(const char* table, const char* password, uint32_t rowId,
                                               BitStream* out) {
  out->WriteUInt8(kDatabaseRemoveRow);
  EncodeCompressedString(table != nullptr ? table : "", kDatabaseTableNameLength + 1, out);
  WritePassword(password, out);
  out->WriteUInt32(rowId);
}

bool LightweightDatabaseClient::SendStream(const BitStream& stream, const SystemAddress& to, bool broadcast) {
  if (peer_ == nullptr) return false;
  // The byte count is rounded up: a request of 77 bits goes out as 10 bytes, the last one padded
  // with zero bits.
  return peer_->Send(stream.GetData(), stream.GetNumberOfBytesUsed(), kPriorityHigh, kReliableOrdered, 0, to,
                     broadcast);
}

bool LightweightDatabaseClient::QueryTable(const char* table, const char* password,
                                           const std::vector<std::string>& columnSubset,
                                           const std::vector<DatabaseFilter>& filters,
                                           const std::vector<uint32_t>& rowIds, const SystemAddress& to,
                                           bool broadcast) {
  BitStream stream;
  WriteQueryTable(table, password, columnSubset, filters, rowIds, &stream);
  return SendStream(stream, to, broadcast);
}

bool LightweightDatabaseClient::UpdateRow(const char* table, const char* password, uint8_t updateMode, bool hasRowId,
                                          uint32_t rowId, const DatabaseCellUpdate* cells, uint8_t cellCount,
                                          const SystemAddress& to, bool broadcast) {
  BitStream stream;
  WriteUpdateRow(table, password, updateMode, hasRowId, rowId, cells, cellCount, &stream);
  return SendStream(stream, to, broadcast);
}

bool LightweightDatabaseClient::RemoveRow(const char* table, const char* password, uint32_t rowId,
                                          const SystemAddress& to, bool broadcast) {
  BitStream stream;
  WriteRemoveRow(table, password, rowId, &stream);
  return SendStream(stream, to, broadcast);
}

bool ReadDatabaseQueryReply(const uint8_t* data, size_t length, DatabaseTable* table) {
  // Cleared before the checks, so a null or zero-length reply does not leave an earlier reply's
  // rows behind. Here data starts after the identifier byte, whereas ReadDatabaseReplyTableName
  // takes the whole packet and skips that byte itself.
  table->columns.clear();
  table->rows.clear();
  if (data == nullptr || length == 0) return false;
  BitStream stream(data, length);
  return DeserializeDatabaseTable(&stream, table);
}

std::string ReadDatabaseReplyTableName(const uint8_t* data, size_t length) {
  if (data == nullptr || length < 1) return {};
  BitStream stream(data + 1, length - 1);
  std::string name;
  if (!ReadText(&stream, kDatabaseTableNameLength, &name)) return {};
  return name;
}

// Fills the request in wire order and stops at the first field that fails, so after false it may
// be partly filled. Fields the message does not carry keep their defaults.
bool ReadDatabaseRequest(const uint8_t* data, size_t length, DatabaseRequest* request) {
  *request = DatabaseRequest{};
  if (data == nullptr || length < 1) return false;
  BitStream in(data, length);
  in.ReadUInt8(&request->message);
  const uint8_t message = request->message;
  if (message != kDatabaseQueryTable && message != kDatabaseUpdateRow && message != kDatabaseRemoveRow) return false;
  if (message != kDatabaseRemoveRow && !in.ReadBytes(request->protocolVersion, 3)) return false;
  if (!ReadText(&in, kDatabaseTableNameLength, &request->tableName)) return false;
  if (!in.ReadBit(&request->hasPassword)) return false;
  if (request->hasPassword && !ReadText(&in, kDatabasePasswordLength, &request->password)) return false;
  if (message == kDatabaseRemoveRow) return in.ReadUInt32(&request->rowId);
  if (message == kDatabaseUpdateRow) {
    uint8_t count = 0;
    if (!in.ReadUInt8(&request->updateMode) || !in.ReadBit(&request->hasRowId)) return false;
    if (request->hasRowId && !in.ReadUInt32(&request->rowId)) return false;
    if (!in.ReadUInt8(&count)) return false;
    // The count comes from one byte, so at most 255 elements are created before their contents are
    // read.
    request->cells.resize(count);
    for (DatabaseCellUpdate& cell : request->cells) {
      if (!ReadDatabaseCellUpdate(&in, &cell)) return false;
    }
    return true;
  }
  uint8_t count = 0;
  if (!in.ReadUInt8(&count)) return false;
  request->columnSubset.resize(count);
  for (std::string& column : request->columnSubset) {
    if (!ReadText(&in, kDatabaseFilterColumnLength, &column)) return false;
  }
  if (!in.ReadUInt8(&count)) return false;
  request->filters.resize(count);
  for (DatabaseFilter& filter : request->filters) {
    uint8_t type = 0;
    uint8_t operation = 0;
    // The type is range-checked before it is cast and used to choose how the value is decoded.
    if (!ReadText(&in, kDatabaseColumnNameLength, &filter.columnName) || !in.ReadUInt8(&type) ||
        type > kDatabaseBinary || !in.ReadUInt8(&operation)) {
      return false;
    }
    filter.columnType = static_cast<DatabaseColumnType>(type);
    filter.operation = static_cast<DatabaseFilterOperation>(operation);
    if (!ReadDatabaseCell(&in, filter.columnType, &filter.value)) return false;
  }
  if (!in.ReadUInt8(&count)) return false;
  request->rowIds.resize(count);
  for (uint32_t& id : request->rowIds) {
    if (!in.ReadUInt32(&id)) return false;
  }
  return true;
}

void WriteDatabaseQueryReply(const DatabaseTable& table, BitStream* out) {
  out->WriteUInt8(kDatabaseQueryReply);
  SerializeDatabaseTable(table, out);
}

// The name starts on the byte boundary right after message, which lets ReadDatabaseReplyTableName
// open its stream at data + 1.
void WriteDatabaseReplyTableName(uint8_t message, const char* table, BitStream* out) {
  out->WriteUInt8(message);
  EncodeCompressedString(table != nullptr ? table : "", kDatabaseTableNameLength + 1, out);
}
