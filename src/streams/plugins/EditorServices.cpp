#include "streams/plugins/EditorServices.h"

#include "core/InterfaceFactory.h"

namespace qb {

bool FindService(IInterface* Obj, const Guid& ServiceID, void** Srv) {
  if (!Srv) return false;
  *Srv = nullptr;
  Ref<IClassKey> keyed = Query<IClassKey>(Obj);
  if (!keyed) return false;
  Ref<IServiceFactory> factory = TryCreateInterfaceOf<IServiceFactory>(HInstance());
  if (!factory) return false;
  Ref<IInterface> service;
  if (!factory->GetService(ServiceID, IInterface::IID, keyed->ClassKey(), service.ReleaseAndGetAddressOf()))
    return false;
  if (service->QueryInterface(ServiceID, Srv) != S_OK || !*Srv) {
    *Srv = nullptr;
    return false;
  }
  // A singleton service is bound to the object of the latest look-up.
  if (Ref<IsvcModel> model = Query<IsvcModel>(service)) model->SetModel(Obj);
  return true;
}

}  // namespace qb
