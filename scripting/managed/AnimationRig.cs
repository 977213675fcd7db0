// Skeleton assets built from a rig description that scripts fill, and the humanoid pose of a
// character's transforms read and written without an animation component. The engine reads the
// three structures in place, field by field, at the offsets the runtime gives them.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace GameEngine.Animation
{
    // One human bone: the transform that plays it and its joint limits (degrees).
    [StructLayout(LayoutKind.Sequential)]
    public struct HumanBone
    {
        public string boneName;
        public string humanName;
        public Vector3 limitMinimum;
        public Vector3 limitMaximum;
        public Vector3 limitCentre;
        public float axisLength;
        // 1: the joint keeps the limits of its set-up; any other value: the limits above apply.
        public int useDefaultLimits;
    }

    // One bone of the reference skeleton, in its parent's space.
    [StructLayout(LayoutKind.Sequential)]
    public struct SkeletonBone
    {
        public string name;
        public string parentName;
        public Vector3 position;
        public Quaternion rotation;
        public Vector3 scale;
    }

    [StructLayout(LayoutKind.Sequential)]
    public struct RigDescription
    {
        public HumanBone[] humanBones;
        public SkeletonBone[] skeletonBones;
        public float upperArmTwist, lowerArmTwist, upperLegTwist, lowerLegTwist;
        public float armReach, legReach, feetSpacing;
        public byte flag;
    }

    public partial class SkeletonAsset : EngineObject
    {
        public const int GenericRig = 2;
        public const int HumanoidRig = 3;

        // A humanoid asset over the transforms below root. A description that does not fit (or no
        // root) is reported and gives an asset without a description.
        public static SkeletonAsset BuildHumanoid(Entity root, RigDescription description)
        {
            return BuildHumanoidAsset(root, ref description);
        }
        // A generic asset whose root motion follows the transform named rootName (none: null); a null
        // root throws NullReferenceException.
        public static SkeletonAsset BuildGeneric(Entity root, string rootName)
        {
            return BuildGenericAsset(root, rootName);
        }
    }

    // Reads or writes the humanoid pose (root position and rotation, 52 body channels, then 20 per
    // hand) of the transforms below a root, for a humanoid skeleton asset. Made for one description:
    // after the asset is rebuilt, or once the asset or a transform is destroyed, every call throws.
    public sealed partial class HumanoidPoseAccess : IDisposable
    {
        public const int ChannelCount = 92;
        IntPtr record;

        public HumanoidPoseAccess(SkeletonAsset asset, TransformComponent root) { record = Create(asset, root); }
        ~HumanoidPoseAccess() { Release(); }
        public void Dispose() { Release(); GC.SuppressFinalize(this); }

        // False once disposed.
        public bool ReadPose(out Vector3 rootPosition, out Quaternion rootRotation, float[] channelValues)
        {
            return ReadPose(record, out rootPosition, out rootRotation, channelValues);
        }
        public bool ApplyPose(Vector3 rootPosition, Quaternion rootRotation, float[] channelValues)
        {
            return ApplyPose(record, ref rootPosition, ref rootRotation, channelValues);
        }

        void Release()
        {
            IntPtr held = record;
            record = IntPtr.Zero;
            if (held != IntPtr.Zero) Destroy(held);
        }
    }
}
