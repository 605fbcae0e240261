/*
 * Three pages of a wizard that turns a slide show into a screen saver: settings, destination and
 * build. Each outer page embeds an inner frame and hands it the wizard on every UpdateFrame; the
 * inner frames fill their controls from the wizard's Properties and write the user's changes
 * straight back, so those properties are the state the pages share. The destination page picks the
 * builder engine, and the build page shows the matching panel, gets pending changes of the show
 * saved for a local build, runs the build on a worker thread and then shows a summary. The unit at
 * the end registers the pages by class name.
 */
#include "saverbuild/ScreenSaverWizardPages.h"

#include <QCheckBox>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <atomic>
#include <cfenv>
#include <cmath>
#include <exception>
#include <mutex>
#include <thread>

#include "controls/ControlTools.h"
#include "controls/DirectoryPickers.h"
#include "controls/KelvCxSpinEdit.h"
#include "controls/ProgressDisplay.h"
#include "controls/PromptService.h"
#include "core/AfterInitialization.h"
#include "core/Format.h"
#include "document/SlideShow.h"
#include "platform/Threads.h"
#include "platform/ui/QtStrings.h"
#include "player/DXPlayerSupport.h"
#include "saverbuild/ErrorSummaryForm.h"
#include "saverbuild/ScreenSaverWizard.h"
#include "saversettings/ScreenSaverSettings.h"
#include "streams/plugins/EditorServices.h"
#include "streams/plugins/MainApplication.h"
#include "streams/services/ErrorCounter.h"
#include "streams/services/Progress.h"
#include "streams/settings/ProgramProperties.h"

namespace qb {

QB_RESOURCESTRING(SSSSettingsHeader, "Standard-Einstellungen")
QB_RESOURCESTRING(SSSSettingsTitleText,
                  "Legen Sie hier den Titel des Bildschirmschoners fest, so wie er in der Liste der installierten "
                  "Bildschirmschoner erscheinen soll.")
QB_RESOURCESTRING(SSSSettingsTitleLabel, "Titel: ")
// A built saver carries its settings and has none to change (its "/c" says so): they change when
// the saver is built again.
QB_RESOURCESTRING(SSSSettingsBehaviourText,
                  "Die folgenden Einstellungen beeinflussen das Abspielverhalten. Um sie später zu ändern, erstellen "
                  "Sie den Bildschirmschoner hier mit den neuen Einstellungen noch einmal.")
QB_RESOURCESTRING(SSSSettingsUseSound, "Sound verwenden")
QB_RESOURCESTRING(SSSSettingsResume, "Bildschirmschoner an der letzten Position fortsetzen")
QB_RESOURCESTRING(SSSSettingsShuffle, "Bilder in zufälliger Reihenfolge wiedergeben")
QB_RESOURCESTRING(SSSSettingsDXPlayer, "GPU-Player verwenden (OpenGL, hardwarebeschleunigt)")
QB_RESOURCESTRING(SSSSettingsDXPlayerNotHere,
                  "Auf diesem Computer spielt der Bildschirmschoner mit dem Softwareplayer: %s")
QB_RESOURCESTRING(SSSSettingsDuration, "Standardverweildauer:")
QB_RESOURCESTRING(SSSDestinationHeader, "Zielauswahl")
QB_RESOURCESTRING(SSSDestinationQuestion,
                  "Möchten Sie den Bildschirmschoner auf Ihrem PC verwenden oder soll er für die Verteilung auf "
                  "anderen Computern erstellt werden?")
QB_RESOURCESTRING(SSSDestinationLocal, "Auf meinem PC verwenden")
QB_RESOURCESTRING(SSSDestinationDistribute, "Auf anderen Computern verwenden")
QB_RESOURCESTRING(SSSLocalHeader, "Bildschirmschoner installieren")
QB_RESOURCESTRING(SSSLocalText,
                  "Der Bildschirmschoner kann nun installiert werden. Wenn die Bilderliste noch nicht gespeichert ist, "
                  "werden Sie dazu aufgefordert.")
QB_RESOURCESTRING(SSSLocalNote,
                  "Hinweis: Nachträgliche Änderungen an der Bilderliste wirken sich auf den Bildschirmschoner aus. "
                  "Sorgen Sie deshalb dafür, dass diese Datei weder gelöscht noch umbenannt wird.")
QB_RESOURCESTRING(SSSLocalUseAsDefault, "&Als Standard einrichten")
QB_RESOURCESTRING(SSSLocalInstall, "&Installieren")
QB_RESOURCESTRING(SSSDistribHeader, "Bildschirmschoner erstellen")
QB_RESOURCESTRING(SSSDistribText,
                  "Der Bildschirmschoner kann nun für die Verwendung auf anderen Computern erstellt werden.")
QB_RESOURCESTRING(SSSDistribFolderLabel,
                  "Wählen Sie den Zielordner, in dem der Bildschirmschoner erstellt werden soll:")
QB_RESOURCESTRING(SSSDistribCompress, "Bildschirmschoner komprimieren")
QB_RESOURCESTRING(SSSDistribInstall, "Bildschirmschoner auf meinem PC einrichten")
QB_RESOURCESTRING(SSSDistribMail, "Bildschirmschoner per E-Mail versenden")
QB_RESOURCESTRING(SSSDistribCreate, "&Erstellen")

namespace {

// The font is changed on a copy and set again, because QWidget::font() gives no way to alter the
// label's font in place. Parent owns the label.
QLabel* Header(const ResourceString& Res, QWidget* Parent) {
  auto* l = new QLabel(ResQString(Res), Parent);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  l->setAlignment(Qt::AlignHCenter);
  return l;
}

QLabel* Text(const ResourceString& Res, QWidget* Parent) {
  auto* l = new QLabel(ResQString(Res), Parent);
  l->setWordWrap(true);
  return l;
}

// Hands the widget back with its own type, so that creating, naming and assigning it fit in one
// expression. The name is read as Latin-1.
template <class T>
T* Named(T* Widget, const char* Name) {
  Widget->setObjectName(QString::fromLatin1(Name));
  return Widget;
}

// Gives nullptr for a null wizard, for a wizard without render data and for a tree whose object is
// no TSlideShow, so callers need just one test.
TSlideShow* SlideShowOfWizard(TScreenSaverWizard* W) {
  ITree* tree = W ? W->RenderData() : nullptr;
  return tree ? dynamic_cast<TSlideShow*>(tree->Self()) : nullptr;
}

// Saves the wizard's show under File. The open document's show is saved by the document, so that
// the document knows that it was saved (its changes are no longer pending, and quitting asks
// nothing); a show of no document saves itself.
bool SaveWizardShow(TSlideShow* Show, const std::string& File) {
  // The document is used only when its tree's object is this very Show; another open document
  // leads to the plain save below. A DocumentSave that returns false is the final answer: the show
  // is not written a second time behind the document's back.
  if (Ref<IMainApplication> app = GetMainApplication())
    if (Ref<ISlideShowDocument> document = Query<ISlideShowDocument>(app->GetDocument()))
      if (Ref<ITree> tree = Query<ITree>(document->GetSlideShow()); tree && tree->Self() == Show)
        return document->DocumentSave(File);
  // File name and modified flag change only after the write succeeded. A failed save thus leaves
  // the show modified, which is what CreateLocalClick looks at before it installs.
  if (!Show->SaveToFile(File)) return false;
  Show->SetFilename(File);
  Show->SetSlideShowModified(false);
  return true;
}

// The file operations of the open document when Show is its slideshow; nil otherwise.
Ref<IsvcSlideShowDocumentFileOperations> DocumentFileOperationsOf(TSlideShow* Show) {
  // A null at any step is carried on to the check below, so a missing show, application or
  // document ends in nullptr.
  Ref<IMainApplication> app = Show ? GetMainApplication() : nullptr;
  Ref<IInterface> document = app ? app->GetDocument() : nullptr;
  Ref<ISlideShowDocument> slideShowDocument = Query<ISlideShowDocument>(document);
  Ref<ITree> tree = slideShowDocument ? Query<ITree>(slideShowDocument->GetSlideShow()) : nullptr;
  // Identity counts, not equal content: when the wizard's show is not the one in the open
  // document, callers get nullptr and fall back to SaveWizardShow.
  if (!tree || tree->Self() != Show) return nullptr;
  return FindService<IsvcSlideShowDocumentFileOperations>(document.get());
}

// The outer page's layout: the inner frame fills it.
void Embed(QWidget* Outer, QWidget* Inner) {
  // Without margins here the inner frame's own layout alone decides the distance to the edge.
  auto* layout = new QVBoxLayout(Outer);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Inner);
}

}  // namespace

