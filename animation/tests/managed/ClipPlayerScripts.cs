// Scripts of the clip player binding tests: a player the test made, played by a name it lacks, its
// culling mode set, a record asked for past the last, and the exception of a null player.
using System;
using GameEngine;
using GameEngine.Animation;

namespace ManagerScripts
{
    public static class ClipPlayerScripts
    {
        public static string PlayMissing(ClipPlayerComponent player)
        {
            bool played = player.PlayByName("missing", 0);
            player.SetCullingMode(3);
            return played + " " + player.IsPlaying() + " " + player.IsPlayingByName("missing") + " " +
                   player.IsCullingModeOne() + " " + player.GetStateCount() + " " + player.GetClipCount() + " " +
                   (player.GetState("missing") == null ? "none" : "some");
        }

        public static string StateAtPastTheEnd(ClipPlayerComponent player)
        {
            try { player.GetStateAt(player.GetStateCount()); return "no raise"; }
            catch (Exception e) { return e.GetType().Name + ": " + e.Message; }
        }

        // A position curve on the entity's own transform set, and a null type refused; then the
        // clip sampled at 1 s. A curve-less clip, then the curve removed again by a null curve.
        public static string EditCurves(ClipAsset clip)
        {
            var curve = new AnimationCurve(new CurveKey { time = 0, value = 0 }, new CurveKey { time = 2, value = 4 });
            clip.SetCurve("", typeof(TransformComponent), "transform.position.x", curve);
            string seen;
            try { clip.SetCurve("", null, "transform.position.x", curve); seen = "no raise"; }
            catch (NullReferenceException e) { seen = e.Message; }
            return seen;
        }

        public static string RemoveCurve(ClipAsset clip)
        {
            // A transform track goes by its name alone.
            clip.SetCurve("", typeof(TransformComponent), "transform.position", null);
            return "removed";
        }

        public static string DefaultBounds(ClipPlayerComponent player)
        {
            AABB bounds;
            player.GetDefaultBounds(out bounds);
            return bounds.center.x + " " + bounds.center.y + " " + bounds.center.z + " " + bounds.extent.x + " " +
                   bounds.extent.y + " " + bounds.extent.z;
        }

        static ClipAsset held;
        public static string Hold(ClipAsset clip) { held = clip; return "held"; }

        // The held clip sampled onto the player's entity at 0.5 s, then onto no entity.
        public static string SampleOn(ClipPlayerComponent player)
        {
            ClipAsset clip = held;
            held = null;
            return clip.SampleOnEntity(player.GetEntity(), 0.5f) + " " + clip.SampleOnEntity(null, 0.5f);
        }

        // A clip without events, then with two of equal time and one earlier.
        public static string Events(ClipAsset clip)
        {
            ClipEventRecord[] events = clip.GetEvents();
            string seen = events.Length + " legacy " + clip.IsLegacy();
            clip.SetLegacy(true);
            return seen + " " + clip.IsLegacy();
        }

        public static string EventNames(ClipAsset clip)
        {
            string seen = "";
            foreach (ClipEventRecord e in clip.GetEvents()) seen += e.functionName + "@" + e.time.ToString(System.Globalization.CultureInfo.InvariantCulture) + " ";
            return seen;
        }

        public static string QueueMissing(ClipPlayerComponent player)
        {
            return (player.QueuePlay("missing", 0, 0) == null ? "none" : "some") + " " + player.SyncLayer(0);
        }

        public static string NullPlayer()
        {
            ClipPlayerComponent player = null;
            try { player.IsPlaying(); return "no raise"; }
            catch (Exception e) { return e.GetType().Name; }
        }
    }
}
