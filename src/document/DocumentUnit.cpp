#include "document/DocumentUnit.h"

#include "core/ObjectModel.h"
#include "document/MetaDataJPEG.h"
#include "streams/settings/SlideShowInfoProperties.h"

namespace qb {

namespace {

void InitDocument() {
  ClassRegistry::RegisterClass(TSlideShowInfoProperties::StaticClass());
  RegisterJPEGMetaData();
}

void FinalDocument() { ClassRegistry::UnRegisterClass(TSlideShowInfoProperties::StaticClass()); }

}  // namespace

Unit DocumentUnit{"DocumentUnit", InitDocument, FinalDocument};

}  // namespace qb