// Converts seconds to whole milliseconds. nearbyint follows the thread's current rounding mode, so
// the mode is set to nearest for the call and put back afterwards. Exact halves go to the even
// neighbour: 0.0625 s is 62.5 and gives 62, 0.1875 s is 187.5 and gives 188. The result must fit
// int32_t; the spin edit's limit of 60 s gives 60000.
int32_t DurationMsOfSeconds(double Seconds) {
  const int previous = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double ms = std::nearbyint(Seconds * 1000.0);
  std::fesetround(previous);
  return static_cast<int32_t>(ms);
}

// ---- TBaseWizardFrame

TBaseWizardFrame::TBaseWizardFrame(QWidget* Parent) : QWidget(Parent) {}

// The three Do methods pass the frame itself to a handler set from outside; with no handler set
// they do nothing.
void TBaseWizardFrame::DoEnableNavigation() {
  if (OnEnableNavigation) OnEnableNavigation(this);
}

void TBaseWizardFrame::DoDisableNavigation() {
  if (OnDisableNavigation) OnDisableNavigation(this);
}

void TBaseWizardFrame::DoChangeFrame(int32_t Value) {
  if (OnChangeFrame) OnChangeFrame(this, Value);
}

// The inner frames are built with a parent only and learn their wizard here. Just direct children
// are searched, so an inner frame must stay a child of the outer page itself. The pointer is
// handed on even when it is null, which is why the inner frames test it.
void TfraScreenSaverBase::UpdateFrame() {
  TBaseOutlookAppFrame::UpdateFrame();
  for (QObject* child : children())
    if (auto* inner = dynamic_cast<TfraScreenSaverWizardBase*>(child)) {
      // Must come before the inner UpdateFrame, which returns at once or reads old properties if
      // the pointer is not yet set.
      inner->ScreenSaverWizard = FScreenSaverWizard;
      inner->UpdateFrame();
    }
}

// ---- settings page

