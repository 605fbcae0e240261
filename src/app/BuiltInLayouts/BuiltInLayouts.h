#pragma once
// The view layouts written at build time (the composing page's "createpiclistbaseview"),
// embedded as RCDATA resources.
namespace qb {

// Puts the layouts into the resource store (once).
void RegisterBuiltInLayouts();

}  // namespace qb
