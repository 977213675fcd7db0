// Managed tests of the 3D physics bindings. The native side builds the scene and passes the
// wrappers; each test checks what the bindings answer, and leaves the engine state for the native
// side to check where a report or a kit value matters.
using System;
using System.Reflection;
using System.Runtime.CompilerServices;
using GameEngine;
using GameEngine.Physics;

namespace ManagerScripts
{
    public static class PhysicsQueryTests
    {
        static Float3 F(float x, float y, float z) { return new Float3 { x = x, y = y, z = z }; }
        const int AllLayers = -1;

        // A column of five boxes at x = 0 (y = 0, 2, 4, 6, 8) and a trigger box at x = 10, y = 0.
        [BindingTest]
        public static void CastsNormaliseAndReportHits(CollisionComponent lowest, CollisionComponent trigger)
        {
            Float3 origin = F(0, 20, 0), zero = F(0, 0, 0), down = F(0, -7, 0);
            var hit = new RayHit { collider = lowest, distance = 3 };
            Check.True(!Physics3DSystem.Raycast(ref origin, ref zero, ref hit, 100, AllLayers, 0), "a zero direction hits nothing");
            Check.True(hit.collider == null, "the collider is cleared even so");

            Check.True(Physics3DSystem.Raycast(ref origin, ref down, ref hit, float.PositiveInfinity, AllLayers, 0),
                       "an unnormalised direction and no distance limit");
            Check.Near(11.5f, hit.distance, 1e-3f, "the top face of the highest box");
            Check.Equal(-1, hit.faceIndex, "a box has no triangles");
            Check.True(hit.collider != null && hit.collider.GetAttachedRigidBody() == null, "a static box's wrapper");

            var two = new RayHit[2];
            Check.Equal(2, Physics3DSystem.RaycastNonAlloc(ref origin, ref down, two, 100, AllLayers, 0), "at most the array's length");
            Check.True(two[0].collider != null && two[1].collider != null && two[0].collider != two[1].collider, "two boxes");
            var ten = new RayHit[10];
            Check.Equal(5, Physics3DSystem.RaycastNonAlloc(ref origin, ref down, ten, 100, AllLayers, 0), "all five fit");
            Check.True(ten[5].collider == null && ten[5].distance == 0, "nothing past the count");

            Float3 away = F(100, 100, 100);
            RayHit[] none = Physics3DSystem.RaycastAll(ref away, ref down, 10, AllLayers, 0);
            Check.True(none != null && none.Length == 0, "no hit gives an empty array");
            Check.Equal(5, Physics3DSystem.RaycastAll(ref origin, ref down, 100, AllLayers, 0).Length, "every box");
            Check.Equal(0, Physics3DSystem.RaycastAll(ref origin, ref zero, 100, AllLayers, 0).Length, "a zero direction");
            Check.True(!Physics3DSystem.RaycastTest(ref origin, ref zero, 100, AllLayers, 0), "the test form too");

            // Triggers: mode 1 leaves them out, mode 2 reports them.
            Float3 above = F(10, 5, 0);
            Check.True(!Physics3DSystem.Raycast(ref above, ref down, ref hit, 100, AllLayers, 1), "mode 1 passes the trigger");
            Check.True(Physics3DSystem.Raycast(ref above, ref down, ref hit, 100, AllLayers, 2), "mode 2 reports it");
            Check.True(hit.collider == trigger, "the trigger's own wrapper");

            Float3 half = F(0.25f, 0.25f, 0.25f), sideways = F(1, 0, 0), left = F(-5, 0, 0);
            Quat turn = new Quat { w = 1 };
            Check.True(Physics3DSystem.BoxCast(ref left, ref half, ref turn, ref sideways, ref hit, 100, AllLayers, 1),
                       "a box swept into the lowest box");
            Check.True(hit.collider == lowest, "the lowest box");
            Float3 p1 = F(-5, -0.2f, 0), p2 = F(-5, 0.2f, 0);
            Check.Equal(1, Physics3DSystem.CapsuleCastAll(ref p1, ref p2, 0.2f, ref sideways, 100, AllLayers, 1).Length,
                        "the capsule passes the trigger");
            Check.Equal(2, Physics3DSystem.CapsuleCastAll(ref p1, ref p2, 0.2f, ref sideways, 100, AllLayers, 2).Length,
                        "and meets it with triggers");

            CollisionComponent[] around = Physics3DSystem.OverlapSphere(ref origin, 0.5f, AllLayers, 0);
            Check.True(around != null && around.Length == 0, "an empty overlap");
            Float3 centre = F(0, 4, 0);
            CollisionComponent[] middle = Physics3DSystem.OverlapBox(ref centre, ref half, ref turn, AllLayers, 0);
            Check.Equal(1, middle.Length, "the middle box");
            var room = new CollisionComponent[1];
            Float3 tall = F(0.25f, 10, 0.25f);
            Check.Equal(1, Physics3DSystem.OverlapBoxNonAlloc(ref centre, ref tall, room, ref turn, AllLayers, 0), "one room");
            Check.True(room[0] != null, "a wrapper stored");

            Check.Throws<NullReferenceException>(() => Physics3DSystem.SetPairCollisionIgnored(null, lowest, true), "a null collider");
        }

