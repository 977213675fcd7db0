// The probe kernels and their timed entries on a hand-made probe blob (two probes, two sources: one of
// float elements, one of half elements), against sums computed here in double precision.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "gi/data/gi_blob_writer.h"
#include "gi/data/gi_texel_buffer.h"
#include "gi/runtime/kernels/probe_kernels.h"
#include "gi/runtime/kernels/probe_solve_entries.h"
#include "gi/runtime/kernels/texel_constants.h"
#include "gi/runtime/platform/gi_platform.h"
#include "gi/runtime/scheduler/gi_statistics.h"
#include "gi/tests/runtime/gi_probe_fixture.h"
#include "gi/tests/runtime/gi_test_support.h"

namespace {

using gi_probe_test::ProbeFixture;
using gi_probe_test::ProbeLayout;

// Sums one probe's projection in double precision, giving channel-major output: coefficient j of
// channel ch sits at ch * c + j. An empty probe gives all zeros. The kernels' floats are compared
// with this, so it works straight from the layout's bytes, scales and element values and shares no
// arithmetic with them.
std::vector<double> Reference(const ProbeFixture& f, int probe, bool sourcePresent[2]) {
  const ProbeLayout& p = f.probes[probe];
  const int c = p.coefficients;
  std::vector<double> out(3 * c, 0.0);
  if (p.empty) return out;
  int e = 0;
  for (int s = 0; s < 2; ++s) {
    for (int i = 0; i < p.perSource[s]; ++i, ++e) {
      // An absent source contributes nothing, but e must still step over its elements, as it
      // indexes one list shared by both sources. With perSource {2, 3}, source 1 starts at e = 2
      // whether or not source 0 is present.
      if (!sourcePresent[s]) continue;
      const double* colour = f.ElementValue(s, p.elements[e]);
      for (int j = 0; j < c; ++j) {
        // A coefficient byte is biased by 128 and scaled per coefficient: byte 192 with scale
        // 16384 gives 64 * 16384 / 32768 = 32, and byte 128 gives 0 whatever the scale.
        const double a = (double(p.bytes[e * c + j]) - 128.0) * p.scales[j] / 32768.0;
        for (int ch = 0; ch < 3; ++ch) out[ch * c + j] += colour[ch] * a;
      }
    }
  }
  if (c == 9) {
    // Only the nine-coefficient form gets these factors here; for four coefficients the weighting
    // enters in the byte conversion, so first-order floats are compared unweighted.
    const double band[9] = {1.0,      0.488603, 0.488603, 0.488603, 1.092548,
                            1.092548, 0.315392, 1.092548, 0.546274};
    for (int ch = 0; ch < 3; ++ch)
      for (int j = 0; j < 9; ++j) out[ch * 9 + j] *= band[j];
  }
  return out;
}

// The byte form of first-order sums, computed here.
std::vector<int> ReferenceBytes(const std::vector<double>& sums, double scale) {
  const double k0[4] = {1.0, 0.5, 0.5, 0.5}, offset[4] = {0.0, 0.5, 0.5, 0.5};
  std::vector<int> bytes;
  for (int ch = 0; ch < 3; ++ch) {
    double v[4];
    for (int j = 0; j < 4; ++j) v[j] = sums[ch * 4 + j] * scale * k0[j];
    // The ratios below divide by the constant term as it was before clamping and rooting, so it
    // has to be saved before v[0] is overwritten. With scale 1 and sums 0.5 and 0.25, v[0] becomes
    // 0.7071 and stores 180, while the ratio is 0.125 / 0.5 = 0.25, which moves to 0.75 and stores
    // 191.
    const double c0 = v[0];
    v[0] = std::sqrt(std::fmin(std::fmax(c0, 0.0), 1.0));
    // A zero constant term would make the division give NaN or infinity; the ratio is taken as 0
    // instead, which the 0.5 offset turns into byte 128.
    for (int j = 1; j < 4; ++j) v[j] = c0 == 0.0 ? 0.0 : v[j] / c0;
    for (int j = 0; j < 4; ++j) {
      const double lane = std::fmin(std::fmax(v[j] + offset[j], 0.0), 1.0);
      bytes.push_back(int(lane * 255.0 + 0.5));
    }
  }
  return bytes;
}

// The tolerance is relative to each coefficient but has a floor at a hundredth of the largest one,
// so that small sums left over from cancelling terms are not held to their own size. With a
// largest value of 2, a coefficient of 0.001 may be off by 2e-7. If all the wanted values are 0,
// the match must be exact.
void ExpectNear(const float* got, const std::vector<double>& want) {
  double largest = 0.0;
  for (double w : want) largest = std::fmax(largest, std::fabs(w));
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_NEAR(got[i], want[i], 1e-5 * std::fmax(std::fabs(want[i]), largest * 1e-2)) << "coefficient " << i;
}

struct SourceCase {
  bool present[2];
};

TEST(ProbeKernels, FirstOrderMatchesTheReferenceWithAbsentSources) {
  for (const SourceCase& c : {SourceCase{{true, true}}, SourceCase{{false, true}}, SourceCase{{true, false}}}) {
    ProbeFixture f(4);
    // A null entry stands for a source that is not there; binding still has to succeed, and the
    // sums must simply lack that source's share.
    f.jobSources[0] = c.present[0] ? f.SourceBuffer(0) : nullptr;
    f.jobSources[1] = c.present[1] ? f.SourceBuffer(1) : nullptr;
    float out[2][12] = {};
    uint8_t bytes[2][12] = {};
    float* floatOut[2] = {out[0], out[1]};
    uint8_t* byteOut[2] = {bytes[0], bytes[1]};
    // The order is reversed on purpose of the check below: output k belongs to probe indices[k],
    // so a kernel that wrote by probe number would fail.
    const int32_t indices[2] = {1, 0};
    ProbeKernelJob job = f.Job(2, indices);
    job.floatOut = floatOut;
    job.byteOut = byteOut;
    job.scale = 0.75f;
    ASSERT_TRUE(BindProbeSources(f.Blob(), job, "test"));
    ASSERT_TRUE(ProjectProbesOrder1(job));
    for (int k = 0; k < 2; ++k) {
      // The cast only drops const to fit the parameter type; Reference reads the flags and never
      // writes them.
      const std::vector<double> want = Reference(f, indices[k], const_cast<bool*>(c.present));
      ExpectNear(out[k], want);
      const std::vector<int> wantBytes = ReferenceBytes(want, 0.75);
      for (int i = 0; i < 12; ++i) EXPECT_NEAR(bytes[k][i], wantBytes[i], 1) << "byte " << i;
    }
  }
}

TEST(ProbeKernels, FastFirstOrderEqualsThePlainForm) {
  ProbeFixture f(4);
  float plain[2][12], fast[2][12];
  uint8_t plainBytes[2][12], fastBytes[2][12];
  const int32_t indices[2] = {0, 1};
  ProbeKernelJob job = f.Job(2, indices);
  float* p[2] = {plain[0], plain[1]};
  uint8_t* pb[2] = {plainBytes[0], plainBytes[1]};
  job.floatOut = p;
  job.byteOut = pb;
  // One binding serves both kernels: only the output pointers of the job change between the two
  // runs, and separate arrays keep the plain results for comparison.
  ASSERT_TRUE(BindProbeSources(f.Blob(), job, "test"));
  ASSERT_TRUE(ProjectProbesOrder1(job));
  float* q[2] = {fast[0], fast[1]};
  uint8_t* qb[2] = {fastBytes[0], fastBytes[1]};
  job.floatOut = q;
  job.byteOut = qb;
  ASSERT_TRUE(ProjectProbesOrder1Fast(job));
  for (int k = 0; k < 2; ++k) {
    for (int i = 0; i < 12; ++i) {
      // The difference to nextafter is one step of the float format at the plain value, so the two
      // forms may differ by two such steps. This is far tighter than ExpectNear, and leaves room
      // for a different order of additions or for fused operations.
      EXPECT_LE(std::fabs(fast[k][i] - plain[k][i]), 2 * std::fabs(std::nextafter(plain[k][i], INFINITY) - plain[k][i]));
      EXPECT_NEAR(fastBytes[k][i], plainBytes[k][i], 1);
    }
  }
}

TEST(ProbeKernels, SecondOrderGivesTwentySevenChannelMajorFloats) {
  ProbeFixture f(9);
  // Each row has one float more than the 27 a probe needs; the last keeps its 99 unless a kernel
  // stores past its end, as a wide vector store could.
  float out[2][28];
  for (auto& row : out)
    for (float& v : row) v = 99.0f;
  float* floatOut[2] = {out[0], out[1]};
  const int32_t indices[2] = {0, 1};
  ProbeKernelJob job = f.Job(2, indices);
  job.floatOut = floatOut;
  ASSERT_TRUE(BindProbeSources(f.Blob(), job, "test"));
  bool present[2] = {true, true};
  for (bool fast : {false, true}) {
    ASSERT_TRUE(fast ? ProjectProbesOrder2Fast(job) : ProjectProbesOrder2(job));
    for (int k = 0; k < 2; ++k) {
      ExpectNear(out[k], Reference(f, k, present));
      EXPECT_EQ(out[k][27], 99.0f);  // nothing past the 27 floats
    }
  }
}

TEST(ProbeKernels, AnEmptyProbeGivesZerosAndNoNaNBytes) {
  ProbeFixture f(4, /*secondEmpty=*/true);
  float out[12];
  uint8_t bytes[12];
  float* floatOut[1] = {out};
  uint8_t* byteOut[1] = {bytes};
  const int32_t index = 1;
  ProbeKernelJob job = f.Job(1, &index);
  job.floatOut = floatOut;
  job.byteOut = byteOut;
  ASSERT_TRUE(BindProbeSources(f.Blob(), job, "test"));
  for (bool fast : {false, true}) {
    // The fill differs from both expected values, 0 and 128, and is renewed for each form, so
    // bytes that a kernel left alone for the empty probe would show.
    std::memset(bytes, 0xAA, sizeof bytes);
    ASSERT_TRUE(fast ? ProjectProbesOrder1Fast(job) : ProjectProbesOrder1(job));
    for (float v : out) EXPECT_EQ(v, 0.0f);
    // Root of 0, then the three ratio lanes, taken as 0, at the middle of their range.
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_EQ(bytes[4 * ch], 0);
      for (int j = 1; j < 4; ++j) EXPECT_EQ(bytes[4 * ch + j], 128);
    }
  }
  EXPECT_TRUE(IsProbeEmpty(1, f.System()));
  EXPECT_FALSE(IsProbeEmpty(0, f.System()));
  // For the empty probe the extra words are null, so a caller has to test the pointer before
  // reading; the probe with data returns a pointer, which is read through memcpy so that no
  // alignment is assumed.
  EXPECT_EQ(GetProbeExtraWords(1, f.System()), nullptr);
  ASSERT_NE(GetProbeExtraWords(0, f.System()), nullptr);
  uint32_t extra = 0;
  std::memcpy(&extra, GetProbeExtraWords(0, f.System()), 4);
  EXPECT_EQ(extra, 0xE0E0E0E0u);
}

