#include "document/DamagedThumbnails.h"

#include "core/Format.h"
#include "document/DocumentIntf.h"
#include "document/SlideShow.h"
#include "document/SlideShowDocument.h"
#include "platform/FilePaths.h"
#include "streams/services/LoadReport.h"

namespace qb {

namespace {

// The object as the report names it: its stored file name, else its position in the tree and
// its caption (a picture whose name was lost).
std::string DamagedThumbnailObjectName(TSlideShowObject* Object, int32_t Position) {
  Ref<IFilename> files = Query<IFilename>(Object->AsIInterface());
  const std::string stored = files ? files->GetRawFilename() : std::string();
  if (!stored.empty()) return stored;
  return Format("%d. %s", Position, Object->ObjectCaption());
}

}  // namespace

int32_t DropDamagedThumbnails(TSlideShow& SlideShow) {
  int32_t dropped = 0, position = 0;
  for (TSlideShowObject* o = SlideShow.GetNextSlideShowObject(nullptr); o; o = SlideShow.GetNextSlideShowObject(o)) {
    ++position;
    Ref<IStoredThumbnailCheck> check = Query<IStoredThumbnailCheck>(o->AsIInterface());
    if (!check || !check->DropDamagedThumbnail()) continue;
    ++dropped;
    Ref<IFilename> files = Query<IFilename>(o->AsIInterface());
    const std::string resolved = files ? files->GetFilename() : std::string();
    const bool fileThere = !resolved.empty() && (resolved.front() == '?' || platform::FileExistsNotDir(resolved));
    ReportLoadRepair(ResFmt(fileThere ? SDamagedThumbnailRemade : SDamagedThumbnailDropped,
                            DamagedThumbnailObjectName(o, position)));
  }
  return dropped;
}

}  // namespace qb
