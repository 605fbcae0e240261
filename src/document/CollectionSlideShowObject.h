#pragma once
// TCollectionSlideShowObject: a playable object that owns a child list of further objects (the
// base of chapters, collages and other composite objects), and the comparers of file-path
// entries that lists of media files are sorted with.
#include <cstdint>

#include "core/StringLists.h"
#include "document/PlayableSlideShowObject.h"

namespace qb {

class TCollectionSlideShowObject : public Implements<TPlayableSlideShowObject, ICollection> {
  QB_CLASS(TCollectionSlideShowObject, TPlayableSlideShowObject)
 public:
  TCollectionSlideShowObject() = default;
  // The children outlive the list and the collection: each is held by a reference until the
  // collection's own destruction has run, and dies afterwards unless held elsewhere.
  ~TCollectionSlideShowObject() override;

  // Nil until CreateCollection.
  TSlideShowObjectList* Collection() override { return FCollection; }
  // Makes the child list (owned, with this object as the list's owner) when missing.
  TSlideShowObjectList* CreateCollection() override;
  // Fills RequiredDuration by appending copies of the children; the last copy is scaled when
  // it would end more than the tolerance (taken as its absolute value) past the required time.
  virtual void RepeatChildren(int32_t RequiredDuration, int32_t TimeDiffTolerance);

  void DoAssign(TSlideShowObject* Source) override;

 protected:
  TSlideShowObjectList* FCollection = nullptr;  // owned
};

// Comparers of two entries of a list of file paths (by index); negative, zero or positive.
// The numbered forms put entries whose file name (without extension) ends in digits first,
// ordered by that number.
int32_t CompareNumberedFileNames(IStringList* List, int32_t Index1, int32_t Index2);
int32_t CompareFileNames(IStringList* List, int32_t Index1, int32_t Index2);
int32_t CompareNames(IStringList* List, int32_t Index1, int32_t Index2);
int32_t CompareNumberedNames(IStringList* List, int32_t Index1, int32_t Index2);
int32_t CompareNumberedFileNamesDesc(IStringList* List, int32_t Index1, int32_t Index2);
int32_t CompareFileNamesDesc(IStringList* List, int32_t Index1, int32_t Index2);
int32_t CompareNamesDesc(IStringList* List, int32_t Index1, int32_t Index2);
int32_t CompareNumberedNamesDesc(IStringList* List, int32_t Index1, int32_t Index2);

}  // namespace qb
