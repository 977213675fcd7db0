// Scripts of the controller motion binding tests: the speed rule, an immediate update advancing the
// current state, the evaluated root written and read back, and no target match running.
using System;
using System.Globalization;
using GameEngine;
using GameEngine.Animation;

namespace ManagerScripts
{
    public static class ControllerMotionScripts
    {
        static string F(float v) { return v.ToString("0.###", CultureInfo.InvariantCulture); }

        public static string Motion(ControllerAnimationComponent c)
        {
            c.SetSpeed(-1.0f);
            string seen = F(c.GetSpeed());
            c.SetSpeed(1.5f);
            seen += " " + F(c.GetSpeed());
            StateInfo before;
            c.GetCurrentStateInfo(0, out before);
            c.Update(0.25f);
            StateInfo after;
            c.GetCurrentStateInfo(0, out after);
            seen += " advanced " + (after.normalizedTime > before.normalizedTime);
            Float3 placed = new Float3 { x = 1, y = 2, z = 3 };
            c.SetRootPosition(ref placed);
            Float3 root;
            c.GetRootPosition(out root);
            Quat rotation;
            c.GetRootRotation(out rotation);
            float length = rotation.x * rotation.x + rotation.y * rotation.y + rotation.z * rotation.z + rotation.w * rotation.w;
            seen += " root " + F(root.x) + " " + F(root.y) + " " + F(root.z) + " " + F(length);
            c.StopTargetMatching(false);
            c.SetTarget(-1, 0.5f);
            return seen + " " + c.IsMatchingTarget();
        }

        // The controller and skeleton the component has, its statistics text, the same controller
        // given again, then none.
        public static string SetUp(ControllerAnimationComponent c)
        {
            ControllerAssetBase controller = c.GetController();
            string seen = (controller != null) + " " + (c.GetSkeleton() == null) + " " + c.GetClipStatisticsText();
            c.SetController(controller);
            seen += " | " + (c.GetController() == controller) + " " + c.IsInitialized();
            c.SetController(null);
            return seen + " " + (c.GetController() == null) + " " + c.IsInitialized() + " " + c.HasBoundValues() + " " +
                   c.GetClipStatisticsText();
        }

        // A match of kind 6 refused, one of the root started, then ended.
        public static string Match(ControllerAnimationComponent c)
        {
            Float3 position = new Float3 { x = 1, y = 0, z = 2 };
            Quat rotation = new Quat { w = 1 };
            TargetWeightMask mask = new TargetWeightMask { positionWeight = new Float3 { x = 1, y = 1, z = 1 }, rotationWeight = 1 };
            c.AlignToTarget(ref position, ref rotation, 6, ref mask, 0.5f, 0.9f);
            string seen = c.IsMatchingTarget().ToString();
            c.AlignToTarget(ref position, ref rotation, 0, ref mask, 0.5f, 0.9f);
            seen += " " + c.IsMatchingTarget();
            c.StopTargetMatching(false);
            return seen + " " + c.IsMatchingTarget();
        }
    }
}
