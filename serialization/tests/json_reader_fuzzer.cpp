// Parses arbitrary bytes as JSON and reads a record with nested values, arrays, references and
// 64-bit hex fields out of whatever parsed. Any input must end in a refusal or in values, never in a
// crash, a read outside the text or unbounded recursion.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "serialization/json/json_reader.h"
#include "serialization/transfers/container_transfers.h"

namespace {

struct Point {
  static constexpr const char* kTransferTypeName = "FuzzPoint";
  static constexpr int16_t kTransferVersion = 2;
  float x = 0, y = 0;
  int64_t stamp = 0;
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(x, "x");
    archive.Transfer(y, "y");
    archive.Transfer(stamp, "stamp", kFieldHex64);
  }
};

struct Sample {
  static constexpr const char* kTransferTypeName = "FuzzSample";
  bool enabled = false;
  uint8_t kind = 0;
  int16_t level = 0;
  uint32_t flags = 0;
  int64_t stamp = 0;
  uint64_t mask = 0;
  double weight = 0;
  CoreString name;
  Point position;
  GlobalObjectId target = 0;
  DynamicArray<Point> points;
  DynamicArray<CoreString> names;
  ContentEntryMap entries;
  Float3 direction{};
  BitMask32 layers{};
  Gradient gradient;
  Matrix44 matrix{};
  std::vector<BitMask32> masks;
  DynamicArray<Quat> rotations;

  Sample() {
    rotations.tag = kMemoryTagDefault;
    points.tag = kMemoryTagDefault;
    names.tag = kMemoryTagDefault;
  }
  ~Sample() {
    DestroyArrayElements(points);
    DestroyArrayElements(names);
    rotations.FreeStorage();
  }
  template <class A>
  void Transfer(A& archive) {
    archive.Transfer(enabled, "enabled");
    archive.Transfer(kind, "kind", kFieldBool);
    archive.Transfer(level, "level");
    archive.Transfer(flags, "flags");
    archive.Transfer(stamp, "stamp");
    archive.Transfer(mask, "mask", kFieldHex64);
    archive.Transfer(weight, "weight");
    archive.Transfer(name, "name");
    archive.Transfer(position, "position");
    archive.TransferReference(target, "target");
    TransferArrayField(points, "points", archive);
    TransferArrayField(names, "names", archive);
    TransferStringMultimapField(entries, "entries", archive);
    archive.Transfer(direction, "direction");
    archive.Transfer(layers, "layers");
    archive.Transfer(gradient, "gradient");
    archive.Transfer(matrix, "matrix");
    archive.TransferValueArray(masks, "masks");
    archive.TransferValueArray(rotations, "rotations");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);  // NUL-terminated copy
  for (bool inSitu : {false, true}) {
    std::vector<char> buffer(text.c_str(), text.c_str() + text.size() + 1);
    FlexString error;
    JsonReader* reader = CreateJsonReader(0, buffer.data(), inSitu, &error);
    if (reader == nullptr) {
      if (error.Empty()) std::abort();  // a refusal always says why
      continue;
    }
    Sample sample;
    reader->Transfer(sample, "sample");
    // Whatever was read, a gradient stays within its key arrays.
    if (sample.gradient.colorKeyCount > Gradient::kMaxKeys || sample.gradient.alphaKeyCount > Gradient::kMaxKeys) {
      std::abort();
    }
    sample.gradient.Evaluate(0.5f);
    int32_t top = 0;
    reader->ReadInt32(&top, "top");
    DestroyJsonReader(reader);
  }
  return 0;
}
