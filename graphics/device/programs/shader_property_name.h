// ShaderPropertyName: the 32-bit id of a named shader value. The two top bits say where the name
// lives: 00 a registered name (numbered in the order names are first asked for), 01 a built-in
// vector, 10 a built-in matrix, 11 a built-in texture; -1 is no property (the empty name).
// Any thread may turn names into ids and back once the registry has started; before that, requests
// (static initialisers, main thread only) are queued and answered when it starts.
#pragma once

#include <cstddef>
#include <cstdint>

class BinaryWriter;
class LayoutTreeBuilder;
class NamedFieldReader;
struct ManagedStringRef;

constexpr int32_t kShaderPropertyNone = -1;
constexpr uint32_t kBuiltinVectorFlag = 0x40000000u;
constexpr uint32_t kBuiltinMatrixFlag = 0x80000000u;
constexpr uint32_t kBuiltinTextureFlag = 0xC0000000u;
constexpr uint32_t kBuiltinKindMask = 0xC0000000u;
constexpr uint32_t kBuiltinIndexMask = 0x3FFFFFFFu;
// Names asked for before start-up that the fixed queue holds; later ones go to a growing overflow.
constexpr int32_t kEarlyPropertyRequestCount = 500;

struct ShaderPropertyName {
  int32_t id = kShaderPropertyNone;

  // Before start-up the id is filled in when the registry starts; name must stay valid until then.
  void FromString(const char* name);
  // Never null: "" for -1 or an id no name has.
  const char* ToString() const;
  bool operator==(const ShaderPropertyName&) const = default;

  // -1 before start-up (nothing is queued: the answer has nowhere to go).
  static int32_t IdFromString(const char* name);
  // The id of a script's name: -1 for null; a name shorter than 256 units, all below 0x80, is read
  // from the string in place through a stack buffer, any other through the runtime's conversion.
  static int32_t FromManagedString(const ManagedStringRef& name);
  // Orders ids by the text of their names, comparing unsigned bytes.
  static bool LessByText(int32_t a, int32_t b);
  // The 28-bit hash of a name (CRC-32 of its bytes).
  static uint32_t HashName(const char* name);
  // The id of a name in the registry whose hash is the value (the last in name order wins); -1 when
  // none. Built-in names count only once they have been asked for.
  static int32_t FromHash(uint32_t hash);

  // Start-up: builds the built-in tables, makes the registry, answers the queued requests in order
  // and installs the look-ups of the lower layers. Shutdown undoes it.
  static void InitializeRegistry();
  static void ReleaseRegistry();
  static bool IsRegistryStarted();
  // Changes whenever the registry starts or is released: ids kept from one generation are known to
  // be stale in another. 0 before the first start.
  static uint32_t GetRegistryGeneration();
  // The next registered id (tests and diagnostics).
  // Entry point for tests' checks: the next registered id; game has no reader.
  static int32_t GetRegisteredCount();

  // The stored form of a name in any record: its text as a string field (length, characters,
  // alignment to 4). The named read replaces the name only when the field was there; the binary
  // readers are the record's string read followed by FromString.
  static void WriteBinary(const ShaderPropertyName& name, BinaryWriter& writer);
  static void ReadNamed(ShaderPropertyName& name, NamedFieldReader& reader, const char* fieldName);
  static void DescribeLayout(const ShaderPropertyName& name, LayoutTreeBuilder& builder, const char* fieldName,
                             uint32_t metaFlags);
};

inline bool IsBuiltinPropertyId(int32_t id) { return id != kShaderPropertyNone && (static_cast<uint32_t>(id) & kBuiltinKindMask) != 0; }

// A value made from registry ids (look-ups hash texts and probe the registry), made again only when
// the registry has started anew since, and on every call while none runs (ids taken then are not the
// final ones). Keep one per thread (thread_local), so that threads that draw share no writes.
template <typename T>
struct RegistryKeptValue {
  uint32_t generation = 0;
  T value{};

  template <typename LookUp>
  const T& Get(LookUp&& lookUp) {
    const uint32_t current = ShaderPropertyName::GetRegistryGeneration();
    if (generation != current || !ShaderPropertyName::IsRegistryStarted()) {
      value = lookUp();
      generation = ShaderPropertyName::IsRegistryStarted() ? current : 0;
    }
    return value;
  }
};

// The ids of a fixed list of names, kept as above.
template <size_t N>
struct PropertyIdCache {
  struct Ids {
    int32_t ids[N];
  };
  RegistryKeptValue<Ids> kept;

  const int32_t* Get(const char* const (&names)[N]) {
    return kept
        .Get([&names] {
          Ids found{};
          for (size_t i = 0; i < N; ++i) found.ids[i] = ShaderPropertyName::IdFromString(names[i]);
          return found;
        })
        .ids;
  }
};
