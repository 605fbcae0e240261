#include "editor/EditorIcons.h"

#include <QPixmap>
#include <mutex>

#include "controls/SubImageList.h"
#include "core/InterfaceFactory.h"
#include "streams/pictures/ImageList.h"

// Registers the embedded pictures of this library (made by the build).
void qb_resources_qb_editor_RCDATA();

namespace qb {

namespace {
constexpr const char* kNames[] = {"PAGE",      "FOLDER",       "FOLDERPICTURE", "FOLDERPLUS", "DISC",     "SAVEAS",
                                  "PLUS",      "TRASHBIN",     "SPEAKERBLUE",   "MUSIC",      "TOOLS",    "123",
                                  "EVENTLIST", "ARROWUPWARDS", "ARROWDOWN",     "EXCHANGE",   "BOOKOPEN", "EYE"};
}  // namespace

Ref<IBitmap32> GetEditorPicture(const std::string& Name) {
  if (Name.empty() || !InterfaceFactoryAssigned()) return nullptr;
  static std::once_flag once;
  std::call_once(once, [] { qb_resources_qb_editor_RCDATA(); });
  Ref<IBaseImageList> list = TryCreateInterfaceOf<IBaseImageList>();
  if (list)
    if (Ref<IBitmap32> image = list->GetImage(Name)) return image;
  Ref<IBitmap32> loaded = TryCreateInterfaceOf<IBitmap32>();
  if (!loaded || !loaded->LoadFromResourceName(HInstance(), Name, "PNG") || loaded->Empty()) return nullptr;
  loaded->SetDrawMode(dmBlend);
  if (list) list->AddImage(loaded, Name);
  return loaded;
}

QIcon EditorIcon(const std::string& Name) {
  Ref<IBitmap32> b = GetEditorPicture(Name);
  const QImage image = b ? controls::Bitmap32ToQImage(b.get()) : QImage();
  if (image.isNull()) return QIcon();
  QIcon icon(QPixmap::fromImage(image));
  // The picture drawn twice as fine, for scaled screens: Qt takes it where a size asks for more
  // pixels than the plain one has.
  if (Ref<IBitmap32> fine = GetEditorPicture(Name + FinePictureSuffix)) {
    QPixmap pixmap = QPixmap::fromImage(controls::Bitmap32ToQImage(fine.get()));
    if (!pixmap.isNull()) icon.addPixmap(pixmap);
  }
  return icon;
}

void AddEditorPicturesToImageList() {
  for (const char* name : kNames) {
    (void)GetEditorPicture(name);
    (void)GetEditorPicture(std::string(name) + FinePictureSuffix);
  }
}

}  // namespace qb
