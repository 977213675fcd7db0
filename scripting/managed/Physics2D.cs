// The 2D physics components that scripts reach: each class is named after its engine class (the
// wrapper of an engine object is made of the managed class of the same name), and its calls are
// generated from the 2D physics binding tables into the other part of the partial class.
namespace GameEngine.Physics
{
    // The body of an Entity in the 2D world.
    public partial class RigidBodyComponent2D : GameEngine.Component {}
    // The friction and bounciness a body or collider takes.
    public partial class SurfaceMaterial2D : GameEngine.EngineObject
    {
        // A new material of the default friction and bounciness.
        public SurfaceMaterial2D(string name) { Create(name); }
    }
    // A collider of the 2D world: what every kind shares.
    public partial class CollisionComponent2D : GameEngine.Component {}
    public partial class CircleCollision2D : CollisionComponent2D {}
    // A rectangle of a width and a height about the collider's offset.
    public partial class BoxCollision2D : CollisionComponent2D {}
    public partial class CapsuleCollision2D : CollisionComponent2D {}
    // An open chain of segments through its points.
    public partial class EdgeCollision2D : CollisionComponent2D {}
    // Closed outline paths, holes where they overlap.
    public partial class PolygonCollision2D : CollisionComponent2D {}

    public partial class JointComponent2D : GameEngine.Component {}
    public partial class PointPairJointComponent2D : JointComponent2D {}
    // The body slides along one axis, with an optional travel range and a drive along it.
    public partial class TrackJointComponent2D : PointPairJointComponent2D {}
    // A spring that holds a distance.
    public partial class ElasticJointComponent2D : PointPairJointComponent2D {}
    // A wheel on a sprung axis, with a turning drive.
    public partial class AxleJointComponent2D : PointPairJointComponent2D {}
    // A fixed distance, or a tether that only stops stretching.
    public partial class SpanJointComponent2D : PointPairJointComponent2D {}
    // A turn about one point, with a turning drive and a turn range.
    public partial class SwivelJointComponent2D : PointPairJointComponent2D {}
    // Friction between the two bodies, up to a force and a torque.
    public partial class BrakeJointComponent2D : PointPairJointComponent2D {}
    // The two bodies held together, stiff or sprung.
    public partial class BondJointComponent2D : PointPairJointComponent2D {}
    // The body driven to a place and an angle relative to the other.
    public partial class OffsetJointComponent2D : JointComponent2D {}
    // The body pulled towards a goal point.
    public partial class DragJointComponent2D : JointComponent2D {}

    // Visited once per fixed step while live.
    public class EffectComponent2D : GameEngine.Component {}
    public partial class SteadyForceComponent2D : EffectComponent2D {}
    // Acts on the bodies that touch its Entity's effect colliders.
    public partial class ContactEffectComponent2D : GameEngine.Component {}
    public partial class DirectionalFieldComponent2D : ContactEffectComponent2D {}
    public partial class RadialFieldComponent2D : ContactEffectComponent2D {}
    public partial class FluidVolumeComponent2D : ContactEffectComponent2D {}
    public partial class OneWaySurfaceComponent2D : ContactEffectComponent2D {}
    public partial class ConveyorSurfaceComponent2D : ContactEffectComponent2D {}
}
