#pragma once
// Property objects: counted settings objects that save themselves into the chunked stream, copy
// their state from another property object through that stream, reset themselves to their
// class's defaults, clone themselves, name their editor sheets and the resource files they refer
// to, and announce changes through a change notifier. Also the identified-object record through
// which saved objects are made again from their identity GUID.
//
// They live with the chunked stream rather than in core because their whole stream form is built
// on it; the generic tree and the key frames, which derive from them, sit at or above this folder.
#include <cstdint>
#include <string>

#include "core/ChangeNotifier.h"
#include "core/CountedObjects.h"
#include "core/PluginInterfaceFactory.h"
#include "core/StringLists.h"
#include "streams/chunked/KVFStream.h"

namespace qb {

struct IProperty : IKVFStreamable {
  QB_INTERFACE(IProperty, IKVFStreamable, "{B7414C8D-CCC3-4371-AEBB-06320C6F651E}")
  // The GUIDs of the editor sheets that edit the object (a new list each time).
  virtual Ref<IGUIDList> GetPropertySheets() = 0;
  virtual Ref<IProperty> Clone() = 0;
  // Copies Src's state through its stream form (as far as the two stream forms agree).
  virtual void Assign(IProperty* Src) = 0;
  // Back to the state of a freshly constructed object of the same class.
  virtual void DefaultValues() = 0;
  virtual Ref<IChangeNotifier> OnChangeNotifier() = 0;
  virtual void Changed() = 0;
};

// Files an object refers to, and their rewriting when they move into a package.
struct IResourceReferences : IInterface {
  QB_INTERFACE(IResourceReferences, IInterface, "{17C9690F-F615-47DE-9FDF-5600B104BDB5}")
  virtual Ref<IStringList> GetResources() = 0;
  virtual void RelocateResource(const std::string& AResource, const std::string& RelocatedResource) = 0;
};

// Base of every property object. Lives in interface mode unless a descendant says otherwise.
// The change notifier is made on first request (OnChangeNotifier), so objects nobody listens to
// never make one; Changed on such an object reaches no one, exactly as with an empty notifier.
class TCustomProperty
    : public Implements<TSwitchableReference, IProperty, IResourceReferences, IItemGUID> {
  QB_CLASS(TCustomProperty, TSwitchableReference)
 public:
  TCustomProperty() = default;
  explicit TCustomProperty(bool ActAsInterface) : Implements(ActAsInterface) {}

  static bool DefaultActAsInterface() { return true; }

  // IKVFStreamable: nothing to write or read here.
  bool LoadFromStream(IKVFStream* Stream) override;
  bool SaveToStream(IKVFStream* Stream) override;
  // IProperty
  void Assign(IProperty* Src) override;
  // A new object of this object's class (its parameterless virtual constructor) assigned from
  // this one. The answer is a counted reference that owns the clone: a clone of a class that
  // lives in object mode is handed over in interface mode, so that dropping the reference frees
  // it.
  Ref<IProperty> Clone() override;
  Ref<IGUIDList> GetPropertySheets() override;
  void Changed() override;
  virtual void Changed(void* EventData, IInterface* Sender);
  void DefaultValues() override;
  Ref<IChangeNotifier> OnChangeNotifier() override;
  // IResourceReferences
  Ref<IStringList> GetResources() override;
  void RelocateResource(const std::string& AResource, const std::string& RelocatedResource) override;
  // IItemGUID: classes that have a GUID override GetGUID; here it raises EAbstractError.
  void SetGUID(const Guid& Value) override;
  Guid GetGUID() override;

  // Whether a change notifier has been made.
  bool HasChangeNotifier() const noexcept { return static_cast<bool>(FOnChange); }

 protected:
  // Takes a newly made object of a property class as a counted reference that owns it.
  static Ref<IProperty> AdoptProperty(TObject* Obj);

 private:
  Ref<IChangeNotifier> FOnChange;
};

// In-memory form of the version header of a streamed property.
class TPropertyHeader : public TObject {
  QB_CLASS(TPropertyHeader, TObject)
 public:
  TPropertyHeader() = default;
  int32_t Version = 0;
};

// A property with a versioned stream form: a header sub-chunk holding the version, then the
// fields of the descendants directly in the enclosing chunk.
class TProperty : public TCustomProperty {
  QB_CLASS(TProperty, TCustomProperty)
 public:
  using TCustomProperty::TCustomProperty;

