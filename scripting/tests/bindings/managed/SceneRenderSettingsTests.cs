// Managed tests of the scene render settings bindings over settings in their global slot.
using System;
using GameEngine;
using SceneRenderSettings = GameEngine.Rendering.SceneRenderValues;

namespace ManagerScripts
{
    public static class SceneRenderSettingsTests
    {
        [BindingTest]
        public static void SettersStoreWhatGettersRead()
        {
            SceneRenderSettings.SetFogEnabled(true);
            Check.Equal(true, SceneRenderSettings.GetFogEnabled(), "fog enabled");
            SceneRenderSettings.SetFogMode(2);
            Check.Equal(2, SceneRenderSettings.GetFogMode(), "fog mode");
            Colour fog = new Colour { r = 0.25f, g = 0.5f, b = 0.75f, a = 1 };
            SceneRenderSettings.SetFogColor(ref fog);
            Colour fogRead;
            SceneRenderSettings.GetFogColor(out fogRead);
            Check.Equal(0.75f, fogRead.b, "fog colour blue");
            SceneRenderSettings.SetFogDensity(0.125f);
            Check.Equal(0.125f, SceneRenderSettings.GetFogDensity(), "fog density");
            SceneRenderSettings.SetFogStart(3.0f);
            SceneRenderSettings.SetFogEnd(40.0f);
            Check.Equal(3.0f, SceneRenderSettings.GetFogStart(), "fog start");
            Check.Equal(40.0f, SceneRenderSettings.GetFogEnd(), "fog end");
            Colour a = new Colour { r = 0.1f, g = 0, b = 0, a = 1 };
            Colour b = new Colour { r = 0, g = 0.2f, b = 0, a = 1 };
            Colour c = new Colour { r = 0, g = 0, b = 0.3f, a = 1 };
            SceneRenderSettings.SetAmbientColorA(ref a);
            SceneRenderSettings.SetAmbientColorB(ref b);
            SceneRenderSettings.SetAmbientColorC(ref c);
            Colour readA, readB, readC;
            SceneRenderSettings.GetAmbientColorA(out readA);
            SceneRenderSettings.GetAmbientColorB(out readB);
            SceneRenderSettings.GetAmbientColorC(out readC);
            Check.Equal(0.1f, readA.r, "first ambient colour");
            Check.Equal(0.2f, readB.g, "second ambient colour");
            Check.Equal(0.3f, readC.b, "third ambient colour");
            SceneRenderSettings.SetAmbientMode(3);
            Check.Equal(3, SceneRenderSettings.GetAmbientMode(), "ambient mode");
            SceneRenderSettings.SetAmbientIntensity(1.5f);
            Check.Equal(1.5f, SceneRenderSettings.GetAmbientIntensity(), "ambient intensity");
            SphericalHarmonicsL2 sh = new SphericalHarmonicsL2 { c0 = 0.5f, c9 = 0.25f, c26 = 2.0f };
            SceneRenderSettings.SetAmbientHarmonics(ref sh);
            SphericalHarmonicsL2 shRead;
            SceneRenderSettings.GetAmbientHarmonics(out shRead);
            Check.Equal(0.5f, shRead.c0, "first coefficient");
            Check.Equal(0.25f, shRead.c9, "first green coefficient");
            Check.Equal(2.0f, shRead.c26, "last coefficient");
            SceneRenderSettings.SetHaloFlareValueA(0.5f);
            SceneRenderSettings.SetHaloFlareValueB(0.75f);
            SceneRenderSettings.SetHaloFlareValueC(4.0f);
            Check.Equal(0.5f, SceneRenderSettings.GetHaloFlareValueA(), "halo strength");
            Check.Equal(0.75f, SceneRenderSettings.GetHaloFlareValueB(), "flare strength");
            Check.Equal(4.0f, SceneRenderSettings.GetHaloFlareValueC(), "flare fade speed");
            SceneRenderSettings.SetReflectionValueA(256);
            SceneRenderSettings.SetReflectionValueB(3);
            Check.Equal(256, SceneRenderSettings.GetReflectionValueA(), "reflection resolution");
            Check.Equal(3, SceneRenderSettings.GetReflectionValueB(), "reflection bounces");
        }

        [BindingTest]
        public static void EqualReflectionIntensityTouchesNothing()
        {
            SceneRenderSettings.SetReflectionIntensity(0.5f);
            SceneRenderSettings.SetReflectionIntensity(0.5f);
            Check.Equal(0.5f, SceneRenderSettings.GetReflectionIntensity(), "reflection intensity");
            SceneRenderSettings.SetReflectionMode(1);
            Check.Equal(1, SceneRenderSettings.GetReflectionMode(), "reflection mode");
        }

        [BindingTest]
        public static void ResetRestoresTheDefaults()
        {
            SceneRenderSettings.SetFogDensity(0.75f);
            SceneRenderSettings.ResetToDefaults();
            Check.Equal(true, SceneRenderSettings.GetFogDensity() != 0.75f, "fog density reset");
        }

        // The native side passes the settings' wrapper (null without settings).
        [BindingTest]
        public static void TheSettingsObjectIsTheSettingsWrapper(EngineObject expected)
        {
            SceneRenderSettings settings = SceneRenderSettings.GetSettingsObject();
            Check.True(ReferenceEquals(expected, settings), "the settings' own wrapper");
            Check.True(settings == null || settings.GetType() == typeof(SceneRenderSettings),
                       "of the settings' managed class");
        }
    }
}
