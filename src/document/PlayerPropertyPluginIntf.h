#pragma once
// The interface through which a plug-in class of the player library adds its settings class to
// every new slideshow: the slideshow walks the registered plug-in classes that answer it and
// adds one owned settings object of the class named, under the category named.
#include <string>

#include "core/Interfaces.h"
#include "streams/settings/Properties.h"

namespace qb {

struct IPlayerPropertyPlugin : IInterface {
  QB_INTERFACE(IPlayerPropertyPlugin, IInterface, "{82715B8F-3BE1-4E73-A42E-0000000001F0}")
  virtual TPropertiesClass GetPropertiesClass() = 0;
  virtual std::string SlideShowOptionsCategory() = 0;
};

}  // namespace qb
