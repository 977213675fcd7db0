// The UI tree as scripts see it: canvases, geometry renderers and the conversions of UI vertices.
namespace GameEngine
{
    public partial class UiRoot : Component {}
    public partial class UiGeometryRenderer : Component {}
    public partial class UiAlphaGroup : Component {}
    public partial class LayoutTransformComponent : TransformComponent {}
    public static partial class UiVertexBuilder {}
    public static partial class UiUtility {}
}
