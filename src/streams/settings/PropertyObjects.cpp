/*
 * Copies, resets and stores property objects along one path: the values of an object are what its
 * SaveToStream writes and its LoadFromStream reads back. Assign sends the source through a memory
 * stream into the target; Clone and DefaultValues create a fresh object of the same class and
 * assign in one direction or the other. TProperty puts a versioned header in front of the fields,
 * and TContainedProperty also answers interfaces through a controller and an implementor. The
 * functions at the end store an object behind its GUID and use that GUID to find a creator among
 * the plugins when reading.
 */
#include "streams/settings/PropertyObjects.h"

#include "core/InterfaceFactory.h"
#include "core/ScopeGuard.h"

namespace qb {

// ---- TCustomProperty ------------------------------------------------------------------------

bool TCustomProperty::LoadFromStream(IKVFStream* /*Stream*/) { return true; }
bool TCustomProperty::SaveToStream(IKVFStream* /*Stream*/) { return true; }

// The result is dropped: a null source, or one that does not save, leaves this object as it was
// without telling the caller.
void TCustomProperty::Assign(IProperty* Src) { (void)CopyStreamable(Src, this); }

// Puts a newly created object under a counted reference. The owner reference is taken before the
// query, so an object that does not answer IProperty still has a holder that releases it on
// return.
Ref<IProperty> TCustomProperty::AdoptProperty(TObject* Obj) {
  if (!Obj) return nullptr;
  Ref<IInterface> owner;
  // A switchable object that does not act as an interface yet has to be switched first; any other
  // object is held through its identity.
  if (auto* sr = dynamic_cast<TSwitchableReference*>(Obj); sr && !sr->GetActAsinterface()) {
    owner = sr->ActAsInterface();
  } else {
    owner = Ref<IInterface>(Obj->ObjectIdentity());
  }
  return Query<IProperty>(owner);
}

Ref<IProperty> TCustomProperty::Clone() {
  // ClassType is the runtime class, so a descendant gets a copy of its own class without
  // overriding Clone.
  Ref<IProperty> copy = AdoptProperty(ClassType().Create());
  if (copy) copy->Assign(this);
  return copy;
}

Ref<IGUIDList> TCustomProperty::GetPropertySheets() { return CreateInterfaceOf<IGUIDList>(); }

void TCustomProperty::Changed() {
  if (FOnChange) FOnChange->Notify(nullptr, nullptr);
}

void TCustomProperty::Changed(void* EventData, IInterface* Sender) {
  if (FOnChange) FOnChange->Notify(EventData, Sender);
}

// The defaults are those the constructor sets, taken over from a fresh object through the stream.
// Only fields that the class saves and loads are therefore reset.
void TCustomProperty::DefaultValues() {
  Ref<IProperty> fresh = AdoptProperty(ClassType().Create());
  if (fresh) Assign(fresh.get());
}

Ref<IChangeNotifier> TCustomProperty::OnChangeNotifier() {
  // Created on first request and kept; until then both Changed methods do nothing.
  if (!FOnChange) FOnChange = CreateInterfaceOf<IChangeNotifier>();
  return FOnChange;
}

Ref<IStringList> TCustomProperty::GetResources() { return Ref<IStringList>(New<TInterfacedStringList>()); }

void TCustomProperty::RelocateResource(const std::string& /*AResource*/, const std::string& /*RelocatedResource*/) {}

void TCustomProperty::SetGUID(const Guid& /*Value*/) {}

Guid TCustomProperty::GetGUID() { throw EAbstractError(LoadResString(SAbstractError)); }

// ---- TProperty ------------------------------------------------------------------------------

Owned<TPropertyHeader> TProperty::NewHeader() const {
  TObject* obj = HeaderClass().Create();
  auto* header = dynamic_cast<TPropertyHeader*>(obj);
  if (!header) {
    // Nothing owns the object yet, so it is freed by hand before the raise.
    obj->Free();
    throw EInvalidCast("Invalid class typecast");
  }
  return Owned<TPropertyHeader>(header);
}

void TProperty::FillHeader(TPropertyHeader& Header) { Header.Version = StreamVersion(); }

bool TProperty::ReadVersionHeader(IKVFStream* Stream, TPropertyHeader& Header) {
  try {
    const int32_t payload = Stream->BeginReadSubChunk();
    {
      // A header written by a newer version may hold more than the version.
      auto skipChunk = Finally([&] { Stream->SkipSubChunk(); });
      // A header too short for the version is damage: reading on would take the fields' bytes.
      if (payload < 4) throw EReadError(LoadResString(SKVFReadError));
      // With a payload of 12, the version takes 4 bytes and the skip passes the other 8, so the
      // fields start at the right place. With a payload of 2, the raise above still runs the skip
      // and the method answers false.
      Stream->ReadInteger(Header.Version);
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TProperty::WriteVersionHeader(IKVFStream* Stream, TPropertyHeader& Header) {
  try {
    Stream->BeginSubChunk(0);
    Stream->WriteInteger(Header.Version);
    Stream->EndSubChunk();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TProperty::LoadFromStream(IKVFStream* /*Stream*/, TPropertyHeader& /*Header*/) { return true; }
bool TProperty::SaveToStream(IKVFStream* /*Stream*/, TPropertyHeader& /*Header*/) { return true; }

// The header has to come first, because its version is handed to the two-argument overload, which
// descendants override to read their fields.
bool TProperty::LoadFromStream(IKVFStream* Stream) {
  Owned<TPropertyHeader> header = NewHeader();
  if (!ReadVersionHeader(Stream, *header)) return false;
  return LoadFromStream(Stream, *header);
}

bool TProperty::SaveToStream(IKVFStream* Stream) {
  Owned<TPropertyHeader> header = NewHeader();
  // Filled before writing, so the field writer receives the same header that went into the stream.
  FillHeader(*header);
  if (!WriteVersionHeader(Stream, *header)) return false;
  return SaveToStream(Stream, *header);
}

// ---- TObjectProperty ------------------------------------------------------------------------

TObjectProperty* TObjectProperty::CloneAsObject() {
  TObject* obj = ClassType().Create();
  auto* copy = dynamic_cast<TObjectProperty*>(obj);
  if (!copy) {
    obj->Free();
    return nullptr;
  }
  // Copies through the stream like Clone, but hands out a plain pointer on which no reference is
  // held here.
  copy->Assign(this);
  return copy;
}

// ---- TContainedProperty ---------------------------------------------------------------------

TContainedProperty::TContainedProperty(IInterface* AController, IInterface* AImplementor)
    : FCtrlImp(New<TControlledImplementedInterfaceImp>(AController, AImplementor)), FImplementor(AImplementor) {}

TContainedProperty::~TContainedProperty() {
  TControlledImplementedInterfaceImp* imp = FCtrlImp;
  // Cleared before the helper is freed, so a QueryInterface arriving during the teardown finds no
  // helper and answers E_NOINTERFACE.
  FCtrlImp = nullptr;
  if (imp) {
    try {
      imp->Free();
    } catch (...) {
      // Refused destruction (references still out): the implementor stays rather than dangle.
    }
  }
}

HResult TContainedProperty::QueryInterface(const Guid& iid, void** out) noexcept {
  if (!out) return E_POINTER;
  // These two interfaces come from the helper alone; the object's own table is not asked.
  if (iid == IImplementorInterface::IID || iid == IControllerInterface::IID) {
    if (!FCtrlImp) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return FCtrlImp->QueryInterface(iid, out);
  }
  const HResult own = TProperty::QueryInterface(iid, out);
  // The helper is asked only for what the object itself lacks. FForwarding stops a loop: if the
  // helper passes the question back here, the inner call ends with the object's own E_NOINTERFACE.
  if (own != E_NOINTERFACE || !FCtrlImp || FForwarding) return own;
  FForwarding = true;
  const HResult forwarded = FCtrlImp->QueryInterface(iid, out);
  FForwarding = false;
  return forwarded;
}

void TContainedProperty::Assign(IProperty* Src) { TProperty::Assign(Src); }

Ref<IProperty> TContainedProperty::Clone() {
  // Only a TContainedPropertyClass can create an object with a controller and an implementor; the
  // copy shares both with this object. Other classes take the plain Clone.
  const auto* cls = dynamic_cast<const TContainedPropertyClass*>(&ClassType());
  if (!cls) return TProperty::Clone();
  Ref<IProperty> copy = AdoptProperty(cls->CreateContained(Controller(), FImplementor));
  if (copy) copy->Assign(this);
  return copy;
}

// ---- helpers --------------------------------------------------------------------------------

bool CopyStreamable(IKVFStreamable* Source, IKVFStreamable* Dest) {
  Ref<IKVFStreamable> source(Source);
  if (!source || !Dest) return false;
  Ref<IMemoryStream> memory = CreateInterfaceOf<IMemoryStream>();
  Ref<IKVFStream> stream = CreateInterfaceOf<IKVFStream>();
  stream->SetBaseStream(memory.get(), ssSimpleStream);
  const bool saved = source->SaveToStream(stream.get());
  source = nullptr;
  // Dest is not touched until the source has saved completely.
  if (!saved) return false;
  // Saving left the position behind the data, so loading has to start again from 0.
  stream->Seek(0);
  return Dest->LoadFromStream(stream.get());
}

// Sixteen raw bytes without a length; ReadGUID must stay its exact mirror.
void WriteGUID(IKVFStream* Stream, const Guid& G) {
  uint8_t bytes[16];
  G.ToBytes(bytes);
  Stream->WriteData(bytes, 16);
}

void ReadGUID(IKVFStream* Stream, Guid& G) {
  uint8_t bytes[16];
  Stream->ReadData(bytes, 16);
  G = Guid::FromBytes(bytes);
}

namespace {

// The first creator of the list whose identity is G, or nil.
Ref<ICreator> FindCreator(IInterfaceList<>* List, const Guid& G) {
  if (!List) return nullptr;
  const int32_t n = List->GetCount();
  for (int32_t i = 0; i < n; ++i) {
    Ref<IInterface> item = List->Get(i);
    Ref<IInterfaceIdent> ident = Query<IInterfaceIdent>(item);
    if (ident && ident->InterfaceIdent() == G) {
      // An entry with the right identity that is no ICreator is passed over and the search goes
      // on.
      if (Ref<ICreator> creator = Query<ICreator>(item)) return creator;
    }
  }
  return nullptr;
}

Ref<ICreator> FindBinaryCreator(const Guid& G) {
  Ref<IPluginInterfaceFactory> factory = GetPluginInterfaceFactory();
  if (!factory) return nullptr;
  Ref<IInterfaceList<>> list = factory->GetSingletonPlugins(IInterfaceIdent::IID, HInstance());
  if (!list || list->GetCount() == 0) list = factory->GetSingletonPlugins(IInterfaceIdent::IID);
  if (Ref<ICreator> creator = FindCreator(list.get(), G)) return creator;
  // Covers a module list that has entries but none for G: the check above kept that list, so the
  // list without a module is searched now.
  list = factory->GetSingletonPlugins(IInterfaceIdent::IID);
  return FindCreator(list.get(), G);
}

// Unlike the binary look-up, this one stays within the plugins of this module, on-demand ones
// before singletons.
Ref<ICreator> FindTextCreator(const Guid& G) {
  Ref<IPluginInterfaceFactory> factory = GetPluginInterfaceFactory();
  if (!factory) return nullptr;
  if (Ref<ICreator> creator =
          FindCreator(factory->GetUniqueOnDemandPlugins(IInterfaceIdent::IID, HInstance()).get(), G))
    return creator;
  return FindCreator(factory->GetUniqueSingletonPlugins(IInterfaceIdent::IID, HInstance()).get(), G);
}

// Writes the record with the identity written by WriteIdent.
template <class F>
bool WriteRecord(IKVFStream* Stream, IInterface* Obj, F WriteIdent) {
  Stream->BeginSubChunk(0);
  // Closes the sub-chunk also when writing raises, so the chunk nesting stays balanced.
  auto endChunk = Finally([&] { Stream->EndSubChunk(); });
  Ref<IInterfaceIdent> ident = Query<IInterfaceIdent>(Obj);
  // An object without an identity is written under GUID_NULL, which keeps the record's layout.
  WriteIdent(ident ? ident->InterfaceIdent() : GUID_NULL);
  Ref<IKVFStreamable> streamable = Query<IKVFStreamable>(Obj);
  return streamable ? streamable->SaveToStream(Stream) : false;
}

// Without a creator Obj stays nil. With one, the new object is kept even when its loader answers
// false.
void LoadWith(ICreator* Creator, IKVFStream* Stream, Ref<IInterface>& Obj) {
  if (!Creator) return;
  Obj = Creator->CreateInterface();
  if (Ref<IKVFStreamable> streamable = Query<IKVFStreamable>(Obj)) (void)streamable->LoadFromStream(Stream);
}

}  // namespace

bool WriteIdentifiedObject(IKVFStream* Stream, IInterface* Obj) {
  return WriteRecord(Stream, Obj, [Stream](const Guid& G) { WriteGUID(Stream, G); });
}

bool WriteIdentifiedObjectAsText(IKVFStream* Stream, IInterface* Obj) {
  return WriteRecord(Stream, Obj, [Stream](const Guid& G) { Stream->WriteString(G.ToString()); });
}

void ReadIdentifiedObject(IKVFStream* Stream, Ref<IInterface>& Obj) {
  Guid ident;
  ReadIdentifiedObject(Stream, Obj, ident);
}

void ReadIdentifiedObject(IKVFStream* Stream, Ref<IInterface>& Obj, Guid& Ident) {
  // Both results are cleared first, so a read that raises does not leave the caller with old
  // values.
  Obj = nullptr;
  Ident = GUID_NULL;
  Stream->BeginReadSubChunk();
  // Passes whatever was not read. For an unknown GUID in a payload of 40 bytes, 16 are read and 24
  // skipped, and the next record can be read.
  auto skipChunk = Finally([&] { Stream->SkipSubChunk(); });
  ReadGUID(Stream, Ident);
  LoadWith(FindBinaryCreator(Ident).get(), Stream, Obj);
}

// Reads only records of WriteIdentifiedObjectAsText: nothing in a record tells the text form from
// the binary one, so the caller has to know which was written.
void ReadIdentifiedObjectAsText(IKVFStream* Stream, Ref<IInterface>& Obj) {
  Obj = nullptr;
  Stream->BeginReadSubChunk();
  auto skipChunk = Finally([&] { Stream->SkipSubChunk(); });
  const std::string text = Stream->ReadString();
  const Guid g = Guid::FromString(text);
  LoadWith(FindTextCreator(g).get(), Stream, Obj);
}

}  // namespace qb
