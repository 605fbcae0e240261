#pragma once
// CatalogUnit: the catalog library's registrations. Its initialisation embeds the library's
// pictures, makes the object icon list the builder of the start-up's queued icon step, files the
// search settings with the program's settings, registers the search results view (plug-in and
// view class) and queues the making of the view's program-wide settings object, which joins the
// program-wide property list; the "Storyboard" (TCatalogView) is registered the same way, its
// settings under "Steuerelemente". Needs the program's settings and plug-ins (PluginsUnit) and the
// after-initialization queue before it.
#include "core/Units.h"

namespace qb {

extern Unit CatalogUnit;

// Puts the library's pictures into the resource store (once; the unit and the first tree-data
// control both ask).
void RegisterCatalogResources();

}  // namespace qb
