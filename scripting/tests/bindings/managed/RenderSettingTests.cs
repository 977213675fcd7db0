// Managed tests of the graphics configuration's built-in shader settings, the sorting layers and the
// spherical-harmonics records.
using System;
using GameEngine;

namespace ManagerScripts
{
    public static class RenderSettingTests
    {
        [BindingTest]
        public static void BuiltinShaderKindsOneToSix()
        {
            GraphicsConfig.SetBuiltinShaderMode(6, 2);
            Check.Equal(2, GraphicsConfig.GetBuiltinShaderMode(6), "kind 6's mode");
            Check.Throws<IndexOutOfRangeException>(() => GraphicsConfig.GetBuiltinShaderMode(0), "kind 0");
            Check.Throws<IndexOutOfRangeException>(() => GraphicsConfig.SetBuiltinShaderMode(7, 0), "kind 7");
            Check.Throws<IndexOutOfRangeException>(() => GraphicsConfig.SetBuiltinShader(-1, null), "kind -1");
            GraphicsConfig.SetBuiltinShader(1, null);
            Check.True(GraphicsConfig.GetBuiltinShader(1) == null, "no shader for kind 1");
            Check.True(GraphicsConfig.GetInstance() != null, "the configuration");
        }

        // The registry holds the default layer and "Front" (id 77) after it.
        [BindingTest]
        public static void SortLayers()
        {
            int[] ids = TagAndLayerRegistry.GetSortLayerIds();
            Check.Equal("0 77", string.Join(" ", Array.ConvertAll(ids, i => i.ToString())), "every id in order");
            Check.Equal(0, TagAndLayerRegistry.GetSortLayerIdFromName(""), "an empty name");
            Check.Equal(77, TagAndLayerRegistry.GetSortLayerIdFromName("Front"), "a named layer");
            Check.Equal(0, TagAndLayerRegistry.GetSortLayerIdFromName("Nowhere"), "a name no layer has");
            Check.Equal(1, TagAndLayerRegistry.GetSortLayerIndexFromName("Front"), "its position");
            Check.Equal(-1, TagAndLayerRegistry.GetSortLayerIndexFromName("Nowhere"), "no position");
            Check.Equal(1, TagAndLayerRegistry.GetSortLayerValue(77), "its value over the default layer");
            Check.True(TagAndLayerRegistry.IsValidSortLayerId(77) && !TagAndLayerRegistry.IsValidSortLayerId(78), "ids");
            Check.Equal("Front", TagAndLayerRegistry.GetSortLayerNameFromId(77), "its name");
        }

        [BindingTest]
        public static void AmbientIntoAHarmonicsRecord()
        {
            var record = new SphericalHarmonicsL2 { c0 = 5, c4 = 3, c26 = 1 };
            SphericalHarmonicsL2.Clear(ref record);
            Check.True(record.c0 == 0 && record.c4 == 0 && record.c26 == 0, "cleared");
            var colour = new Colour { r = 0.25f, g = 0.5f, b = 1, a = 1 };
            SphericalHarmonicsL2.AddAmbient(ref colour, ref record);
            SphericalHarmonicsL2.AddAmbient(ref colour, ref record);
            Check.True(record.c0 == 0.5f && record.c9 == 1 && record.c18 == 2, "each channel's first coefficient");
            Check.True(record.c1 == 0 && record.c10 == 0 && record.c26 == 0, "and no other");
        }

        // Without settings there is no sequence: it is finished at once and draws nothing.
        [BindingTest]
        public static void NoStartupLogoSequence()
        {
            StartupLogoSequence.Begin();
            Check.True(StartupLogoSequence.IsFinished(), "no settings, no sequence");
            StartupLogoSequence.Draw();
        }

        // Settings with a sequence and no logos: after the start the sequence fades out over real
        // time and then reports its end.
        [BindingTest]
        public static void StartupLogoSequenceRunsToItsEnd()
        {
            StartupLogoSequence.Begin();
            Check.True(!StartupLogoSequence.IsFinished(), "a started sequence is not over at once");
            StartupLogoSequence.Draw();
            var limit = DateTime.UtcNow.AddSeconds(30);
            while (!StartupLogoSequence.IsFinished() && DateTime.UtcNow < limit) System.Threading.Thread.Sleep(5);
            Check.True(StartupLogoSequence.IsFinished(), "it ends after its fade-out");
        }

        public static string LightingPathText() { return GraphicsCapabilities.IsLightingPathSupported() ? "yes" : "no"; }
    }
}
