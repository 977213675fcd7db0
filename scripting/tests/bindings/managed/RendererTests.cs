// Managed tests of the renderer bindings. The native side makes the renderer (and the shared
// material) and checks what the bindings left in the engine.
using System;
using System.Collections.Generic;
using GameEngine;

namespace ManagerScripts
{
    public static class RendererTests
    {
        // Both probes sit at the renderer's place; the list given holds more entries than it will.
        [BindingTest]
        public static void CubeProbesWithTheirWeights(Renderer renderer, CubeProbe near, CubeProbe far)
        {
            var listed = new List<CubeProbeWeight>();
            for (int i = 0; i < 5; ++i) listed.Add(new CubeProbeWeight { weight = 9 });
            renderer.SetCubeProbeMode(0);
            renderer.GetCubeProbes(listed);
            Check.Equal(0, listed.Count, "a renderer that takes no probes lists none");
            renderer.SetCubeProbeMode(1);
            renderer.GetCubeProbes(listed);
            // The records keep their probes through a collection.
            GC.Collect();
            Check.Equal(2, listed.Count, "both probes light it");
            Check.True((ReferenceEquals(listed[0].probe, near) && ReferenceEquals(listed[1].probe, far)) ||
                       (ReferenceEquals(listed[0].probe, far) && ReferenceEquals(listed[1].probe, near)),
                       "each probe's own object");
            Check.Near(1.0f, listed[0].weight + listed[1].weight, 1e-5f, "the weights share the lighting");
            renderer.SetCubeProbeMode(3);
            renderer.GetCubeProbes(listed);
            Check.Equal(1.0f, listed[0].weight, "the first probe alone lights it");
        }

        [BindingTest]
        public static void ModesLightmapsAndSorting(Renderer renderer)
        {
            renderer.SetMode1(7);
            Check.Equal(3, renderer.GetMode1(), "two bits of the mode are kept");
            renderer.SetMode1Enabled(true);
            Check.Equal(1, renderer.GetMode1(), "enabled is mode 1");
            Check.True(renderer.GetMode1Enabled(), "and reads enabled");
            renderer.SetMode4(6);
            Check.Equal(2, renderer.GetMode4(), "6 & 3");
            renderer.SetMode4Enabled(false);
            Check.True(!renderer.GetMode4Enabled() && renderer.GetMode4() == 0, "disabled is mode 0");
            renderer.SetCubeProbeMode(-1);
            Check.Equal(3, renderer.GetCubeProbeMode(), "-1 & 3");

            BindingTestSupport.TestHooks.StartReportCount();
            renderer.SetLightmapIndex(65535);
            Check.Equal(-1, renderer.GetLightmapIndex(), "65535 is none");
            Check.Equal(0, BindingTestSupport.TestHooks.CountReports(0), "without a report");
            renderer.SetLightmapIndex(12);
            Check.Equal(12, renderer.GetLightmapIndex(), "an index in range");
            renderer.SetLightmapIndex(65536);
            Check.Equal(-1, renderer.GetLightmapIndex(), "65536 stores none");
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(1), "with one error");
            renderer.SetSecondLightmapIndex(3);
            renderer.SetSecondLightmapIndex(-5);
            Check.Equal(-1, renderer.GetSecondLightmapIndex(), "a negative index other than -1 stores none");
            Check.Equal(2, BindingTestSupport.TestHooks.CountReports(1), "and is reported too");
            renderer.SetSecondLightmapIndex(-1);
            Check.Equal(2, BindingTestSupport.TestHooks.CountReports(0), "-1 is not reported");

            renderer.SetSortOrder(70000);
            Check.Equal(4464, renderer.GetSortOrder(), "the low 16 bits");
            renderer.SetSortOrder(-3);
            Check.Equal(-3, renderer.GetSortOrder(), "sign-extended");
            renderer.SetSortOrder(70000);
            renderer.SetSortLayerId(123456);
            Check.Equal(0, renderer.GetSortLayerId(), "an unknown layer id is refused");
            Check.Equal(3, BindingTestSupport.TestHooks.CountReports(1), "and reported");
        }