TfraScreenSaverDefaultSettings::TfraScreenSaverDefaultSettings(QWidget* Parent) : TfraScreenSaverWizardBase(Parent) {
  // Builds the controls, then connects them. No property values are read here, since the wizard is
  // not known yet; UpdateFrame fills them in.
  setObjectName(QStringLiteral("TfraScreenSaverDefaultSettings"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Header(SSSSettingsHeader, this));
  layout->addWidget(Text(SSSSettingsTitleText, this));
  auto* titleRow = new QHBoxLayout;
  titleRow->addWidget(new QLabel(ResQString(SSSSettingsTitleLabel), this));
  edt_Title = Named(new QLineEdit(this), "edt_Title");
  titleRow->addWidget(edt_Title, 1);
  layout->addLayout(titleRow);
  lbl_TitleNeeded = Named(Text(SSSSettingsTitleNeeded, this), "lbl_TitleNeeded");
  layout->addWidget(lbl_TitleNeeded);
  lbl_TitleCharsLeftOut = Named(new QLabel(this), "lbl_TitleCharsLeftOut");
  lbl_TitleCharsLeftOut->setWordWrap(true);
  // Hidden explicitly, so that showing the page does not bring up the empty label. TitleEdited
  // reads isHidden() to tell whether a note is standing.
  lbl_TitleCharsLeftOut->setVisible(false);
  layout->addWidget(lbl_TitleCharsLeftOut);
  layout->addWidget(Text(SSSSettingsBehaviourText, this));
  chk_UseSound = Named(new QCheckBox(ResQString(SSSSettingsUseSound), this), "chk_UseSound");
  chk_ResumeAtLastPos = Named(new QCheckBox(ResQString(SSSSettingsResume), this), "chk_ResumeAtLastPos");
  chk_Shuffle = Named(new QCheckBox(ResQString(SSSSettingsShuffle), this), "chk_Shuffle");
  chk_UseDirectXPlayer = Named(new QCheckBox(ResQString(SSSSettingsDXPlayer), this), "chk_UseDirectXPlayer");
  for (QCheckBox* box : {chk_UseSound, chk_ResumeAtLastPos, chk_Shuffle, chk_UseDirectXPlayer}) layout->addWidget(box);
  lbl_DXPlayerNote = Named(new QLabel(this), "lbl_DXPlayerNote");
  lbl_DXPlayerNote->setWordWrap(true);
  lbl_DXPlayerNote->setVisible(false);
  layout->addWidget(lbl_DXPlayerNote);
  auto* durationRow = new QHBoxLayout;
  durationRow->addWidget(new QLabel(ResQString(SSSSettingsDuration), this));
  edt_PictureDuration = Named(new controls::TKelvCxSpinEdit(this), "edt_PictureDuration");
  // A reference into the spin edit: the OnChange handler set through it further down belongs to
  // the same control.
  controls::TKelvCxSpinEditProperties& p = edt_PictureDuration->Properties();
  // The field counts in seconds while the properties hold milliseconds: UpdateFrame divides by
  // 1000 and OnChange multiplies again. A step of 0.5 is therefore 500 ms.
  p.ValueType = controls::vtFloat;
  p.MinValue = 0;
  p.MaxValue = 60;
  p.Increment = 0.5;
  edt_PictureDuration->SetDisplayFormat("s", 1, 1, true, false);
  edt_PictureDuration->setMinimumWidth(90);
  durationRow->addWidget(edt_PictureDuration);
  durationRow->addStretch(1);
  layout->addLayout(durationRow);
  layout->addStretch(1);

  // Typed and pasted text alike lose the characters a title may not hold.
  connect(edt_Title, &QLineEdit::textEdited, this, [this](const QString& t) { TitleEdited(t); });
  // clicked fires for the user's action and not for setChecked, so only a real click writes
  // UseSound.
  connect(chk_UseSound, &QCheckBox::clicked, this, [this] {
    if (ScreenSaverWizard)
      ScreenSaverWizard->Properties().DefaultScreenSaverProperties()->UseSound = chk_UseSound->isChecked();
  });
  // toggled, unlike clicked, also fires when code changes the box. The exclusion of resume and
  // shuffle needs that: unticking the other box must run its handler so that its property becomes
  // false too.
  connect(chk_ResumeAtLastPos, &QCheckBox::toggled, this, [this] { ResumeClicked(); });
  connect(chk_Shuffle, &QCheckBox::toggled, this, [this] { ShuffleClicked(); });
  connect(chk_UseDirectXPlayer, &QCheckBox::toggled, this, [this] {
    if (ScreenSaverWizard)
      ScreenSaverWizard->Properties().DefaultScreenSaverProperties()->UseDXPlayer = chk_UseDirectXPlayer->isChecked();
  });
  // The value is the show's standard duration too: it is saved with the show.
  p.OnChange = [this](controls::TKelvCxSpinEdit* Sender) {
    // Runs through the wizard and not through the properties; 2.5 in the field arrives as 2500.
    if (ScreenSaverWizard) ScreenSaverWizard->SetPictureDuration(DurationMsOfSeconds(Sender->Value()));
  };
}

// Cleans the text, updates both notes and stores the title, in that order. What the field shows
// and what the wizard stores may differ: the field keeps blanks at the ends and names that are not
// valid, the stored title does not.
void TfraScreenSaverDefaultSettings::TitleEdited(const QString& Text) {
  const std::string typed = Text.toStdString();
  // Edited, a title the program proposed is the user's: the note of what the show's name left
  // out goes, and from here on it names what typing leaves out.
  if (ScreenSaverWizard && !ScreenSaverWizard->TitleLeftOut().empty()) {
    ScreenSaverWizard->SetTitleLeftOut({});
    // Hidden before the note is looked at below: leftOut then starts empty and does not go on
    // listing the characters missing from the show's name.
    lbl_TitleCharsLeftOut->setVisible(false);
  }
  // The note names every character left out while it shows (typed one by one, each is left out
  // on its own).
  std::string leftOut = lbl_TitleCharsLeftOut->isHidden() ? std::string() : FTitleCharsLeftOut;
  const std::string title = StripForbiddenTitleChars(typed, &leftOut);
  if (title != typed) {
    // The cursor moves back by as many characters as were removed: at position 3 with one
    // character gone it goes to 2. Both lengths are taken from QStrings, because the cursor counts
    // UTF-16 units while a std::string counts UTF-8 bytes, two of them for an "ä". It is read
    // before the text is replaced, since that moves the cursor.
    const int cursor = edt_Title->cursorPosition() - static_cast<int>(Text.size() - ToQString(title).size());
    controls::SetTextEditSilently(edt_Title, ToQString(title));
    edt_Title->setCursorPosition(std::max(0, cursor));
    // Said, not dropped silently: the saver's file is named by what the field now holds.
    FTitleCharsLeftOut = leftOut;
    lbl_TitleCharsLeftOut->setText(ToQString(ResFmt(SSSSettingsTitleCharsLeftOut, leftOut)));
    lbl_TitleCharsLeftOut->setVisible(true);
  }
  ShowTitleNeeded();
  // Without a wizard the field and its notes still behave, there is just no title to store.
  if (!ScreenSaverWizard) return;
  // Blanks at the ends (one typed before the next word, one left where a character went) name
  // no saver: the title and so the saver's file are the text without them. "." and ".." name no
  // file: the field keeps them (the next character may follow), the title stays empty.
  const std::size_t first = title.find_first_not_of(' '), last = title.find_last_not_of(' ');
  // Cuts the blanks at both ends: for " My Show " first is 1 and last is 7, so seven characters
  // from index 1 give "My Show". Text of blanks alone has no first position and becomes empty.
  const std::string trimmed = first == std::string::npos ? std::string() : title.substr(first, last - first + 1);
  ScreenSaverWizard->Properties().Title = IsValidScreenSaverTitle(trimmed) ? trimmed : std::string();
  // Called after the title is stored, so that a listener reading the properties finds the new one.
  // It also runs when the edit left the stored title as it was, for instance after a blank at the
  // end.
  if (OnTitleChanged) OnTitleChanged(this);
}

// Judges the text in the field and not the stored title, because a title that is not valid is
// stored as empty and could no longer be named in the message. Blank text gets the request for a
// title, other unusable text such as ".." is quoted, and valid text hides the label.
void TfraScreenSaverDefaultSettings::ShowTitleNeeded() {
  const QString title = edt_Title->text().trimmed();
  if (title.isEmpty())
    lbl_TitleNeeded->setText(ResQString(SSSSettingsTitleNeeded));
  else if (!IsValidScreenSaverTitle(title.toStdString()))
    lbl_TitleNeeded->setText(ToQString(ResFmt(SSSSettingsTitleNotValid, title.toStdString())));
  lbl_TitleNeeded->setVisible(!IsValidScreenSaverTitle(title.toStdString()));
}

// Resume and shuffle are never both on. With shuffle ticked, ticking resume writes ResumeAtLastPos
// = true and unticks shuffle; ShuffleClicked then writes Shuffle = false and stops, as it unticks
// resume only when shuffle goes on. So the two handlers do not call each other endlessly, and both
// boxes may be off.
void TfraScreenSaverDefaultSettings::ResumeClicked() {
  if (!ScreenSaverWizard) return;
  const bool on = chk_ResumeAtLastPos->isChecked();
  ScreenSaverWizard->Properties().DefaultScreenSaverProperties()->ResumeAtLastPos = on;
  if (on) chk_Shuffle->setChecked(false);  // its own handler writes false
}

void TfraScreenSaverDefaultSettings::ShuffleClicked() {
  if (!ScreenSaverWizard) return;
  const bool on = chk_Shuffle->isChecked();
  ScreenSaverWizard->Properties().DefaultScreenSaverProperties()->Shuffle = on;
  if (on) chk_ResumeAtLastPos->setChecked(false);
}

// The GPU player's support test (its result is kept for the process once it completed): where it
// fails, the saver's player falls back to the software player, and the page says why.
void TfraScreenSaverDefaultSettings::ShowDXPlayerSupport() {
  if (FSupportShown) return;
  // Set before the test runs, so this page tests and reports once, however often UpdateFrame is
  // called.
  FSupportShown = true;
  Owned<TErrorCounter> counter(New<TErrorCounter>());
  if (IsDXPlayerSupported(counter.get())) return;
  // The reasons, or where there is no fault (no graphics card) the hint that says so.
  std::string reasons;
  // Critical errors come first; hints are read only if those gave no text, because the loop stops
  // at the first kind that did. Several messages are joined by a blank: "A" and "B" become "A B".
  for (TErrorType kind : {etCriticalError, etHint}) {
    for (int32_t i = 0; i < counter->ErrorCount(kind); ++i) {
      std::string message;
      int32_t code = 0;
      TObject* data = nullptr;
      if (counter->GetError(i, kind, message, code, data)) reasons += (reasons.empty() ? "" : " ") + message;
    }
    if (!reasons.empty()) break;
  }
  // The test ran earlier in this process (a player, another page) and gave its answer from its
  // cache: its findings then.
  if (reasons.empty())
    for (const std::string& finding : DXPlayerSupportFindings()) reasons += (reasons.empty() ? "" : " ") + finding;
  // The box stays enabled and keeps its state: the finding is about this computer, while the saver
  // may be built for others.
  const QString note = ToQString(ResFmt(SSSSettingsDXPlayerNotHere, reasons));
  lbl_DXPlayerNote->setText(note);
  lbl_DXPlayerNote->setVisible(true);
  chk_UseDirectXPlayer->setToolTip(note);
}

// Fills the page from the wizard's properties. The title comes first, as its notes depend on the
// field's text, and the boxes with handlers come last.
void TfraScreenSaverDefaultSettings::UpdateFrame() {
  if (!ScreenSaverWizard) return;
  ShowDXPlayerSupport();
  TScreenSaverWizardProperties& w = ScreenSaverWizard->Properties();
  TScreenSaverProperties& d = *w.DefaultScreenSaverProperties();
  // Compared before the field is overwritten: a different title means that the note speaks of text
  // no longer shown. With the same title the note stays up.
  if (edt_Title->text() != ToQString(w.Title)) lbl_TitleCharsLeftOut->setVisible(false);
  // The field takes the stored title, so blanks at the ends or a lone "." that TitleEdited had
  // left standing disappear here.
  controls::SetTextEditSilently(edt_Title, ToQString(w.Title));
  // A title proposed from a name that held characters a title may not: said as for typing.
  if (!w.Title.empty() && !ScreenSaverWizard->TitleLeftOut().empty()) {
    FTitleCharsLeftOut = ScreenSaverWizard->TitleLeftOut();
    lbl_TitleCharsLeftOut->setText(ToQString(ResFmt(SSSSettingsTitleCharsLeftOut, FTitleCharsLeftOut)));
    lbl_TitleCharsLeftOut->setVisible(true);
  }
  // Reads the field, so it has to follow the call that fills it.
  ShowTitleNeeded();
  controls::SetCheckBoxSilently(chk_UseSound, d.UseSound);
  // 2500 ms shows as 2.5. Set silently, so that filling the field does not count as a change and
  // call SetPictureDuration.
  edt_PictureDuration->SetValueSilently(d.PictureDuration / 1000.0);
  // In the ordinary way: the resume and shuffle boxes exclude each other through their handlers.
  const bool resume = d.ResumeAtLastPos, shuffle = d.Shuffle, dx = d.UseDXPlayer;
  // d refers to the live properties and the handlers write into them while the boxes are set,
  // hence the three copies taken beforehand. Should resume and shuffle both be stored as true,
  // shuffle wins: it is set last and its handler unticks resume. Without the copies, setting
  // resume could already have cleared Shuffle before it was read.
  chk_ResumeAtLastPos->setChecked(resume);
  chk_Shuffle->setChecked(shuffle);
  chk_UseDirectXPlayer->setChecked(dx);
}

// The inner frame is made a child of this page, which gives it an owner and lets
// TfraScreenSaverBase::UpdateFrame find it.
TfraDefaultSettings::TfraDefaultSettings(QWidget* Parent)
    : TfraScreenSaverBase(Parent), FInner(new TfraScreenSaverDefaultSettings(this)) {
  setObjectName(QStringLiteral("TfraDefaultSettings"));
  Embed(this, FInner);
}

std::string TfraDefaultSettings::Caption() { return LoadResString(SSSPageSettingsCaption); }
std::string TfraDefaultSettings::Hint() { return "|" + LoadResString(SSSPageSettingsHint); }

void TfraDefaultSettings::UpdateFrame() {
  // Passes each title edit on to this page's Changed(). Setting it again on every update merely
  // replaces the same handler.
  FInner->OnTitleChanged = [this](TfraScreenSaverDefaultSettings*) { Changed(); };
  TfraScreenSaverBase::UpdateFrame();
}

// ---- destination page

TfraScreenSaverSelectDestination::TfraScreenSaverSelectDestination(QWidget* Parent)
    : TfraScreenSaverWizardBase(Parent) {
  // The two radio buttons share a parent, so Qt keeps them exclusive. Only clicks are connected,
  // so that filling them in UpdateFrame writes nothing back.
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Header(SSSDestinationHeader, this));
  layout->addWidget(Text(SSSDestinationQuestion, this));
  rBtn_LocalPC = Named(new QRadioButton(ResQString(SSSDestinationLocal), this), "rBtn_LocalPC");
  rBtn_Distribute = Named(new QRadioButton(ResQString(SSSDestinationDistribute), this), "rBtn_Distribute");
  layout->addWidget(rBtn_LocalPC);
  layout->addWidget(rBtn_Distribute);
  layout->addStretch(1);
  connect(rBtn_LocalPC, &QRadioButton::clicked, this, [this] { RadioClicked(); });
  connect(rBtn_Distribute, &QRadioButton::clicked, this, [this] { RadioClicked(); });
}