TEST(ProbeKernels, AnIndexPastTheLastProbeStopsAfterThoseBeforeIt) {
  ProbeFixture f(4);
  float out[3][12];
  for (auto& row : out)
    for (float& v : row) v = 7.0f;
  float* floatOut[3] = {out[0], out[1], out[2]};
  // With two probes, index 2 is the first bad one. It stands between two good ones to show the
  // order of work: probe 1 is written to out[0], then the kernel stops and returns false, and
  // probe 0 is never reached although its index is valid. A caller that gets false may thus hold
  // partial results.
  const int32_t indices[3] = {1, 2, 0};
  ProbeKernelJob job = f.Job(3, indices);
  job.floatOut = floatOut;
  ASSERT_TRUE(BindProbeSources(f.Blob(), job, "test"));
  for (bool fast : {false, true}) {
    EXPECT_FALSE(fast ? ProjectProbesOrder1Fast(job) : ProjectProbesOrder1(job));
    bool present[2] = {true, true};
    ExpectNear(out[0], Reference(f, 1, present));
    for (float v : out[1]) EXPECT_EQ(v, 7.0f);
    for (float v : out[2]) EXPECT_EQ(v, 7.0f);
  }
}

TEST(ProbeKernels, EmptyQueriesReportBadIndicesAndMissingData) {
  ProbeFixture f(4);
  ScopedReportCapture reports;
  // False is also the answer to a bad query, so it does not prove that the probe has data; only
  // the report tells the two apart.
  EXPECT_FALSE(IsProbeEmpty(2, f.System()));
  EXPECT_FALSE(IsProbeEmpty(-1, f.System()));
  // The copy lets the test drop the blob without disturbing the fixture's own system object.
  GiShObject none = *f.System();
  none.slots[0].blob = nullptr;
  EXPECT_FALSE(IsProbeEmpty(0, &none));
  EXPECT_EQ(GetProbeExtraWords(0, &none), nullptr);
  // Two bad indices and two queries without a blob make four, one report for each call.
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 4u);
}

