/*
 * Stores an object's two effect chains and connects them to their owner. TBitmapFXData creates the
 * property, which creates both chains, then sets the links that lead from a chain through the
 * property to the controller. Saving and loading visit the simple chain first and the full chain
 * second, so the stream depends on that order. The destructor undoes the links before it drops its
 * reference to the property.
 */
#include "effects/BitmapFXData.h"

#include "core/InterfaceFactory.h"

namespace qb {

namespace {

void SetChainOwner(const Ref<IBitmapFXTree>& Chain, IInterface* Owner) {
  if (Ref<IHasOwner> owned = Query<IHasOwner>(Chain)) owned->SetOwner(Owner);
}

// Empties the item list directly; the chain's own Clear would also erase its caption.
void ClearChain(const Ref<IBitmapFXTree>& Chain) {
  if (Ref<ITree> tree = Query<ITree>(Chain)) tree->GetItems()->Clear();
}

}  // namespace

// ---- TBitmapFXBaseEditorProperty -------------------------------------------------------------------

TBitmapFXBaseEditorProperty::TBitmapFXBaseEditorProperty()
    : FIBitmapFXSimple(CreateInterfaceOf<IBitmapFXTree>()), FIBitmapFXTree(CreateInterfaceOf<IBitmapFXTree>()) {}

// Skips the effects part itself and answers its controller, or nil once the part is detached.
Ref<IInterface> TBitmapFXBaseEditorProperty::GetOwner() {
  return FObjectOwner ? Ref<IInterface>(FObjectOwner->Controller()) : nullptr;
}

TObject* TBitmapFXBaseEditorProperty::GetObjectOwner() { return FObjectOwner; }

// The cast gives nil for nil or for an object of another class, so either one detaches the
// property.
void TBitmapFXBaseEditorProperty::SetObjectOwner(TObject* Value) { FObjectOwner = dynamic_cast<TBitmapFXData*>(Value); }

Ref<IInterfaceList<>> TBitmapFXBaseEditorProperty::GetBitmapFXTrees() {
  Ref<IInterfaceList<>> list = NewPlainInterfaceList();
  list->Add(FIBitmapFXSimple.get());
  list->Add(FIBitmapFXTree.get());
  return list;
}

bool TBitmapFXBaseEditorProperty::SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) {
  if (!TProperty::SaveToStream(Stream, Header)) return false;
  bool ok = true;
  for (const Ref<IBitmapFXTree>& chain : {FIBitmapFXSimple, FIBitmapFXTree}) {
    // A sub-chunk that cannot be opened ends the save, but a chain that fails inside one only
    // clears ok: if the simple chain fails, its sub-chunk is still closed, the full chain is still
    // written, and the result is false.
    try {
      Stream->BeginSubChunk(0);
    } catch (const Exception&) {
      return false;
    }
    try {
      if (!Query<IKVFStreamable>(chain)->SaveToStream(Stream)) ok = false;
    } catch (const Exception&) {
      ok = false;
    }
    try {
      Stream->EndSubChunk();
    } catch (const Exception&) {
      return false;
    }
  }
  return ok;
}

// The emptying belongs to this overload; the one that takes a header does not do it.
bool TBitmapFXBaseEditorProperty::LoadFromStream(IKVFStream* Stream) {
  // Both chains are emptied first, so a failed read leaves them empty, never half old.
  ClearChain(FIBitmapFXSimple);
  ClearChain(FIBitmapFXTree);
  return TProperty::LoadFromStream(Stream);
}

bool TBitmapFXBaseEditorProperty::LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) {
  if (!TProperty::LoadFromStream(Stream, Header)) return false;
  bool ok = true;
  for (const Ref<IBitmapFXTree>& chain : {FIBitmapFXSimple, FIBitmapFXTree}) {
    try {
      Stream->BeginReadSubChunk();
    } catch (const Exception&) {
      return false;
    }
    try {
      if (!Query<IKVFStreamable>(chain)->LoadFromStream(Stream)) ok = false;
    } catch (const Exception&) {
      ok = false;
    }
    try {
      // Moves past whatever the chain left unread, so the second chain starts at its own
      // sub-chunk.
      Stream->SkipSubChunk();
    } catch (const Exception&) {
      return false;
    }
  }
  return ok;
}

// ---- TBitmapFXData ---------------------------------------------------------------------------------

TBitmapFXData::TBitmapFXData(IInterface* Controller) : Implements(Controller) {
  auto* property = New<TBitmapFXBaseEditorProperty>();
  // The cast goes through TProperty because IProperty is also reached through
  // IBitmapFXBaseEditorProperty, and a direct cast would be ambiguous.
  FIData = Ref<IProperty>(static_cast<IProperty*>(static_cast<TProperty*>(property)));
  if (Ref<IObjectOwnerAccess> access = Query<IObjectOwnerAccess>(FIData)) access->SetObjectOwner(this);
  if (Ref<IBitmapFXBaseEditorProperty> p = Query<IBitmapFXBaseEditorProperty>(FIData)) {
    IInterface* owner = static_cast<IHasOwner*>(property);
    SetChainOwner(p->GetBitmapFXSimple(), owner);
    SetChainOwner(p->GetBitmapFXTree(), owner);
  }
  FEnabled = true;
}

TBitmapFXData::~TBitmapFXData() {
  try {
    if (Ref<IBitmapFXBaseEditorProperty> p = Query<IBitmapFXBaseEditorProperty>(FIData)) {
      SetChainOwner(p->GetBitmapFXSimple(), nullptr);
      SetChainOwner(p->GetBitmapFXTree(), nullptr);
    }
    // The back pointer is not counted, so it is reset for the case that someone else still holds
    // the property: GetOwner then answers nil.
    if (Ref<IObjectOwnerAccess> access = Query<IObjectOwnerAccess>(FIData)) access->SetObjectOwner(nullptr);
  } catch (...) {
    // A destructor must not throw: the data is let go whether or not its links were cut.
  }
  FIData = nullptr;
}

}  // namespace qb
