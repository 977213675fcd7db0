/*
 * Accumulates nine coefficients, derives a transform's matrices and stores tagged values. Update
 * builds forward and inverse from origin, scale and axes, and the vector methods read only those
 * matrices, so a changed pose has no effect until Update runs again. A tagged value keeps its data
 * in one 64-byte payload; for kind 12 that is a pointer to text it owns, handled by SetText and
 * FreeText.
 */
#include "gi/runtime/manager/gi_value_types.h"

#include <cmath>
#include <cstring>

#include "foundation/math/matrix44.h"
#include "gi/runtime/memory/gi_memory.h"
#include "gi/runtime/platform/gi_report.h"

void GiCoefficients9::Clear() {
  for (float& value : values) value = 0.0f;
}

bool GiCoefficients9::Set(uint32_t index, float value) {
  if (index > 8) return false;
  values[index] = value;
  return true;
}

bool GiCoefficients9::Add(uint32_t index, float value) {
  if (index > 8) return false;
  values[index] += value;
  return true;
}

int32_t GiCoefficients9::AddScaled(const float* source, int32_t count, float scale) {
  for (int32_t i = 0; i < count; ++i) {
    // Entries past index 8 are skipped but still counted: a count of 12 updates nine values and
    // returns 12.
    if (i <= 8) values[i] += source[i] * scale;
  }
  return count;
}

GiTransformRecord::GiTransformRecord() {
  std::memset(this, 0, sizeof *this);
  origin[3] = kGiTransformPointW;
  for (int i = 0; i < 3; ++i) scale[i] = 1.0f;
  scale[3] = kGiTransformPointW;
  for (int i = 0; i < 3; ++i) axes[i][i] = 1.0f;
  for (int i = 0; i < 4; ++i) forward[i][i] = inverse[i][i] = 1.0f;
}

namespace {
float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
}  // namespace

bool GiTransformRecord::Update() {
  const int pairs[3][2] = {{1, 0}, {2, 0}, {1, 2}};
  for (const auto& pair : pairs) {
    const float dot = Dot3(axes[pair[0]], axes[pair[1]]);
    // The negated comparison also catches a NaN dot, which a plain greater-than test would let
    // pass.
    if (!(std::fabs(dot) <= kGiTransformOrthogonalityTolerance)) {
      GiReport(kGiSeverityWarning, "GI transform: axes %d and %d are not orthogonal (dot %g)", pair[0], pair[1],
               static_cast<double>(dot));
      break;
    }
  }
  // With w 0 on the axes and 1 on the origin, the last column of forward is (0, 0, 0, 1), so
  // points keep w 1 and directions w 0.
  for (auto& axis : axes) axis[3] = 0.0f;
  origin[3] = kGiTransformPointW;
  scale[3] = kGiTransformPointW;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) forward[r][c] = scale[r] * axes[r][c];
  }
  std::memcpy(forward[3], origin, sizeof origin);
  // Row i of our matrix is column i of the engine's column-major matrix: the same 16 floats.
  Matrix44 matrix;
  std::memcpy(matrix.m, forward, sizeof forward);
  Matrix44 inverted;
  if (!InvertMatrixFull(matrix, inverted)) {
    // The forward matrix stays built, but zeros replace the inverse so that none from an earlier
    // pose survives.
    std::memset(inverse, 0, sizeof inverse);
    return false;
  }
  std::memcpy(inverse, inverted.m, sizeof inverse);
  for (const auto& row : inverse) {
    for (float value : row) {
      if (!std::isfinite(value)) return false;
    }
  }
  return true;
}

namespace {
// out must not overlap v, because out[0] is written before v[0] is read again for the next column.
// With origin (5, 0, 0), scale 2 and unit axes, (1, 0, 0, 1) gives (7, 0, 0, 1), while w 0 drops
// the origin and gives (2, 0, 0, 0).
void Apply(const float matrix[4][4], const float v[4], float out[4]) {
  for (int c = 0; c < 4; ++c) {
    out[c] = v[0] * matrix[0][c] + v[1] * matrix[1][c] + v[2] * matrix[2][c] + v[3] * matrix[3][c];
  }
}
}  // namespace

