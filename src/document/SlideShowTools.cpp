/*
 * Walks slideshow objects in several container shapes through one enumerator interface, and
 * answers structural questions about them. CreateSlideShowEnumerator wraps the container; the
 * enumerator class is picked when GetEnumerator is called, by the interfaces the container
 * answers. The enumerators share one scheme: MoveNext puts the current element in Item, or null at
 * the end, and GetCurrent queries Item for ISlideShowObject. The free functions below them climb
 * owner lists or go down child lists to find neighbours, containers, chapters, composites and
 * collages. Two of them change what they are given: ExtractChapters takes entries out, and
 * SortObjects rewrites tracks and offsets as it reorders.
 */
#include "document/SlideShowTools.h"

#include "core/Plugins.h"
#include "streams/tree/TreeImplement.h"

namespace qb {

namespace {

Ref<ISlideShowObject> AsSSO(IInterface* I) { return Query<ISlideShowObject>(I); }

// Item is null before the first MoveNext and again after the last element, so a derived class that
// must tell these two states apart keeps its own flag or index.
class TEnumeratorBase : public Implements<TInterfacedObject, ISlideShowObjectEnumerator> {
 public:
  explicit TEnumeratorBase(TSlideShowEnumeratorMode Mode) : FMode(Mode) {}
  Ref<ISlideShowObject> GetCurrent() override { return AsSSO(Item.get()); }

 protected:
  bool WithChildren() const noexcept { return FMode == ssemWithChildren; }
  TSlideShowEnumeratorMode FMode;
  Ref<IInterface> Item;
};

// Entries of a list (typed or plain), each with its subtree when asked.
template <class ListRef>
class TListEnumeratorOf : public TEnumeratorBase {
 public:
  TListEnumeratorOf(ListRef AList, TSlideShowEnumeratorMode Mode) : TEnumeratorBase(Mode), List(std::move(AList)) {}
  // Goes on inside the current entry's subtree first and turns to the next list entry when that is
  // used up. For a list of A (holding a1) and B the calls yield A, a1, B with children, and A, B
  // when flat. ItemIndex starts at -1, so the first call lands on entry 0.
  bool MoveNext() override {
    if (Item && WithChildren()) {
      Ref<ITreeItem> cur = Query<ITreeItem>(Item.get());
      Ref<ITreeItem> next = cur && Parent ? TTreeImplement::GetNextItemWithinParent(Parent.get(), cur.get()) : nullptr;
      if (next) {
        Item = Ref<IInterface>(next.get());
        return true;
      }
    }
    Item = nullptr;
    Parent = nullptr;
    ++ItemIndex;
    if (ItemIndex < 0 || ItemIndex >= List->GetCount()) return false;
    Ref<ISlideShowObject> s = AsSSO(AsIntf(List->Get(ItemIndex).get()));
    if (!s) return false;
    Item = Ref<IInterface>(s.get());
    // The entry is the root that bounds the descent on the following calls; without it the walk
    // could not tell where this entry's subtree ends.
    Parent = Query<ITreeItem>(s.get());
    return true;
  }

 private:
  ListRef List;
  int32_t ItemIndex = -1;
  Ref<ITreeItem> Parent;
};

class TSlideShowTreeEnumerator : public TEnumeratorBase {
 public:
  TSlideShowTreeEnumerator(Ref<ITree> ATree, TSlideShowEnumeratorMode Mode) : TEnumeratorBase(Mode), Tree(ATree) {}
  // Started separates a walk that has not begun from one that has ended, since Item is null in
  // both cases. Without it a call after the end would begin again at the first item.
  bool MoveNext() override {
    Ref<ITreeItem> next;
    if (!Started) {
      Started = true;
      next = TTreeImplement::First(Tree.get());
    } else if (Item) {
      next = TTreeImplement::GetNextItem(Tree.get(), Query<ITreeItem>(Item.get()).get(), WithChildren());
    }
    Item = next ? Ref<IInterface>(next.get()) : nullptr;
    return static_cast<bool>(Item);
  }