        [BindingTest]
        public static void IgnorePair(CollisionComponent a, CollisionComponent b)
        {
            Physics3DSystem.SetPairCollisionIgnored(a, b, true);
            Physics3DSystem.SetPairCollisionIgnored(a, b, true);
        }

        [BindingTest]
        public static void RestorePair(CollisionComponent a, CollisionComponent b)
        {
            Physics3DSystem.SetPairCollisionIgnored(a, b, false);
            Physics3DSystem.SetPairCollisionIgnored(a, b, false);
        }

        // The colliders the casts wrote stay the engine's colliders across collections.
        [BindingTest]
        public static void NonAllocHitsSurviveCollections(CollisionComponent lowest)
        {
            Float3 origin = F(0, 20, 0), down = F(0, -1, 0);
            var hits = new RayHit[8];
            for (int round = 0; round < 20; ++round)
            {
                int count = Physics3DSystem.RaycastNonAlloc(ref origin, ref down, hits, 100, AllLayers, 0);
                Check.Equal(5, count, "five boxes");
                GC.Collect();
                GC.WaitForPendingFinalizers();
                bool sawLowest = false;
                for (int i = 0; i < count; ++i)
                {
                    Check.True(hits[i].collider != null, "a collider in every hit");
                    Check.True(hits[i].collider.GetIsTrigger() == false, "still a live engine collider");
                    sawLowest |= hits[i].collider == lowest;
                }
                Check.True(sawLowest, "the lowest box's own wrapper");
                RayHit[] all = Physics3DSystem.RaycastAll(ref origin, ref down, 100, AllLayers, 0);
                GC.Collect();
                Check.Equal(5, all.Length, "the allocating form");
                foreach (RayHit hit in all) Check.True(hit.collider != null, "its colliders too");
            }
        }

        // The allocation-free form allocates nothing managed.
        [BindingTest]
        public static void NonAllocAllocatesNothing()
        {
            Float3 origin = F(0, 20, 0), down = F(0, -1, 0);
            var hits = new RayHit[8];
            Physics3DSystem.RaycastNonAlloc(ref origin, ref down, hits, 100, AllLayers, 0);
            long before = GC.GetAllocatedBytesForCurrentThread();
            for (int i = 0; i < 1000; ++i) Physics3DSystem.RaycastNonAlloc(ref origin, ref down, hits, 100, AllLayers, 0);
            long after = GC.GetAllocatedBytesForCurrentThread();
            Check.Equal(0L, after - before, "managed bytes over 1000 casts");
        }
    }

