#pragma once
// The container object of older versions becomes a chapter. Its children follow in the list
// chunk after its record, which the object-list reader reads into the chapter as usual.
#include "document/KVFDeserializer.h"

namespace qb {

class TContainerSlideShowObjectConverter : public TRetiredClassConverter {
  QB_CLASS(TContainerSlideShowObjectConverter, TRetiredClassConverter)
 public:
  TObject* DoDeserialize(TKVFStreamWinTypes& Stream, TObject* Context) override;

 protected:
  const char* RetiredClassName() const override { return "TCONTAINERSLIDESHOWOBJECT"; }
};

// Registers the converter once per run (later calls do nothing).
void RegisterContainerSlideShowObjectConverter();

}  // namespace qb
