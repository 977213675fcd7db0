// The two strip renderers (the line strip through the points scripts set, and the streak its moving
// entity leaves behind), the decal projector and the camera sky. Their bindings are declared by the
// generated part.
namespace GameEngine
{
    public partial class LineStripRenderer : Renderer {}
    public partial class StreakRenderer : Renderer {}
}
namespace GameEngine
{
    public partial class DecalProjector : EnableableComponent {}
    public partial class CameraSkyComponent : EnableableComponent {}
}
