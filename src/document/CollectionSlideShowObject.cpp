/*
 * Gives a playable object a child list that is made on demand, copied, extended by repetition and
 * released, and supplies the comparers that sort lists of file paths. FCollection is the shared
 * state: it is null until CreateCollection, and both the destructor and DoAssign clear it before
 * freeing the list, so code running during the release does not reach a dying list through it. The
 * comparers all end in CompareTextI, some after a test for trailing numbers.
 */
#include "document/CollectionSlideShowObject.h"

#include <cstdlib>

#include "platform/FilePaths.h"
#include "streams/files/Filenames.h"

namespace qb {

TCollectionSlideShowObject::~TCollectionSlideShowObject() {
  if (!FCollection) return;
  // Each child is held by a reference so that it survives the list; the references are given
  // up only after the collection is gone.
  std::vector<Ref<IInterface>> hold;
  hold.reserve(static_cast<std::size_t>(FCollection->Count()));
  for (int32_t i = 0; i < FCollection->Count(); ++i)
    if (TSlideShowObject* o = FCollection->GetSlideShowObject(i)) hold.emplace_back(o->AsIInterface());
  TSlideShowObjectList* l = FCollection;
  FCollection = nullptr;
  try {
    l->Free();
  } catch (...) {
    // Destruction goes on whatever releasing raised.
  }
  // The holds are given up here: children nobody else holds die now, the others stay alive.
}

TSlideShowObjectList* TCollectionSlideShowObject::CreateCollection() {
  if (!FCollection) {
    FCollection = New<TSlideShowObjectList>(this);
    // Runs only for a newly made list and after FCollection is set, so the owner list sees the
    // object with its child list in place.
    if (GetOwnerList()) GetOwnerList()->SetupObject(this);
  }
  return FCollection;
}

void TCollectionSlideShowObject::DoAssign(TSlideShowObject* Source) {
  TPlayableSlideShowObject::DoAssign(Source);
  // The old children go first. A source without a list therefore leaves this object with a null
  // collection, not an empty one.
  if (FCollection) {
    TSlideShowObjectList* l = FCollection;
    FCollection = nullptr;
    l->Free();
  }
  if (Ref<ICollection> c = Query<ICollection>(Source->AsIInterface()))
    if (TSlideShowObjectList* src = c->Collection()) CreateCollection()->Assign(src);
}

// The present children count as the first pass. With children lasting 4000, 10000 required and a
// tolerance of 500, one full copy brings the total to 8000; the next would end at 12000, which is
// 2000 too far, so it is scaled to 2000.
void TCollectionSlideShowObject::RepeatChildren(int32_t RequiredDuration, int32_t TimeDiffTolerance) {
  if (!FCollection) return;
  const int64_t length = FCollection->GetListDuration();
  // A length of zero would never advance acc, and the loop below would not end.
  if (length <= 0) return;
  // Widened before taking the absolute value, because the lowest 32-bit integer has no positive
  // 32-bit counterpart.
  const int64_t tolerance = std::llabs(static_cast<int64_t>(TimeDiffTolerance));
  // Cloned before anything is appended; copying FCollection inside the loop would repeat the
  // earlier repeats too.
  Owned<TSlideShowObjectList> templ(FCollection->Clone());
  int64_t acc = length;
  while (acc + tolerance < RequiredDuration) {
    Owned<TSlideShowObjectList> copy(templ->Clone());
    const int64_t next = acc + length;
    if (next + tolerance >= RequiredDuration && next > RequiredDuration && next - RequiredDuration > tolerance)
      copy->ScaleDuration(static_cast<int32_t>(RequiredDuration - acc), nullptr, 100, 2, 1E-6);
    // Extract shortens the copy, so index 0 is the next child each time and the order is kept.
    while (copy->Count() > 0) {
      TSlideShowObject* o = copy->GetSlideShowObject(0);
      copy->Extract(o);
      o->SetOwnerList(nullptr);
      // Read before Add and set again afterwards, so the child keeps its track whatever Add
      // assigns.
      const int32_t track = o->GetTrack();
      FCollection->Add(o);
      o->SetTrack(track);
    }
    acc = next;
  }
}

// ---- comparers of file-path entries ----

namespace {

// Folds only ASCII letters; other bytes compare by unsigned value. A text that is the beginning of
// another sorts before it.
int32_t CompareTextI(std::string_view A, std::string_view B) {
  const std::size_t n = std::min(A.size(), B.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char a = static_cast<unsigned char>(A[i]), b = static_cast<unsigned char>(B[i]);
    if (a >= 'a' && a <= 'z') a = static_cast<unsigned char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 32);
    if (a != b) return a < b ? -1 : 1;
  }
  return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

bool TrailingNumber(const std::string& Entry, int32_t& Number) {
  std::string name = Entry;
  return SplitTrailingNumber(name, Number);
}

// Numbered entries first, by number; ties and unnumbered pairs by Key.
template <class KeyOf>
int32_t CompareNumbered(IStringList* List, int32_t I1, int32_t I2, KeyOf Key) {
  const std::string a = List->Get(I1), b = List->Get(I2);
  int32_t na = 0, nb = 0;
  const bool ha = TrailingNumber(a, na), hb = TrailingNumber(b, nb);
  // The number outranks the text: "img2.jpg" comes before "img10.jpg", and "b1.jpg" before
  // "a2.jpg".
  if (ha && !hb) return -1;
  if (!ha && hb) return 1;
  if (ha && hb && na != nb) return na < nb ? -1 : 1;
  return CompareTextI(Key(a), Key(b));
}

std::string FileNameOf(const std::string& S) { return platform::ExtractFileName(S); }
std::string Whole(const std::string& S) { return S; }

}  // namespace

int32_t CompareNumberedFileNames(IStringList* List, int32_t Index1, int32_t Index2) {
  return CompareNumbered(List, Index1, Index2, FileNameOf);
}
int32_t CompareFileNames(IStringList* List, int32_t Index1, int32_t Index2) {
  return CompareTextI(FileNameOf(List->Get(Index1)), FileNameOf(List->Get(Index2)));
}
int32_t CompareNames(IStringList* List, int32_t Index1, int32_t Index2) {
  return CompareTextI(List->Get(Index1), List->Get(Index2));
}
int32_t CompareNumberedNames(IStringList* List, int32_t Index1, int32_t Index2) {
  return CompareNumbered(List, Index1, Index2, Whole);
}
int32_t CompareNumberedFileNamesDesc(IStringList* List, int32_t Index1, int32_t Index2) {
  // Negation turns the whole order round, so here the entries without a number come first.
  return -CompareNumberedFileNames(List, Index1, Index2);
}
int32_t CompareFileNamesDesc(IStringList* List, int32_t Index1, int32_t Index2) {
  return -CompareFileNames(List, Index1, Index2);
}
int32_t CompareNamesDesc(IStringList* List, int32_t Index1, int32_t Index2) {
  return -CompareNames(List, Index1, Index2);
}
int32_t CompareNumberedNamesDesc(IStringList* List, int32_t Index1, int32_t Index2) {
  return -CompareNumberedNames(List, Index1, Index2);
}

}  // namespace qb
