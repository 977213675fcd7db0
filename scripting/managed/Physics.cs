// The 3D physics components and values that scripts reach: each class is named after its engine
// class (the wrapper of an engine object is made of the managed class of the same name), and its
// calls are generated from the physics binding tables into the other part of the partial class.
using System.Runtime.InteropServices;

namespace GameEngine.Physics
{
    public partial class JointComponent : Joint {}
    // A hinge about one axis, with a range, a motor and a spring.
    public partial class HingeJointComponent : JointComponent {}
    // Holds the other body within a band of distances.
    public partial class SpringJointComponent : JointComponent {}
    // A twist about one axis and two swing cones.
    public partial class TwistSwingJointComponent : JointComponent {}
    // Each linear and angular axis locked, limited or free, with drives towards a target pose.
    public partial class SixAxisJointComponent : JointComponent {}
    public partial class CharacterCapsuleComponent : GameEngine.CollisionComponent {}
    public partial class SteadyForceComponent : GameEngine.Component {}
    public partial class WheelComponent : GameEngine.CollisionComponent {}
    public partial class ClothComponent : GameEngine.Component {}
    public partial class BoxCollision : GameEngine.CollisionComponent {}
    public partial class SphereCollision : GameEngine.CollisionComponent {}
    public partial class CapsuleCollision : GameEngine.CollisionComponent {}
    public partial class MeshCollision : GameEngine.CollisionComponent {}

    // What a character capsule's move ran into (the argument of its hit message): the character, the
    // collider touched, the contact point and normal, and the move's direction and length.
    public class CharacterHit
    {
        public CharacterCapsuleComponent controller;
        public GameEngine.CollisionComponent collider;
        public Float3 point, normal, moveDirection;
        public float moveLength;
    }

    // The hinge motor: target speed (degrees per second), force limit, free spin (0 or 1).
    [StructLayout(LayoutKind.Sequential)]
    public struct JointMotorValue { public float targetVelocity, force; public int freeSpin; }
    // The hinge spring: stiffness, damping and the target angle (degrees).
    [StructLayout(LayoutKind.Sequential)]
    public struct JointSpringValue { public float spring, damper, targetPosition; }
    // The hinge range: minimum and maximum (degrees), bounciness, the slowest bounce, contact distance.
    [StructLayout(LayoutKind.Sequential)]
    public struct JointLimitsValue { public float min, max, bounciness, bounceMinVelocity, contactDistance; }
    // The spring of a limit: stiffness and damping.
    [StructLayout(LayoutKind.Sequential)]
    public struct JointLimitSpringValue { public float spring, damper; }
    // One limit: an angle in degrees (or a distance), bounciness 0..1 and contact distance.
    [StructLayout(LayoutKind.Sequential)]
    public struct JointLimitValue { public float limit, bounciness, contactDistance; }
    // A drive: stiffness, damping and the largest force it may use.
    [StructLayout(LayoutKind.Sequential)]
    public struct JointDriveValue { public float spring, damper, maximumForce; }
    // A wheel's ground contact: point, normal, the forward and sideways directions, the suspension
    // force, the forward and sideways slips and the collider touched (64 bytes).
    [StructLayout(LayoutKind.Sequential)]
    public struct WheelContact
    {
        public Float3 point, normal, forwardDirection, sidewaysDirection;
        public float force, forwardSlip, sidewaysSlip;
        public GameEngine.CollisionComponent collider;
    }
    // A cloth vertex's constraint: how far it may move from its skinned place, and how far its
    // collision sphere reaches.
    [StructLayout(LayoutKind.Sequential)]
    public struct ClothCoefficient { public float maxDistance, collisionSphereDistance; }
    // Two sphere colliders of a cloth: the same one twice is one sphere, two become a capsule.
    [StructLayout(LayoutKind.Sequential)]
    public struct ClothColliderPair { public SphereCollision first, second; }
}
