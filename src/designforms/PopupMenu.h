#pragma once
// The popup menu the design helpers hand to the preview view (declared ahead in the designer's
// Qt-free interfaces).
#include <QMenu>

namespace qb {

class TPopupMenu : public QMenu {
 public:
  using QMenu::QMenu;
};

}  // namespace qb
