// Managed tests of the input, maths and random bindings. The native side prepares the input manager
// (keys set before the call) and checks the long sweeps against its own references.
using System;
using GameEngine;

namespace ManagerScripts
{
    public static class InputBindingTests
    {
        // Key 97 ('a') was pressed and released in this frame; nothing else is down.
        [BindingTest]
        public static void KeyCodesAreCheckedAndAPressInTheFrameReadsHeld()
        {
            Check.True(!InputConfig.IsKeyHeld(0), "code 0 reads false without a raise");
            Check.True(!InputConfig.WasKeyPressed(0) && !InputConfig.WasKeyReleased(0), "code 0 for the others too");
            Check.True(!InputConfig.IsKeyHeld(569), "the last code is valid");
            Check.Throws<ArgumentException>(() => InputConfig.IsKeyHeld(570), "code 570");
            Check.Throws<ArgumentException>(() => InputConfig.WasKeyPressed(-1), "a negative code");
            Check.True(InputConfig.IsKeyHeld(97), "pressed and released in one frame reads held");
            Check.True(InputConfig.WasKeyPressed(97) && InputConfig.WasKeyReleased(97), "both edges");
            Check.True(InputConfig.IsKeyHeldByName("a"), "the same key by its name");
            Check.True(!InputConfig.IsKeyHeldByName("b"), "another key by its name");
            Check.True(InputConfig.IsAnyKeyHeld() && InputConfig.WasAnyKeyPressed(), "any key");
            try
            {
                InputConfig.IsKeyHeldByName("nokey");
                throw new CheckFailed("an unknown key name did not raise");
            }
            catch (ArgumentException e)
            {
                Check.True(e.GetType() == typeof(ArgumentException), "exactly ArgumentException");
                Check.True(e.Message.Contains("nokey"), "the message names the key: " + e.Message);
            }
            Check.Throws<ArgumentException>(() => InputConfig.WasKeyReleasedByName(""), "an empty name");
        }

        // Pointer button 1 (code 324) is held.
        [BindingTest]
        public static void PointerButtonsAreCodesFrom323()
        {
            Check.True(InputConfig.IsPointerButtonHeld(1), "button 1 held");
            Check.True(!InputConfig.IsPointerButtonHeld(0) && !InputConfig.IsPointerButtonHeld(6), "0 and 6 are not");
            Check.Throws<ArgumentException>(() => InputConfig.IsPointerButtonHeld(-1), "button -1");
            Check.Throws<ArgumentException>(() => InputConfig.WasPointerButtonPressed(7), "button 7");
            InputConfig.ResetAll();
            Check.True(!InputConfig.IsPointerButtonHeld(1) && !InputConfig.IsAnyKeyHeld(), "reset forgets every key");
            Check.Equal("", InputConfig.GetFrameText(), "no text typed");
            Check.Equal(0.0f, InputConfig.GetAxisValue("no such axis"), "an unknown axis reads 0");
            Check.True(!InputConfig.IsButtonHeld("no such axis"), "an unknown button reads false");
        }

        [BindingTest]
        public static void SettingsPointersAndSensorsAnswerAsThisPlatformDoes()
        {
            Float2 at = new Float2 { x = 12.0f, y = 34.0f };
            InputConfig.SetCompositionPosition(ref at);
            Float2 back;
            InputConfig.GetCompositionPosition(out back);
            Check.True(back.x == 12.0f && back.y == 34.0f, "the composition position comes back");
            InputConfig.SetInputMethodMode(2);
            Check.Equal(2, InputConfig.GetInputMethodMode(), "the input method mode");
            InputConfig.SetPointerButtonEmulation(false);
            Check.True(!InputConfig.GetPointerButtonEmulation(), "emulation off");
            InputConfig.SetPointerButtonEmulation(true);
            Check.True(!InputConfig.IsComposing(), "no composition");
            Check.True(!PointerInput.IsMultiInputSupported(), "no multi-touch device");
            int count = PointerInput.GetPointerCount();
            PointerRecord record;
            Check.Throws<ArgumentException>(() => PointerInput.GetPointer(count, out record), "index at the count");
            Check.Throws<ArgumentException>(() => PointerInput.GetPointer(-1, out record), "a negative index");
            PointerExtraRecord extra;
            Check.Throws<ArgumentException>(() => PointerInput.GetExtraRecord(0, out extra), "no extra records");
            Check.Equal(0, PointerInput.GetDeviceNames().Length, "no device names");
            Quat orientation;
            SensorInput.GetOrientationReading(out orientation);
            Check.True(orientation.w == 1.0f && orientation.x == 0.0f, "the identity orientation");
            Check.True(!SensorInput.IsSupported() && SensorInput.IsPermitted(), "unsupported but permitted");
            SensorReading reading = new SensorReading { a = 5.0f, timestamp = 3.0 };
            SensorInput.GetServiceReading(out reading);
            Check.True(reading.a == 0.0f && reading.timestamp == 0.0, "a zero reading");
        }
    }

