// Managed tests of the lighting data holder's scale bindings. The native side installs a settings
// block (all scales 1) or none, and reads the block back after the call.
using System;
using GameEngine;

namespace ManagerScripts
{
    public static class LightingDataTests
    {
        // value, what is stored, whether a warning is reported
        private static readonly float[][] SecondScaleCases =
        {
            new float[] { -1.0f, 0.0f, 1.0f },
            new float[] { 7.5f, 5.0f, 1.0f },
            new float[] { float.NaN, 0.0f, 1.0f },
            new float[] { 0.0f, 0.0f, 0.0f },
            new float[] { 5.0f, 5.0f, 0.0f },
            new float[] { 2.25f, 2.25f, 0.0f },
        };

        [BindingTest]
        public static void SecondScaleClampsWithAWarning()
        {
            foreach (float[] c in SecondScaleCases)
            {
                BindingTestSupport.TestHooks.StartReportCount();
                LightingDataHolder.SetSecondScale(c[0]);
                Check.Equal(c[1], LightingDataHolder.GetSecondScale(), "stored for " + c[0]);
                Check.Equal((int)c[2], BindingTestSupport.TestHooks.CountReports(0x200), "warnings for " + c[0]);
            }
        }

        // The fourth scale is stored as given; the native side checks the block afterwards.
        [BindingTest]
        public static void FourthScaleIsStoredUnchanged()
        {
            Check.Equal(1.0f, LightingDataHolder.GetFourthScale(), "a new block's scale");
            BindingTestSupport.TestHooks.StartReportCount();
            LightingDataHolder.SetFourthScale(-3.5f);
            Check.Equal(-3.5f, LightingDataHolder.GetFourthScale(), "not clamped");
            Check.Equal(0, BindingTestSupport.TestHooks.CountReports(0), "nothing reported");
        }

        [BindingTest]
        public static void WithoutAHolderNothingHappens()
        {
            LightingDataHolder.SetSecondScale(3.0f);
            LightingDataHolder.SetFourthScale(3.0f);
            Check.Equal(0.0f, LightingDataHolder.GetSecondScale(), "no second scale");
            Check.Equal(0.0f, LightingDataHolder.GetFourthScale(), "no fourth scale");
        }
    }
}
