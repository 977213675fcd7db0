// Managed tests of the probe group and detail-level bindings. The native side makes the
// components and the detail-level manager and checks what the bindings left in the engine.
using System;
using GameEngine;

namespace ManagerScripts
{
    public static class ProbeGroupTests
    {
        [BindingTest]
        public static void OnlyAChangeMarksTheGrid(ProbeGroup group)
        {
            var size = new Float3 { x = 4, y = 2, z = 3 };
            group.SetSize(ref size);
            Check.True(group.NeedsRebuild(), "a new size marks the grid");
            group.MarkForRebuild();
            // The native side clears the mark in between.
        }

        [BindingTest]
        public static void TheStoredValuesLeaveTheGridAlone(ProbeGroup group)
        {
            var size = new Float3 { x = 4, y = 2, z = 3 };
            group.SetSize(ref size);
            group.SetDensity(0.5f);
            group.SetCountY(2);
            Check.True(!group.NeedsRebuild(), "the stored size, density and count change nothing");
            size.z = 5;
            group.SetSize(ref size);
            Check.True(group.NeedsRebuild(), "one component differs");
            Float3 read;
            group.GetSize(out read);
            Check.True(read.x == 4 && read.z == 5, "the new size");
        }

        static string Thresholds(DetailLevelGroup group)
        {
            DetailLevel[] levels = group.GetLevels();
            var parts = new string[levels.Length];
            for (int i = 0; i < levels.Length; ++i)
                parts[i] = levels[i].threshold.ToString("0.0##", System.Globalization.CultureInfo.InvariantCulture);
            return string.Join(" ", parts);
        }

        // The group has its three levels of 0.6, 0.3 and 0.1 and is registered.
        [BindingTest]
        public static void LevelsAreCheckedBeforeTheyReplaceTheOld(DetailLevelGroup group, Renderer renderer)
        {
            Check.Equal("0.6 0.3 0.1", Thresholds(group), "the levels a new group has");
            BindingTestSupport.TestHooks.StartReportCount();
            group.SetLevels(new[] { new DetailLevel(0.6f, 0, null), new DetailLevel(0.6f, 0, null) });
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(0x1), "equal thresholds are reported");
            Check.Equal("0.6 0.3 0.1", Thresholds(group), "and the old levels kept");

            var nine = new DetailLevel[9];
            for (int i = 0; i < 9; ++i) nine[i] = new DetailLevel(0.9f - 0.1f * i, 0, null);
            group.SetLevels(nine);
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(0x200), "nine records warn");
            Check.Equal(8, group.GetLevelCount(), "and eight are kept");

            group.SetLevels(new[] { new DetailLevel(1.5f, 2, new[] { renderer, null }), new DetailLevel(0.3f, -1, null) });
            Check.Equal("1.0 0.3", Thresholds(group), "1.5 is kept at 1");
            DetailLevel[] levels = group.GetLevels();
            Check.True(levels[0].secondValue == 1 && levels[1].secondValue == 0, "the fade widths within 0..1");
            Check.True(levels[0].renderers.Length == 2 && levels[0].renderers[0] == renderer &&
                       levels[0].renderers[1] == null, "the renderers, a null one as null");
            Check.Throws<NullReferenceException>(() => group.SetLevels(null), "no array");
        }

        [BindingTest]
        public static void ForcedLevelsAndTheFadeDuration(DetailLevelGroup group)
        {
            group.ForceLevel(1);
            Check.Equal(2, group.GetForcedMask(), "level 1 forced");
            group.ForceLevel(-1);
            Check.Equal(0, group.GetForcedMask(), "a negative level clears it");
            BindingTestSupport.TestHooks.StartReportCount();
            group.ForceLevel(group.GetLevelCount());
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(0), "the level count warns");
            Check.Equal(0, group.GetForcedMask(), "and forces nothing");

            DetailLevelManager.SetPositiveSetting(0.25f);
            Check.Equal(0.25f, DetailLevelManager.GetPositiveSetting(), "the fade duration");
            Check.Throws<ArgumentException>(() => DetailLevelManager.SetPositiveSetting(0), "0 is not positive");
            Check.Throws<ArgumentException>(() => DetailLevelManager.SetPositiveSetting(float.NaN), "nor NaN");
            Check.Equal(0.25f, DetailLevelManager.GetPositiveSetting(), "it is unchanged");
        }
    }
}
