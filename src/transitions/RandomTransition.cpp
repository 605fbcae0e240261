/*
 * Init fills a temporary list with new transition instances, draws one of them, frees the others
 * and keeps the drawn one as the inner transition. The frame calls then go to that instance, or to
 * the base class when there was no candidate. Init has to come first, because the inner transition
 * is made nowhere else. WPool is shared by both: it is handed down before drawing and read back
 * after InitDrawTransition. The list holds plain pointers, so each user of it must free its
 * instances or take them over.
 */
#include "transitions/RandomTransition.h"

#include <algorithm>

#include "core/Random.h"
#include "core/ScopeGuard.h"

namespace qb {

namespace {

// Compares addresses, so a null entry, which an unregistered stored name leaves behind, matches no
// class.
bool ListHas(const TClassList& L, const MetaClass& C) { return std::find(L.begin(), L.end(), &C) != L.end(); }

}  // namespace

// ---- the transition list ----

TTransitionPluginList::TTransitionPluginList(TPlugins* APlugins) {
  if (!APlugins) return;
  // If a constructor throws halfway, the instances made so far would leak, since the vector of
  // plain pointers frees nothing.
  auto freeMade = OnFailure([&] { FreeTransitions(nullptr); });
  for (int32_t i = 0; i < APlugins->GetCount(); ++i) {
    const MetaClass* c = APlugins->GetItem(i)->PluginClass();
    // The registry may hold other kinds of plug-ins, hence the test. Creating a random transition
    // here does not recurse, because it builds its own list in Init and UsedFilenames, not in its
    // constructor.
    if (c && c->InheritsFrom(TTransitionPlugin::StaticClass())) Add(CreateTransition(*c));
  }
}

void TTransitionPluginList::Assign(const TTransitionPluginList& Source) {
  FList.clear();
  for (TTransitionPlugin* t : Source.FList) Add(t->Clone());
}

void TTransitionPluginList::FreeTransitions(TTransitionPlugin* Exclude) {
  // Running backwards keeps the index valid: erasing entry i shifts only entries already visited.
  // With three entries the indexes are 2, 1, 0.
  for (size_t i = FList.size(); i-- > 0;) {
    TTransitionPlugin* t = FList[i];
    if (t == Exclude) continue;
    FList.erase(FList.begin() + std::ptrdiff_t(i));
    t->Free();
  }
}

TTransitionPlugin* TTransitionPluginList::GetTransition(const MetaClass& TransitionClass) const {
  for (TTransitionPlugin* t : FList)
    if (&t->ClassType() == &TransitionClass) return t;
  return nullptr;
}

TTransitionPlugin* TTransitionPluginList::RandomTransition(const MetaClass* Exclude, const TClassList* Transitions,
                                                           TRandomTransitionListType TransitionListType) const {
  std::vector<int32_t> candidates;
  for (size_t i = 0; i < FList.size(); ++i) {
    const MetaClass& c = FList[i]->ClassType();
    if (Exclude && c.ClassNameIs(Exclude->ClassName())) continue;
    const bool listed = Transitions && ListHas(*Transitions, c);
    // For a list of A, B, C and Transitions {B}, ttIncludeList keeps index 1 and ttExcludeList
    // keeps 0 and 2. With Transitions null nothing counts as listed, so ttIncludeList keeps none.
    if (TransitionListType == ttIncludeList ? listed : !listed) candidates.push_back(int32_t(i));
  }
  if (candidates.empty()) return nullptr;
  // The draw selects a candidate and the candidate an entry of FList: with candidates {0, 2}, a
  // draw of 1 answers FList[2].
  return FList[size_t(candidates[size_t(Random(int32_t(candidates.size())))])];
}

bool TTransitionPluginList::SaveToStream(IKVFStream* Stream) {
  try {
    Stream->BeginSubChunk(0);
    Stream->WriteInteger(Count());
    for (TTransitionPlugin* t : FList) {
      // A sub-chunk of its own lets a reader step over an entry whose class it does not have.
      Stream->BeginSubChunk(0);
      Stream->WriteString(t->ClassName());
      t->SaveToStream(Stream);
      Stream->EndSubChunk();
    }
    Stream->EndSubChunk();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TTransitionPluginList::LoadFromStream(IKVFStream* Stream) {
  try {
    Stream->BeginReadSubChunk();
    const int32_t count = Stream->ReadInteger();
    for (int32_t i = 0; i < count; ++i) {
      Stream->BeginReadSubChunk();
      const std::string name = Stream->ReadString();
      for (TTransitionPlugin* t : FList)
        if (t->ClassNameIs(name)) {
          t->LoadFromStream(Stream);
          break;
        }
      // Runs for matched and unmatched entries alike, so the next pass starts at the next entry
      // however much of this one was read.
      Stream->SkipSubChunk();
    }
    Stream->SkipSubChunk();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// ---- the random transition ----

TRandomTransitionPlugin::~TRandomTransitionPlugin() = default;

void TRandomTransitionPlugin::Assign(TPersistent* Source) {
  inherited::Assign(Source);
  auto* s = dynamic_cast<TRandomTransitionPlugin*>(Source);
  if (!s)
    throw EInvalidCast(ResFmt(SAssignError, Source ? Source->ClassName() : std::string("nil"), ClassName()));
  TransitionListSource = s->TransitionListSource;
  FIncludeTransitions = s->FIncludeTransitions;
}

bool TRandomTransitionPlugin::Init(const TRect& DestRect, TBitmap32* ATargetBitmap, TTransitionQuality vQuality) {
  // Without this reset, an Init that finds no candidate would go on forwarding to the previous
  // transition.
  myTransition.Reset();
  TTransitionPlugin* picked = nullptr;
  {
    TTransitionPluginList list(Plugins());
    const TClassList* candidates = TransitionListSource == ttIncludeList ? &FIncludeTransitions : ExcludeTransitions;
    // Its own class is excluded; otherwise the pick could be another random transition, which
    // would pick again in its own Init.
    picked = list.RandomTransition(&ClassType(), candidates, TransitionListSource);
    // The picked instance outlives the list, which frees nothing by itself. With no pick, null
    // excludes nothing and all instances are freed.
    list.FreeTransitions(picked);
  }
  if (!picked) return inherited::Init(DestRect, ATargetBitmap, vQuality);
  myTransition.Reset(picked);
  // The inherited Init, which would store the quality, is not called once a transition is picked.
  FQuality = vQuality;
  picked->SetQuality(vQuality);
  picked->SetDuration(FDuration);
  picked->WPool = WPool;
  // Comes after duration, quality and pool are set and before Init, so the random settings can
  // build on the former and Init sees the result.
  picked->RandomProperties();
  return picked->Init(DestRect, ATargetBitmap, vQuality);
}

bool TRandomTransitionPlugin::InitInIdle() {
  const bool r = inherited::InitInIdle();
  return myTransition ? myTransition->InitInIdle() : r;
}

void TRandomTransitionPlugin::DeInit() {
  inherited::DeInit();
  if (myTransition) myTransition->DeInit();
}

void TRandomTransitionPlugin::InitDrawTransition(int32_t Time, TBitmap32* APaintBox, TRect& Rect) {
  if (!myTransition) return inherited::InitDrawTransition(Time, APaintBox, Rect);
  // Repeated for each frame, as the pool may have been changed from outside since Init.
  myTransition->WPool = WPool;
  myTransition->InitDrawTransition(Time, APaintBox, Rect);
  // The inner transition may have switched to software drawing; so does this one.
  WPool = myTransition->WPool;
}

bool TRandomTransitionPlugin::DrawTransition(int32_t Time, TBitmap32* APaintBox) {
  if (!myTransition) return inherited::DrawTransition(Time, APaintBox);
  // Forwarded only when in use, because SetPathTransformation also switches the transformation on
  // in the inner transition.
  if (FUsePathTransformation) myTransition->SetPathTransformation(FPathTransformation);
  if (FUseCameraRect) myTransition->SetCameraRect(FCameraRect);
  myTransition->WPool = WPool;
  return myTransition->DrawTransition(Time, APaintBox);
}

bool TRandomTransitionPlugin::Ready(int32_t Time) {
  return myTransition ? myTransition->Ready(Time) : inherited::Ready(Time);
}

void TRandomTransitionPlugin::UpdateBitmap(TBitmap32* Bitmap) {
  // The inherited call keeps this object's own TargetBitmap current; SetCameraRect measures the
  // camera rectangle against it.
  inherited::UpdateBitmap(Bitmap);
  if (myTransition) myTransition->UpdateBitmap(Bitmap);
}

// Like the accessors below, this asks the inner transition first: after a successful pick, Init
// has stored the rectangle there and not in this object's fields.
TRect TRandomTransitionPlugin::GetDestinationRect() {
  return myTransition ? myTransition->GetDestinationRect() : inherited::GetDestinationRect();
}
void TRandomTransitionPlugin::SetDestinationRect(const TRect& Value) {
  if (myTransition) myTransition->SetDestinationRect(Value);
  else inherited::SetDestinationRect(Value);
}
int32_t TRandomTransitionPlugin::GetMasterAlpha() {
  return myTransition ? myTransition->GetMasterAlpha() : inherited::GetMasterAlpha();
}
void TRandomTransitionPlugin::SetMasterAlpha(int32_t Value) {
  if (myTransition) myTransition->SetMasterAlpha(Value);
  else inherited::SetMasterAlpha(Value);
}
TRect TRandomTransitionPlugin::GetSourceRect() {
  return myTransition ? myTransition->GetSourceRect() : inherited::GetSourceRect();
}
void TRandomTransitionPlugin::SetSourceRect(const TRect& Value) {
  if (myTransition) myTransition->SetSourceRect(Value);
  else inherited::SetSourceRect(Value);
}

Owned<TStringList> TRandomTransitionPlugin::UsedFilenames() {
  Owned<TStringList> result = NewOwned<TStringList>();
  // Asks new instances instead of the inner transition, since a later Init may pick a different
  // class.
  TTransitionPluginList list(Plugins());
  auto freeList = Finally([&] { list.FreeTransitions(nullptr); });
  for (int32_t i = 0; i < list.Count(); ++i) {
    TTransitionPlugin* t = list.Get(i);
    // Asking its own class would build another list, and so on without end.
    if (&t->ClassType() == &TRandomTransitionPlugin::StaticClass()) continue;
    Owned<TStringList> files = t->UsedFilenames();
    for (int32_t k = 0; k < files->Count(); ++k) result->Add(files->Get(k));
  }
  return result;
}

bool TRandomTransitionPlugin::SaveToStream(IKVFStream* Stream) {
  if (!inherited::SaveToStream(Stream)) return false;
  // LoadFromStream must keep the same limit: at 773 the record ends here, from 774 on the
  // sub-chunk follows.
  if (Stream->GetFileFormatVersion() <= 773) return true;
  try {
    Stream->BeginSubChunk(0);
    Stream->WriteByte(uint8_t(TransitionListSource));
    Stream->WriteInteger(int32_t(FIncludeTransitions.size()));
    // A null entry is written as an empty name and reads back as null, so the count stays right.
    for (const MetaClass* c : FIncludeTransitions) WriteTransitionClass(Stream, c);
    Stream->EndSubChunk();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TRandomTransitionPlugin::LoadFromStream(IKVFStream* Stream) {
  if (!inherited::LoadFromStream(Stream)) return false;
  if (Stream->GetFileFormatVersion() <= 773) return true;
  try {
    Stream->BeginReadSubChunk();
    const uint8_t type = Stream->ReadByte();
    // Any byte but 1 becomes ttExcludeList, so a stored 7 cannot yield an undefined list type.
    TransitionListSource = type == uint8_t(ttIncludeList) ? ttIncludeList : ttExcludeList;
    FIncludeTransitions.clear();
    const int32_t count = Stream->ReadInteger();
    // Each entry needs bytes of its own: a damaged count ends at the sub-chunk's end.
    for (int32_t i = 0; i < count; ++i) FIncludeTransitions.push_back(ReadTransitionClass(Stream));
    Stream->SkipSubChunk();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace qb
