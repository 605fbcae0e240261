#pragma once
// The bases of the editor services and the table of their registrations.
//
// A service is registered in the service factory under (service GUID, class key of a model
// class) either on demand (a new instance per look-up, made by its virtual constructor) or as
// a singleton made at registration. RegisterServices queues the registration of the whole table
// into the after-initialization queue and its removal into the after-run queue. Each service
// adds its row to the table at its place (EditorServiceTable).
#include <functional>
#include <string>
#include <vector>

#include "core/ObjectModel.h"
#include "core/Units.h"
#include "core/WeakReferences.h"
#include "streams/plugins/EditorServices.h"

namespace qb {

// Base of every editor service. Counted and made by its virtual constructor; views and items
// may hold a service weakly.
class TsvcAbstract : public TWeakReferenceable {
  QB_CLASS(TsvcAbstract, TWeakReferenceable)
 public:
  TsvcAbstract() = default;
};

// Base of the services that work on one model of interface T.
template <class T>
class TsvcAbstractModel : public Implements<TsvcAbstract, IsvcModel> {
 public:
  static const MetaClass& StaticClass() {
    static const TypedMeta<TsvcAbstractModel> meta("TsvcAbstractModel<T>", &TsvcAbstract::StaticClass());
    return meta;
  }
  const MetaClass& ClassType() const override { return StaticClass(); }

  // Takes Model's T (a model without it leaves the model empty), then runs ModelChanged.
  void SetModel(IInterface* Model) override {
    FModel = nullptr;
    FModel = Query<T>(Model);
    ModelChanged();
  }
  Ref<IInterface> GetModel() override { return Ref<IInterface>(Query<IInterface>(FModel)); }

 protected:
  // Runs at the end of every SetModel; empty in the base.
  virtual void ModelChanged() {}

  Ref<T> FModel;
};

// One row of the registration table.
struct TEditorServiceRow {
  Guid ServiceID;
  // The service class (made by its virtual constructor).
  const MetaClass* ServiceClass = nullptr;
  // The key of the model class the service is registered for, computed at registration.
  std::function<std::string()> ClassKey;
  bool Singleton = false;
};

// The table in registration order. Empty until the services are built; each service's unit
// (or a test) adds its row at its place before RegisterServices runs.
std::vector<TEditorServiceRow>& EditorServiceTable();
// The GUIDs in the order of their removal.
std::vector<Guid>& EditorServiceRemovalOrder();

// Registers every row of the table in the service factory (on-demand rows with a creator of
// the class, singleton rows with one instance made now).
void RegisterEditorServices();
// Removes every GUID of the removal order from every class key (an absent one does nothing).
void UnregisterEditorServices();
// Queues RegisterEditorServices into the after-initialization queue and
// UnregisterEditorServices into the after-run queue; runs once per init of the unit.
void RegisterServices();

extern Unit EditorServicesUnit;

}  // namespace qb
