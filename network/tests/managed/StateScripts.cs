// A behaviour whose network state is a counter and a position: the same state method writes them on
// the sending side and reads them back on the receiving side. It keeps its stream to show that a
// stream used after its call raises. And a probe that sets up a component through its managed class.
using System;
using GameEngine;

namespace ManagerScripts
{
    public class StateCarrier : ScriptBehaviour
    {
        public int count;
        public Vector3 place;
        public int calls;
        public int reads;
        public int lastSender = -5;
        NetworkStateStream kept;

        void OnNetworkStateStream(NetworkStateStream stream, NetworkCallInfo info)
        {
            ++calls;
            if (stream.isReading) ++reads;
            stream.Serialize(ref count);
            stream.Serialize(ref place, 0.01f);
            lastSender = info.sender.index;
            kept = stream;
        }

        public void Set(int newCount, float x, float y, float z)
        {
            count = newCount;
            place.x = x;
            place.y = y;
            place.z = z;
        }

        public string Describe()
        {
            return count + " " + place.x + " " + place.y + " " + place.z + " reads " + reads + " from " + lastSender;
        }

        public int Calls() { return calls; }

        public bool KeptStreamRaises()
        {
            if (kept == null) return false;
            try { kept.Serialize(ref count); }
            catch (Exception) { return true; }
            return false;
        }
    }

    public static class ViewProbe
    {
        // Group 3 (32 is refused), unreliable state, the target observed, scene identifier 42, and
        // the scope of a player nobody has; then what the view answers.
        public static string Drive(NetworkSyncComponent view, EngineObject target)
        {
            view.group = 3;
            view.group = 32;
            view.stateSynchronization = NetworkSyncComponent.StateUnreliable;
            view.observed = target;
            NetworkObjectId id;
            id.prefix = 0;
            id.number = 42;
            id.kind = 1;
            view.objectId = id;
            NetworkPeer nobody;
            nobody.index = 9;
            bool scoped = view.SetScope(nobody, false);
            NetworkObjectId back = view.objectId;
            return view.group + " " + view.stateSynchronization + " " + (view.observed != null) + " " + back.number + " " +
                   back.kind + " " + scoped;
        }
    }
}