TEST(ProbeKernels, BindingUsesTheFallbackAndRefusesMismatches) {
  ProbeFixture f(4);
  ScopedReportCapture reports;
  const int32_t index = 0;
  float out[12];
  float* floatOut[1] = {out};
  ProbeKernelJob job = f.Job(1, &index);
  job.floatOut = floatOut;
  // A wrong identifier on a job's buffer.
  job.sources = f.swappedSources;
  EXPECT_FALSE(BindProbeSources(f.Blob(), job, "argument"));
  ASSERT_EQ(ScopedReportCapture::Calls().size(), 1u);
  // The caller's name string has to appear in the report, so that a refusal can be traced to the
  // entry that asked for the binding.
  EXPECT_NE(ScopedReportCapture::Calls()[0].text.find("argument"), std::string::npos);
  // A null identifier takes the fallback (which carries the null identifier too) and ignores the
  // job's buffer; a fallback of another element count is fault 2.
  f.ClearIdentifier(1);
  // Both fallbacks are copies of real source buffers, taken so that their first 16 bytes can be
  // zeroed without changing the fixture's buffers.
  std::vector<uint8_t> fitting = f.buffers[1], shorter = f.buffers[0];
  std::memset(fitting.data(), 0, 16);
  std::memset(shorter.data(), 0, 16);
  job.sources = f.jobSources;
  f.jobSources[1] = nullptr;
  job.fallbackSource = fitting.data();
  ASSERT_TRUE(BindProbeSources(f.Blob(), job, "argument"));
  ASSERT_TRUE(ProjectProbesOrder1(job));
  bool present[2] = {true, true};
  // Both sources count as present although the job's entry for source 1 is null: the fallback is a
  // copy of that source's buffer, so its elements give the same sums. Had the null entry been
  // used, source 1's share would be missing.
  ExpectNear(out, Reference(f, 0, present));
  job.fallbackSource = shorter.data();
  EXPECT_FALSE(BindProbeSources(f.Blob(), job, "argument"));
  // The count covers the whole test: one report for the swapped buffers and one for the fallback
  // that does not fit; the successful binding between them adds none.
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 2u);
  EXPECT_NE(ScopedReportCapture::Calls()[1].text.find("fallback"), std::string::npos);
}

