#pragma once
// Remote support: downloads the remote-support program through the program-wide download
// manager and, when it is there, opens the folder that holds it, so that the user starts it
// knowingly (a downloaded program is never started by itself). When the download fails, the
// user may open the address in the web browser. No address is configured in this program, so
// the main window keeps the action hidden.
#include <string>

#include "core/Interfaces.h"

namespace qb {

class TRemoteSupport {
 public:
  // The address of the remote-support program: none configured.
  static std::string DefaultAddress() { return {}; }
  // False without an address or without a download manager.
  bool StartRemoteSupport(const std::string& Address);
  bool StartRemoteSupport() { return StartRemoteSupport(DefaultAddress()); }

  void Finished(IInterface* Sender, void* EventData, void* UserData);
  bool FFinished = false;
};

}  // namespace qb