        [BindingTest]
        public static void CombinedScaleOffsetWarns(Renderer renderer)
        {
            BindingTestSupport.TestHooks.StartReportCount();
            var value = new Vector4 { x = 1, y = 1, z = 0.25f, w = 0 };
            renderer.SetLightmapScaleOffset(ref value);
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(0x200), "a warning on a combined mesh");
            Vector4 back;
            renderer.GetLightmapScaleOffset(out back);
            Check.True(back.x == 1 && back.z == 0.25f, "the value is stored still");
            renderer.SetSecondLightmapScaleOffset(ref value);
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(0), "the second vector does not warn");
            Check.Throws<NullReferenceException>(() => new Renderer().SetLightmapScaleOffset(ref value), "an unbound renderer");

            var sheet = new ShaderValueSheet();
            int level = Shader.GetPropertyNameId("_Level");
            sheet.SetFloat(level, 4);
            renderer.GetPropertySheet(sheet);
            Check.True(sheet.IsEmpty(), "a renderer without values of its own empties the sheet");
            sheet.SetFloat(level, 4);
            renderer.SetPropertySheet(sheet);
            var back2 = new ShaderValueSheet();
            renderer.GetPropertySheet(back2);
            Check.Equal(4.0f, back2.GetFloat(level), "the renderer's own values copied out");
            sheet.Release();
            Check.Throws<NullReferenceException>(() => renderer.GetPropertySheet(sheet), "a released sheet");
            back2.Dispose();
        }

        [BindingTest]
        public static void MaterialSlotsAndTheOwnCopy(Renderer renderer, Material shared)
        {
            Check.True(renderer.GetProbeAnchor() == null && renderer.GetReferenceA() == null && renderer.GetCombinedRoot() == null,
                       "a new renderer references nothing");
            renderer.SetProbeAnchor(shared);
            renderer.SetReferenceA(shared);
            Check.True(renderer.GetProbeAnchor() == shared && renderer.GetReferenceA() == shared, "the references it was given");
            renderer.SetProbeAnchor(null);
            Check.True(renderer.GetProbeAnchor() == null && renderer.GetReferenceA() == shared, "null clears one alone");
            renderer.SetReferenceA(null);
            Check.Equal(0, renderer.GetSharedMaterials().Length, "a new renderer has no slots");
            Check.Equal(0, renderer.GetMaterials().Length, "and no copies");
            renderer.SetMaterial(shared);
            Check.Equal(1, renderer.GetSharedMaterials().Length, "setting material 0 makes one slot");
            renderer.SetMaterials(new Material[] { null, shared, shared });
            Material[] slots = renderer.GetSharedMaterials();
            Check.True(slots.Length == 3 && slots[0] == null && slots[1] == shared, "every slot, a null one too");
            renderer.SetMaterial(shared);
            Check.Equal(3, renderer.GetSharedMaterials().Length, "material 0 keeps the other slots");

            BindingTestSupport.TestHooks.StartReportCount();
            Material copy = renderer.GetMaterial();
            Check.True(copy != null && copy != shared, "a copy of the shared material");
            Check.Equal("Stone (Owned)", copy.GetName(), "named with the suffix");
            Check.True(renderer.GetMaterial() == copy, "the second call gives the same copy");
            Check.Equal("Stone (Owned)", copy.GetName(), "the suffix once");
            Check.True(renderer.GetSharedMaterials()[0] == copy, "the copy takes slot 0");
            Check.Equal(0, BindingTestSupport.TestHooks.CountReports(0), "a renderer may copy its materials");
            Material[] copies = renderer.GetMaterials();
            Check.True(copies.Length == 3 && copies[0] == copy && copies[1] != shared && copies[1] != null, "one copy per slot");

            Check.Throws<NullReferenceException>(() => renderer.SetMaterials(null), "a null array");
            Check.Throws<NullReferenceException>(() => new Renderer().GetMaterial(), "an unbound renderer");
            renderer.SetMaterials(new Material[] { copies[0], shared, copies[2] });
        }

        // Slot 1 holds the shared material.
        [BindingTest]
        public static void ACopyOutsideTheRunIsReported(Renderer renderer, Material shared)
        {
            BindingTestSupport.TestHooks.StartReportCount();
            renderer.SetMaterial(shared);
            Material copy = renderer.GetMaterial();
            Check.True(copy != shared && copy.GetName() == "Stone (Owned)", "a copy all the same");
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(1), "with one error report");
            renderer.SetMaterials(new Material[] { copy, shared, shared });
        }
    }

    // Counts the renderer's visibility messages to its entity.
    public class VisibilityCounter : ScriptBehaviour
    {
        public static int visible, invisible;

        void RendererBecameVisible() { visible++; }
        void RendererBecameInvisible() { invisible++; }

        public static string Counts() { return visible + " " + invisible; }
    }
}
