/*
 * Ties three stream interfaces to creator objects in the interface factory and, in its second
 * function, removes the same three again. That removal is skipped when no factory is assigned, so
 * it also works after the factory is gone.
 */
#include "core/InterfaceFactory.h"
#include "streams/chunked/KVFStream.h"
#include "streams/chunked/Streams.h"

namespace qb {

Unit StreamsUnit{
    "Streams",
    [] {
      auto factory = GetInterfaceFactory();
      factory->RegisterOnDemand(IMemoryStream::IID, New<TIMemoryStreamCreator>(), HInstance());
      factory->RegisterOnDemand(IResourceStream::IID, New<TIResourceStreamCreator>(), HInstance());
      factory->RegisterOnDemand(IKVFStream::IID, New<TIKVFStreamCreator>(), HInstance());
    },
    [] {
      if (!InterfaceFactoryAssigned()) return;
      auto factory = GetInterfaceFactory();
      factory->UnregisterInterface(IMemoryStream::IID);
      factory->UnregisterInterface(IResourceStream::IID);
      factory->UnregisterInterface(IKVFStream::IID);
    }};

}  // namespace qb
