#include "controls/FormPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "controls/ScreenPlacement.h"
#include "core/InterfaceFactory.h"
#include "platform/Registry.h"
#include "streams/services/ApplicationInfo.h"

namespace qb::controls {

TFormPlacement::TFormPlacement(QWidget* Form, std::string Name)
    : FForm(Form), FName(std::move(Name)), FStoragePath(DefaultStoragePath()) {}

std::string TFormPlacement::DefaultStoragePath() {
  Ref<IApplicationInfo> info = TryCreateInterfaceOf<IApplicationInfo>();
  return (info ? info->RegPath() : std::string()) + "FormStorage\\";
}

std::string TFormPlacement::ValuePrefix() const { return FName.empty() ? std::string() : FName + "_"; }

bool TFormPlacement::Restore() {
  if (!FForm || FStoragePath.empty()) return false;
  platform::TRegistry reg;
  if (!reg.OpenKeyReadOnly(FStoragePath)) return false;
  const std::string p = ValuePrefix();
  for (const char* v : {"Left", "Top", "Width", "Height"})
    if (!reg.ValueExists(p + v)) return false;
  const QRect r(reg.ReadInteger(p + "Left"), reg.ReadInteger(p + "Top"), reg.ReadInteger(p + "Width"),
                reg.ReadInteger(p + "Height"));
  if (r.width() <= 0 || r.height() <= 0) return false;
  bool visible = QGuiApplication::screens().isEmpty();
  for (QScreen* s : QGuiApplication::screens()) visible = visible || s->availableGeometry().intersects(r);
  if (visible) FForm->move(r.topLeft());
  FForm->resize(r.size());
  // Wholly on a screen: a place saved on a larger or another display comes back where all of the
  // window can be reached.
  KeepOnScreen(FForm);
  // The place above stays the normal place: a window manager that maximises the window keeps
  // it as the place to return to.
  if (reg.ValueExists(p + "State") && reg.ReadInteger(p + "State") == 1)
    FForm->setWindowState(FForm->windowState() | Qt::WindowMaximized);
  return true;
}

void TFormPlacement::Save() {
  if (!FForm || FStoragePath.empty()) return;
  platform::TRegistry reg;
  if (!reg.OpenKey(FStoragePath, true)) return;
  const std::string p = ValuePrefix();
  const QRect r = FForm->isMaximized() ? FForm->normalGeometry() : FForm->geometry();
  reg.WriteInteger(p + "Left", r.x());
  reg.WriteInteger(p + "Top", r.y());
  reg.WriteInteger(p + "Width", r.width());
  reg.WriteInteger(p + "Height", r.height());
  reg.WriteInteger(p + "State", FForm->isMaximized() ? 1 : 0);
}

}  // namespace qb::controls
