// Managed tests of the operation handles, the machine information and the graphics capabilities.
using System;
using System.IO;
using GameEngine;

namespace ManagerScripts
{
    public static class CapabilityTests
    {
        [BindingTest]
        public static void FormatQueriesCheckTheirRanges()
        {
            GraphicsCapabilities.SupportsTextureFormat(1);
            GraphicsCapabilities.SupportsTextureFormat(61);
            GraphicsCapabilities.SupportsRenderTextureFormat(0);
            GraphicsCapabilities.SupportsRenderTextureFormat(22);
            foreach (int format in new[] { 0, 62, -1, int.MinValue })
                Check.Throws<ArgumentException>(() => GraphicsCapabilities.SupportsTextureFormat(format), "texture format " + format);
            foreach (int format in new[] { 23, -1, -62, int.MaxValue })
                Check.Throws<ArgumentException>(() => GraphicsCapabilities.SupportsRenderTextureFormat(format), "render format " + format);
        }

        // The formats the native side marks supported: texture 61 and render-texture 22 only.
        [BindingTest]
        public static void FormatQueriesReadTheTable()
        {
            Check.True(GraphicsCapabilities.SupportsTextureFormat(61), "texture 61");
            Check.True(!GraphicsCapabilities.SupportsTextureFormat(1), "texture 1");
            Check.True(GraphicsCapabilities.SupportsRenderTextureFormat(22), "render 22");
            Check.True(!GraphicsCapabilities.SupportsRenderTextureFormat(0), "render 0");
            Check.Equal(4, GraphicsCapabilities.GetRendererKind(), "the null device");
            Check.Equal(GraphicsCapabilities.GetShaderLevel() > 0, true, "a shader level");
        }

        [BindingTest]
        public static void MachineInformation()
        {
            long total = -1;
            foreach (string line in File.ReadAllLines("/proc/meminfo"))
            {
                if (!line.StartsWith("MemTotal:")) continue;
                string[] parts = line.Split(new[] { ' ' }, StringSplitOptions.RemoveEmptyEntries);
                total = long.Parse(parts[1]);
            }
            Check.True(total > 0, "MemTotal read");
            Check.Equal((int)((total + 1023) / 1024), MachineInfo.GetSystemMemorySize(), "memory in MiB, rounded up");
            Check.Equal(2, MachineInfo.GetDeviceKind(), "device kind");
            Check.Equal(2, MachineInfo.GetDeviceKind(), "device kind again");
            Check.Equal(System.Net.Dns.GetHostName(), MachineInfo.GetComputerName(), "host name");
            Check.True(MachineInfo.GetOperatingSystemText().Length > 0, "system text");
            Check.True(MachineInfo.GetProcessorNameText().Length > 0, "processor text");
            Check.True(MachineInfo.GetHardwareQueryText().Length > 0, "hardware text");
            string summary = MachineInfo.GetHardwareSummaryText();
            Check.True(summary.Contains(MachineInfo.GetProcessorNameText()) &&
                       summary.Contains(MachineInfo.GetSystemMemorySize() + " MB"), "summary: " + summary);
        }

        // The answers as digits: the build feature, the same with flag M, flag A, count B and the
        // render worker.
        [BindingTest]
        public static void BuildFeatureAnswers(string expected)
        {
            string answers = "" + GraphicsCapabilities.IsBuildFeatureSupported() +
                             (GraphicsCapabilities.IsBuildFeatureSupportedWithFlagM() ? 1 : 0) +
                             (GraphicsCapabilities.GetFeatureFlagA() ? 1 : 0) +
                             (GraphicsCapabilities.HasFeatureCountB() ? 1 : 0) +
                             (RenderDevice.HasRenderWorker() ? 1 : 0);
            Check.Equal(expected, answers, "the answers");
            Check.True(!GraphicsCapabilities.SupportsBuiltinShaderFive(), "no built-in shader 5 without a configuration");
        }

        // The native side made the handle with a record that is in use: the handle only disowns it, once.
        [BindingTest]
        public static void ReleaseTheHandleTwice(NativeHandle handle)
        {
            NativeHandle.Release(handle);
            NativeHandle.Release(handle);
            NativeHandle.Release(null);
        }

        [BindingTest]
        public static void NegativeOperationPriorityIsReportedAndZero(AsyncOperation operation)
        {
            operation.SetPriority(7);
            Check.Equal(7, operation.GetPriority(), "stored");
            BindingTestSupport.TestHooks.StartReportCount();
            operation.SetPriority(-5);
            Check.Equal(0, operation.GetPriority(), "stored as 0");
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(0), "one report");
            Check.True(operation.IsCompletionAllowed(), "completion allowed");
        }
    }
}
