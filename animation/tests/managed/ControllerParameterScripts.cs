// Scripts of the controller parameter binding tests: a component the test made, its parameters
// written and read by name and by id, its layers and states read, and the exception of a null one.
using System;
using System.Globalization;
using GameEngine;
using GameEngine.Animation;

namespace ManagerScripts
{
    public static class ControllerParameterScripts
    {
        static string F(float v) { return v.ToString("0.###", CultureInfo.InvariantCulture); }

        public static string Hashes()
        {
            return ControllerAnimationComponent.HashName("Speed") + " " + ControllerAnimationComponent.HashName("") + " " +
                   ControllerAnimationComponent.HashName(null);
        }

        // Each step's reading, in order: the name and its id address one parameter; the float setter
        // leaves an integer alone; a curve-driven parameter keeps its value and says so.
        public static string Parameters(ControllerAnimationComponent c)
        {
            int speed = ControllerAnimationComponent.HashName("Speed");
            c.SetFloatByName("Speed", 1.5f);
            string seen = F(c.GetFloatById(speed));
            c.SetFloatById(speed, 2.5f);
            seen += " " + F(c.GetFloatByName("Speed"));
            c.SetIntegerByName("Count", -3);
            c.SetFloatByName("Count", 9.0f);
            seen += " " + c.GetIntegerById(ControllerAnimationComponent.HashName("Count")) + " " + F(c.GetFloatByName("Count"));
            c.SetFloatByName("Driven", 7.0f);
            seen += " " + F(c.GetFloatByName("Driven")) + " " + c.IsParameterCurveDrivenByName("Driven") + " " +
                    c.IsParameterCurveDrivenById(speed);
            c.SetTriggerByName("Jump");
            seen += " " + c.GetBoolByName("Jump");
            c.ResetTriggerById(ControllerAnimationComponent.HashName("Jump"));
            seen += " " + c.GetBoolByName("Jump");
            c.SetFloatDampedByName("Speed", 4.5f, 1.0f, 1.0f);
            seen += " " + F(c.GetFloatByName("Speed")) + " " + F(c.GetFloatByName("Missing")) + " " + c.GetParameterCount();
            return seen;
        }

        public static string Layers(ControllerAnimationComponent c)
        {
            c.SetLayerWeight(1, 0.25f);
            c.SetLayerWeight(9, 0.5f);
            StateInfo next;
            c.GetNextStateInfo(0, out next);
            StateInfo current;
            c.GetCurrentStateInfo(0, out current);
            TransitionInfo transition;
            c.GetTransitionInfo(0, out transition);
            bool nextZero = next.matchIdA == 0 && next.matchIdB == 0 && next.matchIdC == 0 && next.normalizedTime == 0 &&
                            next.duration == 0 && next.speed == 0 && next.speedMultiplier == 0 && next.nodeTag == 0 &&
                            next.nodeFlag == 0;
            return c.GetLayerCount() + " " + F(c.GetLayerWeight(1)) + " " + F(c.GetLayerWeight(5)) + " " +
                   F(c.GetLayerWeight(-1)) + " " + c.IsInTransition(0) + " next zero " + nextZero + " current " +
                   current.matchIdA + " transition " + transition.matchIdA + " " + F(transition.progress) + " " +
                   c.GetNextClipCount(0);
        }

        public static string WithoutGraph(ControllerAnimationComponent c)
        {
            c.SetFloatByName("Speed", 1.0f);
            return F(c.GetFloatByName("Speed")) + " " + c.GetLayerCount() + " " + F(c.GetLayerWeight(0)) + " " +
                   c.GetLayerIndex("Base") + " '" + c.GetLayerName(0) + "' " + c.HasState(0, 1);
        }

        public static string NullComponent()
        {
            ControllerAnimationComponent c = null;
            try { c.SetFloatById(1, 1.0f); return "no raise"; }
            catch (Exception e) { return e.GetType().Name; }
        }
    }
}
