/*
 * Defines the type names under which vertex data and its channel records are described.
 */
#include "serialization/transfers/vertex_data_transfers.h"

const char* const StoredVertexChannel::kTransferTypeName = "ChannelInfo";
const char* const kVertexDataTypeName = "VertexData";
