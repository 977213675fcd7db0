/*
 * Turns database tables, single cells and cell updates into bits and back. Writer and reader
 * mirror each other field by field, and a cell carries no type of its own, so both sides must take
 * the type from the column sent before it. Readers compare each claimed count with the unread bits
 * before they allocate for it, and report failure by returning false.
 */
#include "platform/raknet/database_table.h"

#include <cstring>

#include "platform/raknet/peer_bitstream.h"
#include "platform/raknet/peer_string_compressor.h"

namespace {

// The smallest encoding of a cell and of a column, to refuse counts the stream cannot hold.
constexpr size_t kMinimumCellBits = 1;
// The type byte is the 8. At 25 bits a column, a claim of 256 columns needs at least 6400 unread
// bits.
constexpr size_t kMinimumColumnBits = 17 + 8;

// Refuses a count before the caller allocates for it: 100 bytes pass only if 800 bits are still
// unread.
bool ReadByteCount(BitStream* stream, uint32_t* count) {
  if (!stream->ReadUInt32(count)) return false;
  return *count <= kDatabaseMaxCellBytes && static_cast<size_t>(*count) * 8 <= stream->GetNumberOfUnreadBits();
}

// Relies on the types being numbered from 0 without gaps and binary being the highest.
bool IsKnownType(uint8_t type) { return type <= kDatabaseBinary; }

}  // namespace

void DatabaseCell::Clear() {
  isEmpty = true;
  number = 0.0;
  text.clear();
  bytes.clear();
}

void DatabaseCell::SetNumber(double value) {
  Clear();
  isEmpty = false;
  number = value;
}

void DatabaseCell::SetText(const std::string& value) {
  Clear();
  isEmpty = false;
  text = value;
}

void DatabaseCell::SetBytes(const uint8_t* data, size_t size) {
  Clear();
  isEmpty = false;
  // Null or zero-sized data still leaves a cell that is present with no bytes, which travels
  // differently from an empty cell.
  if (data != nullptr && size > 0) bytes.assign(data, data + size);
}

// The column's type picks the field that is sent, whichever setter filled the cell: a number in a
// string column goes out as a text of length 0.
void WriteDatabaseCell(const DatabaseCell& cell, DatabaseColumnType type, BitStream* stream) {
  stream->WriteBit(cell.isEmpty);
  if (cell.isEmpty) return;
  if (type == kDatabaseNumeric) {
    uint64_t bits = 0;
    std::memcpy(&bits, &cell.number, sizeof(bits));
    stream->WriteUInt64(bits);
    return;
  }
  const uint8_t* data = type == kDatabaseString ? reinterpret_cast<const uint8_t*>(cell.text.data()) : cell.bytes.data();
  size_t size = type == kDatabaseString ? cell.text.size() : cell.bytes.size();
  // Longer values are cut to the bound, since the reader would refuse them.
  if (size > kDatabaseMaxCellBytes) size = kDatabaseMaxCellBytes;
  stream->WriteUInt32(static_cast<uint32_t>(size));
  if (size > 0) stream->WriteBytes(data, size);
}

// The cell is filled only once its whole value has been read, so after a failure it is left empty.
bool ReadDatabaseCell(BitStream* stream, DatabaseColumnType type, DatabaseCell* cell) {
  cell->Clear();
  bool empty = true;
  if (!stream->ReadBit(&empty)) return false;
  if (empty) return true;
  if (type == kDatabaseNumeric) {
    uint64_t bits = 0;
    if (!stream->ReadUInt64(&bits)) return false;
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof(value));
    cell->SetNumber(value);
    return true;
  }
  if (!IsKnownType(type)) return false;
  uint32_t size = 0;
  if (!ReadByteCount(stream, &size)) return false;
  std::vector<uint8_t> data(size);
  if (size > 0 && !stream->ReadBytes(data.data(), size)) return false;
  if (type == kDatabaseString) {
    // Built from the range, so zero bytes inside the text survive.
    cell->SetText(std::string(data.begin(), data.end()));
  } else {
    cell->SetBytes(data.data(), data.size());
  }
  return true;
}

