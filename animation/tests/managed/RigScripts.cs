// Scripts of the rig description and pose transfer tests: descriptions filled as managed arrays and
// handed to the engine, skeleton assets built from them, and humanoid pose transfers used until
// the engine refuses them. Each method answers a text: what happened, or the exception's type and
// message.
using System;
using System.Runtime.CompilerServices;
using GameEngine;
using GameEngine.Animation;

namespace ManagerScripts
{
    public static class RigScripts
    {
        // The test's own functions: the character it made, the name of a body bone, and the
        // conversion into the description the test inspects.
        [MethodImpl(MethodImplOptions.InternalCall)] static extern Entity TestCharacter();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern TransformComponent TestCharacterTransform();
        [MethodImpl(MethodImplOptions.InternalCall)] static extern string BodyBoneName(int bone);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Convert(ref RigDescription description);
        [MethodImpl(MethodImplOptions.InternalCall)] static extern void Keep(SkeletonAsset asset);

        static SkeletonAsset asset;
        static HumanoidPoseAccess transfer;

        static Vector3 V(float x, float y, float z) { Vector3 v; v.x = x; v.y = y; v.z = z; return v; }

        static HumanBone Human(string bone, string human, float first, int useDefaultLimits)
        {
            HumanBone b;
            b.boneName = bone;
            b.humanName = human;
            b.limitMinimum = V(first, first + 1, first + 2);
            b.limitMaximum = V(first + 3, first + 4, first + 5);
            b.limitCentre = V(first + 6, first + 7, first + 8);
            b.axisLength = first + 9;
            b.useDefaultLimits = useDefaultLimits;
            return b;
        }

        static SkeletonBone Bone(string name, string parent, float first)
        {
            SkeletonBone b;
            b.name = name;
            b.parentName = parent;
            b.position = V(first, first + 1, first + 2);
            b.rotation.x = first + 3; b.rotation.y = first + 4; b.rotation.z = first + 5; b.rotation.w = first + 6;
            b.scale = V(first + 7, first + 8, first + 9);
            return b;
        }

        // Three human bones (use-default words 1, 2 and 0) and four skeleton bones, every value
        // distinct.
        public static string ConvertSample()
        {
            RigDescription d = new RigDescription();
            d.humanBones = new HumanBone[] { Human("Pelvis", "Hips", 10, 1), Human("Thigh", "LeftUpperLeg", 20, 2),
                                             Human(null, "Spine", 30, 0) };
            d.skeletonBones = new SkeletonBone[] { Bone("Character", "", 100), Bone("Pelvis", "Character", 200),
                                                   Bone("Thigh", "Pelvis", 300), Bone("Knee", "Thigh", 400) };
            d.upperArmTwist = 0.125f; d.lowerArmTwist = 0.25f; d.upperLegTwist = 0.375f; d.lowerLegTwist = 0.5f;
            d.armReach = 0.625f; d.legReach = 0.75f; d.feetSpacing = 0.875f;
            d.flag = 1;
            Convert(ref d);
            return "";
        }

        public static string ConvertNothing()
        {
            RigDescription d = new RigDescription();
            Convert(ref d);
            return "";
        }

        static RigDescription EveryBodyBone()
        {
            RigDescription d = new RigDescription();
            d.humanBones = new HumanBone[24];
            for (int i = 0; i < 24; ++i) d.humanBones[i] = Human(BodyBoneName(i), BodyBoneName(i), 0, 1);
            d.upperArmTwist = d.lowerArmTwist = d.upperLegTwist = d.lowerLegTwist = 0.5f;
            d.armReach = d.legReach = 0.05f;
            return d;
        }

        static string Describe(Exception e) { return e.GetType().Name + ": " + e.Message; }

        public static string BuildHumanoid()
        {
            try
            {
                asset = SkeletonAsset.BuildHumanoid(TestCharacter(), EveryBodyBone());
                Keep(asset);
                return asset != null ? "built" : "null";
            }
            catch (Exception e) { return Describe(e); }
        }

        public static string BuildWithUnknownHumanBone()
        {
            RigDescription d = EveryBodyBone();
            d.humanBones[3].humanName = "Tail";
            try
            {
                asset = SkeletonAsset.BuildHumanoid(TestCharacter(), d);
                Keep(asset);
                return asset != null ? "built" : "null";
            }
            catch (Exception e) { return Describe(e); }
        }

        public static string BuildGeneric()
        {
            try
            {
                asset = SkeletonAsset.BuildGeneric(TestCharacter(), BodyBoneName(0));
                Keep(asset);
                return asset != null ? "built" : "null";
            }
            catch (Exception e) { return Describe(e); }
        }

        // Without a root: the humanoid build reports and still answers an asset, the generic one throws.
        public static string BuildWithoutRoot()
        {
            string seen;
            try
            {
                asset = SkeletonAsset.BuildHumanoid(null, EveryBodyBone());
                Keep(asset);
                seen = asset != null ? "built" : "null";
            }
            catch (Exception e) { seen = Describe(e); }
            try { return seen + " | " + (SkeletonAsset.BuildGeneric(null, "Hips") != null ? "built" : "null"); }
            catch (Exception e) { return seen + " | " + Describe(e); }
        }

