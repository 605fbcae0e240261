/*
 * Runs two modal settings dialogs, one for a slideshow's plug-in properties and one for the
 * program's, both editing a working copy that replaces the live settings only on OK. The services
 * at the end build a dialog, jump to the requested page, execute it and, once it was accepted and
 * destroyed, notify listeners through a broker. The page frame points into the working copy, so
 * the copy must exist before the frame receives it and must outlive the frame.
 */
#include "editor/OptionsDialogs.h"

#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>

#include "controls/ControlTools.h"
#include "controls/KelvBitBtn.h"
#include "controls/PromptService.h"
#include "controls/PropertiesListFrame.h"
#include "controls/PropertyView.h"
#include "controls/SubImageList.h"
#include "core/InterfaceFactory.h"
#include "core/NotificationBroker.h"
#include "document/SlideShow.h"
#include "editor/ClassKeys.h"
#include "editor/ClipboardServices.h"
#include "editor/EditorIcons.h"
#include "platform/Registry.h"
#include "platform/ui/QtStrings.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/services/ProgramFolders.h"
#include "streams/settings/ProgramProperties.h"
#include "streams/tree/TreeIntf.h"

namespace qb {

namespace {

// The ampersand marks the character that Qt turns into the Alt shortcut; the program dialog's
// cancel caption goes without one.
QB_RESOURCESTRING(SOptionsOK, "OK")
QB_RESOURCESTRING(SOptionsCancel, "&Abbrechen")
QB_RESOURCESTRING(SProgramOptionsCancel, "Abbrechen")
QB_RESOURCESTRING(SOptionsHelp, "&Hilfe")
QB_RESOURCESTRING(SDefaultsHint, "Einstellungen als Standard speichern oder zurücksetzen")
QB_RESOURCESTRING(SSetAsDefault, "Einstellungen als Standard für neue Fennicks festlegen")
QB_RESOURCESTRING(SRestoreFactory, "Werkseinstellungen für diese Fennick wiederherstellen")

constexpr int kClientWidth = 634, kClientHeight = 488, kButtonRow = 41;

// Does nothing when there is no interface factory or no help implementation, so a program without
// help can still call it. The context number travels as decimal text.
void OpenHelp(QWidget* Owner, int32_t Context) {
  if (!InterfaceFactoryAssigned()) return;
  if (Ref<IHelpFile> help = TryCreateInterfaceOf<IHelpFile>())
    help->ShowHelp(static_cast<uintptr_t>(Owner->winId()), std::to_string(Context), {});
}

// The parent owns the button. The fixed width of 89 is repeated in the layout arithmetic of both
// dialogs, so the two must change together.
QPushButton* Button(const std::string& Text, const char* Name, QWidget* Parent) {
  auto* b = new QPushButton(ToQString(Text), Parent);
  b->setObjectName(Name);
  b->resize(89, 25);
  return b;
}

// A fresh list holding copies of Source's settings objects.
Owned<TPropertiesList> CopyOf(TPropertiesList* Source) {
  // A null Source gives an empty list, not a null pointer, so the frame can be handed the result
  // either way.
  Owned<TPropertiesList> copy(New<TPropertiesList>());
  if (Source) copy->Assign(Source, true, true);
  return copy;
}

// A settings tree wider than its design width (longer captions) widens the dialog by as much,
// so that the pages beside it keep their design room instead of scrolling.
void WidenForTree(QWidget* Dialog, controls::TPropertiesListFrame* Frame) {
  // Only ever widens: with 40 extra pixels of tree a 634 wide dialog becomes 674, while one
  // already 700 wide stays as it is.
  const int width = kClientWidth + Frame->ExtraTreeWidth();
  if (Dialog->width() < width) Dialog->resize(width, Dialog->height());
}

}  // namespace

// ---- the slideshow dialog ---------------------------------------------------------------------

TSlideShowOptionsForm::TSlideShowOptionsForm(QWidget* Owner) : QDialog(Owner) {
  setObjectName("TSlideShowOptionsForm");
  AddEditorPicturesToImageList();  // the pages find their pictures by name
  setWindowTitle(ToQString(LoadResString(SSlideShowOptionsCaption)));
  FFrame = new controls::TPropertiesListFrame(this);
  FFrame->setObjectName("Frame");
  btn_OK = Button(LoadResString(SOptionsOK), "btn_OK", this);
  btn_OK->setDefault(true);
  btn_Cancel = Button(LoadResString(SOptionsCancel), "btn_Cancel", this);
  btn_Help = Button(LoadResString(SOptionsHelp), "btn_Help", this);
  btn_Defaults = new controls::TKelvBitBtn(this);
  btn_Defaults->setObjectName("btn_Defaults");
  btn_Defaults->setToolTip(ToQString(LoadResString(SDefaultsHint)));
  // Without the arrow picture the button falls back to a text arrow, so it never appears blank.
  if (const QImage arrow = controls::Bitmap32ToQImage(GetEditorPicture("ARROWDOWN").get()); !arrow.isNull()) {
    btn_Defaults->SetGlyph(arrow);
    btn_Defaults->SetFineGlyph(
        controls::Bitmap32ToQImage(GetEditorPicture(std::string("ARROWDOWN") + FinePictureSuffix).get()));
  } else {
    btn_Defaults->setText(QStringLiteral("▾"));
  }
  btn_Defaults->resize(25, 25);
  DefaultsMenu = new QMenu(this);
  DefaultsMenu->addAction(ToQString(LoadResString(SSetAsDefault)), this, [this] { SetAsDefault(); });
  DefaultsMenu->addAction(ToQString(LoadResString(SRestoreFactory)), this, [this] { RestoreFactorySettings(); });
  QObject::connect(btn_Defaults, &QPushButton::clicked, this,
                   [this] { DefaultsMenu->popup(btn_Defaults->mapToGlobal(QPoint(0, btn_Defaults->height()))); });
  QObject::connect(btn_OK, &QPushButton::clicked, this, [this] { OK(); });
  QObject::connect(btn_Cancel, &QPushButton::clicked, this, [this] { reject(); });
  QObject::connect(btn_Help, &QPushButton::clicked, this, [this] { ShowHelp(); });
  controls::BindHelpKey(btn_Help);
  resize(kClientWidth, kClientHeight);
  Arrange();
  btn_OK->setFocus();
}

TSlideShowOptionsForm::~TSlideShowOptionsForm() {
  // Left to Qt, the child frame would be deleted in the base class destructor, which runs after
  // this class's members, the copy among them, are gone.
  delete FFrame;  // the pages go before the copy they edit
  // The resize handler tests this pointer before it lays anything out.
  FFrame = nullptr;
}

// Places the button row from the right in steps of 97, button width plus an 8 pixel gap. At 634 x
// 488 the frame is 447 high, the buttons sit at y 455, and Help, Cancel and OK start at x 537, 440
// and 343.
void TSlideShowOptionsForm::Arrange() {
  const int w = width(), h = height();
  FFrame->setGeometry(0, 0, w, std::max(0, h - kButtonRow));
  const int y = h - kButtonRow + 8;
  btn_Defaults->move(8, y);
  btn_Help->move(w - 8 - 89, y);
  btn_Cancel->move(w - 16 - 2 * 89, y);
  btn_OK->move(w - 24 - 3 * 89, y);
}

void TSlideShowOptionsForm::resizeEvent(QResizeEvent* Event) {
  QDialog::resizeEvent(Event);
  if (FFrame) Arrange();
}

void TSlideShowOptionsForm::SetDocument(ISlideShowDocument* Document) {
  FDocument = Ref<ISlideShowDocument>(Document);
  // Detaches the frame from the previous copy first, because assigning FCopy below frees the list
  // the frame would still be pointing at.
  FFrame->SetPropertiesList(nullptr);
  TSlideShow* show = SlideShowOfDocument(Document);
  // A document without a slideshow leaves an empty copy, and the dialog then has no settings to
  // show.
  FCopy = CopyOf(show ? &show->PluginProperties() : nullptr);
  FFrame->SetPropertiesList(FCopy.get());
  WidenForTree(this, FFrame);
}

void TSlideShowOptionsForm::OK() {
  // The slideshow is looked up again here, not remembered from SetDocument. If there is none,
  // nothing is written, yet the dialog still closes as accepted.
  if (TSlideShow* show = SlideShowOfDocument(FDocument.get()); show && FCopy) show->PluginProperties().Assign(FCopy.get(), false, false);
  done(QDialog::Accepted);
}

// Stores the working copy, including edits not yet confirmed with OK, in the current user's
// registry. The open document is not touched, and a later Cancel does not take the stored defaults
// back.
void TSlideShowOptionsForm::SetAsDefault() {
  if (controls::GetPromptService().MessageBox(this, {}, LoadResString(SSetAsDefaultQuestion), mtConfirmation,
                                              TMsgDlgButtons{mbOK, mbCancel}) != mrOk)
    return;
  Ref<IApplicationInfo> info = GetApplicationInfoIfAvailable();
  if (!info || !FCopy) return;
  FCopy->SaveToRegistry(info->RegPath() + DefaultSlideShowPropertiesKey, DefaultSlideShowPropertiesFormat,
                        DefaultSlideShowPropertiesVersion, platform::HKEY_CURRENT_USER);
}

// Resets only the working copy, so the slideshow keeps its settings until OK, and Cancel still
// discards the reset.
void TSlideShowOptionsForm::RestoreFactorySettings() {
  if (controls::GetPromptService().MessageBox(this, {}, LoadResString(SFactorySettingsQuestion), mtWarning,
                                              TMsgDlgButtons{mbOK, mbCancel}) != mrOk)
    return;
  if (!FCopy) return;
  const TPropertyEditorFrameClass page = FFrame->CurrentPageClass();
  FFrame->GotoPage(page);
  // List entries can lack a settings object; those are skipped.
  for (int32_t i = 0; i < FCopy->GetCount(); ++i)
    if (TProperties* p = FCopy->GetPropertiesByIndex(i)->Properties) p->DefaultValues();
  FFrame->InitTree();
}

// The open page's help where the help has one (the music page's, the song list's), else the
// dialog's.
void TSlideShowOptionsForm::ShowHelp() {
  if (!FFrame->ExecuteFrameHelp()) OpenHelp(this, HelpContext);
}

// ---- the program dialog -----------------------------------------------------------------------

TProgramOptionsForm::TProgramOptionsForm(QWidget* Owner) : QDialog(Owner) {
  setObjectName("TProgramOptionsForm");
  AddEditorPicturesToImageList();
  setWindowTitle(ToQString(LoadResString(SProgramOptionsCaption)));
  // The program's properties are global, so the copy is taken right here, whereas the slideshow
  // dialog has to wait for its document.
  FCopy = CopyOf(GetProgramProperties());
  FFrame = new controls::TPropertiesListFrame(this);
  FFrame->setObjectName("Frame");
  btn_Help = Button(LoadResString(SOptionsHelp), "btn_Help", this);
  btn_OK = Button(LoadResString(SOptionsOK), "btn_OK", this);
  btn_OK->setDefault(true);
  btn_Cancel = Button(LoadResString(SProgramOptionsCancel), "btn_Cancel", this);
  QObject::connect(btn_OK, &QPushButton::clicked, this, [this] { OK(); });
  QObject::connect(btn_Cancel, &QPushButton::clicked, this, [this] { reject(); });
  QObject::connect(btn_Help, &QPushButton::clicked, this, [this] { ShowHelp(); });
  controls::BindHelpKey(btn_Help);
  resize(kClientWidth, kClientHeight);
  FFrame->SetPropertiesList(FCopy.get());
  // Must follow SetPropertiesList, since the tree's extra width depends on the captions the list
  // brings in.
  WidenForTree(this, FFrame);
  btn_OK->setFocus();
}

TProgramOptionsForm::~TProgramOptionsForm() {
  delete FFrame;  // the page frame goes before the working copy
  FFrame = nullptr;
}

// The only layout code of this dialog; Qt delivers the pending resize event when the hidden window
// is first shown. Here Help stands at the left edge, and at a width of 634 Cancel starts at x 537
// and OK at 440.
void TProgramOptionsForm::resizeEvent(QResizeEvent* Event) {
  QDialog::resizeEvent(Event);
  if (!FFrame) return;
  const int w = width(), h = height();
  FFrame->setGeometry(0, 0, w, std::max(0, h - kButtonRow));
  const int y = h - kButtonRow + 8;
  btn_Help->move(8, y);
  btn_Cancel->move(w - 8 - 89, y);
  btn_OK->move(w - 16 - 2 * 89, y);
}

void TProgramOptionsForm::OK() {
  // Asked before anything is written, so a refusal leaves the program's settings unchanged.
  if (!FFrame->FrameCloseQuery()) return;  // the page keeps the dialog open
  if (TProgramProperties* props = GetProgramProperties(); props && FCopy) props->Assign(FCopy.get(), false, false);
  done(QDialog::Accepted);
}

void TProgramOptionsForm::ShowHelp() {
  if (!FFrame->ExecuteFrameHelp()) OpenHelp(this, HelpContext);
}

// Silently skipped when no broker can be obtained; the settings themselves have been assigned by
// then.
void NotifyProgPropertiesModified() {
  if (!InterfaceFactoryAssigned()) return;
  if (Ref<INotificationBroker> broker = TryCreateInterfaceOf<INotificationBroker>())
    broker->Notify("ProgPropertiesModified", nullptr, nullptr);
}

// For callers that show the form themselves instead of going through the service. Owner becomes
// the Qt parent and deletes the form; with a null Owner the caller has to.
QWidget* MakeProgramOptionsForm(QWidget* Owner) {
  auto* form = new TProgramOptionsForm(Owner);
  // OK assigns the copy before it calls done, which emits accepted, so listeners already read the
  // new values.
  QObject::connect(form, &QDialog::accepted, form, [] { NotifyProgPropertiesModified(); });
  // The typed null selects the page-class overload of GotoPage over the GUID one.
  form->Frame()->GotoPage(static_cast<TPropertyEditorFrameClass>(nullptr));
  return form;
}

// ---- the services -----------------------------------------------------------------------------

bool TsvcSlideShowOptionsDialog::Show(const std::function<void(TSlideShowOptionsForm&)>& GoToPage) {
  auto form = std::make_unique<TSlideShowOptionsForm>();
  // Has to come before GoToPage, because the frame has no list to take pages from until the
  // document is set.
  form->SetDocument(FModel.get());
  GoToPage(*form);
  const bool ok = controls::GetPromptService().ExecDialog(form.get()) == QDialog::Accepted;
  // The dialog, with its pages and working copy, is destroyed before listeners hear of the change.
  // The result was saved in ok beforehand for that reason.
  form.reset();
  if (ok && FModel)
    if (Ref<INotificationBroker> broker = FModel->GetNotificationBroker())
      broker->Notify("SlideShowPropertiesModified", nullptr, nullptr);
  return ok;
}

bool TsvcSlideShowOptionsDialog::ShowPropertySheet(const std::string& PageClassName) {
  // The class name is resolved through the registry at the time of the call, when the dialog
  // already holds its document.
  return Show([&](TSlideShowOptionsForm& Form) { Form.Frame()->GotoPage(ClassRegistry::GetClass(PageClassName)); });
}

bool TsvcSlideShowOptionsDialog::ShowPropertySheet(const Guid& PropertySheetGUID) {
  return Show([&](TSlideShowOptionsForm& Form) {
    // A GUID that matches no page falls back to the null page class, so the dialog still opens.
    if (!Form.Frame()->GotoPage(PropertySheetGUID))
      Form.Frame()->GotoPage(static_cast<TPropertyEditorFrameClass>(nullptr));
  });
}

// Needs no model: the form's constructor has already copied the program's settings. The notice
// goes to the broker from the interface factory, where the slideshow service uses its document's
// own.
bool TsvcProgramOptionsDialog::Show(const std::function<void(TProgramOptionsForm&)>& GoToPage) {
  auto form = std::make_unique<TProgramOptionsForm>();
  GoToPage(*form);
  const bool ok = controls::GetPromptService().ExecDialog(form.get()) == QDialog::Accepted;
  form.reset();
  if (ok) NotifyProgPropertiesModified();
  return ok;
}

bool TsvcProgramOptionsDialog::ShowPropertySheet(const std::string& PageClassName) {
  return Show([&](TProgramOptionsForm& Form) { Form.Frame()->GotoPage(ClassRegistry::GetClass(PageClassName)); });
}

bool TsvcProgramOptionsDialog::ShowPropertySheet(const Guid& PropertySheetGUID) {
  // Same fallback as in the slideshow service: an unknown GUID does not keep the dialog from
  // opening.
  return Show([&](TProgramOptionsForm& Form) {
    if (!Form.Frame()->GotoPage(PropertySheetGUID))
      Form.Frame()->GotoPage(static_cast<TPropertyEditorFrameClass>(nullptr));
  });
}

}  // namespace qb
