// The two strip renderers: the line strip through the points scripts set, and the streak its moving
// entity leaves behind. Their bindings are declared by the generated part.
namespace GameEngine
{
    public partial class LineStripRenderer : Renderer {}
    public partial class StreakRenderer : Renderer {}
}