    public static class GonePhysicsObjectTests
    {
        // Every instance binding of the object's class and of its bases up to the component (or the
        // engine object) raises the null-reference exception without reaching the engine. The script
        // constructor is left out: it binds the wrapper to a new object, as a constructor should.
        [BindingTest]
        public static void EveryCallIsRefused(EngineObject gone)
        {
            Type stopAt = gone is Component ? typeof(Component) : typeof(EngineObject);
            var names = new System.Collections.Generic.List<string>();
            for (Type type = gone.GetType(); type != null && type != stopAt; type = type.BaseType)
            {
                foreach (MethodInfo method in type.GetMethods(BindingFlags.Instance | BindingFlags.Public | BindingFlags.DeclaredOnly))
                {
                    if ((method.GetMethodImplementationFlags() & MethodImplAttributes.InternalCall) != 0 && method.Name != "Create")
                        names.Add(method.Name);
                }
            }
            Check.True(names.Count > 5, gone.GetType().Name + " declares its bindings");
            string result = BindingTestSupport.GoneObjectBindings.EveryBindingRaises(gone, names.ToArray());
            Check.True(result.StartsWith("all "), gone.GetType().Name + ": " + result);
        }
    }

    public static class RigidBodyTests
    {
        [BindingTest]
        public static void ConstraintsAndSolverSettings(RigidBodyComponent body)
        {
            body.SetConstraints(2);
            var v = new Float3 { x = 1, y = 2, z = 3 };
            body.SetVelocity(ref v);
            Float3 got;
            body.GetVelocity(out got);
            Check.Equal(0f, got.x, "a frozen x");
            Check.Near(2f, got.y, 1e-5f, "y as given");
            body.SetConstraints(0);
            body.SetFreezeRotation(true);
            Check.Equal(0x70, body.GetConstraints(), "exactly bits 4-6");
            Check.True(body.GetFreezeRotation(), "frozen");
            body.SetConstraints(0x30);
            Check.True(!body.GetFreezeRotation(), "two of the three bits are not frozen");
            body.SetSolverIterations(0);
            Check.Equal(1, body.GetSolverIterations(), "at least 1");
            body.SetSolverIterations(300);
            Check.Equal(255, body.GetSolverIterations(), "at most 255");
            body.SetSolverVelocityIterations(7);
            Check.Equal(255, body.GetSolverIterations(), "the velocity count leaves the position count");
            body.SetUnusedValue(12);
            Check.Equal(0f, body.GetUnusedValue(), "nothing stored");
        }

        // The native side checks the report.
        [BindingTest]
        public static void ANonUnitRotationIsRefused(RigidBodyComponent body)
        {
            Quat before;
            body.GetRotation(out before);
            var doubled = new Quat { w = 2 };
            body.SetRotation(ref doubled);
            Quat after;
            body.GetRotation(out after);
            Check.True(before.x == after.x && before.y == after.y && before.z == after.z && before.w == after.w, "kept");
        }
    }

    public static class SurfaceMaterialTests
    {
        [BindingTest]
        public static void CombineCodesAndBounciness()
        {
            var material = new SurfaceMaterial();
            material.Create("Rubber");
            Check.Equal("Rubber", material.GetName(), "named before it is bound");
            material.SetFrictionCombine(1);
            Check.Equal(1, material.GetFrictionCombine(), "reads back the script code");
            material.SetBounceCombine(2);
            Check.Equal(2, material.GetBounceCombine(), "minimum both ways");
            material.SetBounciness(1.5f);
            Check.Equal(1f, material.GetBounciness(), "held to 1");
            material.SetDynamicFriction(-2);
            Check.Equal(0f, material.GetDynamicFriction(), "no negative friction");
        }
    }

    public static class ColliderTests
    {
        // The box has no material of its own at first.
        [BindingTest]
        public static void TheOwnMaterialIsOnePrivateCopy(BoxCollision box, SurfaceMaterial shared)
        {
            shared.SetBounciness(0.25f);
            box.SetSharedMaterial(shared);
            SurfaceMaterial own = box.GetMaterial();
            Check.True(own != null && own != shared, "a copy, not the shared material");
            Check.Equal(0.25f, own.GetBounciness(), "with the source's values");
            Check.True(own.GetName().StartsWith("Ice"), "named after its source");
            GC.Collect();
            Check.True(box.GetMaterial() == own, "the same copy the second time");
            var size = new Float3 { x = 2, y = 3, z = 4 };
            box.SetSize(ref size);
            Float3 got;
            box.GetSize(out got);
            Check.Equal(3f, got.y, "the box's size");
        }
    }