  bool LoadFromStream(IKVFStream* Stream) override;
  bool SaveToStream(IKVFStream* Stream) override;

  // The class of the header objects (a descendant of TPropertyHeader).
  virtual const MetaClass& HeaderClass() const { return TPropertyHeader::StaticClass(); }
  // The version of the layout this class writes.
  virtual int32_t StreamVersion() const { return 0; }
  virtual void FillHeader(TPropertyHeader& Header);
  // The header sub-chunk; every stream failure answers false.
  virtual bool ReadVersionHeader(IKVFStream* Stream, TPropertyHeader& Header);
  virtual bool WriteVersionHeader(IKVFStream* Stream, TPropertyHeader& Header);
  // The fields after the header; descendants override these two.
  virtual bool LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header);
  virtual bool SaveToStream(IKVFStream* Stream, TPropertyHeader& Header);

 private:
  Owned<TPropertyHeader> NewHeader() const;
};

// A property that lives in object mode: its owner frees it.
class TObjectProperty : public TProperty {
  QB_CLASS(TObjectProperty, TProperty)
 public:
  using TProperty::TProperty;
  static bool DefaultActAsInterface() { return false; }
  // A new object of this class assigned from this one, in object mode (the caller owns it).
  virtual TObjectProperty* CloneAsObject();
};

class TContainedProperty;

// Class-level construction of contained properties with their controller and implementor.
class TContainedPropertyClass {
 public:
  virtual ~TContainedPropertyClass() = default;
  virtual TContainedProperty* CreateContained(IInterface* AController, IInterface* AImplementor) const = 0;
};

template <class T>
class TContainedPropertyMeta : public TypedMeta<T>, public TContainedPropertyClass {
 public:
  using TypedMeta<T>::TypedMeta;
  TContainedProperty* CreateContained(IInterface* AController, IInterface* AImplementor) const override {
    if constexpr (std::is_abstract_v<T> || !std::is_constructible_v<T, IInterface*, IInterface*>) {
      throw EAbstractError(LoadResString(SAbstractError));
    } else {
      return New<T>(AController, AImplementor);
    }
  }
};

// A property living inside a controller object: interfaces it lacks are asked of the
// controller (through the controlled-implementation object), which also answers the
// implementor and controller marker interfaces.
class TContainedProperty : public TProperty {
  QB_CLASS(TContainedProperty, TProperty)
 public:
  template <class T>
  using MetaOf = TContainedPropertyMeta<T>;

  explicit TContainedProperty(IInterface* AController = nullptr, IInterface* AImplementor = nullptr);
  ~TContainedProperty() override;

  HResult QueryInterface(const Guid& iid, void** out) noexcept override;
  void Assign(IProperty* Src) override;
  // A new object of this class with the same controller and implementor, assigned from this one.
  Ref<IProperty> Clone() override;

  IInterface* Controller() const noexcept { return FCtrlImp ? FCtrlImp->Controller() : nullptr; }

 private:
  TControlledImplementedInterfaceImp* FCtrlImp = nullptr;
  IInterface* FImplementor = nullptr;  // not counted
  bool FForwarding = false;            // breaks a cycle through an implementor that asks back
};

// Copies Source's state into Dest through a headerless chunked stream in memory. False when
// saving the source fails (Dest is then untouched).
bool CopyStreamable(IKVFStreamable* Source, IKVFStreamable* Dest);

// The 16 bytes of a GUID.
void WriteGUID(IKVFStream* Stream, const Guid& G);
void ReadGUID(IKVFStream* Stream, Guid& G);

// The identified-object record: a sub-chunk with the object's identity GUID and its own stream
// form. Reading makes the object with the creator registered for that identity; an identity no
// creator answers leaves Obj nil. Either way the stream continues after the record.
bool WriteIdentifiedObject(IKVFStream* Stream, IInterface* Obj);
void ReadIdentifiedObject(IKVFStream* Stream, Ref<IInterface>& Obj);
// The same, giving the identity read as well (GUID_NULL when the record ended before it).
void ReadIdentifiedObject(IKVFStream* Stream, Ref<IInterface>& Obj, Guid& Ident);
// The same record with the GUID as its braced text. Text that is not a GUID raises
// EConvertError after the record has been skipped.
bool WriteIdentifiedObjectAsText(IKVFStream* Stream, IInterface* Obj);
void ReadIdentifiedObjectAsText(IKVFStream* Stream, Ref<IInterface>& Obj);

}  // namespace qb
