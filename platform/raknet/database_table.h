// The lightweight database's tables and cell updates as they travel between the database client and
// a database server of this build: columns (name and type), rows (identifier and one cell per
// column) and typed cells (numeric, text, binary), in the peer layer's bit stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class BitStream;

enum DatabaseColumnType : uint8_t { kDatabaseNumeric = 0, kDatabaseString = 1, kDatabaseBinary = 2 };

// Column names travel as compressed texts of at most this many characters.
inline constexpr uint32_t kDatabaseColumnNameLength = 63;
// Bounds a reader keeps to, whatever the stream claims.
inline constexpr uint32_t kDatabaseMaxColumns = 256;
inline constexpr uint32_t kDatabaseMaxCellBytes = 65536;

struct DatabaseCell {
  bool isEmpty = true;
  double number = 0.0;        // numeric cells
  std::string text;           // string cells
  std::vector<uint8_t> bytes; // binary cells

  void Clear();
  void SetNumber(double value);
  void SetText(const std::string& value);
  void SetBytes(const uint8_t* data, size_t size);
};

struct DatabaseColumn {
  std::string name;
  DatabaseColumnType type = kDatabaseNumeric;
};

struct DatabaseRow {
  uint32_t rowId = 0;
  std::vector<DatabaseCell> cells;  // one per column
};

struct DatabaseTable {
  std::vector<DatabaseColumn> columns;
  std::vector<DatabaseRow> rows;
};

// One cell of an update-row request: the column it goes to and its value.
struct DatabaseCellUpdate {
  DatabaseColumnType columnType = kDatabaseNumeric;
  std::string columnName;  // at most 63 characters are sent
  DatabaseCell cell;
};

// A cell's value for its column type: 1 bit empty, then a 64-bit double, or a 32-bit byte count and
// the bytes.
void WriteDatabaseCell(const DatabaseCell& cell, DatabaseColumnType type, BitStream* stream);
bool ReadDatabaseCell(BitStream* stream, DatabaseColumnType type, DatabaseCell* cell);

// 16-bit column count, each column's name and type byte; 32-bit row count, each row's identifier and
// cells. A reader fails (the table then empty) when the stream ends early, a bound is broken or a
// column type is unknown; it never allocates more than the stream's unread bytes.
void SerializeDatabaseTable(const DatabaseTable& table, BitStream* stream);
bool DeserializeDatabaseTable(BitStream* stream, DatabaseTable* table);

// Column type byte, column name, then the value.
void WriteDatabaseCellUpdate(const DatabaseCellUpdate& update, BitStream* stream);
bool ReadDatabaseCellUpdate(BitStream* stream, DatabaseCellUpdate* update);