 private:
  Ref<ITree> Tree;
  bool Started = false;
};

class TSlideShowTreeItemListEnumerator : public TEnumeratorBase {
 public:
  TSlideShowTreeItemListEnumerator(Ref<ITreeItemList> AList, TSlideShowEnumeratorMode Mode)
      : TEnumeratorBase(Mode), List(AList) {}
  bool MoveNext() override {
    Ref<ITreeItem> next;
    if (!Started) {
      Started = true;
      if (List->Count() > 0) next = List->GetItem(0);
    } else if (Item) {
      next = TTreeImplement::GetNextItem(nullptr, Query<ITreeItem>(Item.get()).get(), WithChildren());
      // The step above is given no tree to bound it, so it can run past the last listed item. This
      // test ends the walk at the first item that does not lie below List.
      if (next && !TTreeImplement::IsChildOf(next.get(), List.get(), true)) next = nullptr;
    }
    Item = next ? Ref<IInterface>(next.get()) : nullptr;
    return static_cast<bool>(Item);
  }

 private:
  Ref<ITreeItemList> List;
  bool Started = false;
};

class TSingleSlideShowObjectEnumerator : public TEnumeratorBase {
 public:
  explicit TSingleSlideShowObjectEnumerator(Ref<ISlideShowObject> Obj) : TEnumeratorBase(ssemFlat), FObj(Obj) {}
  // The first call yields the object and later calls yield null, because Done is set after the
  // choice has been made.
  bool MoveNext() override {
    Item = Done ? nullptr : Ref<IInterface>(FObj.get());
    Done = true;
    return static_cast<bool>(Item);
  }

 private:
  Ref<ISlideShowObject> FObj;
  bool Done = false;
};

class TSlideShowEnumerator : public Implements<TInterfacedObject, ISlideShowEnumerable> {
 public:
  TSlideShowEnumerator(IInterface* AList, TSlideShowEnumeratorMode Mode) : FList(AList), FMode(Mode) {}
  // The tests run in a fixed order and the first match wins, so a container that answers several
  // of these interfaces is walked as the earliest of them; a change of order changes how it is
  // walked. Each call builds a new enumerator, so one enumerable can be looped over repeatedly.
  // The result is null for a null container or one that answers none of the interfaces.
  Ref<ISlideShowObjectEnumerator> GetEnumerator() override {
    IInterface* l = FList.get();
    if (!l) return nullptr;
    auto wrap = [](TEnumeratorBase* e) { return Ref<ISlideShowObjectEnumerator>(e); };
    if (Ref<ISimpleSlideShowObjectList> s = Query<ISimpleSlideShowObjectList>(l))
      return wrap(New<TListEnumeratorOf<Ref<ISimpleSlideShowObjectList>>>(s, FMode));
    if (Ref<ITreeItemList> t = Query<ITreeItemList>(l)) return wrap(New<TSlideShowTreeItemListEnumerator>(t, FMode));
    if (Ref<ITree> t = Query<ITree>(l)) return wrap(New<TSlideShowTreeEnumerator>(t, FMode));
    if (Ref<IInterfaceList<>> i = Query<IInterfaceList<>>(l))
      return wrap(New<TListEnumeratorOf<Ref<IInterfaceList<>>>>(i, FMode));
    if (Ref<ISlideShowObject> o = Query<ISlideShowObject>(l)) {
      // The single-object enumerator cannot descend, so with children the object goes into a list
      // of one entry and the list enumerator walks its subtree.
      if (FMode == ssemWithChildren) {
        Ref<IInterfaceList<>> one = NewPlainInterfaceList();
        one->Add(o.get());
        return wrap(New<TListEnumeratorOf<Ref<IInterfaceList<>>>>(one, FMode));
      }
      return wrap(New<TSingleSlideShowObjectEnumerator>(o));
    }
    return nullptr;
  }

