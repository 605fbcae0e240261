#pragma once
// The notice that explains why a video cannot be played ("Tfrm_CannotPlayVideo"): a headline
// "Hinweis", the notice with a link to more information, the check box "Diesen Hinweis nicht
// erneut anzeigen." whose state is stored for "CantPlayVideo" when the window closes, and a close
// button. Found by class name through the class registry (media/video/VideoNoticeIntf.h).
#include <functional>
#include <memory>
#include <string>

#include "core/CountedObjects.h"
#include "core/Exceptions.h"
#include "core/Units.h"
#include "media/video/VideoNoticeIntf.h"

class QCheckBox;
class QDialog;
class QLabel;
class QPushButton;

namespace qb {

QB_RESOURCESTRING(SCantPlayVideoCaption, "Hinweis bei fehlendem Codec")
QB_RESOURCESTRING(SCantPlayVideoHeadline, "Hinweis")
QB_RESOURCESTRING(SCantPlayVideoDontShowAgain, "Diesen Hinweis nicht erneut anzeigen.")
QB_RESOURCESTRING(SCantPlayVideoClose, "&Schließen")
QB_RESOURCESTRING(SCantPlayVideoText,
                  "Das Video '%s' kann auf Ihrem System nicht wiedergegeben werden.<BR><BR>Klicken Sie <A "
                  "HREF=\"%s\">hier</A>, um weitere Informationen zu erhalten.")

class Tfrm_CannotPlayVideo : public Implements<TInterfacedObject, ICannotPlayVideoNotice> {
  QB_CLASS(Tfrm_CannotPlayVideo, TInterfacedObject)
 public:
  Tfrm_CannotPlayVideo();
  ~Tfrm_CannotPlayVideo() override;
  static bool DefaultActAsInterface() { return true; }

  // The notice is shown for codec problems only when asked outside the editor's preview (a
  // repaint must not open a modal window); the user's "not again" silences it for good, and a
  // notice being shown keeps a second one from opening.
  void Execute(const std::string& FileName, bool PreviewOnly) override;

  // The address the notice links to: the information page, ending in the interface's language
  // number.
  static std::string InformationAddress();
  // The text of the notice for a file (its name part is shown).
  static std::string NoticeText(const std::string& FileName);

  // Replaces showing the window modally (tests); an empty hook shows it.
  using TShowHook = std::function<void(Tfrm_CannotPlayVideo& Form)>;
  static void SetShowHook(TShowHook Hook);

  QDialog* Form() const noexcept { return FForm.get(); }
  QLabel* NoticeLabel() const noexcept { return lbl_Notice; }
  QCheckBox* CheckBox() const noexcept { return chk_DontShowAgain; }
  QPushButton* CloseButton() const noexcept { return btn_Close; }

 private:
  // Stores the check box's state for the notice's key.
  void FormClose();
  std::unique_ptr<QDialog> FForm;
  QLabel* lbl_Notice = nullptr;
  QCheckBox* chk_DontShowAgain = nullptr;
  QPushButton* btn_Close = nullptr;
  std::string FKey;
  std::string FCaption;
};

// Enters the notice's class in the class registry.
extern Unit CannotPlayVideoFormUnit;

}  // namespace qb
