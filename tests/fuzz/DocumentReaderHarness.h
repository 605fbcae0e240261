#pragma once
// Loads untrusted bytes as a slideshow document. Loading never raises and never crashes; a
// document that loaded completely saves again and reloads with the same objects. Anything else
// (a crash, a hang, a leak, an exception, a document that cannot be written back) is a fault.
// The caller has the interface factory, the streams, the plug-in registry, the document, event,
// action and chapter units running and RegisterDocumentReaderKinds called.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/ObjectModel.h"
#include "document/Actions.h"
#include "document/ParallelSlideShowObject.h"
#include "document/VisibleSlideShowObject.h"
#include "streams/chunked/StreamBase.h"

namespace qb::fuzz {

// Object kinds for the reader: a plain object, a collection, a chapter and a collage.
class TFuzzObject : public TSlideShowObject {
  QB_CLASS(TFuzzObject, TSlideShowObject)
};

class TFuzzCollection : public Implements<TSlideShowObject, ICollection> {
  QB_CLASS(TFuzzCollection, TSlideShowObject)
 public:
  ~TFuzzCollection() override {
    if (FChildren) FChildren->Free();
  }
  TSlideShowObjectList* Collection() override { return FChildren; }
  TSlideShowObjectList* CreateCollection() override {
    if (!FChildren) FChildren = New<TSlideShowObjectList>(this);
    return FChildren;
  }

 private:
  TSlideShowObjectList* FChildren = nullptr;
};

class TFuzzChapter : public Implements<TFuzzCollection, IChapter> {
  QB_CLASS(TFuzzChapter, TFuzzCollection)
 public:
  TSlideShowObjectList* Collection() override { return TFuzzCollection::Collection(); }
  TSlideShowObjectList* CreateCollection() override { return TFuzzCollection::CreateCollection(); }
  std::string GetName() override { return {}; }
  void SetName(const std::string&) override {}
};

class TFuzzCollage : public Implements<TFuzzCollection, ICollage> {
  QB_CLASS(TFuzzCollage, TFuzzCollection)
};

// A drawing object with the playable and visible parts of the record (events included).
class TFuzzVisible : public TVisibleSlideShowObject {
  QB_CLASS(TFuzzVisible, TVisibleSlideShowObject)
};

inline void RegisterDocumentReaderKinds() {
  ClassRegistry::RegisterClass(TFuzzObject::StaticClass());
  ClassRegistry::RegisterClass(TFuzzCollection::StaticClass());
  ClassRegistry::RegisterClass(TFuzzChapter::StaticClass());
  ClassRegistry::RegisterClass(TFuzzCollage::StaticClass());
  ClassRegistry::RegisterClass(TFuzzVisible::StaticClass());
}

inline void RunDocumentReader(const uint8_t* data, std::size_t size) {
  TMemoryStream in;
  if (size > 0) in.WriteBuffer(data, static_cast<int32_t>(size));
  in.SetPosition(0);
  TSlideShow show;
  const TSlideShowLoadResult r = show.LoadFromStream(in);
  if (!(r & LoadResult(sslrOk))) return;
  TMemoryStream out;
  if (!show.SaveToStream(out)) std::abort();
  out.SetPosition(0);
  TSlideShow again;
  if (!(again.LoadFromStream(out) & LoadResult(sslrOk))) std::abort();
  if (again.GetObjectCount() != show.GetObjectCount()) std::abort();
}

}  // namespace qb::fuzz