TEST(ProbeKernels, AlternativeProbeDataGiveEmptyFlagsAndExtraWords) {
  // Kind 18: 16-byte header (word count per probe at 8, the two counts at 8 and 12), then
  // 4 x round4(count8 x count12) bytes, then one flag byte per probe.
  std::vector<uint8_t> matrix(16 + 4 * 8 + 4, 0);
  // With counts 2 and 3 the product 6 rounds up to 8, so the words take 32 bytes after the header
  // and the flags start at byte 48. Probe 1's flag is byte 49, and its two words start at 16 + 4 *
  // 2 = 24.
  gi_probe_test::Put32(&matrix[8], 2);
  gi_probe_test::Put32(&matrix[12], 3);
  matrix[16 + 4 * 8 + 1] = 0xFF;  // probe 1 has no data
  // Kind 17 (version 30): word count per probe at 10, words from 20.
  std::vector<uint8_t> grid(64, 0);
  gi_probe_test::Put32(&grid[4], 30);
  gi_probe_test::Put16(&grid[10], 3);
  GiShObject system{};
  // Word 0 is the number of probes, and a non-zero word 2 says that slot 2 holds separate probe
  // data; clearing it further down makes the extra words null.
  system.words[0] = 2;
  system.words[2] = 1;
  system.slots[2] = {matrix.data(), 0, int32_t(matrix.size()), uint16_t(kGiDataKindProbeMatrix), 0};
  EXPECT_FALSE(IsProbeEmpty(0, &system));
  EXPECT_TRUE(IsProbeEmpty(1, &system));
  EXPECT_EQ(GetProbeExtraWords(1, &system), matrix.data() + 16 + 4 * 2);
  system.slots[2] = {grid.data(), 0, int32_t(grid.size()), uint16_t(kGiDataKindProbeGrid), 0};
  // Three words per probe put probe 1's words at 20 + 12 = 32, with no flag bytes involved.
  EXPECT_EQ(GetProbeExtraWords(1, &system), grid.data() + 20 + 4 * 3);
  ScopedReportCapture reports;
  EXPECT_FALSE(IsProbeEmpty(1, &system));  // kind 17 marks no empty probes
  system.words[2] = 0;
  EXPECT_EQ(GetProbeExtraWords(1, &system), nullptr);  // no probe-data word: no report
  // The single report comes from the empty query on kind 17, which cannot be answered; asking for
  // extra words with word 2 cleared is an ordinary case and stays silent.
  EXPECT_EQ(ScopedReportCapture::Count(kGiSeverityError), 1u);
}

