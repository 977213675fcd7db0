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
