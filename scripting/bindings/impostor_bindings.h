// An impostor asset's rectangles, outline vertices and indices copied into a script's generic list
// (its array replaced only when too short) and taken from one; the rows check the list first. The
// same elements also come back as new arrays (null, reported, when none can be made).
#pragma once

#include <cstdint>

class ImpostorAsset;
struct ManagedObject;

int32_t FillImpostorRectangles(const ImpostorAsset& asset, ManagedObject* list);
int32_t FillImpostorVertices(const ImpostorAsset& asset, ManagedObject* list);
int32_t FillImpostorIndices(const ImpostorAsset& asset, ManagedObject* list);
void SetImpostorRectangles(ImpostorAsset& asset, ManagedObject* list);
void SetImpostorVertices(ImpostorAsset& asset, ManagedObject* list);
void SetImpostorIndices(ImpostorAsset& asset, ManagedObject* list);
ManagedObject* NewImpostorRectangleArray(const ImpostorAsset& asset);
ManagedObject* NewImpostorVertexArray(const ImpostorAsset& asset);
ManagedObject* NewImpostorIndexArray(const ImpostorAsset& asset);