// The result is a signed 32-bit count. For 3000000000 microseconds a plain narrowing would give
// -1294967296, so the function answers -1 for anything too long to represent.
TEST(ProbeElapsedTime, AboveTheLimitItIsMinusOne) {
  EXPECT_GE(GiElapsedMicroseconds(GiTimerTicks()), 0);
  // 3 x 10^15 ns = 3 x 10^9 us: past a positive 32-bit value (unsigned ticks wrap back exactly).
  EXPECT_EQ(GiElapsedMicroseconds(GiTimerTicks() - 3000000000000000ull), -1);
  EXPECT_EQ(GiElapsedMicroseconds(GiTimerTicks() - 2000000000000ull), 2000000000);
}

// The timed entries.
struct HookCounts {
  int begins = 0, ends = 0;
};
// The hook lambdas capture nothing, so they count in this shared variable; whoever uses it has to
// reset it first.
HookCounts hookCounts;

class ProbeEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    hookCounts = {};
    GiProfilingHooks& hooks = GiGetProfilingHooks();
    // The hooks are process-wide state. They are copied before two of them are replaced, and
    // TearDown puts the copy back even after a failed assertion, so that later tests do not call
    // these lambdas.
    saved_ = hooks;
    hooks.beginEvent = [](uint32_t id, const GiProfilingBlock*, const GiProfilingBlock*, uint32_t) {
      // Other events may pass through the same hooks; only the probe runtime's identifier is
      // counted.
      if (id == kGiProfileProbeRuntime) ++hookCounts.begins;
    };
    hooks.endEvent = [](uint32_t id) {
      if (id == kGiProfileProbeRuntime) ++hookCounts.ends;
    };
  }
  void TearDown() override { GiGetProfilingHooks() = saved_; }
  GiProfilingHooks saved_;
};

TEST_F(ProbeEntries, FirstOrderWithOnlyBytesRunsTheKernel) {
  for (uint16_t fast : {0, 1}) {
    ProbeFixture f(4);
    // The system object's first half selects between kernel forms; both values must give the same
    // bytes within one step.
    f.system.halves[0] = fast;
    uint8_t bytes[12] = {};
    uint8_t* byteOut[1] = {bytes};
    const int32_t index = 0;
    ProbeKernelJob job = f.Job(1, &index);
    job.byteOut = byteOut;
    int32_t elapsed = -7;
    // There is no BindProbeSources call here, since the entry binds the job's sources itself
    // before it runs the kernel.
    EXPECT_TRUE(SolveProbesOrder1(&job, &elapsed));
    EXPECT_GE(elapsed, 0);
    bool present[2] = {true, true};
    const std::vector<int> want = ReferenceBytes(Reference(f, 0, present), kGiProbeDefaultScale);
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(bytes[i], want[i], 1);
  }
  // SetUp clears the counters once for the test, so the two rounds of the loop add up to two
  // pairs.
  EXPECT_EQ(hookCounts.begins, 2);
  EXPECT_EQ(hookCounts.ends, 2);
}

struct RefusalCase {
  const char* what;
  uint32_t version;
  uint32_t kind;
  bool secondOrder;
  bool bothOutputs;
  const char* message;
};