void TfraScreenSaverSelectDestination::UpdateFrame() {
  if (!ScreenSaverWizard) return;
  // A BuilderEngine value other than these two leaves the buttons as they are.
  switch (ScreenSaverWizard->Properties().BuilderEngine) {
    case beLocalBuild:
      controls::SetRadioButtonSilently(rBtn_LocalPC, true);
      controls::SetRadioButtonSilently(rBtn_Distribute, false);
      break;
    case beDistributableBuild:
      controls::SetRadioButtonSilently(rBtn_LocalPC, false);
      controls::SetRadioButtonSilently(rBtn_Distribute, true);
      break;
  }
}

// The choice goes straight into the properties; the build page reads it in its next UpdateFrame
// and picks its panel by it.
void TfraScreenSaverSelectDestination::RadioClicked() {
  if (!ScreenSaverWizard) return;
  if (rBtn_LocalPC->isChecked())
    ScreenSaverWizard->Properties().BuilderEngine = beLocalBuild;
  else if (rBtn_Distribute->isChecked())
    ScreenSaverWizard->Properties().BuilderEngine = beDistributableBuild;
}

TfraSelectDestination::TfraSelectDestination(QWidget* Parent)
    : TfraScreenSaverBase(Parent), FInner(new TfraScreenSaverSelectDestination(this)) {
  setObjectName(QStringLiteral("TfraSelectDestination"));
  Embed(this, FInner);
}

