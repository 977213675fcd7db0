// The lightweight-database client attached to a session peer: table queries, row updates and row
// removals sent to a database server (a connection of the peer), and the server's replies read back.
// Texts travel as compressed strings; the protocol version bytes lead queries and updates only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/raknet/database_table.h"
#include "platform/raknet/peer_address.h"

class BitStream;
class SessionPeer;

enum DatabaseMessage : uint8_t {
  kDatabaseQueryTable = 75,
  kDatabaseUpdateRow = 76,
  kDatabaseRemoveRow = 77,
  kDatabaseQueryReply = 78,    // the serialised table
  kDatabaseUnknownTable = 79,  // the table name
  kDatabaseIncorrectPassword = 80,  // the table name
};

inline constexpr uint32_t kDatabaseTableNameLength = 32;
inline constexpr uint32_t kDatabasePasswordLength = 32;
inline constexpr uint32_t kDatabaseFilterColumnLength = 256;

enum DatabaseFilterOperation : uint8_t {
  kDatabaseFilterEqual = 0,
  kDatabaseFilterNotEqual = 1,
  kDatabaseFilterGreater = 2,
  kDatabaseFilterLess = 3,
};

// A query filter: rows whose cell in column compares to value by operation.
struct DatabaseFilter {
  std::string columnName;
  DatabaseColumnType columnType = kDatabaseNumeric;
  DatabaseFilterOperation operation = kDatabaseFilterEqual;
  DatabaseCell value;
};

// A request as a database server reads it.
struct DatabaseRequest {
  uint8_t message = 0;
  uint8_t protocolVersion[3] = {0, 0, 0};  // queries and updates only
  std::string tableName;
  bool hasPassword = false;
  std::string password;
  std::vector<std::string> columnSubset;
  std::vector<DatabaseFilter> filters;
  std::vector<uint32_t> rowIds;  // a query's row subset
  uint8_t updateMode = 0;
  bool hasRowId = false;
  uint32_t rowId = 0;            // an update's or a removal's row
  std::vector<DatabaseCellUpdate> cells;
};

class LightweightDatabaseClient {
 public:
  LightweightDatabaseClient() = default;
  LightweightDatabaseClient(const LightweightDatabaseClient&) = delete;
  LightweightDatabaseClient& operator=(const LightweightDatabaseClient&) = delete;

  void Attach(SessionPeer* peer) { peer_ = peer; }
  void Detach() { peer_ = nullptr; }
  bool IsAttached() const { return peer_ != nullptr; }
  SessionPeer* GetPeer() const { return peer_; }
  void SetProtocolVersion(uint8_t major, uint8_t minor, uint8_t patch);

  // Each sends its request at high priority, reliable ordered on channel 0; false when not attached or
  // the peer refuses it. password null: none.
  bool QueryTable(const char* table, const char* password, const std::vector<std::string>& columnSubset,
                  const std::vector<DatabaseFilter>& filters, const std::vector<uint32_t>& rowIds,
                  const SystemAddress& to, bool broadcast);
  bool UpdateRow(const char* table, const char* password, uint8_t updateMode, bool hasRowId, uint32_t rowId,
                 const DatabaseCellUpdate* cells, uint8_t cellCount, const SystemAddress& to, bool broadcast);
  bool RemoveRow(const char* table, const char* password, uint32_t rowId, const SystemAddress& to, bool broadcast);

  // The request bytes as they are sent (tests and the sending calls above share them).
  void WriteQueryTable(const char* table, const char* password, const std::vector<std::string>& columnSubset,
                       const std::vector<DatabaseFilter>& filters, const std::vector<uint32_t>& rowIds,
                       BitStream* out) const;
  void WriteUpdateRow(const char* table, const char* password, uint8_t updateMode, bool hasRowId, uint32_t rowId,
                      const DatabaseCellUpdate* cells, uint8_t cellCount, BitStream* out) const;
  static void WriteRemoveRow(const char* table, const char* password, uint32_t rowId, BitStream* out);

 private:
  bool SendStream(const BitStream& stream, const SystemAddress& to, bool broadcast);
  SessionPeer* peer_ = nullptr;
  uint8_t protocolVersion_[3] = {2, 0, 0};
};

// A reply 78 (after its identifier byte) into table; false when it cannot be read (table empty).
bool ReadDatabaseQueryReply(const uint8_t* data, size_t length, DatabaseTable* table);
// The table name a reply 79 or 80 carries (empty when it has none).
std::string ReadDatabaseReplyTableName(const uint8_t* data, size_t length);
// The server side: a request 75, 76 or 77; false when it cannot be read.
// entry point for the server side of the database protocol, which tests play; game is only a client.
bool ReadDatabaseRequest(const uint8_t* data, size_t length, DatabaseRequest* request);
// The server side: reply 78 with table, and 79 or 80 naming table.
// entry point for the server side of the database protocol, which tests play; game is only a client.
void WriteDatabaseQueryReply(const DatabaseTable& table, BitStream* out);
void WriteDatabaseReplyTableName(uint8_t message, const char* table, BitStream* out);
