/*
 * Defines the stored type name that ContentEntry's header only declares.
 */
#include "serialization/transfers/container_transfers.h"

const char* const ContentEntry::kTransferTypeName = kTypeNameContentEntry;
