// Arbitrary bytes as the blob of every kind: the fit check in both byte orders, the validators over
// objects holding it, the size queries, the converters in directions 0 and 2 on the blobs that fit,
// the readback group cursor over a QXRD blob that fits, the key tables with their binding, and the
// point-list queries, the point state and its stamping over a QXIW blob that fits.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gi/data/binding/gi_input_buffers.h"
#include "gi/data/binding/gi_input_keys.h"
#include "gi/data/binding/gi_input_resolution.h"
#include "gi/data/gi_blob_byte_order.h"
#include "gi/data/gi_blob_writer.h"
#include "gi/data/gi_data_queries.h"
#include "gi/data/gi_qxrd_group_cursor.h"
#include "gi/data/gi_data_validation.h"
#include "gi/data/gi_slot_fit.h"
#include "gi/data/points/gi_iw_point_state.h"
#include "gi/data/points/gi_iw_points.h"

namespace {

constexpr uint16_t kKinds[] = {1, 2, 4, 5, 6, 8, 10, 11, 15, 17, 18, 19, 20, 22, 23, 24, 27};

// The largest point state the target builds.
constexpr int32_t kMaxStateBytes = 1 << 22;

void RunPointList(const GiDataSlot& slot) {
  GiIwObject iw{};
  iw.slots[kGiIwBlobSlot] = slot;
  if (!ValidateBlobKindIW(&iw, "fuzz", false)) return;
  const int32_t points = GiIwGetPointCount(&iw);
  for (int32_t i = 0; i < points && i < 64; ++i) {
    GiIwPoint point;
    GiIwGetPoint(&iw, &point, i);
  }
  GiIwGetMaskSize(&iw, 0);
  GiIwGetGroupOutputSize(&iw, 1);
  const int32_t bytes = GiIwGetPointStateSize(&iw, 2);
  if (bytes <= 0 || bytes > kMaxStateBytes) return;
  GiBlob block(std::vector<uint8_t>(size_t(bytes), 0));
  auto* state = reinterpret_cast<GiIwPointState*>(block.Data());
  if (GiIwInitPointState(state, &iw, 2) == nullptr) return;
  SetPointStateOffset(&iw, state, 1.5f, false);
  SetPointStateLevel(&iw, state, 0.25f);
  GiShapeRecord shape{};
  shape.transform.SetIdentity();
  shape.target = 0.75f;
  shape.extent[0] = shape.extent[1] = shape.extent[2] = 1.0f;
  StampShapeOnPointState(&iw, state, shape);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  // A 16-aligned copy of exactly the input's size, so that reads past the end are caught.
  GiBlob blob(std::vector<uint8_t>(data, data + size));
  for (uint16_t kind : kKinds) {
    const GiDataSlot slot = blob.Slot(kind);
    // The validators read their fixed header words: only blobs long enough for them are offered.
    if (size >= 80) {
      GiSgObject sg{};
      sg.slots[0] = slot;
      ValidateBlobKindSG(&sg, "fuzz");
      GiScObject sc{};
      sc.slots[0] = slot;
      sc.slots[1] = slot;
      ValidateBlobKindSC(&sc, "fuzz", true);
      GiSgGetClusterTableSize(&sg);
      std::memcpy(&sc.a, data + 40, sizeof sc.a);
      std::memcpy(&sc.b, data + 44, sizeof sc.b);
      GiScGetCubeWorkSize(&sc);
      GiShObject sh{};
      for (GiDataSlot& s : sh.slots) s = slot;
      ValidateBlobKindSH(&sh, 1 | 2 | 8 | 16, "fuzz");
      GiSgGetInputKey(&sg, 0);
      GiScGetInputKeyCount(&sc);
      GiShGetInputKey(&sh, 1);
      GiIwObject iw{};
      iw.slots[0] = slot;
      iw.slots[1] = slot;
      ValidateBlobKindIW(&iw, "fuzz", true);
      GiGatherObject gather{};
      gather.slots[0] = slot;
      gather.slots[1] = slot;
      ValidateGatherObject(&gather, nullptr, true);
      ValidateBlobKindVS(blob.Data(), "fuzz", true);
      ValidateVsTaggedRecord(blob.Data(), "fuzz");
      ValidateBlobKindRD(blob.Data(), "fuzz");
    }
    // Key tables are read inside the slot, fitting or not: each key, and a binding against
    // candidates made of the blob's own bytes.
    const GiKeyTable table = GiSlotKeyTable(slot);
    if (table.count >= 0) {
      std::vector<const void*> bound(size_t(table.count));
      const void* candidates[] = {table.count > 0 ? table.keys : nullptr, nullptr, blob.Data()};
      int32_t cache = 0;
      GiResolveSlotInputs(&slot, candidates, 3, bound.data(), &cache);
      for (int32_t i = 0; i < table.count; ++i) GiSlotInputKey(slot, i);
    }
    if (GiCheckSlotFits(slot, false)) {
      if (kind == kGiDataKindRd && GiSlotFilled(slot)) {
        uint32_t groups;
        std::memcpy(&groups, blob.Data() + 12, sizeof groups);
        // Every group marked (NaN included), so that the cursor walks them all.
        std::vector<float> markers(groups, -1.0f);
        if (!markers.empty()) markers[0] = __builtin_nanf("");
        QxrdGroupCursor cursor;
        cursor.Initialize(blob.Data(), markers.data());
        while (cursor.Next()) {
        }
      }
      if (kind == kGiDataKindIw && size >= 80) RunPointList(slot);
      ConvertDataBlockByteOrder(kGiNoConversion, slot);
      ConvertDataBlockByteOrder(kGiToForeignOrder, slot);
    }
    if (GiCheckSlotFits(slot, true)) ConvertDataBlockByteOrder(kGiFromForeignOrder, slot);
  }
  ConvertBareBlobByteOrder(kGiFromForeignOrder, blob.Data(), blob.Size());
  return 0;
}