    public static class JointTests
    {
        [BindingTest]
        public static void HingeLimitsAreOrdered(HingeJointComponent hinge)
        {
            var limits = new JointLimitsValue { min = 30, max = -30 };
            hinge.SetLimits(ref limits);
            JointLimitsValue stored;
            hinge.GetLimits(out stored);
            Check.Equal(-30f, stored.min, "the lower first");
            Check.Equal(30f, stored.max, "the upper last");
        }

        [BindingTest]
        public static void HingeAngleIsSigned(HingeJointComponent hinge, RigidBodyComponent body)
        {
            // 270 degrees about x.
            float half = 135f * (float)Math.PI / 180f;
            var turn = new Quat { x = (float)Math.Sin(half), w = (float)Math.Cos(half) };
            body.SetRotation(ref turn);
            Check.Near(-90f, hinge.GetAngle(), 1e-2f, "270 reads as -90");
        }

        // The native side checks the report.
        [BindingTest]
        public static void TheOwnBodyIsNoOtherBody(HingeJointComponent hinge, RigidBodyComponent own)
        {
            hinge.SetConnectedBody(own);
            Check.True(hinge.GetConnectedBody() == null, "the old other body kept");
            hinge.SetBreakForce(float.PositiveInfinity);
            Check.True(float.IsPositiveInfinity(hinge.GetBreakForce()), "a break force stored as given");
        }

        // The native side checks what the kit joint holds.
        [BindingTest]
        public static void SpringBandKeepsItsOrder(SpringJointComponent spring)
        {
            spring.SetMinDistance(5);
            spring.SetMaxDistance(2);
            Check.Equal(5f, spring.GetMinDistance(), "minimum as given");
            Check.Equal(2f, spring.GetMaxDistance(), "maximum as given");
        }

        [BindingTest]
        public static void SixAxisSettings(SixAxisJointComponent joint)
        {
            joint.SetProjectionAngle(270);
            Check.Equal(180f, joint.GetProjectionAngle(), "at most a half turn");
            joint.SetZMotion(0);
            Check.Equal(0, joint.GetZMotion(), "z locked");
            var drive = new JointDriveValue { spring = -5, damper = 2, maximumForce = 10 };
            joint.SetXDrive(ref drive);
            JointDriveValue stored;
            joint.GetXDrive(out stored);
            Check.Equal(0f, stored.spring, "no negative stiffness");
            Check.Equal(2f, stored.damper, "damping as given");
            Float3 force;
            joint.GetCurrentForce(out force);
            Check.True(!float.IsNaN(force.x), "a force read without a live constraint");
        }

        [BindingTest]
        public static void ProjectionAngleIsAtMostAHalfTurn(TwistSwingJointComponent joint)
        {
            joint.SetProjectionAngle(270);
            Check.Equal(180f, joint.GetProjectionAngle(), "clamped");
            joint.SetProjectionAngle(-5);
            Check.Equal(0f, joint.GetProjectionAngle(), "not below 0");
        }
    }

    // Records the hits its character's moves report.
    public class CharacterHitListener : ScriptBehaviour
    {
        public static string log = "";

        void OnCharacterHit(CharacterHit hit)
        {
            GC.Collect();  // the hit's references survive a collection while the message runs
            log += (hit.controller != null ? hit.controller.GetName() : "null") + " hit " +
                   (hit.collider != null ? hit.collider.GetName() : "null") + string.Format(" {0:F1};", hit.normal.x);
        }
    }

    public static class CharacterTests
    {
        [BindingTest]
        public static void AMoveIntoAWallSendsTheHit(CharacterCapsuleComponent character)
        {
            CharacterHitListener.log = "";
            var step = new Float3 { x = 3, y = 0, z = 0 };
            int flags = character.Move(ref step);
            Check.True((flags & 1) != 0, "stopped at the side, flags " + flags);
            Check.True(CharacterHitListener.log.StartsWith("Walker hit Wall -1.0;"), CharacterHitListener.log);
        }

