// Calls of the 2D joint and effect bindings from C#: each answers what the getters read back after
// its setters, so that the native test can hold that against the components' own state.
using System;
using System.Globalization;
using GameEngine;
using GameEngine.Physics;

namespace Physics2DBindingScripts
{
    public static class Physics2DBindingCalls
    {
        // The values as text, floats with up to three decimals (the other call classes' too).
        internal static string Text(params object[] values)
        {
            string[] parts = new string[values.Length];
            for (int i = 0; i < values.Length; ++i)
            {
                object value = values[i];
                parts[i] = value is float ? ((float)value).ToString("0.###", CultureInfo.InvariantCulture)
                                          : Convert.ToString(value, CultureInfo.InvariantCulture);
            }
            return string.Join(" ", parts);
        }

        // A range given upside down, a drive with a negative force limit, a new track angle.
        public static string DriveTrack(TrackJointComponent2D track)
        {
            track.SetMotorOn(false);
            track.SetRange(5.0f, 2.0f);
            GC.Collect();  // the wrapper may move between the calls
            track.SetMotor(1.5f, -4.0f);
            track.SetDeriveAngle(false);
            track.SetTrackAngle(30.0f);
            return Text(track.GetRangeLower(), track.GetRangeUpper(), track.GetTravelRangeOn(), track.GetMotorOn(),
                        track.GetMotorSpeed(), track.GetMotorForceLimit(), track.GetTrackAngle(),
                        track.GetDeriveAngle(), track.GetMotorPush(0.0f));
        }

        // A distance below the smallest, a damping ratio above one, a negative frequency.
        public static string TuneElastic(ElasticJointComponent2D elastic)
        {
            elastic.SetDeriveDistance(false);
            elastic.SetDistance(0.0f);
            elastic.SetDampingRatio(3.0f);
            elastic.SetFrequency(-2.0f);
            return Text(elastic.GetDeriveDistance(), elastic.GetDistance() > 0.0f, elastic.GetDampingRatio(),
                        elastic.GetFrequency());
        }

        public static string TuneAxle(AxleJointComponent2D axle)
        {
            axle.SetSuspension(0.25f, 3.0f, 90.0f);
            axle.SetMotor(45.0f, 7.0f);
            return Text(axle.GetSuspensionDampingRatio(), axle.GetSuspensionFrequency(), axle.GetSuspensionAngle(),
                        axle.GetMotorOn(), axle.GetMotorSpeed(), axle.GetMotorTorqueLimit(), axle.GetMotorTwist(0.0f),
                        axle.GetTravel(), axle.GetSpinSpeed());
        }

        public static string PushSteadily(SteadyForceComponent2D steady)
        {
            Float2 force = new Float2 { x = 2.0f, y = -1.0f };
            Float2 local = new Float2 { x = 0.5f, y = 0.25f };
            steady.SetForce(ref force);
            GC.Collect();
            steady.SetLocalForce(ref local);
            steady.SetTorque(90.0f);
            Float2 readForce, readLocal;
            steady.GetForce(out readForce);
            steady.GetLocalForce(out readLocal);
            return Text(readForce.x, readForce.y, readLocal.x, readLocal.y, steady.GetTorque());
        }

        // The layer filter through the base class, then the directional field's own settings.
        public static string TuneDirectional(DirectionalFieldComponent2D field)
        {
            field.SetLayerFilter(0xFFFFFFF7u);
            field.SetLayerFilterOn(true);
            field.SetPushAngle(90.0f);
            field.SetPushStrength(4.0f);
            field.SetPushJitter(0.5f);
            field.SetLinearDamping(-1.0f);
            field.SetSpinDamping(2.0f);
            field.SetPushPoint(1);
            field.SetAngleInWorld(true);
            return Text(field.GetLayerFilter().ToString("X", CultureInfo.InvariantCulture), field.GetLayerFilterOn(),
                        field.GetPushAngle(), field.GetPushStrength(), field.GetPushJitter(),
                        field.GetLinearDamping(), field.GetSpinDamping(), field.GetPushPoint(),
                        field.GetAngleInWorld());
        }

        public static string TuneRadial(RadialFieldComponent2D field)
        {
            field.SetPushStrength(-3.0f);
            field.SetPushJitter(1.0f);
            field.SetDistanceFactor(0.0f);
            field.SetLinearDamping(0.5f);
            field.SetSpinDamping(-0.5f);
            field.SetSource(1);
            field.SetPushPoint(1);
            field.SetFalloff(2);
            return Text(field.GetPushStrength(), field.GetPushJitter(), field.GetDistanceFactor() > 0.0f,
                        field.GetLinearDamping(), field.GetSpinDamping(), field.GetSource(), field.GetPushPoint(),
                        field.GetFalloff());
        }

        public static string TuneFluid(FluidVolumeComponent2D fluid)
        {
            fluid.SetSurfaceLevel(1.5f);
            fluid.SetDensity(-2.0f);
            fluid.SetDensity(3.0f);
            fluid.SetLinearDamping(0.25f);
            fluid.SetSpinDamping(0.5f);
            fluid.SetCurrentAngle(180.0f);
            fluid.SetCurrentStrength(2.0f);
            fluid.SetCurrentJitter(0.125f);
            return Text(fluid.GetSurfaceLevel(), fluid.GetSurfaceHeight(), fluid.GetDensity(), fluid.GetLinearDamping(),
                        fluid.GetSpinDamping(), fluid.GetCurrentAngle(), fluid.GetCurrentStrength(),
                        fluid.GetCurrentJitter());
        }

        public static string TuneOneWay(OneWaySurfaceComponent2D surface)
        {
            surface.SetOneWayOn(true);
            surface.SetGroupedPassThrough(true);
            surface.SetSideFrictionOn(false);
            surface.SetSideBounceOn(false);
            surface.SetTopArc(-10.0f);
            surface.SetSideArc(100000.0f);
            surface.SetArcRotation(45.0f);
            return Text(surface.GetOneWayOn(), surface.GetGroupedPassThrough(), surface.GetSideFrictionOn(),
                        surface.GetSideBounceOn(), surface.GetTopArc(), surface.GetSideArc(),
                        surface.GetArcRotation());
        }

        public static string TuneConveyor(ConveyorSurfaceComponent2D conveyor)
        {
            conveyor.SetSpeed(3.0f);
            conveyor.SetSpeedJitter(0.5f);
            conveyor.SetPushScale(2.0f);
            conveyor.SetPushAtContact(true);
            conveyor.SetFrictionOn(false);
            conveyor.SetBounceOn(false);
            return Text(conveyor.GetSpeed(), conveyor.GetSpeedJitter(), conveyor.GetPushScale(),
                        conveyor.GetPushAtContact(), conveyor.GetFrictionOn(), conveyor.GetBounceOn());
        }

        // Every instance binding of the wrapper's class and of its classes up to the component
        // must raise the null-reference exception once the object is gone.
        public static string EveryBindingRaisesOnAGoneObject(EngineObject gone)
        {
            return BindingTestSupport.GoneObjectBindings.EveryBindingRaisesBelow(gone, typeof(Component));
        }
    }
}