    public static class MathBindingTests
    {
        [BindingTest]
        public static void PowersOfTwoAndHalfFloats()
        {
            Check.Equal(8, MathUtility.ClosestPowerOfTwo(6), "6 is a tie: the larger");
            Check.Equal(4, MathUtility.ClosestPowerOfTwo(5), "5");
            Check.Equal(0u, MathUtility.NextPowerOfTwo(0x80000001u), "the unsigned wrap");
            Check.Equal(0u, MathUtility.NextPowerOfTwo(0), "0");
            Check.Equal(1u, MathUtility.NextPowerOfTwo(1), "1");
            Check.Equal(32u, MathUtility.NextPowerOfTwo(17), "17");
            Check.True(MathUtility.IsPowerOfTwo(0) && MathUtility.IsPowerOfTwo(64) && !MathUtility.IsPowerOfTwo(6), "powers");
            Check.Equal((ushort)0x3C00, MathUtility.FloatToHalf(1.0f), "1.0");
            Check.Equal((ushort)0xC000, MathUtility.FloatToHalf(-2.0f), "-2.0");
            Check.Equal((ushort)0x3C00, MathUtility.FloatToHalf(1.0009765f), "the mantissa is cut, not rounded");
            Check.True(float.IsPositiveInfinity(MathUtility.HalfToFloat(0x7C00)), "0x7C00 is +infinity");
            Check.Equal(5.9604645e-8f, MathUtility.HalfToFloat(1), "the smallest subnormal by value");
            Check.Equal(0.5f, MathUtility.SrgbToLinear(MathUtility.LinearToSrgb(0.5f)) > 0.4999f ? 0.5f : 0.0f, "sRGB both ways");
            float noise = MathUtility.GradientNoise2D(0.3f, 0.7f);
            Check.True(noise >= 0.0f && noise <= 1.0f, "noise mapped into [0, 1]: " + noise);
            Check.Equal(noise, MathUtility.GradientNoise2D(-0.3f, -0.7f), "mirrored about both axes");
        }

