#include "objects/interfaces/shader_build_interface.h"

#include <atomic>

#include "foundation/reporting/report.h"

namespace {
ShaderBuildInterface gAbsent;
std::atomic<ShaderBuildInterface*> gInstalled{nullptr};
}  // namespace

int32_t ShaderBuildInterface::LookUpTagName(const char*) { return -1; }
const char* ShaderBuildInterface::GetTagName(int32_t) { return ""; }

uint32_t ShaderBuildInterface::SelectProgramPlatform(const uint32_t*, size_t count) {
  // With an empty list the result is also 0 but nothing is reported, so 0 does not prove that a
  // block exists; callers must check count before indexing.
  if (count != 0) ENGINE_REPORT(kReportError, "No renderer runs: the shader's first program block is used");
  return 0;
}

CompiledShader* ShaderBuildInterface::GetDefaultCompiledState() { return nullptr; }
void ShaderBuildInterface::InitializeShaderLodLimit() {}
CompiledShader* ShaderBuildInterface::BuildCompiledShader(ShaderDescription&, DynamicArray<GlobalObjectId>&, bool,
                                                          Object*) {
  return nullptr;
}
int32_t ShaderBuildInterface::GetSubShaderCount(CompiledShader*) { return 0; }
void ShaderBuildInterface::AttachCompiledShader(CompiledShader*, Object*) {}
void ShaderBuildInterface::ReleaseCompiledShader(CompiledShader*) {}
void* ShaderBuildInterface::FindPassByTagValue(CompiledShader*, int32_t, int32_t* passIndex) {
  // The index is written even without a pass, so only the null return tells "none" from a pass at
  // index 0.
  if (passIndex != nullptr) *passIndex = 0;
  return nullptr;
}
void ShaderBuildInterface::ForgetImmediateDrawingPass(GlobalObjectId) {}
void ShaderBuildInterface::RefreshMaterialsForShaders() {}
void ShaderBuildInterface::ForgetDefaultShader(Object*) {}

ShaderBuildInterface& GetShaderBuildInterface() {
  ShaderBuildInterface* installed = gInstalled.load(std::memory_order_acquire);
  return installed != nullptr ? *installed : gAbsent;
}

void SetShaderBuildInterface(ShaderBuildInterface* shaderBuild) {
  gInstalled.store(shaderBuild, std::memory_order_release);
}
