#include "shell/LanguagePage.h"

#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "controls/LinkLabel.h"
#include "editor/OptionsDialogs.h"
#include "shell/Languages.h"
#include "streams/services/ApplicationInfo.h"
#include "platform/ui/QtStrings.h"

namespace qb::shell {

TfraLanguagePropertiesEditor::TfraLanguagePropertiesEditor() {
  QWidget* page = Widget();
  page->resize(413, 311);
  page->setProperty("HelpContext", HelpContext);  // F1 and "Hilfe" open this page's help
  auto* layout = new QVBoxLayout(page);
  FHeadline = new QLabel(page);
  FHeadline->setObjectName("Headline");
  QFont bold = FHeadline->font();
  bold.setBold(true);
  FHeadline->setFont(bold);
  layout->addWidget(FHeadline);
  FExplanation = new QLabel(page);
  FExplanation->setObjectName("Explanation");
  FExplanation->setWordWrap(true);
  layout->addWidget(FExplanation);
  FListCaption = new QLabel(page);
  layout->addWidget(FListCaption);
  FList = new QListWidget(page);
  FList->setObjectName("LanguageList");
  layout->addWidget(FList);
  FMorePanel = new QWidget(page);
  FMorePanel->setObjectName("MoreLanguages");
  auto* more = new QVBoxLayout(FMorePanel);
  more->setContentsMargins(0, 0, 0, 0);
  FMoreLink = new controls::TURL(FMorePanel);
  FMoreLink->setObjectName("MoreLanguagesLink");
  more->addWidget(FMoreLink);
  layout->addWidget(FMorePanel);
  QObject::connect(FList, &QListWidget::itemClicked, page,
                   [this](QListWidgetItem* Item) { LanguageClicked(Item->data(Qt::UserRole).toInt()); });
  // The list always names a language: Ctrl with a click or with Space would leave it with none
  // selected (and the options' OK would take that), so the current item is selected again.
  QObject::connect(FList, &QListWidget::itemSelectionChanged, page, [this] {
    if (!FList->selectedItems().isEmpty()) return;
    QListWidgetItem* item = FList->currentItem();
    if (!item && FList->count() > 0) item = FList->item(0);
    if (item) item->setSelected(true);
  });
}

void TfraLanguagePropertiesEditor::UpdateGUI() {
  FHeadline->setText(ToQString(" " + LoadResString(SLanguagePageCaption)));
  FListCaption->setText(ToQString(LoadResString(SLanguagePageListCaption)));
  Ref<ILanguageInfo> info = LanguageInfoAssigned() ? GetLanguageInfo() : nullptr;
  const std::string url = info ? info->GetLanguageDownloadURL() : std::string();
  FMorePanel->setVisible(info && info->MoreLanguagesAvailable() && !url.empty());
  FMoreLink->setText(ToQString(LoadResString(SLanguagePageMoreLanguages)));
  FMoreLink->SetURL(ToQString(url));
  const std::string changeInfo = info ? info->GetLanguageChangeInfo() : std::string();
  FExplanation->setText(ToQString(changeInfo.empty() ? LoadResString(SLanguagePageExplanation) : changeInfo));

  FFilling = true;
  FList->clear();
  const int32_t current = GetLocalizer().CurrentLocale();
  for (int32_t id : GetLocalizer().KnownLanguages()) {
    const TLanguageInfo* l = FindLanguage(id);
    std::string text = l ? l->EnglishName : std::to_string(id);
    if (l && *l->NativeName) text = std::string(l->NativeName) + " / " + l->EnglishName;
    auto* item = new QListWidgetItem(ToQString(text), FList);
    item->setData(Qt::UserRole, id);
    if (id == current) FList->setCurrentItem(item);
  }
  FFilling = false;
}

void TfraLanguagePropertiesEditor::LanguageClicked(int32_t Id) {
  if (FFilling) return;
  auto* settings = dynamic_cast<TLanguageProperties*>(Properties());
  if (!settings) return;
  // A click on the language the program speaks already (with Ctrl it only takes the selection
  // away, which the list gives back) changes nothing and says nothing.
  if (Id == GetLocalizer().CurrentLocale()) return;
  settings->Language = Id;
  settings->SwitchLanguage();
  // Switched (the user was told to restart): the program's options close as with OK, keeping
  // the choice, rather than staying open half in the old language.
  if (GetLocalizer().CurrentLocale() == Id)
    if (auto* options = dynamic_cast<TProgramOptionsForm*>(Widget()->window())) {
      QPointer<TProgramOptionsForm> form(options);
      QTimer::singleShot(0, options, [form] {
        if (form) form->OK();
      });
      return;
    }
  InvalidateGUI();
}

}  // namespace qb::shell