        [BindingTest]
        public static void QuaternionsMatricesAndBoxes()
        {
            Float3 zero = new Float3();
            Quat q;
            Quat.FromAxisAngleRadians(ref zero, 1.0f, out q);
            Check.True(q.x == 0 && q.y == 0 && q.z == 0 && q.w == 1, "a zero axis gives the identity");
            Float3 up = new Float3 { y = 1.0f };
            Quat.FromAxisAngleDegrees(90.0f, ref up, out q);
            Check.Near(0.70710677f, q.y, 1e-6f, "90 degrees about y");
            Check.Near(0.70710677f, q.w, 1e-6f, "90 degrees about y, w");
            Float3 euler;
            Quat.ToEuler(ref q, out euler);
            Check.Near(90.0f, euler.y, 1e-3f, "back to degrees");
            Float3 axis;
            float angle;
            Quat.ToAxisAngle(ref q, out axis, out angle);
            Check.Near(90.0f, angle, 1e-3f, "the angle in degrees");
            Check.Near(1.0f, axis.y, 1e-5f, "the axis");
            Quat conjugate;
            Quat.Conjugate(ref q, out conjugate);
            Check.True(conjugate.y == -q.y && conjugate.w == q.w, "the conjugate");
            Quat look;
            Quat.LookRotationSafe(ref zero, ref up, out look);
            Check.True(look.w == 1.0f, "a zero forward vector gives the identity");
            Float3 down = new Float3 { y = -1.0f };
            Quat.LookRotationSafe(ref down, ref up, out look);
            Check.Near(1.0f, look.x * look.x + look.y * look.y + look.z * look.z + look.w * look.w, 1e-5f,
                       "forward along up still turns z onto it");

            Matrix44 singular = new Matrix44();
            Matrix44 inverse;
            Check.True(!Matrix44.Invert(ref singular, out inverse), "a singular matrix does not invert");
            Matrix44 trs;
            Float3 position = new Float3 { x = 1, y = 2, z = 3 };
            Float3 one = new Float3 { x = 1, y = 1, z = 1 };
            Quat identity = new Quat { w = 1 };
            Matrix44.SetTRS(ref position, ref identity, ref one, out trs);
            Check.True(!Matrix44.IsIdentity(ref trs), "a translation is no identity");
            Check.True(Matrix44.Invert(ref trs, out inverse), "a translation inverts");
            Check.Equal(-2.0f, inverse.m13, "by the negated translation");
            Check.Equal(1.0f, Matrix44.Determinant(ref trs), "its determinant");

            AABB box = new AABB { center = new Float3(), extent = one };
            Float3 onFace = new Float3 { x = 1.0f };
            Check.True(AABB.Contains(ref box, ref onFace), "a point on a face is inside");
            Float3 outside = new Float3 { x = 3.0f };
            Check.Equal(4.0f, AABB.SqrDistance(ref box, ref outside), "squared distance");
            Float3 closest;
            AABB.ClosestPoint(ref box, ref outside, out closest);
            Check.Equal(1.0f, closest.x, "the nearest face");
            Ray ray = new Ray { origin = new Float3 { x = -5.0f }, direction = new Float3 { x = 1.0f } };
            float distance;
            Check.True(AABB.IntersectRay(ref ray, ref box, out distance), "the ray hits");
            Check.Near(4.0f, distance, 1e-5f, "at the entry distance");
        }
    }

    public static class MathBlendTests
    {
        [BindingTest]
        public static void BlendsTurnsAndProjections()
        {
            Quat a = new Quat { w = 1.0f };
            Quat negated = new Quat { w = -1.0f };
            Quat blend;
            Quat.LerpUnclamped(ref a, ref negated, 0.5f, out blend);
            Check.Equal(1.0f, blend.w, "b is turned to a's side before the blend");
            Quat halfTurn = new Quat { z = 1.0f };
            Quat.LerpClamped(ref a, ref halfTurn, 2.0f, out blend);
            Check.Equal(1.0f, blend.z, "t clamped to 1");
            Quat.SlerpClamped(ref a, ref halfTurn, -1.0f, out blend);
            Check.Equal(1.0f, blend.w, "t clamped to 0");
            Float3 x = new Float3 { x = 1.0f };
            Float3 y = new Float3 { y = 1.0f };
            Float3 turned;
            Float3.RotateTowards(ref x, ref y, 0.5f, 0.0f, out turned);
            Check.Near((float)Math.Cos(0.5), turned.x, 1e-5f, "the largest angle is in radians");
            Check.Near((float)Math.Sin(0.5), turned.y, 1e-5f, "the largest angle is in radians, y");
            Float3.SlerpClamped(ref x, ref y, 0.5f, out turned);
            Check.Near(0.70710677f, turned.x, 1e-5f, "halfway between the directions");
            Float3 b = new Float3 { x = 1.0f, y = 1.0f };
            Float3 along = new Float3 { x = 2.0f };
            Float3.OrthoNormalize2(ref along, ref b);
            Check.True(along.x == 1.0f && Math.Abs(b.x) < 1e-6f && Math.Abs(b.y - 1.0f) < 1e-6f, "ortho-normalised in place");

            Matrix44 ortho;
            Matrix44.Ortho(-2.0f, 2.0f, -1.0f, 1.0f, 0.1f, 10.0f, out ortho);
            Check.Near(0.5f, ortho.m0, 1e-6f, "2 / (right - left)");
            Matrix44 transposed;
            Matrix44 trs;
            Float3 position = new Float3 { x = 1, y = 2, z = 3 };
            Float3 one = new Float3 { x = 1, y = 1, z = 1 };
            Quat identity = new Quat { w = 1 };
            Matrix44.SetTRS(ref position, ref identity, ref one, out trs);
            Matrix44.Transpose(ref trs, out transposed);
            Check.Equal(trs.m12, transposed.m3, "the translation moves to the bottom row");
            Matrix44 perspective;
            Matrix44.Perspective(90.0f, 1.0f, 1.0f, 100.0f, out perspective);
            Check.Near(1.0f, perspective.m0, 1e-5f, "a field of view of 90 degrees");
        }
    }

