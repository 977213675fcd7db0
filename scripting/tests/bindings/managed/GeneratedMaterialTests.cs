// Managed tests of the generated material and two-text asset bindings. The native side makes the
// material with one float input ("level", 0.5) and the asset.
using System;
using GameEngine;

namespace ManagerScripts
{
    public static class GeneratedMaterialTests
    {
        [BindingTest]
        public static void LevelsInputsAndReadOnly(GeneratedMaterial withHandle, GeneratedMaterial withoutHandle)
        {
            Check.Equal(4, withoutHandle.GetRenderOptionLevel(), "no library handle reads 4");
            withoutHandle.SetRenderOptionLevel(0);
            Check.Equal(4, withoutHandle.GetRenderOptionLevel(), "and setting does nothing");
            withHandle.SetRenderOptionLevel(0);
            Check.Equal(1, withHandle.GetRenderOptionLevel(), "level 0 asked for is current level 1");
            withHandle.SetRenderOptionLevel(3);
            Check.Equal(3, withHandle.GetRenderOptionLevel(), "3 is 3");
            withHandle.SetRenderOptionLevel(9);
            Check.Equal(0, withHandle.GetRenderOptionLevel(), "any other is 0");

            Check.True(withHandle.HasInput("level") && !withHandle.HasInput("lev"), "inputs match their whole name");
            Check.Equal(0.5f, withHandle.GetFloatInput("level"), "the input's value");
            Check.Equal(0.0f, withHandle.GetFloatInput("missing"), "a missing input reads 0");
            Check.Equal(-1, withHandle.GetEnumInputIndex("missing"), "and has no option");
            withHandle.SetLoadBehaviourFlag(true);
            Check.Equal(1, withHandle.GetLoadBehaviour(), "true stores 1");
            withHandle.SetTimeRefreshInterval(7);
            Check.Equal(7, withHandle.GetTimeRefreshInterval(), "the interval");

            GeneratedInputDescription[] descriptions = withHandle.GetInputDescriptions();
            GC.Collect();
            Check.Equal(1, descriptions.Length, "one description per input");
            GeneratedInputDescription level = descriptions[0];
            Check.True(level.name == "level" && level.label == "Level" && level.group == "Shape", "its texts");
            Check.True(level.kind == 1 && level.flag == 1 && level.minimum == -2 && level.maximum == 4 && level.thirdSetting == 0.5f,
                       "its numbers");
            Check.True(level.optionNames.Length == 2 && level.optionNames[1] == "high", "its options' names in order");
            Check.True(level.texts.Length == 1 && level.texts[0] == "note", "and its texts");
            Check.True(!withHandle.IsDiskCacheValid(), "a material never generated has no valid cache");
            Check.True(!withHandle.IsProcessing(), "nor pending renders");
            Check.True(!withHandle.IsReadOnly(), "writable at first");
            withHandle.MakeReadOnly();
            Check.True(withHandle.IsReadOnly(), "then read-only");
            Check.Throws<InvalidOperationException>(() => withHandle.SetFloatInput("level", 2), "a change is refused");
            Check.Throws<InvalidOperationException>(() => withHandle.SetRenderOptionLevel(1), "every change");
            Check.Throws<InvalidOperationException>(() => withHandle.RebuildTextures(), "a rebuild too");
            Check.Equal(0.5f, withHandle.GetFloatInput("level"), "reading still works and the value stayed");
            withHandle.MakeReadOnly();
            Check.True(withHandle.IsReadOnly(), "a second MakeReadOnly changes nothing");
            Check.Throws<NullReferenceException>(() => new GeneratedMaterial().GetFloatInput("level"), "an unbound material");
        }

        [BindingTest]
        public static void MakeReadOnly(GeneratedMaterial material)
        {
            material.MakeReadOnly();
            Check.True(material.IsReadOnly(), "read-only");
        }

        [BindingTest]
        public static void ClearingTheCacheForgetsTheCachedInputs(GeneratedMaterial material)
        {
            material.SetInputCached("level", true);
            Check.True(material.IsInputCached("level"), "marked as cached");
            material.ClearCache();
            Check.True(!material.IsInputCached("level"), "the mark is gone");
            material.MakeReadOnly();
            Check.Throws<InvalidOperationException>(() => material.ClearCache(),
                                                    "a read-only material keeps its cache");
        }

        [BindingTest]
        public static void AValueSheetGivesItsTextureBack(GeneratedTexture texture)
        {
            var sheet = new ShaderValueSheet();
            int id = Shader.GetPropertyNameId("_Pattern");
            sheet.SetTexture(id, texture);
            GC.Collect();
            Check.True(ReferenceEquals(texture, sheet.GetTexture(id)), "the texture given");
            Check.True(sheet.GetTexture(Shader.GetPropertyNameId("_Other")) == null, "another name has none");
            sheet.Release();
        }

        [BindingTest]
        public static void GeneratedTextureState(GeneratedTexture texture, GeneratedMaterial material)
        {
            Check.Equal(0u, texture.GetGenerationRecordWord(), "a new texture's record word");
            Check.True(texture.HasAlpha(), "format mode 0 keeps alpha");
            Check.True(!texture.IsGenerated(), "nothing generated yet");
            Check.True(texture.GetSourceMaterial() == material, "its source material");
            BindingTestSupport.TestHooks.StartReportCount();
            ByteColor[] pixels = texture.GetPixels32();
            Check.Equal(1, pixels.Length, "at least one pixel");
            Check.True(pixels[0].r == 0 && pixels[0].a == 0, "all zero");
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(0), "and reported once: format mode 0 keeps no pixels to read");
        }

        [BindingTest]
        public static void TextStopsAtTheZeroByteButBytesDoNot(StringPairAsset asset)
        {
            Check.Equal("ab", asset.GetText(), "the text up to its zero byte");
            byte[] bytes = asset.GetBytes();
            Check.Equal(5, bytes.Length, "every byte");
            Check.True(bytes[0] == (byte)'a' && bytes[2] == 0 && bytes[4] == (byte)'d', "in order, the zero byte too");
        }
    }
}
