/*
 * Links slideshow objects to one another and compares, saves and loads their basic settings. A
 * dependency entry holds a bare pointer to its target and passes list queries on to it, so an
 * entry without a target answers nil. The property sheet keeps no values of its own: it asks its
 * controller for the enabled, duration and visibility interfaces on each call and skips those the
 * object lacks.
 */
#include "document/Dependencies.h"

#include "core/ScopeGuard.h"
#include "document/SlideShow.h"

namespace qb {

// Nil covers three cases: the entry is no object dependency, it has no target, or its target is
// not a TSlideShowObject.
TSlideShowObject* DependencyObject(IInterface* Entry) {
  Ref<ISlideShowObjectDependency> d = Query<ISlideShowObjectDependency>(Entry);
  return d ? dynamic_cast<TSlideShowObject*>(d->GetSlideShowObject()) : nullptr;
}

// Compares targets by identity, not content; two entries that both lack a target count as equal.
bool TSlideShowObjectDependency::Equals(IInterface* Other) {
  Ref<ISlideShowObjectDependency> d = Query<ISlideShowObjectDependency>(Other);
  return d && d->GetSlideShowObject() == static_cast<TObject*>(FDependency);
}

Ref<IInterfaceList<>> TSlideShowObjectDependency::GetDependencies() {
  return FDependency ? FDependency->GetDependencies() : nullptr;
}

Ref<IInterfaceList<>> TSlideShowObjectDependency::GetDependencies(const Guid& DependencyType) {
  return FDependency ? FDependency->GetDependencies(DependencyType) : nullptr;
}

Ref<IInterfaceList<>> TSlideShowObjectDependency::GetReverseDependencies() {
  return FDependency ? FDependency->GetReverseDependencies() : nullptr;
}

TObject* TSlideShowObjectDependency::GetSlideShowObject() { return FDependency; }

// A value of any other class clears the target, because the cast then yields nil.
void TSlideShowObjectDependency::SetSlideShowObject(TObject* Value) {
  FDependency = dynamic_cast<TSlideShowObject*>(Value);
}

// ---- TBaseSlideShowObjectProperty ----

namespace {
IInterface* ObjectOf(TBaseSlideShowObjectProperty& P) { return P.Controller(); }
}  // namespace

// Only interfaces offered by both sides are compared, and having none in common means unequal. The
// stored duration counts too: an object storing -1 differs from one storing 5000 even if
// GetDuration answers 5000 for both.
bool TBaseSlideShowObjectProperty::Equals(IInterface* Other) {
  IInterface* mine = ObjectOf(*this);
  // A property of another object answers that object's interfaces, so either may be given.
  IInterface* theirs = Other;
  Ref<IItemEnabled> e1 = Query<IItemEnabled>(mine), e2 = Query<IItemEnabled>(theirs);
  Ref<IDuration> d1 = Query<IDuration>(mine), d2 = Query<IDuration>(theirs);
  Ref<IVisible> v1 = Query<IVisible>(mine), v2 = Query<IVisible>(theirs);
  const bool E = e1 && e2, D = d1 && d2, V = v1 && v2;
  if (!E && !D && !V) return false;
  if (E && e1->GetEnabled() != e2->GetEnabled()) return false;
  if (D && (d1->GetDuration() != d2->GetDuration() || d1->ObjectDuration() != d2->ObjectDuration() ||
            d1->DefaultDuration() != d2->DefaultDuration()))
    return false;
  if (V && v1->GetDrawPersistent() != v2->GetDrawPersistent()) return false;
  return true;
}

bool TBaseSlideShowObjectProperty::SaveToStream(IKVFStream* Stream, TPropertyHeader&) {
  try {
    IInterface* obj = ObjectOf(*this);
    Stream->BeginSubChunk(0);
    {
      // Closes the sub-chunk even when a write throws.
      auto endChunk = Finally([&] { Stream->EndSubChunk(); });
      if (Ref<IItemEnabled> e = Query<IItemEnabled>(obj)) Stream->WriteBool(e->GetEnabled());
      if (Ref<IDuration> d = Query<IDuration>(obj)) Stream->WriteInteger(d->GetDuration());
      if (Ref<IVisible> v = Query<IVisible>(obj)) Stream->WriteBool(v->GetDrawPersistent());
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TBaseSlideShowObjectProperty::LoadFromStream(IKVFStream* Stream, TPropertyHeader&) {
  try {
    IInterface* obj = ObjectOf(*this);
    Stream->BeginReadSubChunk();
    {
      auto skipChunk = Finally([&] { Stream->SkipSubChunk(); });
      // The values carry no tags, so this order must match SaveToStream. If a later read throws,
      // the setters already called keep their effect although the result is false.
      if (Ref<IItemEnabled> e = Query<IItemEnabled>(obj)) e->SetEnabled(Stream->ReadBool());
      if (Ref<IDuration> d = Query<IDuration>(obj)) d->SetDuration(Stream->ReadInteger());
      if (Ref<IVisible> v = Query<IVisible>(obj)) v->SetDrawPersistent(Stream->ReadBool());
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace qb