    public static class RandomBindingTests
    {
        [BindingTest]
        public static void SeedZeroGivesTheKnownStateAndSequence()
        {
            RandomGenerator.Seed(0);
            RandomState state;
            RandomGenerator.GetState(out state);
            Check.True(state.x == 0 && state.y == 1 && state.z == 1812433254u && state.w == 1900727103u,
                       "the seeded words: " + state.x + " " + state.y + " " + state.z + " " + state.w);
            Check.Equal(0, RandomGenerator.GetFirstStateWord(), "the x word");
            Check.Equal(1900725526, RandomGenerator.UniformIntInRange(0, 2147483647), "first");
            Check.Equal(1900725046, RandomGenerator.UniformIntInRange(0, 2147483647), "second");
            Check.Equal(559298752, RandomGenerator.UniformIntInRange(0, 2147483647), "third");
            RandomState before;
            RandomGenerator.GetState(out before);
            Check.Equal(5, RandomGenerator.UniformIntInRange(5, 5), "equal ends");
            RandomGenerator.GetState(out state);
            Check.True(state.Equals(before), "equal ends draw nothing");
        }

        [BindingTest]
        public static void RangesShapesAndRestoredStates()
        {
            RandomGenerator.Seed(12345);
            RandomState saved;
            RandomGenerator.GetState(out saved);
            float[] first = new float[8];
            for (int i = 0; i < first.Length; ++i) first[i] = RandomGenerator.NextFraction();
            RandomGenerator.SetState(ref saved);
            for (int i = 0; i < first.Length; ++i) Check.Equal(first[i], RandomGenerator.NextFraction(), "repeated draw");
            for (int i = 0; i < 500; ++i)
            {
                Check.Equal(0, RandomGenerator.UniformIntInRange(0, 1), "(0, 1)");
                int down = RandomGenerator.UniformIntInRange(3, 0);
                Check.True(down >= 1 && down <= 3, "(3, 0) gives 1 to 3: " + down);
                Check.Equal(2.5f, RandomGenerator.UniformFloatInRange(2.5f, 2.5f), "equal float ends");
                float f = RandomGenerator.UniformFloatInRange(-1.0f, 4.0f);
                Check.True(f >= -1.0f && f <= 4.0f, "float range " + f);
                Float3 p;
                RandomGenerator.PointOnUnitSphere(out p);
                Check.Near(1.0f, (float)Math.Sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 1e-5f, "on the sphere");
                RandomGenerator.PointInUnitBall(out p);
                Check.True(p.x * p.x + p.y * p.y + p.z * p.z <= 1.0f + 1e-5f, "in the ball");
                Float2 d;
                RandomGenerator.PointInUnitDisc(out d);
                Check.True(d.x * d.x + d.y * d.y <= 1.0f + 1e-5f, "in the disc");
                Quat q;
                RandomGenerator.UniformRotation(out q);
                Check.Near(1.0f, q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1e-5f, "a unit rotation");
                Check.True(q.w >= 0.0f, "w not negative");
                RandomGenerator.RotationFromRandomVector(out q);
                Check.Near(1.0f, q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1e-5f, "a unit rotation from a vector");
                Check.True(q.w >= 0.0f, "w not negative from a vector");
            }
            RandomState zero = new RandomState();
            RandomGenerator.SetState(ref zero);
            Check.Equal(0.0f, RandomGenerator.NextFraction(), "all-zero words draw 0");
        }
    }
}