        public static string MakeTransfer()
        {
            try { transfer = new HumanoidPoseAccess(asset, TestCharacterTransform()); return "made"; }
            catch (Exception e) { return Describe(e); }
        }

        // A pose written and read back: the largest difference of root and channels.
        public static string RoundTrip()
        {
            float[] values = new float[HumanoidPoseAccess.ChannelCount];
            values[0] = 0.2f; values[21] = 0.5f; values[29] = 0.4f; values[39] = 0.5f; values[48] = 0.4f;
            Vector3 position = V(0, 1, 0);
            Quaternion rotation; rotation.x = 0; rotation.y = (float)Math.Sin(0.2); rotation.z = 0; rotation.w = (float)Math.Cos(0.2);
            try
            {
                transfer.ApplyPose(position, rotation, values);
                float[] read = new float[HumanoidPoseAccess.ChannelCount];
                Vector3 readPosition;
                Quaternion readRotation;
                transfer.ReadPose(out readPosition, out readRotation, read);
                double worst = Math.Abs(readPosition.x - position.x);
                worst = Math.Max(worst, Math.Abs(readPosition.y - position.y));
                worst = Math.Max(worst, Math.Abs(readPosition.z - position.z));
                double dot = readRotation.x * rotation.x + readRotation.y * rotation.y + readRotation.z * rotation.z +
                             readRotation.w * rotation.w;
                worst = Math.Max(worst, 1 - Math.Abs(dot));
                for (int c = 0; c < 52; ++c) worst = Math.Max(worst, Math.Abs(read[c] - values[c]));
                return worst < 1e-3 ? "same" : "differs by " + worst;
            }
            catch (Exception e) { return Describe(e); }
        }

        public static string ReadWithShortChannels()
        {
            Vector3 position;
            Quaternion rotation;
            try { transfer.ReadPose(out position, out rotation, new float[91]); return "read"; }
            catch (Exception e) { return Describe(e); }
        }

        // The built asset's bone queries, then two tuning values: index 6 is kept, index 7 is none.
        public static string Queries()
        {
            string seen = asset.HasDescription() + " " + asset.HasHumanBone(0) + " " + asset.HasHumanBone(23) + " " +
                          asset.HasHumanBone(24) + " " + asset.HasHumanBone(-1) + " " +
                          asset.GetBoneScalar(-1).ToString(System.Globalization.CultureInfo.InvariantCulture) + " " +
                          asset.GetBoneScalar(55).ToString(System.Globalization.CultureInfo.InvariantCulture) + " " +
                          asset.GetBoneScalar(0).ToString("R", System.Globalization.CultureInfo.InvariantCulture);
            asset.SetHumanoidParameter(6, 0.25f);
            asset.SetHumanoidParameter(7, 9f);
            asset.SetHumanoidParameter(-1, 9f);
            return seen;
        }

        static string Q(Quat q) { return F(q.x) + "," + F(q.y) + "," + F(q.z) + "," + F(q.w); }
        static string F(float v) { return v.ToString("0.###", System.Globalization.CultureInfo.InvariantCulture); }

        // The joint of an unmapped bone and of body bone 0, then the range of one channel (degrees).
        public static string Joints(int channel)
        {
            Quat first, second, zero, length;
            Float3 vector, none = new Float3();
            asset.GetBoneFirstRotation(-1, out first);
            asset.GetBoneSecondRotation(99, out second);
            asset.GetBoneVector(-1, out vector);
            asset.RotationFromChannelVector(-1, ref none, out zero);
            string seen = Q(first) + " " + Q(second) + " " + F(vector.x) + "," + F(vector.y) + "," + F(vector.z) + " " + Q(zero);
            asset.GetBoneFirstRotation(0, out length);
            float squared = length.x * length.x + length.y * length.y + length.z * length.z + length.w * length.w;
            asset.RotationFromChannelVector(0, ref none, out zero);
            seen += " | " + F(squared) + " " + Q(zero);
            // Two rotations: none for an unmapped bone; with both the identity, the bone's second rotation.
            Quat identity = new Quat { w = 1 }, combined, post;
            asset.RotationFromTwoRotations(-1, ref identity, ref identity, out combined);
            seen += " " + Q(combined);
            asset.RotationFromTwoRotations(0, ref identity, ref identity, out combined);
            asset.GetBoneSecondRotation(0, out post);
            seen += " " + (Q(combined) == Q(post));
            asset.SetChannelRange(channel, -10f, 20f);
            asset.SetChannelRange(-1, 1f, 2f);
            return seen;
        }

        public static string DisposeTransfer()
        {
            transfer.Dispose();
            Vector3 position;
            Quaternion rotation;
            try
            {
                return "apply " + transfer.ApplyPose(V(0, 0, 0), new Quaternion(), new float[92]) + ", read " +
                       transfer.ReadPose(out position, out rotation, new float[92]);
            }
            catch (Exception e) { return Describe(e); }
        }
    }
}