 private:
  Ref<IInterface> FList;
  TSlideShowEnumeratorMode FMode;
};

TSlideShowObject* ObjectOf(ISlideShowObject* O) { return O ? O->SlideShowObject() : nullptr; }

}  // namespace

// The enumerable keeps a reference to List, and the container is not examined until GetEnumerator
// is called.
Ref<ISlideShowEnumerable> CreateSlideShowEnumerator(IInterface* List, TSlideShowEnumeratorMode Mode) {
  return Ref<ISlideShowEnumerable>(New<TSlideShowEnumerator>(List, Mode));
}

// ---- neighbours, containment, chapters ----

namespace {
// The object's index in its owner list: its item index when that is right (always, in an
// owning list), else by a search (-1 for an object that only names the list as its owner).
int32_t OwnerListIndexOf(TSlideShowObjectList* List, TSlideShowObject* Object) {
  const int32_t i = Object->GetItemIndex();
  // The stored index is checked against the list before it is trusted, which saves the search in
  // the usual case.
  if (List->GetSlideShowObject(i) == Object) return i;
  return List->IndexOf(Object);
}
}  // namespace

TSlideShowObject* GetNextSameTrackObject(TSlideShowObject* Object) {
  if (!Object || !Object->GetOwnerList()) return nullptr;
  TSlideShowObjectList* l = Object->GetOwnerList();
  // An index of -1 makes i start at 0, and the test i > 0 then stops the loop, so an object not
  // found in the list has no successor. At index 2 of 5 entries, positions 3 and 4 are tried.
  for (int32_t i = OwnerListIndexOf(l, Object) + 1; i > 0 && i < l->Count(); ++i) {
    TSlideShowObject* o = l->GetSlideShowObject(i);
    if (o->GetEnabled() && o->GetTrack() == Object->GetTrack()) return o;
  }
  return nullptr;
}

TSlideShowObject* GetPriorSameTrackObject(TSlideShowObject* Object) {
  if (!Object || !Object->GetOwnerList()) return nullptr;
  TSlideShowObjectList* l = Object->GetOwnerList();
  // Here -1 needs no extra test: i starts at -2 and the loop does not run. From index 2, positions
  // 1 and 0 are tried.
  for (int32_t i = OwnerListIndexOf(l, Object) - 1; i >= 0; --i) {
    TSlideShowObject* o = l->GetSlideShowObject(i);
    if (o->GetEnabled() && o->GetTrack() == Object->GetTrack()) return o;
  }
  return nullptr;
}

bool IsSameOrInside(ISlideShowObject* Object, ISlideShowObject* Container) {
  if (SameInterfaceObject(Object, Container)) return true;
  if (!Object || !Container) return false;
  TSlideShow* a = Object->FindOwnerSlideShow();
  TSlideShow* b = Container->FindOwnerSlideShow();
  // Two objects that belong to no slideshow both have a null owner, compare equal here and go on
  // to the tree test.
  if (a != b) return false;
  Ref<ITreeItem> item = Query<ITreeItem>(Object), parent = Query<ITreeItem>(Container);
  return item && parent && TTreeImplement::IsChildOf(item.get(), parent.get(), true);
}

// An entry counts as inside itself, so an object that is listed directly also gives true. A null
// or empty list gives false.
bool IsChildOfAnyIn(ISlideShowObject* Object, ISimpleSlideShowObjectList* List) {
  if (!List) return false;
  for (int32_t i = 0; i < List->GetCount(); ++i)
    if (IsSameOrInside(Object, List->Get(i).get())) return true;
  return false;
}

// Depth-first search that tests the object before its children and stops at the first chapter
// found.
bool ContainsChapter(ISlideShowObject* Object) {
  TSlideShowObject* o = ObjectOf(Object);
  if (!o) return false;
  if (Query<IChapter>(o->AsIInterface())) return true;
  if (TSlideShowObjectList* c = o->GetChildren())
    for (int32_t i = 0; i < c->Count(); ++i)
      if (ContainsChapter(c->GetSlideShowObject(i))) return true;
  return false;
}

bool AnyContainsChapter(ISimpleSlideShowObjectList* List) {
  if (!List) return false;
  for (int32_t i = 0; i < List->GetCount(); ++i)
    if (ContainsChapter(List->Get(i).get())) return true;
  return false;
}

namespace {
void ExtractCollectionsBelow(TSlideShowObject* Obj, ISimpleSlideShowObjectList* Removed) {
  TSlideShowObjectList* c = Obj->GetChildren();
  if (!c) return;
  // Runs backwards because Delete shifts the entries behind the deleted one: with four children,
  // taking out index 2 leaves 1 and 0 where they were. A collection that is taken out is not
  // searched further, so collections nested in it leave together with it.
  for (int32_t i = c->Count() - 1; i >= 0; --i) {
    TSlideShowObject* child = c->GetSlideShowObject(i);
    if (Query<ICollection>(child->AsIInterface())) {
      // Held by the reference while it leaves the tree.
      Ref<ISlideShowObject> hold(child);
      if (Removed) Removed->Add(hold);
      c->Delete(i);
    } else if (child->GetChildren()) {
      ExtractCollectionsBelow(child, Removed);
    }
  }
}
}  // namespace

bool ExtractChapters(ISimpleSlideShowObjectList* List, ISimpleSlideShowObjectList* Removed) {
  if (!List) return false;
  bool result = false;
  // Backwards for the same reason as in ExtractCollectionsBelow. With the entries chapter A, X
  // (holding collection c) and chapter B, Removed receives B, c, A, so a caller that wants
  // document order has to reverse it.
  for (int32_t i = List->GetCount() - 1; i >= 0; --i) {
    Ref<ISlideShowObject> e = List->Get(i);
    if (e && Query<IChapter>(e.get())) {
      if (Removed) Removed->Add(e);
      List->Delete(i);
      result = true;
    } else if (TSlideShowObject* o = ObjectOf(e.get())) {
      ExtractCollectionsBelow(o, Removed);
    }
  }
  return result;
}

// ---- composites ----

Ref<ISlideShowObject> GetCompositeOwner(ISlideShowObject* Object) {
  if (Ref<ICompositeComponent> c = Query<ICompositeComponent>(Object)) return c->GetComposite();
  return nullptr;
}

Ref<ISlideShowObject> GetCompositeOwnerOrSelf(ISlideShowObject* Object) {
  // A component returns whatever GetComposite gives, even null; the fallback to the object itself
  // is for objects that are not components.
  if (Ref<ICompositeComponent> c = Query<ICompositeComponent>(Object)) return c->GetComposite();
  return Ref<ISlideShowObject>(Object);
}

namespace {
// Membership is decided by the composite's own component list, not by what the part names as its
// composite.
bool ComponentsHold(ISlideShowObject* Composite, ISlideShowObject* Part) {
  Ref<IComposite> c = Query<IComposite>(Composite);
  TSlideShowObjectList* l = c ? c->GetComponents() : nullptr;
  TSlideShowObject* p = ObjectOf(Part);
  return l && p && l->IndexOf(p) >= 0;
}
}  // namespace

// Covers both relations: one argument is the composite of the other, or both are parts of the same
// one. For a composite C with parts p and q, the pairs (C, p) and (p, q) both give C, while p with
// a part of another composite gives null.
Ref<ISlideShowObject> GetCommonCompositeOwner(ISlideShowObject* A, ISlideShowObject* B) {
  if (!A || !B) return nullptr;
  if (ComponentsHold(A, B)) return Ref<ISlideShowObject>(A);
  if (ComponentsHold(B, A)) return Ref<ISlideShowObject>(B);
  Ref<ISlideShowObject> ca = GetCompositeOwner(A), cb = GetCompositeOwner(B);
  if (ca && cb && SameInterfaceObject(ca.get(), cb.get())) return ca;
  return nullptr;
}

// Hands back a list in every case, empty for an object that is no composite, so callers can count
// it without a null test.
Ref<ISimpleSlideShowObjectList> GetComponentList(ISlideShowObject* Object) {
  Ref<ISimpleSlideShowObjectList> l = NewSimpleSlideShowObjectList();
  Ref<IComposite> c = Query<IComposite>(Object);
  if (TSlideShowObjectList* comps = c ? c->GetComponents() : nullptr)
    for (int32_t i = 0; i < comps->Count(); ++i) l->Add(Ref<ISlideShowObject>(comps->GetSlideShowObject(i)));
  return l;
}

Ref<ISimpleSlideShowObjectList> GetCompositeComponentsOrSelf(ISlideShowObject* Object) {
  Ref<ISimpleSlideShowObjectList> l = GetComponentList(Object);
  // An empty list stands for both "no composite" and "composite without components", so in either
  // case the object itself becomes the one entry.
  if (Object && l->GetCount() == 0) l->Add(Ref<ISlideShowObject>(Object));
  return l;
}

// Climbs from the object's owner list, so an Object that is itself a collage is not its own
// answer. An owner may be an object, whose list is next, or another list, which is climbed
// directly; with any other owner, or none, the climb ends with null. The nearest collage wins.
Ref<ICollage> GetOwningCollage(ISlideShowObject* Object) {
  TSlideShowObjectList* l = Object ? Object->GetOwnerList() : nullptr;
  while (l) {
    TObject* owner = l->Owner();
    if (auto* o = dynamic_cast<TSlideShowObject*>(owner)) {
      if (Ref<ICollage> c = Query<ICollage>(o->AsIInterface())) return c;
      l = o->GetOwnerList();
    } else if (auto* ol = dynamic_cast<TSlideShowObjectList*>(owner)) {
      l = ol;
    } else {
      return nullptr;
    }
  }
  return nullptr;
}

Ref<ISlideShowObject> GetSlideShowObjectByPath(ISimpleSlideShowObjectList* List, IPath* Path) {
  if (!List || !Path || Path->Count() == 0) return nullptr;
  const int32_t first = Path->GetItem(0);
  if (first < 0 || first >= List->GetCount()) return nullptr;
  Ref<ISlideShowObject> entry = List->Get(first);
  if (Path->Count() == 1 || !entry) return entry;
  // The first index is dropped from a clone, so the caller's path stays whole. For the path 2, 0,
  // 1 entry 2 is taken from List and 0, 1 is looked up among its items.
  Ref<IPath> rest = Path->ClonePath();
  rest->Delete(0);
  Ref<ITreeItem> item = Query<ITreeItem>(entry.get());
  Ref<ITreeItemList> children = item ? item->GetItems() : nullptr;
  if (!children) return nullptr;
  Ref<ITreeItem> found = TTreeImplement::FindItem(children.get(), rest.get());
  return found ? Query<ISlideShowObject>(found.get()) : nullptr;
}

// ---- sorting ----

namespace {
// An object without an internal offset reads as 0, and SetOffsetOf leaves such an object alone.
int32_t OffsetOf(TSlideShowObject* O) {
  Ref<IInternalOffsetTime> t = Query<IInternalOffsetTime>(O->AsIInterface());
  return t ? t->GetInternalOffsetTime() : 0;
}
void SetOffsetOf(TSlideShowObject* O, int32_t Value) {
  if (Ref<IInternalOffsetTime> t = Query<IInternalOffsetTime>(O->AsIInterface())) t->SetInternalOffsetTime(Value);
}
}  // namespace

// Recurses into the left part and loops on the right one; a range such as L 0, R -1 returns at
// once. Tracks and offsets change hands while the sort is running, so a Comparer that reads them
// would see values that move between objects.
void SortObjects(std::vector<TSlideShowObject*>& Items, int32_t L, int32_t R, const TSlideShowObjectCompare& Comparer) {
  while (L < R) {
    int32_t I = L, J = R;
    TSlideShowObject* pivot = Items[static_cast<std::size_t>((L + R) / 2)];
    // Both scans stop at elements equal to the pivot, which keeps them inside the range. The pivot
    // is held as a pointer to the object, so it stays the same when its slot is swapped.
    do {
      while (Comparer(Items[static_cast<std::size_t>(I)], pivot) < 0) ++I;
      while (Comparer(Items[static_cast<std::size_t>(J)], pivot) > 0) --J;
      if (I <= J) {
        if (I != J) {
          TSlideShowObject*& a = Items[static_cast<std::size_t>(I)];
          TSlideShowObject*& b = Items[static_cast<std::size_t>(J)];
          const int32_t ta = a->GetTrack(), tb = b->GetTrack();
          const int32_t oa = OffsetOf(a), ob = OffsetOf(b);
          std::swap(a, b);
          a->SetTrack(ta);
          b->SetTrack(tb);
          SetOffsetOf(a, oa);
          SetOffsetOf(b, ob);
        }
        ++I;
        --J;
      }
    } while (I <= J);
    if (L < J) SortObjects(Items, L, J, Comparer);
    L = I;
  }
}

// ---- captions of supporting kinds ----

std::string GetSupportingClassCaptionsEx(const Guid& IID, const Guid& ExcludedIID, const std::string& Separator,
                                         const std::string& Quote) {
  std::string result;
  TPlugins* reg = Plugins();
  if (!reg) return result;
  Owned<TPlugins> kinds = reg->GetPlugins(TSlideShowObject::StaticClass());
  if (!kinds) return result;
  for (int32_t i = 0; i < kinds->GetCount(); ++i) {
    const MetaClass* cls = kinds->GetItem(i)->PluginClass();
    if (!cls || !cls->ImplementsInterface(IID)) continue;
    // Passing the null GUID turns the exclusion off, which is how GetSupportingClassCaptions uses
    // this function.
    if (!ExcludedIID.IsNull() && cls->ImplementsInterface(ExcludedIID)) continue;
    // The separator goes in front of later captions only: captions Image and Text with quote ' and
    // separator ; give 'Image';'Text'.
    if (!result.empty()) result += Separator;
    result += Quote + cls->Caption() + Quote;
  }
  return result;
}

std::string GetSupportingClassCaptions(const Guid& IID, const std::string& Separator, const std::string& Quote) {
  return GetSupportingClassCaptionsEx(IID, GUID_NULL, Separator, Quote);
}

}  // namespace qb
