// Calls of the entity and transform bindings, answering what came back or the class of what was
// raised, so that the native test can check engine state around them.
using System;
using System.Reflection;
using GameEngine;

namespace ManagerScripts
{
    public static class EntityBindingCalls
    {
        static string Raised(Action action)
        {
            try { action(); return "none"; }
            catch (Exception e) { return e.GetType().FullName; }
        }

        public static string GetComponentOfNullAndMissingType(Entity entity)
        {
            string raised = Raised(() => entity.GetComponent(null));
            Component missing = entity.GetComponent(typeof(Light));
            Component transform = entity.GetComponent(typeof(TransformComponent));
            return raised + (missing == null ? " missing:null" : " missing:found")
                   + (transform == entity.GetTransform() ? " transform:same" : " transform:other");
        }

        public static Entity Find(string path) { return Entity.Find(path); }

        public static void SetLayer(Entity entity, int layer) { entity.SetLayer(layer); }
        public static void SendUnreceived(Entity entity, int options) { entity.SendScriptMessage("NoScriptHasThis", null, options); }
        public static Entity[] FindAllWithTag(string tag) { return Entity.FindAllWithTag(tag); }
        public static string SceneHandle(Entity entity) { SceneHandle handle; entity.GetSceneHandle(out handle); return handle.handle.ToString(); }
        public static void SetTagByName(Entity entity, string tag) { entity.SetTagByName(tag); }

        // Re-parents under parent and answers the world position's largest change.
        public static float SetParentKeepsWorldPosition(TransformComponent child, TransformComponent parent)
        {
            Float3 before, after;
            child.GetWorldPosition(out before);
            GC.Collect();  // the wrappers may move between the calls
            if (!child.SetParent(parent)) return -1.0f;
            child.GetWorldPosition(out after);
            return Math.Max(Math.Abs(after.x - before.x), Math.Max(Math.Abs(after.y - before.y), Math.Abs(after.z - before.z)));
        }

        public static string GetChildOutside(TransformComponent transform)
        {
            int count = transform.GetChildCount();
            string last = count > 0 && transform.GetChild(count - 1) != null ? "last:found" : "last:null";
            return Raised(() => transform.GetChild(count)) + " " + Raised(() => transform.GetChild(-1)) + " " + last;
        }

        public static void MoveToLastSibling(TransformComponent transform) { transform.MoveToLastSibling(); }

        // The world forward axis after looking at target with up (0, 1, 0), as "x y z".
        public static string LookAt(TransformComponent transform, int targetX, int targetY, int targetZ)
        {
            Float3 target = new Float3 { x = targetX, y = targetY, z = targetZ };
            Float3 up = new Float3 { x = 0, y = 1, z = 0 };
            transform.LookAtPoint(ref target, ref up);
            GC.Collect();
            Float3 forward = new Float3 { x = 0, y = 0, z = 1 };
            Float3 origin = new Float3();
            Float3 tip, start;
            transform.TransformPointToWorld(ref forward, out tip);
            transform.TransformPointToWorld(ref origin, out start);
            return string.Format(System.Globalization.CultureInfo.InvariantCulture, "{0:F5} {1:F5} {2:F5}",
                                 tip.x - start.x, tip.y - start.y, tip.z - start.z);
        }
    }
}
