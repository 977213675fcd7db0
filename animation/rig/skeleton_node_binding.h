// How skinned renderers reach the skeleton of the controller component that animates them: the
// component of the entity or its nearest ancestor, the skeleton node of each bone name hash, and the
// component's evaluation job as the fence of the skinning job. The animation module installs these
// services at start and takes them back at stop.
#pragma once

#include <cstdint>

#include "foundation/jobs/job_scheduler.h"

class Component;
class ControllerAnimationComponent;
class Entity;

// The skeleton node whose identifier is hash i, into out[i], in order. False at once while the
// component binds to transforms or has no skeleton; true for count 0. At the first hash that names
// no node, out[i] becomes -1 (0xFFFF), the rest stays as it was, an error is reported with the
// skeleton asset's name, and the answer is false.
bool MapBoneHashes(const ControllerAnimationComponent* component, const uint32_t* hashes, int32_t count,
                   uint16_t* out);
// The component's pending evaluation job.
JobHandle* GetEvaluationJobHandle(ControllerAnimationComponent* component);
// The controller component of the entity, else of its nearest ancestor that has one; null when none.
ControllerAnimationComponent* FindControllerComponent(Entity* entity);

// Installs the services for skinned renderers (true) or removes them (false).
void InstallSkeletonBindingServices(bool install);
