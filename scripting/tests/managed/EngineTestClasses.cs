// Compiled into the tests' own engine assembly, beside the engine's sources: the managed class of a
// test engine component class, which implements an interface that a test script implements too.
namespace GameEngine.Tests
{
    public interface IProbeTarget {}
}

namespace GameEngine
{
    public partial class ProbeSwitch : Component, GameEngine.Tests.IProbeTarget {}
}

namespace GameEngine.Tests
{
    // The component look-up with a slot filled beforehand, so a test sees what the engine leaves in it.
    public static class ComponentSlotProbe
    {
        public static Component lastSlot;

        public static Component LookUp(Component component, System.Type type, Component before)
        {
            ComponentResultSlot slot = new ComponentResultSlot();
            slot.result = before;
            try
            {
                return component.GetComponentOfType(type, ref slot.end);
            }
            finally
            {
                lastSlot = slot.result;
            }
        }
    }
}