std::string TfraSelectDestination::Caption() { return LoadResString(SSSPageDestinationCaption); }
std::string TfraSelectDestination::Hint() { return "|" + LoadResString(SSSPageDestinationHint); }

// ---- build page

TfraScreenSaverBuild::TfraScreenSaverBuild(QWidget* Parent) : TfraScreenSaverWizardBase(Parent) {
  // Builds one panel for each destination in the same place. Both start hidden, and UpdateFrame
  // shows the one that suits the engine.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);

  pnl_Local = Named(new QWidget(this), "pnl_Local");
  auto* local = new QVBoxLayout(pnl_Local);
  local->addWidget(Header(SSSLocalHeader, pnl_Local));
  local->addWidget(Text(SSSLocalText, pnl_Local));
  local->addWidget(Text(SSSLocalNote, pnl_Local));
  chk_UseAsDefault = Named(new QCheckBox(ResQString(SSSLocalUseAsDefault), pnl_Local), "chk_UseAsDefault");
  chk_UseAsDefault->hide();
  local->addWidget(chk_UseAsDefault);
  btn_CreateLocal = Named(new QPushButton(ResQString(SSSLocalInstall), pnl_Local), "btn_CreateLocal");
  local->addWidget(btn_CreateLocal, 0, Qt::AlignLeft);
  local->addStretch(1);

  pnl_Distribute = Named(new QWidget(this), "pnl_Distribute");
  auto* distrib = new QVBoxLayout(pnl_Distribute);
  distrib->addWidget(Header(SSSDistribHeader, pnl_Distribute));
  distrib->addWidget(Text(SSSDistribText, pnl_Distribute));
  distrib->addWidget(Text(SSSDistribFolderLabel, pnl_Distribute));
  edt_DistributeDir = Named(new controls::TVETDirectoryEdit(pnl_Distribute), "edt_DistributeDir");
  distrib->addWidget(edt_DistributeDir);
  chk_Compress = Named(new QCheckBox(ResQString(SSSDistribCompress), pnl_Distribute), "chk_Compress");
  chk_DistribInstall = Named(new QCheckBox(ResQString(SSSDistribInstall), pnl_Distribute), "chk_DistribInstall");
  chk_DistribSendEMail = Named(new QCheckBox(ResQString(SSSDistribMail), pnl_Distribute), "chk_DistribSendEMail");
  for (QCheckBox* box : {chk_Compress, chk_DistribInstall, chk_DistribSendEMail}) distrib->addWidget(box);
  ProgressDisplay = Named(new controls::TProgressDisplay(pnl_Distribute), "ProgressDisplay");
  ProgressDisplay->SetProgressBarHeight(20);
  ProgressDisplay->SetShowPercent(true);
  // Room for the build's steps and the two levels below them (collecting files, packing the
  // archive): the display places its rows itself and has no height of its own to offer the
  // layout, which would otherwise give it none and hide every row.
  ProgressDisplay->setMinimumHeight(3 * ProgressDisplay->ItemHeight());
  distrib->addWidget(ProgressDisplay);
  btn_CreateDistrib = Named(new QPushButton(ResQString(SSSDistribCreate), pnl_Distribute), "btn_CreateDistrib");
  distrib->addWidget(btn_CreateDistrib, 0, Qt::AlignLeft);
  distrib->addStretch(1);

  layout->addWidget(pnl_Local);
  layout->addWidget(pnl_Distribute);
  pnl_Local->hide();
  pnl_Distribute->hide();

  connect(chk_UseAsDefault, &QCheckBox::toggled, this, [this](bool on) {
    if (ScreenSaverWizard) ScreenSaverWizard->Properties().LocalScreenSaverProperties()->UseAsDefault = on;
  });
  // Keeps the folder as it stands in the field; whether there is one at all is tested only when
  // the build is started.
  edt_DistributeDir->OnChange = [this] {
    if (ScreenSaverWizard)
      ScreenSaverWizard->Properties().DistributableScreenSaverProperties()->ScreenSaverDir =
          edt_DistributeDir->Directory().toStdString();
  };
  // toggled, so that the setChecked in UpdateFrame runs CompressClicked as well and not just the
  // user's click.
  connect(chk_Compress, &QCheckBox::toggled, this, [this] { CompressClicked(); });
  connect(chk_DistribInstall, &QCheckBox::toggled, this, [this](bool on) {
    if (ScreenSaverWizard) ScreenSaverWizard->Properties().DistributableScreenSaverProperties()->InstallSaver = on;
  });
  connect(chk_DistribSendEMail, &QCheckBox::toggled, this, [this](bool on) {
    if (ScreenSaverWizard) ScreenSaverWizard->Properties().DistributableScreenSaverProperties()->SendViaEMail = on;
  });
  connect(btn_CreateLocal, &QPushButton::clicked, this, [this] { CreateLocalClick(); });
  connect(btn_CreateDistrib, &QPushButton::clicked, this, [this] { CreateDistribClick(); });
}

