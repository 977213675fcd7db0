// The transfers of AssetObject: its name (a string, aligned after it in the binary kinds).
#include "objects/core/asset_object.h"
#include "serialization/transfers/object_pointer_transfers.h"

template <class Archive>
void AssetObject::Transfer(Archive& archive) {
  archive.Transfer(name_, kAssetNameFieldName, kFieldCarried);
}

ENGINE_DEFINE_CLASS_NAMED_TRANSFERS(AssetObject)
ENGINE_INSTANTIATE_TRANSFERS(AssetObject);
