/*
 * Resolves video names through the program's media file access and hands that resolver to the
 * video layer, so that later opens by name go through it.
 */
#include "media/video/VideoFiles.h"

#include <mutex>

#include "media/sound/FMODBinding.h"
#include "platform/FilePaths.h"
#include "platform/video/VideoLayer.h"

namespace qb {
namespace {

std::unique_ptr<vid::VideoInput> OpenVideo(const std::string& Name, vid::VResult& Result) {
  snd::SResult r = snd::SR_OK;
  std::unique_ptr<vid::VideoInput> in = OpenMediaThroughFileAccess(Name, r);
  if (in) {
    Result = vid::VR_OK;
    return in;
  }
  // A local file that exists but did not open cannot be read.
  Result = vid::VR_NOT_FOUND;
  if (!Name.empty() && Name[0] != '|' && Name[0] != '?') {
    const std::string local = platform::LocalFullName(Name);
    const std::string found = local.empty() ? std::string() : platform::FindFileIgnoringCase(local);
    // Run only for the code it leaves in Result, which tells an unreadable file from a missing
    // one; the caller still receives null.
    if (!found.empty() && platform::FileExistsNotDir(found)) vid::OpenLocalVideoFile(found, Result);
  }
  return nullptr;
}

}  // namespace

void InstallVideoFileAccess() {
  static std::once_flag once;
  std::call_once(once, [] { vid::SetVideoOpener(&OpenVideo); });
}

}  // namespace qb