void SerializeDatabaseTable(const DatabaseTable& table, BitStream* stream) {
  stream->WriteUInt16(static_cast<uint16_t>(table.columns.size()));
  for (const DatabaseColumn& column : table.columns) {
    // The limit of 64 includes the terminator, and the reader passes the same size through its
    // name buffer.
    EncodeCompressedString(column.name.c_str(), kDatabaseColumnNameLength + 1, stream);
    stream->WriteUInt8(column.type);
  }
  stream->WriteUInt32(static_cast<uint32_t>(table.rows.size()));
  for (const DatabaseRow& row : table.rows) {
    stream->WriteUInt32(row.rowId);
    // Runs over the columns, not the row's cells, because the reader expects one cell per column.
    // With 3 columns and 2 cells the third goes out as a single set bit; surplus cells are not
    // sent.
    for (size_t c = 0; c < table.columns.size(); ++c) {
      static const DatabaseCell kEmpty;
      WriteDatabaseCell(c < row.cells.size() ? row.cells[c] : kEmpty, table.columns[c].type, stream);
    }
  }
}

bool DeserializeDatabaseTable(BitStream* stream, DatabaseTable* table) {
  table->columns.clear();
  table->rows.clear();
  uint16_t columnCount = 0;
  if (!stream->ReadUInt16(&columnCount) || columnCount > kDatabaseMaxColumns ||
      static_cast<size_t>(columnCount) * kMinimumColumnBits > stream->GetNumberOfUnreadBits()) {
    return false;
  }
  bool ok = true;
  table->columns.resize(columnCount);
  for (DatabaseColumn& column : table->columns) {
    char name[kDatabaseColumnNameLength + 1];
    uint8_t type = 0;
    if (!DecodeCompressedString(name, sizeof(name), stream) || !stream->ReadUInt8(&type) || !IsKnownType(type)) {
      ok = false;
      break;
    }
    column.name = name;
    column.type = static_cast<DatabaseColumnType>(type);
  }
  uint32_t rowCount = 0;
  // A row takes at least its 32-bit identifier and one bit per cell: with 3 columns that is 35
  // bits, so 1000 rows need 35000 unread bits.
  const size_t rowBits = 32 + static_cast<size_t>(columnCount) * kMinimumCellBits;
  if (ok && (!stream->ReadUInt32(&rowCount) || static_cast<size_t>(rowCount) * rowBits > stream->GetNumberOfUnreadBits())) {
    ok = false;
  }
  if (ok) table->rows.reserve(rowCount);
  for (uint32_t r = 0; ok && r < rowCount; ++r) {
    DatabaseRow row;
    if (!stream->ReadUInt32(&row.rowId)) {
      ok = false;
      break;
    }
    row.cells.resize(columnCount);
    for (uint16_t c = 0; ok && c < columnCount; ++c) ok = ReadDatabaseCell(stream, table->columns[c].type, &row.cells[c]);
    // A row joins the table only when all its cells were read.
    if (ok) table->rows.push_back(std::move(row));
  }
  if (!ok) {
    table->columns.clear();
    table->rows.clear();
  }
  return ok;
}

void WriteDatabaseCellUpdate(const DatabaseCellUpdate& update, BitStream* stream) {
  // Here the type comes before the name, the reverse of a table's columns.
  stream->WriteUInt8(update.columnType);
  EncodeCompressedString(update.columnName.c_str(), kDatabaseColumnNameLength + 1, stream);
  WriteDatabaseCell(update.cell, update.columnType, stream);
}

bool ReadDatabaseCellUpdate(BitStream* stream, DatabaseCellUpdate* update) {
  uint8_t type = 0;
  char name[kDatabaseColumnNameLength + 1];
  if (!stream->ReadUInt8(&type) || !IsKnownType(type) || !DecodeCompressedString(name, sizeof(name), stream)) {
    return false;
  }
  // From here a failed cell read leaves the new type and name in place with an empty cell; an
  // earlier failure leaves the update untouched.
  update->columnType = static_cast<DatabaseColumnType>(type);
  update->columnName = name;
  return ReadDatabaseCell(stream, update->columnType, &update->cell);
}