void GiTransformRecord::TransformVector(const float v[4], float out[4]) const { Apply(forward, v, out); }

void GiTransformRecord::InverseTransformPoint(const float p[4], float out[4]) const {
  // The caller's w is ignored; the local copy also lets out be the same array as p.
  const float point[4] = {p[0], p[1], p[2], kGiTransformPointW};
  Apply(inverse, point, out);
}

// --- GiTypedValue ----------------------------------------------------------------------------------

namespace {
// Identity-like defaults: (0, 0, 0, 1) for the four-word kinds, identity matrices for the 64-byte
// ones and (0, 0, 0, 1) for the 16-byte kind.
void FillDefault(uint32_t kind, uint8_t* payload) {
  const float quad[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  switch (kind) {
    case 8:
    case 10:
    case 13: std::memcpy(payload, quad, sizeof quad); break;
    case 9:
    case 11: std::memcpy(payload, identity, sizeof identity); break;
    default: break;
  }
}
}  // namespace

GiTypedValue::GiTypedValue(uint32_t kind) : kind_(kind < kGiTypedValueKinds ? kind : 0) {
  std::memset(payload_, 0, sizeof payload_);
  FillDefault(kind_, payload_);
  if (kind_ == kGiTypedValueText) SetText("", 1);
}

GiTypedValue::GiTypedValue(const GiString& text) : kind_(kGiTypedValueText) {
  std::memset(payload_, 0, sizeof payload_);
  SetText(text.CStr(), static_cast<uint32_t>(text.length) + 1);
}

// Kind 0 is set first because the assignment frees the old text of a kind 12 value, and here no
// pointer exists yet.
GiTypedValue::GiTypedValue(const GiTypedValue& other) : kind_(0) {
  std::memset(payload_, 0, sizeof payload_);
  *this = other;
}

GiTypedValue& GiTypedValue::operator=(const GiTypedValue& other) {
  // Freeing our text first would free the source's own.
  if (&other == this) return *this;
  if (kind_ == kGiTypedValueText) FreeText();
  kind_ = other.kind_;
  if (kind_ == kGiTypedValueText) {
    std::memset(payload_, 0, sizeof payload_);
    // The text gets a block of its own, so two values never free the same one. If the allocation
    // fails, the value stays kind 12 with null text and size 0.
    SetText(other.Text(), other.TextSize());
  } else {
    std::memcpy(payload_, other.payload_, sizeof payload_);
  }
  return *this;
}

GiTypedValue::~GiTypedValue() {
  if (kind_ == kGiTypedValueText) FreeText();
}

const char* GiTypedValue::Text() const {
  if (kind_ != kGiTypedValueText) return nullptr;
  TextPayload text;
  std::memcpy(&text, payload_, sizeof text);
  return text.text;
}

uint32_t GiTypedValue::TextSize() const {
  if (kind_ != kGiTypedValueText) return 0;
  TextPayload text;
  std::memcpy(&text, payload_, sizeof text);
  return text.size;
}

// Overwrites the payload without freeing, so an earlier text must go through FreeText first. A
// three-letter text has size 4: three bytes are copied and the terminator is written here, not
// read from the source.
void GiTypedValue::SetText(const char* source, uint32_t size) {
  TextPayload text{nullptr, 0};
  if (source != nullptr && size != 0) {
    text.text = static_cast<char*>(GiAllocate(size, 16, __FILE__, __LINE__, "GiTypedValue"));
    if (text.text == nullptr) {
      GiReport(kGiSeverityError, "GI value: no memory for a text of %u bytes", size);
    } else {
      std::memcpy(text.text, source, size - 1);
      text.text[size - 1] = '\0';
      text.size = size;
    }
  }
  std::memcpy(payload_, &text, sizeof text);
}

void GiTypedValue::FreeText() {
  TextPayload text;
  std::memcpy(&text, payload_, sizeof text);
  GiFree(text.text, __FILE__, __LINE__, "GiTypedValue");
  text = {nullptr, 0};
  std::memcpy(payload_, &text, sizeof text);
}
