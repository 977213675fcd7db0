// The skinning hook: fills a skinned renderer's bone matrices from the animated skeleton pose of the
// controller component that drives it. Skeleton-space requests get the node matrices themselves;
// skinning requests get them relative to the root bone, times the mesh's bind poses when it has
// them. The renderer's request runner frees the request and its mesh reference after the hook.
#pragma once

// Takes a SkeletonPoseRequest.
void ComputeSkinningFromPose(void* request);

// Installs the hook (true) or clears it (false).
void InstallSkinningPoseHook(bool install);