TEST_F(ProbeEntries, RefusedJobsReportOnceRunNoKernelAndStillEmitEvents) {
  // Each row has one fault, and its message fragment shows which rule refused the job, not just
  // that something did.
  const RefusalCase cases[] = {
      {"both outputs", 30, 9, true, true, "float outputs"},
      {"version 29", 29, 4, false, false, "version 29"},
      {"version 31", 31, 9, true, false, "version 31"},
      {"kind 9 to first order", 30, 9, false, false, "kind 9"},
      {"kind 5 to second order", 30, 5, true, false, "kind 5"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp runs once for the whole test, so the counters have to be cleared for each row to
    // expect exactly one pair.
    hookCounts = {};
    ProbeFixture f(c.secondOrder ? 9 : 4);
    f.SetVersion(c.version);
    f.system.words[1] = c.kind;
    float out[27];
    for (float& v : out) v = 5.0f;
    uint8_t bytes[12] = {};
    float* floatOut[1] = {out};
    uint8_t* byteOut[1] = {bytes};
    const int32_t index = 0;
    ProbeKernelJob job = f.Job(1, &index);
    job.floatOut = floatOut;
    // First order accepts float and byte outputs together, so its rows set both and are refused
    // for the version or kind alone. Second order takes bytes only in the row that tests this
    // combination.
    job.byteOut = c.bothOutputs || !c.secondOrder ? byteOut : nullptr;
    int32_t elapsed = 1234;
    ScopedReportCapture reports;
    EXPECT_FALSE(c.secondOrder ? SolveProbesOrder2(&job, &elapsed) : SolveProbesOrder1(&job, &elapsed));
    // A refused job leaves the caller's time as it was, so the value means something only when the
    // entry returned true.
    EXPECT_EQ(elapsed, 1234);
    for (float v : out) EXPECT_EQ(v, 5.0f);
    ASSERT_EQ(ScopedReportCapture::Calls().size(), 1u);
    EXPECT_EQ(ScopedReportCapture::Calls()[0].severity, kGiSeverityError);
    EXPECT_NE(ScopedReportCapture::Calls()[0].text.find(c.message), std::string::npos)
        << ScopedReportCapture::Calls()[0].text;
    EXPECT_EQ(hookCounts.begins, 1);
    // A begin without its end would leave the event open in a profiler, so the early return paths
    // have to close it as well.
    EXPECT_EQ(hookCounts.ends, 1);
  }
}

TEST_F(ProbeEntries, NoHooksBehaveTheSame) {
  // Value-initialised hooks are empty, so the entry has to check each before calling it. TearDown
  // restores the saved set.
  GiGetProfilingHooks() = GiProfilingHooks{};
  ProbeFixture f(9);
  float out[27];
  float* floatOut[1] = {out};
  const int32_t index = 1;
  ProbeKernelJob job = f.Job(1, &index);
  job.floatOut = floatOut;
  int32_t elapsed = -5;
  EXPECT_TRUE(SolveProbesOrder2(&job, &elapsed));
  EXPECT_GE(elapsed, 0);
  // A null job is refused with false before anything in it is read.
  EXPECT_FALSE(SolveProbesOrder2(nullptr, &elapsed));
}

// The load-time check.
struct CorruptionCase {
  const char* what;
  // A case either edits the blob through the fixture or lowers the size that the validator is
  // told, which leaves the memory itself intact.
  void (*corrupt)(ProbeFixture&, uint64_t* bytes);
};

TEST(ProbeTransferValidation, RefusesEachCorruptionWithOneReport) {
  {
    ProbeFixture f(4);
    ScopedReportCapture reports;
    // The unharmed blob has to pass silently first; otherwise the refusals below could come from
    // the fixture rather than from the corruption.
    EXPECT_TRUE(ValidateProbeTransferData(f.Blob(), f.blob.size(), f.elementCounts));
    EXPECT_TRUE(ScopedReportCapture::Calls().empty());
  }
  const CorruptionCase cases[] = {
      {"truncated", [](ProbeFixture& f, uint64_t* bytes) { *bytes = f.ElementsAt(1) + 4 * 6 + 4 - 1; }},
      {"header only", [](ProbeFixture&, uint64_t* bytes) { *bytes = 20; }},
      {"offset outside", [](ProbeFixture& f, uint64_t*) { f.SetDataOffset(1, 0x7FFFFFF0u); }},
      {"element past the count", [](ProbeFixture& f, uint64_t*) { f.SetElement(0, 1, 3); }},
      {"per-source counts", [](ProbeFixture& f, uint64_t*) { f.SetPerSource(1, 0, 0); }},
      {"coefficient count", [](ProbeFixture& f, uint64_t*) { f.Record(0)[2] = 5; }},
  };
  for (const CorruptionCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A corruption edits the blob in place, so each case starts with a new fixture.
    ProbeFixture f(4);
    uint64_t bytes = f.blob.size();
    c.corrupt(f, &bytes);
    ScopedReportCapture reports;
    EXPECT_FALSE(ValidateProbeTransferData(f.Blob(), bytes, f.elementCounts));
    ASSERT_EQ(ScopedReportCapture::Calls().size(), 1u);
    EXPECT_EQ(ScopedReportCapture::Calls()[0].severity, kGiSeverityError);
  }
}

// The blob writer's kind-5 form, with sources, is the layout the kernels read: it passes the check,
// binding its sources writes the slots without touching the probe data, and the projection sums
// the coefficient bytes and scales the writer put there over the bound sources' elements.
TEST(ProbeTransferValidation, AWrittenBlobWithSourcesPassesAndProjectsOverItsSources) {
  ProbeFixture f(4);
  GiShElementDescription probe;
  probe.a = 5;
  probe.b = 4;
  probe.d = 2;
  // The list is grouped by source: with sourceEntries {2, 3}, elements 2 and 0 belong to the first
  // source and 3, 1 and 2 to the second.
  probe.elements = {2, 0, 3, 1, 2};
  probe.sourceEntries = {2, 3};
  GiShBlobDescription d;
  d.elements = {probe};
  for (int s = 0; s < 2; ++s) {
    d.keys.push_back(GiTexelBuffer::Key(f.SourceBuffer(s)));
    // The stored value is the element count less one.
    d.values.push_back(uint32_t(f.elementCounts[s] - 1));
  }
  const GiBlob blob = WriteShBlob(kGiDataKindSh, d, false);
  uint8_t* bytes = blob.Data();
  const uint64_t size = uint64_t(blob.Size());
  {
    ScopedReportCapture reports;
    ASSERT_TRUE(ValidateProbeTransferData(bytes, size, f.elementCounts));
  }
  // The probe's data as the writer placed them, read at the offsets the blob's record gives.
  const uint64_t data = 16 + (uint32_t(bytes[28]) | uint32_t(bytes[29]) << 8 | uint32_t(bytes[30]) << 16 |
                              uint32_t(bytes[31]) << 24);
  // This copy starts at the probe data, leaving out the source slots ahead of it, which binding is
  // allowed to change.
  const std::vector<uint8_t> before(bytes + data, bytes + size);
  gi_probe_test::ProbeLayout& layout = f.probes[0];
  // Replacing the fixture's layout makes Reference sum what the writer stored. The 20 bytes are
  // five elements of four coefficients each; the element values still come from the fixture's
  // buffers.
  layout = {4, false, {2, 3}, probe.elements, std::vector<uint8_t>(bytes + data, bytes + data + 20), {}, 0};
  for (int j = 0; j < 4; ++j) {
    // The four scales are 16-bit little-endian values starting 32 bytes into the data.
    layout.scales.push_back(uint16_t(bytes[data + 32 + 2 * j] | bytes[data + 33 + 2 * j] << 8));
  }

  f.system.words[0] = 1;
  f.system.slots[0] = blob.Slot(kGiDataKindSh);
  const int32_t index = 0;
  float out[12];
  float* floatOut[1] = {out};
  ProbeKernelJob job = f.Job(1, &index);
  job.floatOut = floatOut;
  ASSERT_TRUE(BindProbeSources(bytes, job, "argument"));
  // Binding happens in the blob itself, so this guards against a slot write that strays into the
  // coefficients or element lists, and the next check that a bound blob still validates.
  EXPECT_EQ(std::vector<uint8_t>(bytes + data, bytes + size), before);
  EXPECT_TRUE(ValidateProbeTransferData(bytes, size, f.elementCounts));
  ASSERT_TRUE(ProjectProbesOrder1(job));
  bool present[2] = {true, true};
  ExpectNear(out, Reference(f, 0, present));
}

}  // namespace
