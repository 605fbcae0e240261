#pragma once
// Walks over the dependency lists of slideshow objects. A walk enters every object at most once,
// so a dependency cycle (a damaged or crafted document) ends.
#include <functional>

#include "core/InterfaceLists.h"
#include "playerapi/DependencyIntf.h"

namespace qb {

using TDependencyCallback = std::function<void(IDependency* Dependency, void* UserData)>;

// Calls Callback for every dependency entry of Object in list order (its reverse dependencies
// when Reverse). When Recursive and an entry itself answers IHasDependencies, walks that entry
// the same way right after calling Callback for it, unless the object it stands for was met
// before in this walk.
void WalkDependencies(IHasDependencies* Object, bool Recursive, const TDependencyCallback& Callback, bool Reverse,
                      void* UserData = nullptr);

// The dependency entries met by WalkDependencies, the last met first, each dependency object
// once (an entry met again replaces the earlier entry pointing to the same object).
Ref<IInterfaceList<>> CollectDependencies(IHasDependencies* Object, bool Recursive, bool Reverse);

// The object a dependency entry stands for: the object an ISlideShowObjectDependency points to
// (its identity), else the entry itself.
IInterface* DependencyTarget(IInterface* Dependency);

}  // namespace qb
