#pragma once
// Dependencies between slideshow objects, as the player's workers and the dependency walks see
// them. The document implements them: an object keeps a list of IDependency entries (the objects
// it depends on) and a list of reverse entries (the objects that depend on it); an entry that
// points to a slideshow object answers ISlideShowObjectDependency.
#include "core/InterfaceLists.h"
#include "core/Interfaces.h"

namespace qb {

class TObject;

// One dependency entry; no operations of its own.
struct IDependency : IInterface {
  QB_INTERFACE(IDependency, IInterface, "{762B13EA-C6C7-40BF-8CE0-A99A71DA7466}")
};

// An object (or an entry standing for one) with dependency lists. The lists hold IDependency
// entries; an object without dependencies may answer nil or an empty list.
struct IHasDependencies : IInterface {
  QB_INTERFACE(IHasDependencies, IInterface, "{C25EDF40-AD85-4223-A5BB-5E44DABB5787}")
  virtual Ref<IInterfaceList<>> GetDependencies() = 0;
  // The entries that answer the dependency type DependencyType.
  virtual Ref<IInterfaceList<>> GetDependencies(const Guid& DependencyType) = 0;
  virtual Ref<IInterfaceList<>> GetReverseDependencies() = 0;
};

// An entry that points to a slideshow object. The object is handed out as the object-model
// object it is (the document's TSlideShowObject, whose implementation may return that type);
// this layer reaches its interfaces through TObject::ObjectIdentity.
struct ISlideShowObjectDependency : IInterface {
  QB_INTERFACE(ISlideShowObjectDependency, IInterface, "{9072669C-8F8D-47F9-90E0-478EFE6A4162}")
  virtual TObject* GetSlideShowObject() = 0;
  virtual void SetSlideShowObject(TObject* Value) = 0;
};

}  // namespace qb
