#pragma once
// Keeps every library loaded now mapped until the process ends, so that the leak checker can
// name the system libraries (Qt's platform plug-in, the GL driver) whose leftovers the
// suppression file lists, instead of reporting them from unloaded, unnamed code.
#include <dlfcn.h>
#include <link.h>

namespace qb::test {

inline void PinLoadedLibraries() {
  dl_iterate_phdr(
      [](dl_phdr_info* Info, size_t, void*) {
        if (Info->dlpi_name && *Info->dlpi_name) dlopen(Info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        return 0;
      },
      nullptr);
}

}  // namespace qb::test
