// The shader property sheets that carry a vegetation response to its renderers, in two layouts: the
// full one (a switch float, then 15 vectors: 61 words) and the compact one for impostor cards (the
// switch and vectors 0, 1 and 6: 13 words). The sheet keeps its values in declaration order in one
// byte block; the fills write the words through each value's offset and recompute the hash.
#pragma once

#include <cstdint>

class ShaderValueSheet;
struct VegetationResponseRecord;
struct RendererResponseRecord;

// The names the vegetation shaders read.
constexpr char kResponseEnabledProperty[] = "_VegetationResponseOn";
// Vector i is "_VegetationResponse<i>".
constexpr char kResponseVectorPropertyPrefix[] = "_VegetationResponse";
constexpr int32_t kResponseVectorCount = 15;
constexpr int32_t kResponseFullWordCount = 61;
constexpr int32_t kResponseCompactWordCount = 13;

// Declares one of the layouts with zero values (the buffers are kept).
void DefineResponseSheetLayout(ShaderValueSheet& sheet, uint8_t compact);
// Writes the values of record (zeros without one) and recomputes the hash. The sheet already holds
// the layout of the given form. A sheet that must be empty and hashes as empty is left alone.
void FillResponseSheet(ShaderValueSheet& sheet, uint8_t compact, const VegetationResponseRecord* record,
                       const RendererResponseRecord& renderer);
// Declares the compact layout and copies the matching words of a full sheet; the caller hashes.
void FillCompactResponseSheetFrom(ShaderValueSheet& compact, const ShaderValueSheet& full);
// The hashes of the two layouts with all values zero, taken at start-up (false: no memory).
bool ComputeEmptyResponseSheetHashes();
uint32_t GetEmptyResponseSheetHash(uint8_t compact);
// The words of a sheet of the given form, in layout order (tests, diagnostics).
void ReadResponseSheetWords(const ShaderValueSheet& sheet, uint8_t compact, float* words);
