// Managed tests of the light bindings. The native side makes the lights, holds a light's record the
// way a camera's frame does and checks what the bindings left in the engine.
using System;
using GameEngine;

namespace ManagerScripts
{
    public static class LightTests
    {
        [BindingTest]
        public static void ShadowWeightAndCheckedSettings(Light light)
        {
            BindingTestSupport.TestHooks.StartReportCount();
            light.SetShadowWeight(1.5f);
            Check.Equal(1f, light.GetShadowWeight(), "1.5 is kept at 1");
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(0x200), "with one warning");
            light.SetShadowWeight(0.5f);
            Check.Equal(0.5f, light.GetShadowWeight(), "0.5 is stored");
            Check.Equal(1, BindingTestSupport.TestHooks.CountReports(0x200), "silently");
            light.SetShadowWeight(float.NaN);
            Check.Equal(1f, light.GetShadowWeight(), "NaN gives 1");
            light.SetShadowWeight(-2);
            Check.Equal(0f, light.GetShadowWeight(), "below 0 gives 0");

            light.SetShadowMode(1);
            Check.Throws<ArgumentException>(() => light.SetShadowMode(3), "shadow mode 3");
            Check.Throws<ArgumentException>(() => light.SetShadowMode(-1), "shadow mode -1");
            Check.Equal(1, light.GetShadowMode(), "the shadow mode is unchanged");
            light.SetShadowDetail(-1);
            Check.Throws<ArgumentException>(() => light.SetShadowDetail(4), "shadow detail 4");
            Check.Throws<ArgumentException>(() => light.SetShadowDetail(-2), "shadow detail -2");
            Check.Equal(-1, light.GetShadowDetail(), "the shadow detail is unchanged");
            light.SetModeA(2);
            Check.Throws<ArgumentException>(() => light.SetModeA(-1), "mode A -1");
            Check.Equal(2, light.GetModeA(), "mode A is unchanged");

            light.SetModeBFlag(true);
            Check.True(!light.IsModeBExplicit(), "-1 is not explicit");
            light.SetModeB(2);
            Check.True(light.IsModeBExplicit(), "2 is");
            light.SetRange(0.00001f);
            Check.Equal(0f, light.GetRange(), "a range below the floor becomes 0");
            light.SetRange(7);
            Check.Equal(7f, light.GetRange(), "the range");
        }

        // The native side holds the light's record while this runs.
        [BindingTest]
        public static void ColourOfAHeldRecord(Light light)
        {
            var red = new Colour { r = 1, g = 0, b = 0, a = 1 };
            light.SetColor(ref red);
            Colour read;
            light.GetColor(out read);
            Check.True(read.r == 1 && read.g == 0, "the light has its new colour");
        }

        [BindingTest]
        public static void CommandBuffersOfTheEvents(Light light, CommandBuffer buffer)
        {
            Check.Throws<IndexOutOfRangeException>(() => light.AddCommandBuffer(4, buffer), "event 4");
            Check.Throws<IndexOutOfRangeException>(() => light.AddCommandBuffer(-1, buffer), "event -1");
            Check.Equal(0, light.GetCommandBufferCount(), "nothing was added");
            light.AddCommandBuffer(2, buffer);
            light.AddCommandBuffer(2, buffer);
            Check.Equal(2, light.GetCommandBufferCount(), "added twice to event 2");
            CommandBuffer[] held = light.GetCommandBuffers(2);
            Check.Equal(2, held.Length, "one handle per entry");
            Check.Equal(buffer.GetName(), held[0].GetName(), "of the same buffer");
            foreach (CommandBuffer handle in held) handle.Release();
            light.RemoveCommandBuffer(2, buffer);
            Check.Equal(0, light.GetCommandBufferCount(), "one removal empties the event");
            light.AddCommandBuffer(0, buffer);
            light.AddCommandBuffer(3, buffer);
            light.RemoveCommandBuffers(0);
            Check.Equal(1, light.GetCommandBufferCount(), "event 0 emptied");
            light.RemoveAllCommandBuffers();
            Check.Equal(0, light.GetCommandBufferCount(), "every event emptied");
            buffer.Release();
            Check.Throws<NullReferenceException>(() => light.AddCommandBuffer(0, buffer), "a released buffer");
        }

        // Lights "Spot" (type 0, layers 0 and 3) and "Point" (type 2, layer 0) are live.
        [BindingTest]
        public static void LightsOfATypeAndLayerNames(Light spot)
        {
            Check.Equal(1, Light.GetLightsOfType(0, 3).Length, "the spot light is in layer 3");
            Check.Equal(1, Light.GetLightsOfType(0, 35).Length, "layer 35 is bit 3");
            Check.Equal(0, Light.GetLightsOfType(2, 3).Length, "the point light is not");
            Light[] points = Light.GetLightsOfType(2, 0);
            Check.True(points.Length == 1 && points[0].GetName() == "Point", "the point light in layer 0");
            Check.Equal(0, Light.GetEmptyPositionList().Length, "an empty list");

            BindingTestSupport.TestHooks.StartReportCount();
            Check.Equal("Default", TagAndLayerRegistry.GetLayerName(0), "layer 0's name");
            Check.Equal(0, TagAndLayerRegistry.GetLayerByName("Default"), "and back");
            Check.Equal(0, BindingTestSupport.TestHooks.CountReports(0x1), "silently");
            Check.Equal("", TagAndLayerRegistry.GetLayerName(32), "layer 32");
            Check.Equal("", TagAndLayerRegistry.GetLayerName(-1), "layer -1");
            Check.Equal(2, BindingTestSupport.TestHooks.CountReports(0x1), "each reported");
        }
    }
}