void TfraScreenSaverBuild::UpdateFrame() {
  TfraScreenSaverWizardBase::UpdateFrame();
  if (!ScreenSaverWizard) return;
  TScreenSaverWizardProperties& w = ScreenSaverWizard->Properties();
  // The old panel goes before the new one is chosen, so the two never show together. For an engine
  // that is neither local nor distributable no panel shows, and the null pointer tells the next
  // update that there is nothing to hide.
  if (FShownPanel) FShownPanel->hide();
  FShownPanel = w.BuilderEngine == beLocalBuild           ? pnl_Local
                : w.BuilderEngine == beDistributableBuild ? pnl_Distribute
                                                          : nullptr;
  if (FShownPanel) FShownPanel->show();
  TDistributableScreenSaverProperties& d = *w.DistributableScreenSaverProperties();
  controls::SetDirectoryEditSilently(edt_DistributeDir, ToQString(d.ScreenSaverDir), false);
  controls::SetCheckBoxSilently(chk_DistribInstall, d.InstallSaver);
  controls::SetCheckBoxSilently(chk_DistribSendEMail, d.SendViaEMail);
  const bool compress = d.CompressSaver;
  // Not silent, and after the install box was filled: if this ticks the box, CompressClicked
  // unticks install and writes InstallSaver = false, even if both had been stored as true.
  chk_Compress->setChecked(compress);
  // The install box follows the compress box also when its state did not change.
  chk_DistribInstall->setEnabled(!chk_Compress->isChecked());
}

// A compressed saver is not installed from here, so ticking compress clears and locks the install
// box. Unticking it only unlocks the box; the earlier tick does not come back.
void TfraScreenSaverBuild::CompressClicked() {
  if (!ScreenSaverWizard) return;
  const bool on = chk_Compress->isChecked();
  ScreenSaverWizard->Properties().DistributableScreenSaverProperties()->CompressSaver = on;
  if (on) {
    chk_DistribInstall->setChecked(false);  // its handler writes false into InstallSaver
    chk_DistribInstall->setEnabled(false);
  } else {
    chk_DistribInstall->setEnabled(true);
  }
}

