// A script download handler of the web tests: records the chunks it is given and checks them
// against the local server's byte pattern ((i * 7 + 3) % 251).
using System.Collections.Generic;

namespace WebTests
{
    public class ChunkRecorder
    {
        public List<byte> received;
        public List<int> chunkSizes;
        public byte[] preallocated;
        public bool otherArraySeen;
        public int refuseAfter;
        public ulong contentLength;
        public int completions;

        public void Prepare(int refuseAfterChunks, int preallocatedLength)
        {
            received = new List<byte>();
            chunkSizes = new List<int>();
            refuseAfter = refuseAfterChunks;
            preallocated = preallocatedLength > 0 ? new byte[preallocatedLength] : null;
        }

        public byte[] Preallocated() { return preallocated; }

        public bool ReceiveData(byte[] data, int dataLength)
        {
            if (preallocated != null && !object.ReferenceEquals(data, preallocated)) otherArraySeen = true;
            for (int i = 0; i < dataLength; ++i) received.Add(data[i]);
            chunkSizes.Add(dataLength);
            return refuseAfter <= 0 || chunkSizes.Count < refuseAfter;
        }

        public void ReceiveContentLength(ulong length) { contentLength = length; }

        public void CompleteContent() { completions++; }

        public float GetProgress() { return 2.5f; }

        public int ChunkCount() { return chunkSizes.Count; }
        public int LargestChunk()
        {
            int largest = 0;
            foreach (int size in chunkSizes) if (size > largest) largest = size;
            return largest;
        }
        public int Completions() { return completions; }
        public long ContentLength() { return (long)contentLength; }
        public bool OtherArraySeen() { return otherArraySeen; }
        public bool MatchesPattern(int length)
        {
            if (received.Count != length) return false;
            for (int i = 0; i < length; ++i)
                if (received[i] != (byte)((i * 7 + 3) % 251)) return false;
            return true;
        }
    }
}
