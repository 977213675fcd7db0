// Managed tests of the global-illumination bindings: with no module every binding returns its
// default, and with a module each is handed on to its interface (the native side records what came).
using System;
using GameEngine;
using SceneRenderSettings = GameEngine.Rendering.SceneRenderValues;

namespace ManagerScripts
{
    public static class GlobalIlluminationTests
    {
        [BindingTest]
        public static void WithoutTheModuleEveryBindingReturnsItsDefault(Entity target)
        {
            SceneRenderSettings.RefreshEnvironmentLighting();
            GiManager.SetFullUpdate(true);
            Check.Equal(false, GiManager.GetFullUpdate(), "no full update");
            Colour colour = new Colour { r = 1, g = 0.5f, b = 0.25f, a = 1 };
            GiManager.SetRendererColor(null, ref colour);
            GiManager.UpdateObject(target);
            FloatRect region = new FloatRect { x = 0, y = 0, width = 1, height = 1 };
            GiManager.UpdateObjectRegion(target, ref region);
            GiManager.ResetSystems();
            Matrix44 place = new Matrix44 { m0 = 1, m5 = 1, m10 = 1, m15 = 1 };
            Float3 size = new Float3 { x = 1, y = 1, z = 1 };
            Check.Equal(false, GiManager.SetShape(1, 0, ref place, 1, ref size), "no shape set");
            Check.Equal(false, GiManager.RemoveShape(1), "no shape removed");
            GiVisualiser.Start();
            GiVisualiser.Pause();
            Check.Equal(false, GiVisualiser.IsActive(), "not active");
            Check.Equal(false, GiVisualiser.IsPaused(), "not paused");
            GiVisualiser.SetMode(4);
            Check.Equal(0, GiVisualiser.GetMode(), "mode 0");
            GiVisualiser.SelectByOffset(-1);
            GiVisualiser.StepToDistinctSystem(2);
            GiVisualiser.Stop();
            Check.Throws<NullReferenceException>(() => GiManager.UpdateObject(null), "a null object still raises");
        }

        [BindingTest]
        public static void EachBindingReachesTheModule(Entity target)
        {
            GiManager.SetFullUpdate(true);
            Check.Equal(true, GiManager.GetFullUpdate(), "the flag set");
            GiVisualiser.SetMode(4);
            Check.Equal(4, GiVisualiser.GetMode(), "the mode stored");
            GiVisualiser.Start();
            GiVisualiser.Pause();
            Check.Equal(true, GiVisualiser.IsActive(), "active");
            Check.Equal(true, GiVisualiser.IsPaused(), "paused");
            GiVisualiser.SelectByOffset(-1);
            GiVisualiser.StepToDistinctSystem(-3);
            Colour colour = new Colour { r = 1, g = 0.5f, b = 0.25f, a = 0.75f };
            GiManager.SetRendererColor(null, ref colour);
            GiManager.UpdateObject(target);
            FloatRect region = new FloatRect { x = 0.25f, y = 0.5f, width = 0.5f, height = 0.125f };
            GiManager.UpdateObjectRegion(target, ref region);
            GiManager.ResetSystems();
            Matrix44 place = new Matrix44 { m0 = 1, m5 = 1, m10 = 1, m12 = 2, m15 = 1 };
            Float3 size = new Float3 { x = 0.5f, y = 2, z = 3 };
            Check.Equal(true, GiManager.SetShape(7, 1, ref place, 0.75f, ref size), "the box set");
            Check.Equal(true, GiManager.RemoveShape(7), "the box removed");
            SceneRenderSettings.RefreshEnvironmentLighting();
            Check.Throws<NullReferenceException>(() => GiManager.UpdateObjectRegion(null, ref region), "a null object raises");
            GiVisualiser.Stop();
            Check.Equal(false, GiVisualiser.IsActive(), "stopped");
        }
    }
}
