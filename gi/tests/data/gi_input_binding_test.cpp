/*
 * Tests how the input keys stored in a blob are read and matched with candidate objects or texel
 * buffers. The tests climb in layers: the word hash, the list hashes that detect a change, the key
 * tables of slots and objects, then resolving, buffer matching and the cube kernels that receive
 * the bound buffers. A byte hash written out here serves as the reference for the hashing.
 * Sentinel pointers show which entries of a bound array a call wrote, and report captures tell
 * silent refusals from reported ones.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gi/data/binding/gi_cube_bound_kernels.h"
#include "gi/data/binding/gi_input_buffers.h"
#include "gi/data/binding/gi_input_keys.h"
#include "gi/data/binding/gi_input_resolution.h"
#include "gi/data/binding/gi_key_list.h"
#include "gi/data/gi_blob_writer.h"
#include "gi/data/gi_data_constants.h"
#include "gi/data/gi_texel_buffer.h"
#include "gi/runtime/memory/gi_byte_order.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

// --- lookup3's byte hash, written from the published algorithm, as the reference ----------------
uint32_t Rot(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }
// Works in place on all three words, and the order of the steps matters because each uses values
// changed just before it.
void RefMix(uint32_t& a, uint32_t& b, uint32_t& c) {
  a -= c; a ^= Rot(c, 4);  c += b;
  b -= a; b ^= Rot(a, 6);  a += c;
  c -= b; c ^= Rot(b, 8);  b += a;
  a -= c; a ^= Rot(c, 16); c += b;
  b -= a; b ^= Rot(a, 19); a += c;
  c -= b; c ^= Rot(b, 4);  b += a;
}
// Runs once on the last block, in place of RefMix.
void RefFinal(uint32_t& a, uint32_t& b, uint32_t& c) {
  c ^= b; c -= Rot(b, 14);
  a ^= c; a -= Rot(c, 11);
  b ^= a; b -= Rot(a, 25);
  c ^= b; c -= Rot(b, 16);
  a ^= c; a -= Rot(c, 4);
  b ^= a; b -= Rot(a, 14);
  c ^= b; c -= Rot(b, 24);
}
// The byte-at-a-time form: little-endian words assembled from bytes, the tail zero-padded.
uint32_t HashLittle(const void* data, size_t length, uint32_t initial) {
  const uint8_t* k = static_cast<const uint8_t*>(data);
  // The length goes into the start value, so inputs that differ only in trailing zero bytes still
  // hash differently.
  uint32_t a = 0xDEADBEEFu + uint32_t(length) + initial, b = a, c = a;
  // Takes at most four bytes and leaves the missing ones zero: with two bytes available, 01 02
  // gives 0x00000201. It does not read past the end of the input.
  const auto word = [](const uint8_t* p, size_t available) {
    uint32_t w = 0;
    for (size_t i = 0; i < 4 && i < available; ++i) w |= uint32_t(p[i]) << (8 * i);
    return w;
  };
  // The test is for more than 12, so a full last block is left for RefFinal. With 24 bytes the
  // loop runs once and 12 remain.
  while (length > 12) {
    a += word(k, 4);
    b += word(k + 4, 4);
    c += word(k + 8, 4);
    RefMix(a, b, c);
    length -= 12;
    k += 12;
  }
  // Reached with zero only when the input was empty, as the loop leaves at least one byte. The
  // start value is then returned unmixed.
  if (length == 0) return c;
  a += word(k, length);
  // The comparison also protects the subtraction, which would wrap for a shorter tail. With 6
  // bytes left, a takes four and b takes two.
  if (length > 4) b += word(k + 4, length - 4);
  if (length > 8) c += word(k + 8, length - 8);
  RefFinal(a, b, c);
  return c;
}

// Steps by 3 from the seed: Key(10) runs 10, 13, up to 55. Equal seeds give equal keys in separate
// objects, which several tests rely on.
GiHashKey Key(uint8_t seed) {
  GiHashKey key;
  for (int i = 0; i < 16; ++i) key.bytes[i] = uint8_t(seed + 3 * i);
  return key;
}

// A texel buffer with the key that stores texels texels of the format (its byte size says so) and
// the element count.
std::vector<uint8_t> Buffer(const GiHashKey& key, int32_t texels, int32_t elements = 0, int32_t format = 0) {
  // A format that reports zero bytes per texel still needs some room, so the buffer is sized with
  // 16 instead.
  const uint32_t texelBytes = BytesPerTexel(format) != 0 ? BytesPerTexel(format) : 16;
  std::vector<uint8_t> buffer(kGiTexelBufferHeaderBytes + size_t(texels) * texelBytes);
  GiTexelBuffer::Initialize(buffer.data(), key, 0, format);
  // Size and element count are stored after Initialize, which is given neither of them.
  const int32_t byteSize = int32_t(buffer.size());
  std::memcpy(buffer.data() + kGiTexelBufferByteSize, &byteSize, 4);
  std::memcpy(buffer.data() + kGiTexelBufferElementCount, &elements, 4);
  return buffer;
}

// Blobs of every kind with a key table: two elements before it, so its place depends on n.
GiBlob ClusterBlob(uint16_t kind, const std::vector<GiHashKey>& keys, const std::vector<uint32_t>& values,
                   const std::vector<uint32_t>& second = {}) {
  GiClusterBlobDescription d;
  d.clusters.resize(2);
  d.keys = keys;
  d.values = values;
  d.secondValues = second;
  return WriteClusterBlob(kind, d, false);
}
GiBlob ShBlob(uint16_t kind, const std::vector<GiHashKey>& keys, const std::vector<uint32_t>& values) {
  GiShBlobDescription d;
  d.elements.resize(2);
  if (kind == kGiDataKindSh) d.elements[0].noData = d.elements[1].noData = true;
  d.keys = keys;
  d.values = values;
  return WriteShBlob(kind, d, false);
}

const std::vector<GiHashKey> kThreeKeys = {Key(10), Key(40), Key(70)};

TEST(GiInputBindingTest, WordHashIsLookup3) {
  // With a count of zero the null pointer is not read, and the result is the start constant plus a
  // length and an initial value of zero.
  EXPECT_EQ(GiHashWords(nullptr, 0, 0), 0xDEADBEEFu);
  // The initial value is added with 32-bit wrap: twice 0xDEADBEEF is 0x1BD5B7DDE, and the top
  // digit is lost.
  EXPECT_EQ(GiHashWords(nullptr, 0, 0xDEADBEEFu), 0xBD5B7DDEu);
  // The reference against lookup3's own published answers.
  const char text[] = "Four score and seven years ago";
  EXPECT_EQ(HashLittle(text, 30, 0), 0x17770551u);
  EXPECT_EQ(HashLittle(text, 30, 1), 0xCD628161u);
  // Over whole words the word hash is the byte hash of the same bytes, for every tail length.
  uint32_t words[8];
  for (int i = 0; i < 8; ++i) words[i] = 0x9E3779B9u * uint32_t(i + 1) ^ 0x00FF00FFu;
  // Counts 0 to 8 cover the empty input, tails of one, two and three words, and none, one or two
  // mixing rounds. Three words make 12 bytes and no round; eight make 32 bytes and two rounds.
  for (uint32_t count = 0; count <= 8; ++count) {
    for (uint32_t initial : {0u, 1u, 0xDEADBEEFu, kGiKeyListSeed}) {
      EXPECT_EQ(GiHashWords(words, count, initial), HashLittle(words, 4 * count, initial)) << count;
    }
  }
}

TEST(GiInputBindingTest, CandidateHashRunsOverThePointersThenTheKeys) {
  // a and aAgain hold the same key at different addresses, which is what separates the two change
  // tests below.
  const GiHashKey a = Key(1), b = Key(2), aAgain = Key(1);
  const void* list[] = {&a, nullptr, &b};
  int32_t cache = 0;
  ASSERT_TRUE(CandidateListChanged(list, 3, &cache));
  // The pointer words in one run from the seed, then each entry's key (the invalid key for null).
  uint32_t expected = HashLittle(list, sizeof list, kGiKeyListSeed);
  // Each result is the initial value of the next hash, so the order of the entries counts and a
  // null entry still contributes.
  for (const GiHashKey* key : {&a, &kGiInvalidKey, &b}) expected = HashLittle(key->bytes, 16, expected);
  EXPECT_EQ(uint32_t(cache), expected);
  // The first call stored its hash in the cache, so the same list now counts as unchanged.
  EXPECT_FALSE(CandidateListChanged(list, 3, &cache));
  // Another object with the same key: the candidates changed, the keys did not.
  int32_t keys = 0;
  // The key hash leaves the addresses out and therefore needs a cache of its own; sharing one with
  // the candidate hash would make both report changes.
  ASSERT_TRUE(KeyListChanged(list, 3, &keys));
  list[0] = &aAgain;
  EXPECT_FALSE(KeyListChanged(list, 3, &keys));
  EXPECT_TRUE(CandidateListChanged(list, 3, &cache));
}

// Checks the slot-level readers for the four kinds used here that have a key table. These readers
// refuse by value, with -1 or the invalid key, and without a report.
TEST(GiInputBindingTest, SlotKeyTablesOfEveryKind) {
  struct Case {
    uint16_t kind;
    GiBlob blob;
  };
  Case cases[] = {
      {kGiDataKindSg, ClusterBlob(kGiDataKindSg, kThreeKeys, {1, 2, 3})},
      {kGiDataKindSc, ClusterBlob(kGiDataKindSc, kThreeKeys, {1, 2, 3}, {4, 5, 6})},
      // Kind 5's count is 16-bit: the two bytes after it hold something else.
      {kGiDataKindSh, ShBlob(kGiDataKindSh, kThreeKeys, {1, 2, 3})},
      {kGiDataKindShSecond, ShBlob(kGiDataKindShSecond, kThreeKeys, {1, 2, 3})},
  };
  ScopedReportCapture capture;
  for (Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const GiDataSlot slot = c.blob.Slot(c.kind);
    // The loops below index three entries, so a different count must end the test here.
    ASSERT_EQ(GiSlotInputKeyCount(slot), 3);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(GiSlotInputKey(slot, i), kThreeKeys[i]);
    const GiKeyTable table = GiSlotKeyTable(slot);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(table.ExpectedTexels(i), uint32_t(i + 1));
    // The cube cluster kind is the one checked for a second value table; its values are 4, 5, 6,
    // so entry 2 is 6.
    if (c.kind == kGiDataKindSc) {
      EXPECT_EQ(table.ExpectedElements(2), 6u);
    }
    EXPECT_EQ(GiSlotInputKey(slot, 3), kGiInvalidKey);
    EXPECT_EQ(GiSlotInputKey(slot, -1), kGiInvalidKey);
    // A slot too short for its table, an empty slot and a kind without a table have none.
    GiDataSlot shortSlot = slot;
    const GiKeyTable full = GiSlotKeyTable(slot);
    // The last table is the one that decides the needed size. It holds three 4-byte values, hence
    // 12 bytes past its start; for the cube kind that is the element table.
    const uint8_t* end = c.kind == kGiDataKindSc ? full.expectedElements + 12 : full.expectedTexels + 12;
    // One byte less than the end of the table makes the slot too short, and giving the byte back
    // below makes it fit exactly.
    shortSlot.byteSize = int32_t(end - c.blob.Data()) - 1;
    EXPECT_EQ(GiSlotInputKeyCount(shortSlot), -1);
    shortSlot.byteSize += 1;
    EXPECT_EQ(GiSlotInputKeyCount(shortSlot), 3);
    EXPECT_EQ(GiSlotInputKeyCount(GiDataSlot{}), -1);
    EXPECT_EQ(GiSlotInputKey(c.blob.Slot(kGiDataKindGatherTable), 0), kGiInvalidKey);
  }
  // The capture spans the whole loop, so this covers the out-of-range and short-slot reads as
  // well.
  EXPECT_TRUE(ScopedReportCapture::Calls().empty());
}

// Objects of the three kinds, each with its blob in place.
struct Objects {
  GiWrittenObject<GiSgObject, 3> sg;
  GiWrittenObject<GiScObject, 2> sc;
  GiWrittenObject<GiShObject, 5> sh;
  Objects() {
    // The zeros have to agree with the size fields of the cluster blob, which ClusterBlob leaves
    // at their defaults, or the object would be refused.
    WriteSgHeader(&sg.object, Key(1), 0, 0, 0, false);
    sg.Attach(0, ClusterBlob(kGiDataKindSg, kThreeKeys, {1, 2, 3}), kGiDataKindSg);
    WriteScHeader(&sc.object, Key(2), 4, 1, false);
    sc.Attach(0, ClusterBlob(kGiDataKindSc, kThreeKeys, {1, 2, 3}, {4, 5, 6}), kGiDataKindSc);
    const uint32_t words[8] = {};
    const uint16_t halves[4] = {};
    const float vectors[4][4] = {};
    WriteShHeader(&sh.object, Key(3), words, halves, vectors, false);
    sh.Attach(0, ShBlob(kGiDataKindSh, kThreeKeys, {1, 2, 3}), kGiDataKindSh);
    // The second blob has two keys, not three, and other seeds, so a test can tell from the count
    // or the key which blob answered.
    sh.Attach(1, ShBlob(kGiDataKindShSecond, {Key(100), Key(130)}, {7, 8}), kGiDataKindShSecond);
  }
};

TEST(GiInputBindingTest, ObjectKeyReadersValidateAndReportARangeError) {
  Objects o;
  {
    ScopedReportCapture capture;
    EXPECT_EQ(GiSgGetInputKeyCount(&o.sg.object), 3);
    EXPECT_EQ(GiScGetInputKeyCount(&o.sc.object), 3);
    EXPECT_EQ(GiShGetInputKeyCount(&o.sh.object), 3);
    EXPECT_EQ(GiSgGetInputKey(&o.sg.object, 2), kThreeKeys[2]);
    EXPECT_EQ(GiScGetInputKey(&o.sc.object, 0), kThreeKeys[0]);
    EXPECT_EQ(GiShGetInputKey(&o.sh.object, 1), kThreeKeys[1]);
    EXPECT_TRUE(ScopedReportCapture::Calls().empty());
  }
  // Index m: one report each; the probe form does not fall back to the second blob.
  const auto reportsOf = [](auto read) {
    ScopedReportCapture capture;
    EXPECT_EQ(read(), kGiInvalidKey);
    return ScopedReportCapture::Count(kGiSeverityError);
  };
  EXPECT_EQ(reportsOf([&] { return GiSgGetInputKey(&o.sg.object, 3); }), 1u);
  EXPECT_EQ(reportsOf([&] { return GiScGetInputKey(&o.sc.object, -1); }), 1u);
  // Index 3 is one past the three keys of the first blob. A valid first blob settles the answer,
  // so the failed read is reported instead of retried.
  EXPECT_EQ(reportsOf([&] { return GiShGetInputKey(&o.sh.object, 3); }), 1u);
  EXPECT_EQ(reportsOf([&] { return GiSgGetInputKey(nullptr, 0); }), 1u);

  // The second probe blob serves when the first slot is empty, or filled but refused (reported).
  GiDataSlot first = o.sh.object.slots[0];
  o.sh.object.slots[0] = GiDataSlot{};
  EXPECT_EQ(GiShGetInputKeyCount(&o.sh.object), 2);
  EXPECT_EQ(GiShGetInputKey(&o.sh.object, 1), Key(130));
  // The saved slot returns with the kind of the second form, which does not belong in the first
  // slot. It is refused with a report, and the count of 2 then comes from the second blob.
  first.kind = kGiDataKindShSecond;
  o.sh.object.slots[0] = first;
  {
    ScopedReportCapture capture;
    EXPECT_EQ(GiShGetInputKeyCount(&o.sh.object), 2);
    EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u);
  }
  o.sh.object.slots[0] = o.sh.object.slots[1] = GiDataSlot{};
  EXPECT_EQ(reportsOf([&] { return GiShGetInputKey(&o.sh.object, 0); }), 1u);

  // A cube object with only its QXSI companion passes the validator but has no key table.
  o.sc.object.slots[0] = GiDataSlot{};
  // Slot 0 is already empty, which leaves the companion as the sole blob. The count is then -1,
  // with one error report.
  o.sc.Attach(1, WriteQxsiBlob(GiQxsiDescription{}, false), kGiDataKindSi);
  {
    ScopedReportCapture capture;
    EXPECT_EQ(GiScGetInputKeyCount(&o.sc.object), -1);
    EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u);
  }
}

// Follows one candidate array through a first resolve, a repeat and a changed entry, with the
// cache carrying the state between the calls.
TEST(GiInputBindingTest, ResolvingBindsTheFirstMatchAndSkipsAnUnchangedList) {
  Objects o;
  const GiHashKey k0 = kThreeKeys[0], k2 = kThreeKeys[2], k0Again = kThreeKeys[0], other = Key(200);
  // k0 comes before k0Again and must win for their common key. No candidate carries the second
  // key, and the null entry is to be passed over.
  const void* candidates[] = {&other, &k2, nullptr, &k0, &k0Again};
  const GiDataSlot slot = o.sg.object.slots[0];
  const void* bound[3] = {};
  int32_t cache = 0;
  ASSERT_TRUE(ResolveSlotInputs(slot, candidates, 5, bound, &cache));
  EXPECT_EQ(bound[0], &k0);
  EXPECT_EQ(bound[1], nullptr);
  EXPECT_EQ(bound[2], &k2);
  // The same array again: nothing is looked up, the bound array is left as it is.
  const void* const untouched[3] = {&other, &other, &other};
  // Overwrites the results with a pointer that no key resolves to, so any write by the next call
  // would show.
  std::memcpy(bound, untouched, sizeof bound);
  ASSERT_TRUE(ResolveSlotInputs(slot, candidates, 5, bound, &cache));
  EXPECT_EQ(std::memcmp(bound, untouched, sizeof bound), 0);
  // Another object with the same key counts as a change.
  candidates[3] = &k0Again;
  ASSERT_TRUE(ResolveSlotInputs(slot, candidates, 5, bound, &cache));
  EXPECT_EQ(bound[0], &k0Again);
  // This entry held &other, so the null shows that an unmatched key is cleared and not left at its
  // old value.
  EXPECT_EQ(bound[1], nullptr);

  // The object forms read the same table.
  for (bool sc : {false, true}) {
    // Both start afresh for each object form, because a cache left from the first pass would make
    // the second skip its work.
    const void* objectBound[3] = {};
    int32_t objectCache = 0;
    ASSERT_TRUE(sc ? GiScResolveInputs(&o.sc.object, candidates, 5, objectBound, &objectCache)
                   : GiSgResolveInputs(&o.sg.object, candidates, 5, objectBound, &objectCache));
    EXPECT_EQ(objectBound[0], &k0Again);
    EXPECT_EQ(objectBound[2], &k2);
  }
}

// Separates quiet refusals from reported ones. An empty slot or a kind without a table answers
// false silently, while a null argument that is needed answers false with one report.
TEST(GiInputBindingTest, ResolveEntriesRefuseWhatTheyCannotUse) {
  Objects o;
  const void* bound[3] = {};
  int32_t cache = 0;
  const GiDataSlot slot = o.sg.object.slots[0];
  // Points at a real cluster blob under a kind without a key table, so the refusal comes from the
  // kind and not from a missing blob.
  const GiDataSlot table6 = GiDataSlot{o.sg.object.slots[0].blob, 0, 64, kGiDataKindGatherTable, 0};
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas cannot capture; objects, slots, bound array and
    // cache are all passed in.
    bool (*call)(const Objects&, const GiDataSlot&, const GiDataSlot&, const void**, int32_t*);
    bool result;
    size_t reports;
  } cases[] = {
      {"empty slot", [](const Objects&, const GiDataSlot&, const GiDataSlot&, const void** b, int32_t* c) {
         const GiDataSlot empty{};
         return GiResolveSlotInputs(&empty, nullptr, 0, b, c);
       }, false, 0},
      {"kind without table", [](const Objects&, const GiDataSlot&, const GiDataSlot& t, const void** b, int32_t* c) {
         return GiResolveSlotInputs(&t, nullptr, 0, b, c);
       }, false, 0},
      {"null slot", [](const Objects&, const GiDataSlot&, const GiDataSlot&, const void** b, int32_t* c) {
         return GiResolveSlotInputs(nullptr, nullptr, 0, b, c);
       }, false, 1},
      {"null candidates", [](const Objects&, const GiDataSlot& s, const GiDataSlot&, const void** b, int32_t* c) {
         // Null candidates are refused because the count is 2. The next case passes null with a
         // count of 0, which is a valid empty list.
         return GiResolveSlotInputs(&s, nullptr, 2, b, c);
       }, false, 1},
      {"no candidates", [](const Objects&, const GiDataSlot& s, const GiDataSlot&, const void** b, int32_t* c) {
         return GiResolveSlotInputs(&s, nullptr, 0, b, c);
       }, true, 0},
      {"null bound", [](const Objects&, const GiDataSlot& s, const GiDataSlot&, const void**, int32_t* c) {
         return GiResolveSlotInputs(&s, nullptr, 0, nullptr, c);
       }, false, 1},
      {"null cache", [](const Objects& ob, const GiDataSlot&, const GiDataSlot&, const void** b, int32_t*) {
         return GiSgResolveInputs(&ob.sg.object, nullptr, 0, b, nullptr);
       }, false, 1},
      {"null object", [](const Objects&, const GiDataSlot&, const GiDataSlot&, const void** b, int32_t* c) {
         return GiScResolveInputs(nullptr, nullptr, 0, b, c);
       }, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedReportCapture capture;
    // Cleared for each case, so a hash stored by an earlier one cannot turn a later resolve into a
    // skip.
    cache = 0;
    EXPECT_EQ(c.call(o, slot, table6, bound, &cache), c.result);
    EXPECT_EQ(ScopedReportCapture::Calls().size(), c.reports);
  }
  // The unchecked form over a refused object resolves nothing and still answers true.
  const void* untouched[3] = {&cache, &cache, &cache};
  ScopedReportCapture capture;
  EXPECT_TRUE(ResolveSgInputs(&cache, nullptr, nullptr, 0, untouched));
  // The address of cache serves merely as a recognisable value that a write to the array would
  // replace.
  EXPECT_EQ(untouched[0], &cache);
}

TEST(GiInputBindingTest, MatchInputBufferCases) {
  const GiHashKey k = Key(5);
  // The cases pass 7 as the expected count and a buffer needs more than that: 8 texels are
  // accepted and 7 are not.
  auto right = Buffer(k, 8), short1 = Buffer(k, 7), wrongKey = Buffer(Key(6), 8), packed = Buffer(k, 8, 0, 2);
  auto own = Buffer(kGiCubeOutputKey, 8), ownShort = Buffer(kGiCubeOutputKey, 7);
  // An address inside a buffer that no case expects back, so a call that leaves bound unwritten
  // fails.
  const uint8_t* const kSentinel = right.data() + 1;
  // Result and bound pointer are checked apart because they do not go together: a short candidate
  // binds null yet answers matched, while a wrong key binds the candidate and answers mismatch.
  struct Case {
    const char* name;
    GiHashKey key;
    const uint8_t* own;
    const uint8_t* candidate;
    int32_t result;
    const uint8_t* bound;
  } cases[] = {
      {"matching", k, own.data(), right.data(), kGiInputMatched, right.data()},
      {"null candidate", k, own.data(), nullptr, kGiInputMatched, nullptr},
      {"another key", k, own.data(), wrongKey.data(), kGiInputKeyMismatch, wrongKey.data()},
      {"one texel short", k, own.data(), short1.data(), kGiInputMatched, nullptr},
      {"no stored count", k, own.data(), packed.data(), kGiInputMatched, nullptr},
      {"own buffer", kGiCubeOutputKey, own.data(), right.data(), kGiInputMatched, own.data()},
      {"own buffer short", kGiCubeOutputKey, ownShort.data(), right.data(), kGiInputCubeOutputSize, nullptr},
      {"no own buffer", kGiCubeOutputKey, nullptr, right.data(), kGiInputMatched, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set again for each case, so a pointer from the case before cannot pass for a result.
    const uint8_t* bound = kSentinel;
    EXPECT_EQ(MatchInputBuffer(c.key, c.own, c.candidate, 7, &bound), c.result);
    EXPECT_EQ(bound, c.bound);
  }
}

// Runs the same three keys through the cluster form and both probe forms. The middle key is the
// cube output key, which takes its buffer from the caller's own one.
TEST(GiInputBindingTest, TableMatchingStopsAtTheFirstFailure) {
  const std::vector<GiHashKey> keys = {Key(10), kGiCubeOutputKey, Key(70)};
  const GiBlob sc = ClusterBlob(kGiDataKindSc, keys, {3, 5, 2}, {0, 0, 0});
  const GiBlob sh5 = ShBlob(kGiDataKindSh, keys, {3, 5, 2});
  const GiBlob sh24 = ShBlob(kGiDataKindShSecond, keys, {3, 5, 2});
  // Each buffer has one texel more than the table expects: 4 for 3, 6 for 5 and 3 for 2. ownShort
  // has exactly 5 and is therefore too small.
  auto in0 = Buffer(Key(10), 4), own = Buffer(kGiCubeOutputKey, 6), in2 = Buffer(Key(70), 3);
  auto wrong0 = Buffer(Key(11), 4), ownShort = Buffer(kGiCubeOutputKey, 5);
  const uint8_t* sentinel = in0.data() + 1;
  // Picks the form by number: 0 for the cluster blob, 1 and 2 for the two probe kinds, so the
  // checks in the loop can be shared.
  const auto match = [&](int which, const uint8_t* ownBuffer, const uint8_t* const* candidates, const uint8_t** bound) {
    return which == 0 ? MatchClusterInputBuffers(sc.Data(), ownBuffer, candidates, bound)
                      : MatchShInputBuffers(which == 1 ? sh5.Data() : sh24.Data(),
                                            which == 1 ? kGiDataKindSh : kGiDataKindShSecond, ownBuffer, candidates,
                                            bound);
  };
  for (int which = 0; which < 3; ++which) {
    SCOPED_TRACE(which);
    // The middle candidate is null and must not matter, because key 1 is served by the own buffer.
    const uint8_t* good[] = {in0.data(), nullptr, in2.data()};
    const uint8_t* bound[3] = {sentinel, sentinel, sentinel};
    EXPECT_EQ(match(which, own.data(), good, bound), kGiInputMatched);
    EXPECT_EQ(bound[0], in0.data());
    EXPECT_EQ(bound[1], own.data());
    EXPECT_EQ(bound[2], in2.data());
    // A mismatch at key 0 ends the matching before key 1.
    const uint8_t* bad[] = {wrong0.data(), nullptr, in2.data()};
    const uint8_t* stopped[3] = {sentinel, sentinel, sentinel};
    EXPECT_EQ(match(which, own.data(), bad, stopped), kGiInputKeyMismatch);
    EXPECT_EQ(stopped[1], sentinel);
    // Key 0 matches now and the failure moves to key 1. Entry 2 still holds the sentinel, since
    // neither call got that far.
    EXPECT_EQ(match(which, ownShort.data(), good, stopped), kGiInputCubeOutputSize);
    EXPECT_EQ(stopped[2], sentinel);
  }
  const uint8_t* bound[3] = {};
  EXPECT_EQ(MatchClusterInputBuffers(nullptr, own.data(), nullptr, bound), kGiInputNoKeyTable);
  // The blob is a good probe blob, but the kind passed with it is not one of the two probe kinds,
  // so no table is found.
  EXPECT_EQ(MatchShInputBuffers(sh5.Data(), kGiDataKindSg, own.data(), nullptr, bound), kGiInputNoKeyTable);
}

// The kernels a test installs: which ran, with what.
struct KernelCall {
  // Zero means that no kernel ran; the installed ones record 1 or 2.
  int which = 0;
  const void* blob = nullptr;
  const CubeMapSolveContext* context = nullptr;
  void* working = nullptr;
  const uint8_t* const* bound = nullptr;
  int32_t* result = nullptr;
};
// Kernels are plain functions with no state of their own, so the record is global and must be
// reset before each check.
KernelCall gCall;
// Each value of Which makes a separate function, which lets a test tell the two installed kernels
// apart.
template <int Which>
bool RecordingKernel(const void* blob, const CubeMapSolveContext& context, void* working,
                     const uint8_t* const* bound, int32_t* result) {
  gCall = KernelCall{Which, blob, &context, working, bound, result};
  return true;
}

// The context points into this object, at the cube object and at the candidate array, so a copied
// or moved fixture would still refer to the old one.
struct CubeFixture {
  std::vector<GiHashKey> keys = {Key(10), kGiCubeOutputKey, Key(70), Key(90), Key(110)};
  GiWrittenObject<GiScObject, 2> sc;
  // The third argument is the element count, which decides the cube binding here: 4 and 9 agree
  // with the table in the constructor, 5 does not.
  std::vector<uint8_t> in0 = Buffer(Key(10), 1, 4), in2 = Buffer(Key(70), 1, 5), in3 = Buffer(Key(90), 1, 9);
  std::vector<uint8_t> own = Buffer(kGiCubeOutputKey, 1, 6);
  // The buffers are declared before this array, since members are initialised in order and their
  // data pointers are taken here.
  const uint8_t* candidates[5] = {in0.data(), own.data(), in2.data(), in3.data(), nullptr};
  CubeMapSolveContext context;
  CubeFixture() {
    WriteScHeader(&sc.object, Key(2), 4, 1, false);
    // B: key 2's buffer holds 5 elements where 6 are expected.
    sc.Attach(0, ClusterBlob(kGiDataKindSc, keys, {0, 0, 0, 0, 0}, {4, 77, 6, 9, 1}), kGiDataKindSc);
    // Has to come before the two assignments, which replace what it sets up.
    InitCubeMapSolveContext(&context);
    context.system = &sc.object;
    context.alternativeInput = candidates;
  }
};

TEST(GiInputBindingTest, CubeInputsBindByKeyAndElementCount) {
  CubeFixture f;
  // Left unset on purpose of the checks below: they read all five entries, so the call must write
  // each of them, nulls included.
  const uint8_t* bound[5];
  ScopedReportCapture capture;
  ASSERT_TRUE(BindScInputBuffers(f.sc.object.slots[0].blob, &f.context, bound));
  EXPECT_EQ(bound[0], f.in0.data());
  EXPECT_EQ(bound[1], nullptr);  // the cube output key binds nothing here
  EXPECT_EQ(bound[2], nullptr);  // 5 elements, 6 expected
  EXPECT_EQ(bound[3], f.in3.data());
  EXPECT_EQ(bound[4], nullptr);
  EXPECT_TRUE(ScopedReportCapture::Calls().empty());
  // A candidate with another key is refused with one report.
  f.candidates[3] = f.in0.data();
  // Unlike the wrong element count above, which just leaves an entry null, a wrong key fails the
  // whole call.
  EXPECT_FALSE(BindScInputBuffers(f.sc.object.slots[0].blob, &f.context, bound));
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u);
}

TEST(GiInputBindingTest, TheSlotWordChoosesTheBoundKernel) {
  CubeFixture f;
  // Five keys: the kernel's working array starts at entry 8.
  const uint8_t* bound[12] = {};
  int32_t result = 0;
  // The first kernel is expected for a slot word of 0 and the second for the nonzero word 3.
  const CubeMapBoundKernels kernels = {&RecordingKernel<1>, &RecordingKernel<2>};
  // The installation is shared state that outlasts this call; the null install further down takes
  // it away again.
  GiInstallCubeMapBoundKernels(&kernels);
  for (uint16_t word : {uint16_t{0}, uint16_t{3}}) {
    SCOPED_TRACE(word);
    f.sc.object.slots[0].word2 = word;
    gCall = KernelCall{};
    ASSERT_TRUE(BindAndRunScKernel(&f.context, bound, &result));
    EXPECT_EQ(gCall.which, word == 0 ? 1 : 2);
    EXPECT_EQ(gCall.blob, f.sc.object.slots[0].blob);
    EXPECT_EQ(gCall.context, &f.context);
    // Twelve entries leave four for the working array behind entry 8. The recording kernels do not
    // write to it, so the address alone is compared.
    EXPECT_EQ(gCall.working, static_cast<void*>(bound + 8));
    EXPECT_EQ(gCall.bound, bound);
    EXPECT_EQ(gCall.result, &result);
    EXPECT_EQ(bound[0], f.in0.data());
  }
  // A binding that fails runs no kernel.
  f.candidates[0] = f.in2.data();
  // The record still holds the last successful run, so without this reset the zero expected below
  // could not appear.
  gCall = KernelCall{};
  {
    ScopedReportCapture capture;
    EXPECT_FALSE(BindAndRunScKernel(&f.context, bound, &result));
    EXPECT_EQ(gCall.which, 0);
  }
  // Without installed kernels, and for a refused context, false with one report.
  f.candidates[0] = f.in0.data();
  // Entry 0 is right again by now, so for the valid context the missing kernels are the one reason
  // left to fail.
  GiInstallCubeMapBoundKernels(nullptr);
  const CubeMapSolveContext* refused[] = {&f.context, nullptr};
  for (const CubeMapSolveContext* context : refused) {
    ScopedReportCapture capture;
    EXPECT_FALSE(BindAndRunScKernel(context, bound, &result));
    EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u);
  }
  // The copy shares the candidates of the fixture and differs in its null system alone.
  CubeMapSolveContext noSystem = f.context;
  noSystem.system = nullptr;
  ScopedReportCapture capture;
  EXPECT_FALSE(BindAndRunScKernel(&noSystem, bound, &result));
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u);
}

}  // namespace
