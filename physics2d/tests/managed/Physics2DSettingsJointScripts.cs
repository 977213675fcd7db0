// Calls of the 2D settings, layer matrix and joint bindings from C#: each answers what the getters
// read back after its setters, so that the native test can hold that against the engine's state.
using System;
using System.Globalization;
using GameEngine;
using GameEngine.Physics;

namespace Physics2DBindingScripts
{
    public static class Physics2DSettingsCalls
    {
        static string Text(params object[] values) { return Physics2DBindingCalls.Text(values); }

        static string Hex(int mask) { return mask.ToString("X8", CultureInfo.InvariantCulture); }

        // Pass counts of 0 and below, a rotation limit of a quarter turn, the stored-only display values.
        public static string TuneSolver()
        {
            Physics2DSystem.SetVelocityIterations(0);
            Physics2DSystem.SetPositionIterations(-4);
            Physics2DSystem.SetMaxRotation(90.0f);
            Physics2DSystem.SetMaxAngularCorrection(45.0f);
            Physics2DSystem.SetTimeToSleep(0.25f);
            Physics2DSystem.SetDisplayFlag3(true);
            Colour colour = new Colour { r = 0.25f, g = 0.5f, b = 0.75f, a = 1.0f };
            Physics2DSystem.SetDisplayColor2(ref colour);
            GC.Collect();
            Colour read;
            Physics2DSystem.GetDisplayColor2(out read);
            Physics2DSystem.SetQueriesReportStartInside(false);
            Physics2DSystem.SetQueriesReportTriggers(true);
            return Text(Physics2DSystem.GetVelocityIterations(), Physics2DSystem.GetPositionIterations(),
                        Physics2DSystem.GetMaxRotation(), Physics2DSystem.GetMaxAngularCorrection(),
                        Physics2DSystem.GetTimeToSleep(), Physics2DSystem.GetDisplayFlag3(),
                        Physics2DSystem.GetDisplayFlag1(), read.r, read.g, read.b, read.a,
                        Physics2DSystem.GetQueriesReportStartInside(), Physics2DSystem.GetQueriesReportTriggers());
        }

        public static string FallSideways()
        {
            Float2 gravity = new Float2 { x = 3.0f, y = -4.0f };
            Physics2DSystem.SetGravity(ref gravity);
            Float2 read;
            Physics2DSystem.GetGravity(out read);
            return Text(read.x, read.y);
        }

        public static string StopGravity()
        {
            Float2 none = new Float2();
            Physics2DSystem.SetGravity(ref none);
            return "ok";
        }

        // The pair (3, 5) ignored from one side, both sides and both masks answer it.
        public static string IgnoreThreeAndFive()
        {
            Physics2DSystem.SetLayerPairIgnored(3, 5, true);
            return Text(Physics2DSystem.IsLayerPairIgnored(3, 5), Physics2DSystem.IsLayerPairIgnored(5, 3),
                        Physics2DSystem.IsLayerPairIgnored(3, 4), Hex(Physics2DSystem.GetLayerCollisionMask(3)),
                        Hex(Physics2DSystem.GetLayerCollisionMask(5)));
        }

        public static string IgnoreLayersZeroAndEight()
        {
            Physics2DSystem.SetLayerPairIgnored(8, 0, true);
            return Text(Physics2DSystem.IsLayerPairIgnored(0, 8));
        }

        // A mask replaced on one row only; then layers outside 0..31 on every row.
        public static string LayersOutOfRange()
        {
            Physics2DSystem.SetLayerCollisionMask(7, 0x0F);
            string row = Text(Hex(Physics2DSystem.GetLayerCollisionMask(7)), Physics2DSystem.IsLayerPairIgnored(8, 7));
            Physics2DSystem.SetLayerPairIgnored(-1, 2, true);
            Physics2DSystem.SetLayerCollisionMask(32, 0);
            return Text(row, Physics2DSystem.GetLayerCollisionMask(32), Physics2DSystem.GetLayerCollisionMask(-1),
                        Physics2DSystem.IsLayerPairIgnored(2, -1), Physics2DSystem.IsLayerPairIgnored(40, 2));
        }

