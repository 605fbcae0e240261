#pragma once
// The base of the plug-ins that act when a slideshow object is double-clicked. The editor
// settings keep the chosen one; the plug-ins themselves register with the registry of plug-in
// classes.
#include "core/Plugin.h"

namespace qb {

class TDoubleClickPlugin : public TInterfacedPlugin {
  QB_CLASS(TDoubleClickPlugin, TInterfacedPlugin)
 public:
  virtual void Execute() = 0;
};

// The class name of the default double-click plug-in.
inline constexpr const char* kDefaultDoubleClickPluginClass = "TPreviewDoubleClickPlugin";

}  // namespace qb