        [BindingTest]
        public static void StepOffsetFitsTheHeight(CharacterCapsuleComponent character)
        {
            float height = character.GetHeight();
            character.SetStepOffset(height + 1);
            Check.Equal(height, character.GetStepOffset(), "the height at most");
        }

        [BindingTest]
        public static void SteadyForceValues(SteadyForceComponent force)
        {
            var push = new Float3 { x = 1, y = 2, z = 3 };
            force.SetLocalTorque(ref push);
            Float3 got;
            force.GetLocalTorque(out got);
            Check.Equal(3f, got.z, "stored");
            force.GetForce(out got);
            Check.Equal(0f, got.x, "the others untouched");
        }
    }

    public static class WheelClothTests
    {
        [BindingTest]
        public static void SteerAngleOfNaNIsZero(WheelComponent wheel)
        {
            wheel.SetSteerAngle(30);
            Check.Near(30f, wheel.GetSteerAngle(), 1e-3f, "steered");
            wheel.SetSteerAngle(float.NaN);
            Check.Equal(0f, wheel.GetSteerAngle(), "not a number steers straight");
        }

        [BindingTest]
        public static void ColliderListsGoInAndComeBack(ClothComponent cloth, CapsuleCollision capsule, SphereCollision a,
                                                        SphereCollision b)
        {
            Check.Throws<NullReferenceException>(() => cloth.SetCapsuleColliders(null), "a null capsule array");
            Check.Throws<NullReferenceException>(() => cloth.SetColliderPairs(null), "a null pair array");
            cloth.SetCapsuleColliders(new CapsuleCollision[] { capsule, null });
            cloth.SetColliderPairs(new[] { new ClothColliderPair { first = a, second = b } });
            GC.Collect();
            CapsuleCollision[] capsules = cloth.GetCapsuleColliders();
            Check.Equal(2, capsules.Length, "both entries");
            Check.True(capsules[0] == capsule && capsules[1] == null, "the capsule and the empty entry");
            ClothColliderPair[] pairs = cloth.GetColliderPairs();
            GC.Collect();
            Check.Equal(1, pairs.Length, "one pair");
            Check.True(pairs[0].first == a && pairs[0].second == b, "the pair's spheres in order");
        }

        [BindingTest]
        public static void SwitchesAsFloatsAndAWheelWithoutAVehicle(ClothComponent cloth, WheelComponent loose)
        {
            cloth.SetSweptCollision(0);
            Check.Equal(0f, cloth.GetSweptCollision(), "off");
            cloth.SetSweptCollision(0.5f);
            Check.Equal(1f, cloth.GetSweptCollision(), "any value but 0 sets it");
            cloth.SetSolverFrequency(3);
            Check.Equal(3, cloth.GetSolverFrequency(), "a whole frequency");
            loose.SetMotorTorque(100);
            Check.Equal(0f, loose.GetMotorTorque(), "no vehicle, no torque");
            var contact = new WheelContact { force = 7 };
            Check.True(!loose.GetContact(ref contact), "no contact");
            Check.Equal(7f, contact.force, "the record untouched");
        }

        // After the capsule was destroyed and the assemblies loaded again.
        [BindingTest]
        public static void ADestroyedCapsuleReadsNull(ClothComponent cloth)
        {
            CapsuleCollision[] capsules = cloth.GetCapsuleColliders();
            Check.True(capsules.Length == 2 && capsules[0] == null && capsules[1] == null, "nothing left to wrap");
            ClothColliderPair[] pairs = cloth.GetColliderPairs();
            Check.True(pairs.Length == 1 && pairs[0].first != null, "the classes are found again after the reload");
        }

        // The native side checks the report.
        [BindingTest]
        public static void StretchingStiffnessOfZero(ClothComponent cloth)
        {
            cloth.SetStretchingStiffness(0);
            Check.Equal(0f, cloth.GetStretchingStiffness(), "stored as 0");
            cloth.SetStretchingStiffness(0.5f);
            Check.Equal(0.5f, cloth.GetStretchingStiffness(), "a value in range");
        }
    }
}