// The display gets the same progress object as the base class, so it follows the build's steps.
void TfraScreenSaverBuild::SetProgress(TProgress* Value) {
  TfraScreenSaverWizardBase::SetProgress(Value);
  ProgressDisplay->SetProgress(Value);
}

// Runs BuildScreenSaver on a worker thread while a local event loop keeps the window painting, and
// returns when the worker has ended. The result is true when the build threw nothing; errors it
// merely recorded do not make it false. The wizard must not be null, which both callers ensure
// beforehand.
bool TfraScreenSaverBuild::RunBuild() {
  TScreenSaverWizard* wizard = ScreenSaverWizard;
  QWidget* window = this->window();
  // The window takes no input while the worker builds (and refuses to close), but it keeps its
  // colours: greyed out, the progress display would look as if nothing moved.
  const bool ownPalette = window->testAttribute(Qt::WA_SetPalette);
  // Kept to restore the window afterwards. The busy copy gives the Disabled group the brushes of
  // the Active group, role by role, leaving out NoRole because it stands for no colour.
  const QPalette palette = window->palette();
  QPalette busy = palette;
  for (int role = 0; role < QPalette::NColorRoles; ++role)
    if (role != QPalette::NoRole)
      busy.setBrush(QPalette::Disabled, QPalette::ColorRole(role), palette.brush(QPalette::Active, QPalette::ColorRole(role)));
  // The palette is set before the window is disabled, so that it is never drawn grey.
  window->setPalette(busy);
  window->setEnabled(false);
  std::exception_ptr failure;
  std::atomic<bool> done{false};
  QEventLoop loop;
  QPointer<QEventLoop> loopRef(&loop);
  // Guards done together with the posting of quit. Either the worker finishes first and the loop
  // is not started at all, or the loop runs and receives the quit.
  std::mutex lock;
  // The lambda refers to locals of this function, which is why no path may leave before the join.
  // It catches everything, since an exception escaping a std::thread ends the program; the
  // exception is kept and examined on the calling thread.
  std::thread worker([&] {
    SetThreadName("ScreenSaverBuild");
    try {
      wizard->BuildScreenSaver();
    } catch (...) {
      failure = std::current_exception();
    }
    std::lock_guard guard(lock);
    done = true;
    // Queued, so the call waits as an event for the loop's thread. A direct quit() arriving just
    // before exec() would be lost, and the loop would then never end.
    if (loopRef) QMetaObject::invokeMethod(loopRef.data(), "quit", Qt::QueuedConnection);
  });
  {
    std::unique_lock guard(lock);
    if (!done) {
      // Released before the loop starts: the worker needs the lock to set done and to post the
      // quit, and would otherwise wait for ever, and the loop with it.
      guard.unlock();
      loop.exec();
    }
  }
  // After the join the worker's writes are visible here, so failure can be read without the lock.
  worker.join();
  window->setEnabled(true);
  // A window that had its own palette gets it back; for another one an empty QPalette removes the
  // override, so that it follows the inherited colours again.
  window->setPalette(ownPalette ? palette : QPalette());
  if (!failure) return true;
  std::string text;
  try {
    // Thrown again only to get at its text. Something not derived from std::exception has none and
    // is reported as "?".
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
    text = "?";
  }
  // Goes into the list that ShowSummary displays, so a build that threw needs no message box of
  // its own.
  wizard->AddError(text, -1, etCriticalError);
  return false;
}

void TfraScreenSaverBuild::ShowSummary() {
  // The file the build wrote is named whether or not hints or warnings came with it: its name is
  // the title's with ".scr" (or ".zip"), and the user reads where it is.
  const std::string built = ScreenSaverWizard->BuiltFile();
  const std::string named = built.empty() ? std::string() : " " + ResFmt(SSSBuiltFile, built);
  // The path of the built file is added to the success, warning and hint texts but not to the
  // critical one. With an empty path the success text is the general one and the other two stay
  // without an addition.
  TErrorSummaryForm::Execute(ScreenSaverWizard->ErrorCounter(),
                             built.empty() ? LoadResString(SErrorSummarySuccess) : ResFmt(SSSBuiltSuccess, built),
                             LoadResString(SErrorSummaryCritical), LoadResString(SErrorSummaryWarning) + named,
                             LoadResString(SErrorSummaryHint) + named);
}

// Asks only when OtherShowsSaver names something; otherwise the answer is yes without a prompt.
// Any reply but Yes keeps what is there.
bool TfraScreenSaverBuild::MayReplaceTargets() {
  const std::string other = ScreenSaverWizard ? ScreenSaverWizard->OtherShowsSaver() : std::string();
  return other.empty() || controls::GetPromptService().MessageBox(this, "", ResFmt(SSSReplaceOtherShowsSaver, other),
                                                                  mtConfirmation, {mbYes, mbNo}) == mrYes;
}

// Installs locally, but only once the show has no pending changes, because the installed saver
// goes on using the show's file. The order is: save, ask about replacing, build, notify, summary.
void TfraScreenSaverBuild::CreateLocalClick() {
  TSlideShow* show = SlideShowOfWizard(ScreenSaverWizard);
  if (!show) return;
  if (show->GetSlideShowModified()) {
    const std::string name = show->GetFilename();
    // A show without a name, or still with the default name for new ones plus ".kfd", counts as
    // never saved: it goes to OnMustSaveSlideShow, where a file can be chosen.
    if (!name.empty() && name != LoadResString(SSSNewSlideShowName) + ".kfd") {
      const TModalResult answer = controls::GetPromptService().MessageBox(
          this, "", Format(LoadResString(SSSAskSaveChanges), name), mtConfirmation, {mbYes, mbNo});
      if (answer == mrYes) {
        // The open document saves the one way the toolbar and the menu save it: a refusal says
        // what the user may not write and offers Save As.
        if (Ref<IsvcSlideShowDocumentFileOperations> ops = DocumentFileOperationsOf(show))
          ops->DocumentSave();
        else if (!SaveWizardShow(show, name))
          controls::GetPromptService().MessageBox(this, "", Format(LoadResString(SSSCannotSave), name), mtError,
                                                  {mbOK});
      }
    } else if (OnMustSaveSlideShow) {
      OnMustSaveSlideShow(this);
    }
    // The modified flag decides, not the replies above. Answering No, a save that failed and a
    // cancelled Save As all leave it set and end the installation here.
    if (show->GetSlideShowModified()) return;
  }
  if (!MayReplaceTargets()) return;
  RunBuild();
  if (OnScreenSaverBuilt) OnScreenSaverBuilt(this);
  ShowSummary();
}

