// A UI root's vertex and index buffers as the sources of its camera draws. The root owns its buffers
// and may delete them (destroyed, its device lost, its data released) while a camera's one-frame
// list still holds draws over them; each source is known by the buffer it reads, so that deleting
// the buffer first revokes every source of it: those draws then draw nothing and read nothing.
#pragma once

class DeviceBuffer;
class DrawEntrySource;
class RenderDevice;

// A source over the buffer with one reference held by the caller; null when no room is left.
DrawEntrySource* CreateUiBufferSource(DeviceBuffer* buffer);
// Revokes every source of the buffer, then deletes it on the device. Null buffer or device: nothing.
void DeleteUiBuffer(RenderDevice* device, DeviceBuffer* buffer);