        // Break limits below 0 and infinite ones; the load at a zero step.
        public static string BreakLimits(JointComponent2D joint)
        {
            joint.SetForceToBreak(-5.0f);
            string low = Text(joint.GetForceToBreak(), joint.IsBreakable());
            joint.SetForceToBreak(float.PositiveInfinity);
            joint.SetTorqueToBreak(float.PositiveInfinity);
            string none = Text(float.IsPositiveInfinity(joint.GetForceToBreak()), joint.IsBreakable());
            joint.SetTorqueToBreak(-1.0f);
            Float2 force;
            joint.GetConstraintForce(0.0f, out force);
            return Text(low, none, joint.GetTorqueToBreak(), joint.IsBreakable(), force.x, force.y,
                        joint.GetConstraintTorque(0.0f));
        }

        public static string ConnectAndCollide(JointComponent2D joint, RigidBodyComponent2D other)
        {
            joint.SetOtherBody(other);
            joint.SetBodiesCollide(true);
            GC.Collect();
            return Text(joint.GetOtherBody() == other, joint.GetBodiesCollide());
        }

        public static string RangeUpsideDown(TrackJointComponent2D track)
        {
            track.SetRange(3.0f, 1.0f);
            return Text(track.GetRangeLower(), track.GetRangeUpper());
        }

        public static string TravelSpeed(TrackJointComponent2D track) { return Text(track.GetTravelSpeed()); }

        public static string TuneSpan(SpanJointComponent2D span)
        {
            Float2 point = new Float2 { x = 0.5f, y = 0.0f };
            span.SetBodyPoint(ref point);
            span.SetAutoSpan(false);
            span.SetSpan(-1.0f);
            span.SetSpanIsMaximum(true);
            Float2 read;
            span.GetBodyPoint(out read);
            return Text(read.x, read.y, span.GetAutoSpan(), span.GetSpan() > 0.0f, span.GetSpanIsMaximum());
        }

        public static string TuneSwivel(SwivelJointComponent2D swivel)
        {
            swivel.SetDriveEnabled(false);
            swivel.SetTurnRange(60.0f, -30.0f);
            swivel.SetDrive(90.0f, 5.0f);
            return Text(swivel.GetTurnRangeLowest(), swivel.GetTurnRangeHighest(), swivel.GetTurnRangeEnabled(),
                        swivel.GetDriveSpeed(), swivel.GetDriveTorqueLimit(), swivel.GetDriveEnabled(),
                        swivel.GetDriveTorque(0.0f));
        }

        public static string TuneBrakeAndBond(BrakeJointComponent2D brake, BondJointComponent2D bond)
        {
            brake.SetForceCap(-2.0f);
            brake.SetTorqueCap(3.0f);
            bond.SetSpringDamping(4.0f);
            bond.SetSpringRate(-1.0f);
            return Text(brake.GetForceCap(), brake.GetTorqueCap(), bond.GetSpringDamping(), bond.GetSpringRate());
        }

        public static string TuneOffsetAndDrag(OffsetJointComponent2D offset, DragJointComponent2D drag)
        {
            offset.SetAutoOffset(false);
            Float2 place = new Float2 { x = 1.0f, y = 2.0f };
            offset.SetPositionOffset(ref place);
            offset.SetAngleOffset(45.0f);
            offset.SetCatchUpFactor(3.0f);
            offset.SetForceCap(-1.0f);
            Float2 readPlace;
            offset.GetPositionOffset(out readPlace);
            Float2 goal = new Float2 { x = 4.0f, y = -1.0f };
            drag.SetAutoGoalPoint(false);
            drag.SetGoalPoint(ref goal);
            drag.SetSpringDamping(2.0f);
            drag.SetForceCap(7.0f);
            Float2 readGoal;
            drag.GetGoalPoint(out readGoal);
            return Text(offset.GetAutoOffset(), readPlace.x, readPlace.y, offset.GetAngleOffset(),
                        offset.GetCatchUpFactor(), offset.GetForceCap(), drag.GetAutoGoalPoint(), readGoal.x,
                        readGoal.y, drag.GetSpringDamping(), drag.GetForceCap());
        }

        public static string OpenTopHalf(OneWaySurfaceComponent2D surface)
        {
            surface.SetOneWayOn(true);
            surface.SetTopArc(180.0f);
            return Text(surface.GetTopArc());
        }

        public static string NegativeJitters(DirectionalFieldComponent2D directional, RadialFieldComponent2D radial,
                                             ConveyorSurfaceComponent2D conveyor)
        {
            directional.SetPushJitter(-1.0f);
            radial.SetPushJitter(float.NaN);
            conveyor.SetPushScale(2.0f);
            return Text(directional.GetPushJitter(), radial.GetPushJitter(), conveyor.GetPushScale(),
                        directional.GetCapabilityA(), directional.GetCapabilityB());
        }
    }
}