// Builds into the chosen folder. Pending changes of the show are not asked about here, unlike in
// CreateLocalClick.
void TfraScreenSaverBuild::CreateDistribClick() {
  // A folder of blanks alone counts as none.
  if (edt_DistributeDir->Directory().trimmed().isEmpty()) {
    controls::GetPromptService().MessageBox(this, "", LoadResString(SSSNoDestinationFolder), mtInformation, {mbOK});
    return;
  }
  if (!ScreenSaverWizard) return;
  if (!MayReplaceTargets()) return;
  btn_CreateDistrib->setEnabled(false);
  const bool built = RunBuild();
  // Reached after a build that threw as well, because RunBuild catches it and returns false.
  btn_CreateDistrib->setEnabled(true);
  // A build that raised is reported like any other problem: its text is a critical entry of
  // the summary.
  if (built && OnScreenSaverBuilt) OnScreenSaverBuilt(this);
  ShowSummary();
}

TfraBuild::TfraBuild(QWidget* Parent) : TfraScreenSaverBase(Parent), FInner(new TfraScreenSaverBuild(this)) {
  setObjectName(QStringLiteral("TfraBuild"));
  Embed(this, FInner);
}

std::string TfraBuild::Caption() { return LoadResString(SSSPageBuildCaption); }
std::string TfraBuild::Hint() { return "|" + LoadResString(SSSPageBuildHint); }

void TfraBuild::UpdateFrame() {
  TfraScreenSaverBase::UpdateFrame();
  // The inner frame leaves both events to this page. It is a child of the page, so the captured
  // pointer lasts as long as the handlers can be called.
  FInner->OnMustSaveSlideShow = [this](TBaseWizardFrame*) { MustSaveSlideShow(); };
  FInner->OnScreenSaverBuilt = [this](TBaseWizardFrame*) { ScreenSaverBuilt(); };
}

// Returns no result: a refusal, a cancelled dialog or a failed save simply leaves the show
// modified, and CreateLocalClick notices that.
void TfraBuild::MustSaveSlideShow() {
  controls::IPromptService& prompts = controls::GetPromptService();
  if (prompts.MessageBox(this, "", LoadResString(SSSMustSaveFirst), mtConfirmation, {mbYes, mbNo}) != mrYes) return;
  // The show is the open document: it is saved the one way the toolbar, the menu and the close
  // question save it, with what Save As proposes (the show's own name in the folder of the
  // show dialogs) and the same remembered folder afterwards.
  if (Ref<IsvcSlideShowDocumentFileOperations> ops = DocumentFileOperationsOf(SlideShowOfWizard(ScreenSaverWizard()))) {
    ops->DocumentSaveAs({}, false);
    return;
  }
  // Reached when the show is not that of the open document: the file is then asked for here and
  // the show saved by SaveWizardShow.
  controls::TFileDialogOptions options;
  options.Title = LoadResString(SSSSaveDialogTitle);
  options.Filter = LoadResString(SSSSaveDialogFilter);
  options.DefaultExt = "kfd";
  options.OverwritePrompt = true;
  std::string file;
  if (!prompts.SaveFile(this, options, file)) return;
  TSlideShow* show = SlideShowOfWizard(ScreenSaverWizard());
  if (!show) return;
  if (!SaveWizardShow(show, file))
    prompts.MessageBox(this, "", Format(LoadResString(SSSCannotSave), file), mtError, {mbOK});
}

// ---- unit

namespace {

// Does nothing while there are no program properties or when the wizard's settings are already
// among them, so it can be called repeatedly.
void AddWizardSettings() {
  TProgramProperties* properties = GetProgramProperties();
  if (properties && !properties->GetProperties<TScreenSaverWizardProperties>())
    properties->AddProperties<TScreenSaverWizardProperties>(&TScreenSaverWizardProperties::StaticClass(), "");
}

}  // namespace

// The first function registers the pages, the second undoes it in reverse order.
Unit ScreenSaverWizardUnit{"ScreenSaverWizard",
                           [] {
                             controls::RegisterOutlookAppFrameClass(
                                 controls::OutlookAppFrameClassOf<TfraDefaultSettings>("TfraDefaultSettings"));
                             controls::RegisterOutlookAppFrameClass(
                                 controls::OutlookAppFrameClassOf<TfraSelectDestination>("TfraSelectDestination"));
                             controls::RegisterOutlookAppFrameClass(
                                 controls::OutlookAppFrameClassOf<TfraBuild>("TfraBuild"));
                             // Called at once for program properties that already exist, and
                             // queued for after initialization in case they are created later.
                             // When both calls find them, the second adds nothing.
                             AddWizardSettings();
                             if (Ref<IAfterInitialization> queue = GetAfterInitialization())
                               queue->AddProcedure(&AddWizardSettings);
                           },
                           [] {
                             controls::UnregisterOutlookAppFrameClass("TfraBuild");
                             controls::UnregisterOutlookAppFrameClass("TfraSelectDestination");
                             controls::UnregisterOutlookAppFrameClass("TfraDefaultSettings");
                             // The settings are taken out only if the program properties still
                             // exist at that point.
                             if (TProgramProperties* properties = GetProgramProperties())
                               properties->RemoveProperties(&TScreenSaverWizardProperties::StaticClass());
                           }};

}  // namespace qb
