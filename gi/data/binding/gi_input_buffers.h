// Matching a blob's key table against the texel buffers a solve is given: input i of the caller's
// list goes with key i, and must carry that key and the size the table expects of it (A + 1 stored
// texels; for QXSC inputs bound by key, B elements). The key kGiCubeOutputKey stands for the
// caller's own cube output buffer. Bound arrays are the caller's, one entry per key; nothing is
// allocated.
#pragma once
#include <cstdint>

#include "gi/data/gi_solve_contexts.h"

// MatchInputBuffer's answers.
constexpr int32_t kGiInputMatched = 0;       // bound, or null and so without light
constexpr int32_t kGiInputKeyMismatch = 1;   // the buffer carries another key
constexpr int32_t kGiInputCubeOutputSize = 2;  // the own cube output buffer has the wrong texel count
constexpr int32_t kGiInputNoKeyTable = 3;      // the blob is null, of another kind or holds no table

// The own buffer for kGiCubeOutputKey, else the candidate, goes into *boundOut. A null one matches;
// one with another key is a mismatch (left bound); one whose stored texel count is not
// expectedTexels + 1 is unbound, which is an error only for the own buffer.
int32_t MatchInputBuffer(const GiHashKey& key, const uint8_t* ownBuffer, const uint8_t* candidate,
                         uint32_t expectedTexels, const uint8_t** boundOut);
// Every key of a kind-1 or kind-10 blob, respectively a kind-5 or kind-24 blob, in order with
// candidate i; the first answer that is not kGiInputMatched ends the matching and is returned
// (kGiInputNoKeyTable before any when the blob has no key table).
int32_t MatchClusterInputBuffers(const void* blob, const uint8_t* ownBuffer, const uint8_t* const* candidates,
                                 const uint8_t** boundOut);
int32_t MatchShInputBuffers(const void* blob, uint16_t kind, const uint8_t* ownBuffer,
                            const uint8_t* const* candidates, const uint8_t** boundOut);

// The context's alternative input is a list of candidate texel buffers in key order. Bound input i
// is null for kGiCubeOutputKey, else candidate i, or null when its element count is not B[i]; a
// candidate with another key is reported (severity 16) and the answer is false.
bool BindScInputBuffers(const void* scBlob, const CubeMapSolveContext* context, const uint8_t** boundOut);
// Binds the inputs of the context's cube object into the first m entries of boundOut, then runs the
// installed kernel for bound inputs (by the QXSC slot's second 16-bit word: 0 the plain one, else
// the blocked one) with the entries from m rounded up to a multiple of 4 as its working array. The
// kernel's answer; false, with one report, when the context or its object is refused.
bool BindAndRunScKernel(const CubeMapSolveContext* context, const uint8_t** boundOut, int32_t* resultOut);
