// The compute program's stored form in every archive kind: the asset name, then the variants. A
// variant: renderer kind, level, kernels, constant buffers, the device flag byte and alignment to 4.
// A kernel: its name (the property name's text, padded to 4), five binding lists, the code bytes
// (padded to 4) and the thread-group size as a count (3) and three values. Property names are stored
// as their text in every record.
#include <cstdint>

#include "foundation/reporting/report.h"
#include "render/pipeline/compute/compute_program.h"
#include "serialization/archives/archives.h"
#include "serialization/layouts/named_field_reader.h"
#include "serialization/shader/property_name_field.h"
#include "serialization/transfers/array_transfers.h"

const char* const ComputeBindingAux::kTransferTypeName = "ComputeBindingAux";
const char* const ComputeResourceBinding::kTransferTypeName = "ComputeResourceBinding";
const char* const ComputeSamplerBinding::kTransferTypeName = "ComputeSamplerBinding";
const char* const ComputeConstantParameter::kTransferTypeName = "ComputeConstantParameter";
const char* const ComputeConstantBuffer::kTransferTypeName = "ComputeConstantBuffer";
const char* const ComputeKernel::kTransferTypeName = "ComputeKernel";
const char* const ComputeProgramVariant::kTransferTypeName = "ComputeProgramVariant";

namespace {

constexpr const char* kTypeName = "ComputeProgram";
constexpr const char* kFixedArrayTypeName = "fixed_array";
constexpr const char* kBindPointFieldName = "bindPoint";
// Stored code is marked as a byte block so that tools show it as data.
constexpr FieldMetaFlags kCodeMetaFlags = 1;

// The thread-group size: the writer stores the count 3 and the three values; the binary readers
// keep at most three values and step over any further ones, so the next field stays aligned.
template <class Archive>
void TransferThreadGroupSize(uint32_t (&size)[3], Archive& archive, GlobalObjectId context = 0) {
  constexpr ArchiveKind kKind = Archive::kKind;
  if constexpr (kKind == ArchiveKind::kBinaryWriter) {
    const uint32_t three = 3;
    archive.WriteScalar(three);
    for (uint32_t& value : size) archive.WriteScalar(value);
  } else if constexpr (kKind == ArchiveKind::kBinaryReader || kKind == ArchiveKind::kSwappedBinaryReader) {
    const uint32_t count = archive.ReadCount(4);
    for (uint32_t i = 0; i < count && i < 3; ++i) archive.ReadScalar(size[i]);
    if (count > 3) {
      ReportFormatted(kReportWarning, __FILE__, __LINE__, context,
                      "A compute kernel stores %u thread-group sizes; the first three are kept", count);
      archive.reader.Skip((count - 3) * 4);
    }
  } else if constexpr (kKind == ArchiveKind::kLayoutTreeBuilder || kKind == ArchiveKind::kNamedFieldReader) {
    TemporaryArray<uint32_t> values(kMemoryTagDefault);
    if (!ResizeArrayElements(values.array, 3, kMemoryTagDefault)) return;
    for (int i = 0; i < 3; ++i) values.array.data[i] = size[i];
    TransferTypedArrayField(values.array, "threadGroupSize", kFixedArrayTypeName, archive);
    for (size_t i = 0; i < values.array.size && i < 3; ++i) size[i] = values.array.data[i];
  }
}

}  // namespace

template <class Archive>
void ComputeBindingAux::Transfer(Archive& archive) {
  archive.Transfer(index, "index");
  archive.Transfer(offset, kFieldNameOffset);
}

template <class Archive>
void ComputeResourceBinding::Transfer(Archive& archive) {
  TransferPropertyNameField(name.id, kShaderNameFieldName, archive);
  TransferPropertyNameField(secondaryName.id, kSecondaryNameFieldName, archive);
  archive.Transfer(bindPoint, kBindPointFieldName);
  archive.Transfer(aux, "aux");
}

template <class Archive>
void ComputeSamplerBinding::Transfer(Archive& archive) {
  archive.Transfer(samplerState, "samplerState");
  archive.Transfer(bindPoint, kBindPointFieldName);
}

template <class Archive>
void ComputeConstantParameter::Transfer(Archive& archive) {
  TransferPropertyNameField(name.id, kShaderNameFieldName, archive);
  archive.Transfer(type, "type");
  archive.Transfer(offset, kFieldNameOffset);
  archive.Transfer(arraySize, "arraySize");
  archive.Transfer(rowCount, "rowCount");
  archive.Transfer(columnCount, "columnCount");
}

template <class Archive>
void ComputeConstantBuffer::Transfer(Archive& archive) {
  TransferPropertyNameField(name.id, kShaderNameFieldName, archive);
  archive.Transfer(byteSize, kByteSizeFieldName);
  ComputeConstantParameter fresh;
  fresh.rowCount = 0;
  fresh.columnCount = 0;
  TransferArrayField(parameters, "parameters", archive, 0, &fresh);
}

template <class Archive>
void ComputeKernel::Transfer(Archive& archive) {
  TransferPropertyNameField(name.id, kShaderNameFieldName, archive);
  TransferArrayField(constantBufferBindings, "constantBufferBindings", archive);
  TransferArrayField(textureBindings, "textureBindings", archive);
  TransferArrayField(samplerBindings, "samplerBindings", archive);
  TransferArrayField(bufferBindings, "bufferBindings", archive);
  TransferArrayField(outputBindings, "outputBindings", archive);
  if (code.data == nullptr) code.tag = kMemoryTagComputeKernelCode;
  TransferArrayField(code, "code", archive, kCodeMetaFlags);
  TransferThreadGroupSize(threadGroupSize, archive);
}

template <class Archive>
void ComputeProgramVariant::Transfer(Archive& archive) {
  archive.Transfer(rendererKind, "rendererKind");
  archive.Transfer(level, "level");
  TransferArrayField(kernels, "kernels", archive);
  TransferArrayField(constantBuffers, "constantBuffers", archive);
  archive.Transfer(deviceFlag, "deviceFlag");
  archive.Align();
}

template <class Archive>
void ComputeProgram::Transfer(Archive& archive) {
  AssetObject::Transfer(archive);
  if constexpr (Archive::kKind != ArchiveKind::kReferenceRemapper) {
    // A read replaces the variants whole: their nested lists are freed first.
    if constexpr (IsReadingArchiveKind(Archive::kKind)) {
      if constexpr (Archive::kKind != ArchiveKind::kNamedFieldReader) FreeVariants();
    }
    TransferArrayField(variants_, "variants", archive);
    if constexpr (IsReadingArchiveKind(Archive::kKind)) AfterRead();
  }
}

ENGINE_DEFINE_TRANSFER_OPERATIONS(ComputeProgram, kTypeName)
ENGINE_INSTANTIATE_TRANSFERS(ComputeProgram);
