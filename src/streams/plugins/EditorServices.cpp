/*
 * Finds an editor service by an object's class key and, where the service accepts a model, hands
 * the object over as that model. The FindService family narrows down to FindKeyedServiceAs, which
 * tries the object's own key first and then walks its links through FindInLinked. One visited list
 * per look-up is passed down the recursion and ends circular walks. GetServiceFor stays outside
 * this path: it takes the key as text and binds no model.
 */
#include "streams/plugins/EditorServices.h"

#include <vector>

#include "core/InterfaceFactory.h"

namespace qb {

namespace {

Ref<IServiceFactory> ServiceFactory() {
  // Without an interface factory the result is null, which both callers treat as not found.
  if (!InterfaceFactoryAssigned()) return nullptr;
  return TryCreateInterfaceOf<IServiceFactory>(HInstance());
}

// The objects one look-up has visited already (by identity), so that objects that lead to
// each other end the walk instead of recursing without end.
using TVisited = std::vector<IInterface*>;

bool Visit(TVisited& Visited, IInterface* Obj) {
  // One object can answer with different pointers for different interfaces, so the pointers
  // compared are those of its IInterface.
  IInterface* identity = Query<IInterface>(Obj).get();
  for (IInterface* seen : Visited)
    if (seen == identity) return false;
  Visited.push_back(identity);
  return true;
}

// Asks the factory for the service of K's class key; binds K to it as its model.
bool TryClassKey(IClassKey* K, const Guid& S, const Guid& R, void** Out) {
  Ref<IServiceFactory> factory = ServiceFactory();
  if (!factory) return false;
  Ref<IInterface> service;
  if (!factory->GetService(S, IInterface::IID, K->ClassKey(), service.ReleaseAndGetAddressOf()) || !service)
    return false;
  void* result = nullptr;
  // The service is fetched as plain IInterface and asked for R only here; if it does not answer R,
  // no model is bound.
  if (service->QueryInterface(R, &result) != S_OK || !result) return false;
  // A singleton service is bound to the object of the latest look-up.
  if (Ref<IsvcModel> model = Query<IsvcModel>(service)) model->SetModel(K);
  *Out = result;
  return true;
}

bool FindInLinked(ILinkedObject* L, const Guid& S, const Guid& R, void** Out, TVisited& Visited) {
  *Out = nullptr;
  Ref<IInterface> linked = L->GetLinkedObject();
  if (!linked) return false;
  if (Ref<IInterfaceList<>> list = Query<IInterfaceList<>>(linked)) {
    // References to all items keep them alive while services are looked up, whatever happens to
    // the list meanwhile.
    std::vector<Ref<IInterface>> items;
    for (int32_t i = 0; i < list->GetCount(); ++i) items.push_back(list->Get(i));
    // Every direct item's own key first, then the items' links.
    std::vector<Ref<IInterface>> fresh;
    for (const Ref<IInterface>& item : items) {
      if (!item || !Visit(Visited, item.get())) continue;
      // An item without a class key is kept too, so its links are still followed in the second
      // pass.
      fresh.push_back(item);
      if (Ref<IClassKey> keyed = Query<IClassKey>(item))
        if (TryClassKey(keyed.get(), S, R, Out)) return true;
    }
    for (const Ref<IInterface>& item : fresh)
      if (Ref<ILinkedObject> next = Query<ILinkedObject>(item))
        if (FindInLinked(next.get(), S, R, Out, Visited)) return true;
    return false;
  }
  Ref<IClassKey> keyed = Query<IClassKey>(linked);
  // A single linked object, unlike a list item, is followed only when it has a class key.
  if (!keyed || !Visit(Visited, linked.get())) return false;
  if (TryClassKey(keyed.get(), S, R, Out)) return true;
  if (Ref<ILinkedObject> next = Query<ILinkedObject>(linked)) return FindInLinked(next.get(), S, R, Out, Visited);
  return false;
}

}  // namespace

bool FindKeyedServiceAs(IClassKey* Keyed, const Guid& ServiceID, const Guid& ResultID, void** Srv) {
  if (!Srv) return false;
  *Srv = nullptr;
  if (!Keyed) return false;
  if (TryClassKey(Keyed, ServiceID, ResultID, Srv)) return true;
  Ref<ILinkedObject> linked = Query<ILinkedObject>(Keyed);
  if (!linked) return false;
  TVisited visited;
  // The start counts as visited: if A leads to B and B back to A, the walk stops there.
  Visit(visited, Keyed);
  return FindInLinked(linked.get(), ServiceID, ResultID, Srv, visited);
}

bool FindKeyedService(IClassKey* Keyed, const Guid& ServiceID, void** Srv) {
  return FindKeyedServiceAs(Keyed, ServiceID, ServiceID, Srv);
}

bool FindServiceAs(IInterface* Obj, const Guid& ServiceID, const Guid& ResultID, void** Srv) {
  if (!Srv) return false;
  *Srv = nullptr;
  Ref<IClassKey> keyed = Query<IClassKey>(Obj);
  if (!keyed) return false;
  return FindKeyedServiceAs(keyed.get(), ServiceID, ResultID, Srv);
}

bool FindService(IInterface* Obj, const Guid& ServiceID, void** Srv) {
  return FindServiceAs(Obj, ServiceID, ServiceID, Srv);
}

bool GetServiceFor(const std::string& ClassKey, const Guid& ServiceID, const Guid& ResultID, void** Srv) {
  if (!Srv) return false;
  *Srv = nullptr;
  Ref<IServiceFactory> factory = ServiceFactory();
  return factory && factory->GetService(ServiceID, ResultID, ClassKey, Srv);
}

}  // namespace qb
