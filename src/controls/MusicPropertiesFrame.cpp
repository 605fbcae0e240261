/*
 * Builds the settings page for a slideshow's background music and the dialog for a single song,
 * with the volume, duration and preview helpers around them. On the page, each user change is
 * written straight into the TMusicProperties object and announced through Changed, while UpdateGUI
 * carries values the other way with silent setters, so a refresh does not look like an edit. The
 * dialog instead works on its own copy of a song's data: SetSong or SetFileName loads it,
 * FillControls displays it, and the caller reads the result after Execute.
 */
#include "controls/MusicPropertiesFrame.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVariant>
#include <cmath>

#include "controls/ControlTools.h"
#include "controls/FileDialogs.h"
#include "controls/HeadlineLabel.h"
#include "controls/KelvBitBtn.h"
#include "controls/KelvCxSpinEdit.h"
#include "controls/PromptService.h"
#include "controls/PropertiesListFrame.h"
#include "controls/SubImageList.h"
#include "core/InterfaceFactory.h"
#include "document/SlideShow.h"
#include "media/formats/FileFilters.h"
#include "media/sound/MusicPlayList.h"
#include "platform/ui/QtStrings.h"
#include "streams/pictures/ImageList.h"
#include "streams/plugins/MainApplication.h"
#include "streams/services/ProgramFolders.h"
#include "streams/tree/TreeIntf.h"

namespace qb::controls {

namespace {

QB_RESOURCESTRING(SMusicGeneral, "Allgemein")
QB_RESOURCESTRING(SMusicEditPlayList, "Titelliste bearbeiten")
QB_RESOURCESTRING(SMusicAutoRepeat, "Titelliste automatisch wiederholen")
QB_RESOURCESTRING(SMusicEnabled, "Hintergrundmusik aktivieren")
QB_RESOURCESTRING(SMusicVolumeHeadline, "Lautstärke der Hintergrundmusik")
QB_RESOURCESTRING(SMusicMasterVolume, "Standardlautstärke:")
QB_RESOURCESTRING(SMusicAutoFadeOut, "Hintergrundmusik zum Ende der Fennick ausblenden")
QB_RESOURCESTRING(SMusicFadeOutDuration, "Ausblenddauer:")
QB_RESOURCESTRING(SMusicSyncHeadline, "Synchronisation")
QB_RESOURCESTRING(SMusicSyncNote,
                  "Hinweis: Bei Aktivierung dieser Option wird die Hintergrundmusik synchron zum Ablauf der "
                  "Fennick abgespielt. Bsp.: Wenn Sie die Fennick pausieren, stoppt die Musik ebenfalls.")
QB_RESOURCESTRING(SMusicSynchronize, "Hintergrundmusik mit Fennick synchronisieren")
QB_RESOURCESTRING(SMusicFadeHeadline, "Musik abblenden, wenn Sounds laufen")
QB_RESOURCESTRING(SMusicFadeNote, "Diese Einstellungen gelten, wenn ein Soundobjekt die Hintergrundmusik ausblendet.")
QB_RESOURCESTRING(SMusicFadeVolume, "Abblendlautstärke:")
QB_RESOURCESTRING(SMusicFadeDuration, "Abblenddauer:")
QB_RESOURCESTRING(SMusicFadeSounds, "Auch Sounds abblenden")
QB_RESOURCESTRING(SSongRestrictions, "Einschränkungen")
QB_RESOURCESTRING(SSongRestrictionsNote,
                  "Einige Soundformate können nur mit Einschränkungen oder zusätzlichen Angaben in der Fennick "
                  "verwendet werden.")
QB_RESOURCESTRING(SSongNoThumbnail, "keine Wellenform (Thumbnails)")
QB_RESOURCESTRING(SSongNoRip, "keine Videoerstellung möglich")
QB_RESOURCESTRING(SSongNoJump, "keine Sprünge im Lied möglich")
QB_RESOURCESTRING(SSongNoLength, "keine Länge ermittelbar")
QB_RESOURCESTRING(SSongSettingsNote, "Ohne Längenangabe kann die Sounddatei nicht in der Fennick verwendet werden.")
QB_RESOURCESTRING(SSongFileName, "Dateiname:")
QB_RESOURCESTRING(SSongManualLength, "Manuelle Längenangabe:")
QB_RESOURCESTRING(SSongPreview, "Vorschau")
QB_RESOURCESTRING(SSongPlay, "Sound abspielen")
QB_RESOURCESTRING(SSongOK, "OK")
QB_RESOURCESTRING(SSongCancel, "Abbrechen")
QB_RESOURCESTRING(SSongHelp, "&Hilfe")
QB_RESOURCESTRING(SAllSupportedFormats, "Alle unterstützten Formate")

QLabel* NoteLabel(const std::string& Text, QWidget* Parent, int X, int Y, int W, int H) {
  auto* l = new QLabel(ToQString(Text), Parent);
  // The height is fixed by the caller, so it has to leave room for the wrapped lines: a longer
  // text needs a larger H here and a taller panel around it.
  l->setWordWrap(true);
  l->setGeometry(X, Y, W, H);
  return l;
}

QCheckBox* CheckBox(const std::string& Text, const char* Name, QWidget* Parent, int X, int Y, int W) {
  auto* c = new QCheckBox(ToQString(Text), Parent);
  c->setObjectName(Name);
  c->setGeometry(X, Y, W, 19);
  return c;
}

// Makes one of two kinds of box: seconds as a float from 0.1 to 9999 in steps of 0.1, or a
// percentage as a whole number from 0 to 100. The page's handlers convert both into the stored
// units, milliseconds and 0..255.
TKelvCxSpinEdit* SpinEdit(const char* Name, QWidget* Parent, int X, int Y, bool Seconds, TOnChangeModes Modes) {
  auto* e = new TKelvCxSpinEdit(Parent);
  e->setObjectName(Name);
  e->setGeometry(X, Y, 80, 21);
  TKelvCxSpinEditProperties& p = e->Properties();
  if (Seconds) {
    p.ValueType = vtFloat;
    p.MinValue = 0.1;
    p.MaxValue = 9999;
    p.Increment = 0.1;
    e->SetDisplayFormat("s", 2, 0, true, true);
  } else {
    p.ValueType = vtInt;
    p.MinValue = 0;
    p.MaxValue = 100;
    e->SetDisplayFormat("%", 0, 0, true, true);
  }
  e->SetChangeModes(Modes);
  // Properties() hands out a reference that is written field by field, so the control is told once
  // at the end, when type, limits and modes are all in place.
  e->PropertiesChanged();
  return e;
}

// A headline with the panel it heads below it; answers the panel.
QWidget* HeadedPanel(const std::string& Title, const char* Name, QWidget* Page, int& Y, int Height) {
  auto* headline = new THeadlineLabel(ToQString(Title), Page);
  headline->setGeometry(8, Y, 397, 20);
  auto* panel = new QWidget(Page);
  panel->setObjectName(Name);
  panel->setGeometry(8, Y + 22, 397, Height);
  headline->SetExpandableControl(panel);
  // Y is the caller's running position: 22 for the headline row, then the panel, then a gap of 6.
  // Starting at 4 with a height of 56, the panel sits at 26 and the next headline at 4 + 22 + 56 +
  // 6 = 88.
  Y += 22 + Height + 6;
  return panel;
}

}  // namespace

// ---- helpers ----------------------------------------------------------------------------------

std::string DocumentRelFilename(const std::string& FileName) {
  // Walks from the application to its document, then to the slideshow's tree and the object behind
  // it. A null at one step makes the later ones null too, so a single test of show at the end
  // covers every way of having no slideshow.
  Ref<IMainApplication> app = GetMainApplication();
  Ref<ISlideShowDocument> doc = app ? Query<ISlideShowDocument>(app->GetDocument()) : nullptr;
  Ref<ITree> tree = doc ? Query<ITree>(doc->GetSlideShow()) : nullptr;
  auto* show = tree ? dynamic_cast<TSlideShow*>(tree->Self()) : nullptr;
  if (!show) return FileName;
  try {
    return show->RelFilename(FileName);
  } catch (const Exception&) {
    // A name that cannot be resolved is passed on as stored; the caller then finds out when it
    // tries to open the file.
    return FileName;
  }
}

TSoundPreviewPart SongPreviewPart(const TMusicPlayListItem& Item) {
  // The values are assigned by position, so their order must follow the fields of
  // TSoundPreviewPart: start, end, volume.
  return TSoundPreviewPart{Item.StartPos, Item.EndPos, Item.StartVolume};
}

void PreviewSound(const std::string& FileName, const TSoundPreviewPart& Part) {
  // Two separate conditions end this quietly: no interface factory at all, or a factory that has
  // no preview window to give.
  if (!InterfaceFactoryAssigned()) return;
  if (Ref<IPreviewSoundForm> preview = TryCreateInterfaceOf<IPreviewSoundForm>())
    preview->Execute(DocumentRelFilename(FileName), Part);
}

TControlEnumerator::TControlEnumerator(QWidget* Control) : FControl(Control) {}

// Starts at -1, so MoveNext has to be called before the first GetCurrent. With three children the
// index goes 0, 1, 2, and the fourth call answers false and leaves it at 2. A null panel counts as
// having no children.
bool TControlEnumerator::MoveNext() {
  const int count = FControl ? static_cast<int>(FControl->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size()) : 0;
  if (FIndex >= count - 1) return false;
  ++FIndex;
  return true;
}

QWidget* TControlEnumerator::GetCurrent() const {
  // The child list is read afresh here and in MoveNext, so adding or removing children during a
  // walk shifts what an index means. Valid only after MoveNext has answered true.
  return FControl->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).at(FIndex);
}

TControlEnumerator GetControlEnumerator(QWidget* Panel) { return TControlEnumerator(Panel); }

// Volume 128 is 50.196 percent and shows as 50; 50 percent is 127.5 and is stored as 128. Each
// whole percentage survives the round trip, because rounding the volume moves it by at most half a
// step, about 0.2 percent.
int32_t VolumeToPercent(int32_t Volume) { return static_cast<int32_t>(std::nearbyint(Volume / 255.0 * 100.0)); }
int32_t PercentToVolume(double Percent) { return static_cast<int32_t>(std::nearbyint(Percent / 100.0 * 255.0)); }
// The part below a millisecond is dropped, not rounded: 1.2345 s becomes 1234 ms. The allowance is
// far smaller than a millisecond, so it only lifts values that lie just under a whole one.
int32_t SecondsToTruncatedMs(double Seconds) { return static_cast<int32_t>(std::trunc(Seconds * 1000.0 + 1e-6)); }

// ---- the music page ---------------------------------------------------------------------------

TSlideShowPropertiesMusicPropertiesFrame::TSlideShowPropertiesMusicPropertiesFrame() {
  QWidget* page = Widget();
  page->resize(413, 420);
  page->setProperty("HelpContext", HelpContext);
  // The page's number boxes commit on Return or on losing focus; the length box of the song dialog
  // also commits on each step.
  const TOnChangeModes commit{ocmReturn, ocmLooseFocus};
  int y = 4;

  QWidget* general = HeadedPanel(LoadResString(SMusicGeneral), "pnl_General", page, y, 56);
  // The inner panel holds the button and the repeat box but not chk_Enabled, which sits directly
  // on the outer panel. UpdateEnabledStates greys out the inner panel only; otherwise switching
  // music off would also disable the box that switches it on again.
  pnl_GeneralInner = new QWidget(general);
  pnl_GeneralInner->setObjectName("pnl_GeneralInner");
  pnl_GeneralInner->setGeometry(0, 0, 397, 30);
  btn_EditPlayList = new TKelvBitBtn(pnl_GeneralInner);
  btn_EditPlayList->setObjectName("btn_EditPlayList");
  btn_EditPlayList->setText(ToQString(LoadResString(SMusicEditPlayList)));
  btn_EditPlayList->setGeometry(0, 2, 150, 25);
  // Without a factory, an image list or the picture, the button simply keeps its text.
  if (InterfaceFactoryAssigned())  // the editor adds its pictures to the image list by name
    if (Ref<IBaseImageList> images = TryCreateInterfaceOf<IBaseImageList>())
      if (Ref<IBitmap32> music = images->GetImage(std::string("MUSIC"))) {
        btn_EditPlayList->SetGlyph(Bitmap32ToQImage(music.get()));
        // and the same twice as fine, for scaled screens
        if (Ref<IBitmap32> fine = images->GetImage(std::string("MUSIC") + FinePictureSuffix))
          btn_EditPlayList->SetFineGlyph(Bitmap32ToQImage(fine.get()));
      }
  chk_AutoRepeatList = CheckBox(LoadResString(SMusicAutoRepeat), "chk_AutoRepeatList", pnl_GeneralInner, 160, 6, 237);
  chk_Enabled = CheckBox(LoadResString(SMusicEnabled), "chk_Enabled", general, 0, 34, 397);

  pnl_Volume = HeadedPanel(LoadResString(SMusicVolumeHeadline), "pnl_Volume", page, y, 78);
  new QLabel(ToQString(LoadResString(SMusicMasterVolume)), pnl_Volume);
  // The label has no variable of its own; back() finds it as the last label added to the panel, so
  // this has to stay directly behind its creation.
  pnl_Volume->findChildren<QLabel*>().back()->setGeometry(0, 2, 140, 21);
  edt_MasterVolume = SpinEdit("edt_MasterVolume", pnl_Volume, 150, 2, false, commit);
  chk_AutoFadeOut = CheckBox(LoadResString(SMusicAutoFadeOut), "chk_AutoFadeOut", pnl_Volume, 0, 29, 397);
  lbl_FadeOutDuration = new QLabel(ToQString(LoadResString(SMusicFadeOutDuration)), pnl_Volume);
  lbl_FadeOutDuration->setObjectName("lbl_FadeOutDuration");
  lbl_FadeOutDuration->setGeometry(16, 54, 130, 21);
  edt_FadeOutDuration = SpinEdit("edt_FadeOutDuration", pnl_Volume, 150, 54, true, commit);

  pnl_Sync = HeadedPanel(LoadResString(SMusicSyncHeadline), "pnl_Sync", page, y, 66);
  NoteLabel(LoadResString(SMusicSyncNote), pnl_Sync, 0, 0, 397, 42);
  chk_Synchronize = CheckBox(LoadResString(SMusicSynchronize), "chk_Synchronize", pnl_Sync, 0, 46, 397);

  pnl_Fade = HeadedPanel(LoadResString(SMusicFadeHeadline), "pnl_Fade", page, y, 100);
  NoteLabel(LoadResString(SMusicFadeNote), pnl_Fade, 0, 0, 397, 28);
  (new QLabel(ToQString(LoadResString(SMusicFadeVolume)), pnl_Fade))->setGeometry(0, 32, 140, 21);
  edt_FadeVolume = SpinEdit("edt_FadeVolume", pnl_Fade, 150, 32, false, commit);
  (new QLabel(ToQString(LoadResString(SMusicFadeDuration)), pnl_Fade))->setGeometry(0, 56, 140, 21);
  edt_FadeDuration = SpinEdit("edt_FadeDuration", pnl_Fade, 150, 56, true, commit);
  chk_FadeoutSounds = CheckBox(LoadResString(SMusicFadeSounds), "chk_FadeoutSounds", pnl_Fade, 0, 80, 397);
  // y has now moved past the last panel, so the provisional height gives way to the real one: 88,
  // 194, 288 and finally 416.
  page->resize(413, y);

  // Each box writes its field at once; the two that govern others recompute the states.
  const auto bindBox = [this](QCheckBox* Box, bool TMusicProperties::*Field, bool States) {
    // Field and States are captured by value because the handler outlives this constructor.
    // Widget() as the context object ends the connection when the page widget is destroyed.
    QObject::connect(Box, &QCheckBox::toggled, Widget(), [this, Field, States](bool On) {
      // Field is a pointer to member, which lets one handler serve all five boxes. Without a music
      // object nothing is stored, but the states and the notification still follow.
      if (TMusicProperties* m = Music()) m->*Field = On;
      if (States) UpdateEnabledStates();
      Changed();
    });
  };
  bindBox(chk_Enabled, &TMusicProperties::Enabled, true);
  bindBox(chk_AutoFadeOut, &TMusicProperties::AutoFadeOutOnSlideShowEnd, true);
  bindBox(chk_AutoRepeatList, &TMusicProperties::AutoRepeatList, false);
  bindBox(chk_Synchronize, &TMusicProperties::Synchronize, false);
  bindBox(chk_FadeoutSounds, &TMusicProperties::BackgroundMusicFadeoutSounds, false);
  edt_MasterVolume->Properties().OnValueChanged = [this](TKelvCxSpinEdit* e) {
    // A percentage within the box's 0..100 gives 0..255, which just fits the uint8_t.
    if (TMusicProperties* m = Music()) m->MasterVolume = static_cast<uint8_t>(PercentToVolume(e->Value()));
    // Reads the stored volume back into the box, so the page shows what was really kept after the
    // conversion.
    UpdateGUI();
    Changed();
  };
  edt_FadeVolume->Properties().OnValueChanged = [this](TKelvCxSpinEdit* e) {
    if (TMusicProperties* m = Music()) m->BackgroundMusicFadeVolume = PercentToVolume(e->Value());
    UpdateGUI();
    Changed();
  };
  edt_FadeOutDuration->Properties().OnValueChanged = [this](TKelvCxSpinEdit* e) {
    if (TMusicProperties* m = Music()) m->AutoFadeOutFadeOutDuration = SecondsToTruncatedMs(e->Value());
    Changed();
  };
  edt_FadeDuration->Properties().OnValueChanged = [this](TKelvCxSpinEdit* e) {
    if (TMusicProperties* m = Music()) m->BackgroundMusicFadeDuration = SecondsToTruncatedMs(e->Value());
    Changed();
  };
  QObject::connect(btn_EditPlayList, &QPushButton::clicked, Widget(), [this] { EditPlayList(); });
}

// Null when FProperties is unset or is some other kind of properties object. The callers here test
// the result before using it.
TMusicProperties* TSlideShowPropertiesMusicPropertiesFrame::Music() const {
  return dynamic_cast<TMusicProperties*>(FProperties);
}

void TSlideShowPropertiesMusicPropertiesFrame::UpdateGUI() {
  TQtPropertyEditorFrame::UpdateGUI();
  TMusicProperties* m = Music();
  // With no music object the controls keep their present contents.
  if (!m) return;
  SetCheckBoxSilently(chk_Enabled, m->Enabled);
  SetCheckBoxSilently(chk_AutoFadeOut, m->AutoFadeOutOnSlideShowEnd);
  SetCheckBoxSilently(chk_AutoRepeatList, m->AutoRepeatList);
  SetCheckBoxSilently(chk_Synchronize, m->Synchronize);
  SetCheckBoxSilently(chk_FadeoutSounds, m->BackgroundMusicFadeoutSounds);
  edt_MasterVolume->SetValueSilently(VolumeToPercent(m->MasterVolume));
  edt_FadeVolume->SetValueSilently(VolumeToPercent(m->BackgroundMusicFadeVolume));
  // Stored in milliseconds, shown in seconds: 2500 becomes 2.5.
  edt_FadeOutDuration->SetValueSilently(m->AutoFadeOutFadeOutDuration / 1000.0);
  edt_FadeDuration->SetValueSilently(m->BackgroundMusicFadeDuration / 1000.0);
  // Must come after the boxes are set, because the states are computed from the check boxes and
  // not from the music object. The silent setters do not trigger it themselves.
  UpdateEnabledStates();
}

void TSlideShowPropertiesMusicPropertiesFrame::UpdateEnabledStates() {
  const bool on = chk_Enabled->isChecked();
  for (QWidget* panel : {pnl_GeneralInner, pnl_Volume, pnl_Sync, pnl_Fade}) SetControlEnabledRecursive(panel, on);
  // The fade-out label and box lie inside pnl_Volume, which the loop above has just switched as a
  // whole. They need both conditions, so they are set after the loop; before it, their state would
  // be overwritten.
  const bool fade = on && chk_AutoFadeOut->isChecked();
  lbl_FadeOutDuration->setEnabled(fade);
  edt_FadeOutDuration->setEnabled(fade);
}

void TSlideShowPropertiesMusicPropertiesFrame::EditPlayList() {
  // The song-list page is found by its registered class name, so this code does not depend on that
  // class's header.
  if (TPropertiesListFrame* frame = FindParentPropertiesListFrame(Widget()))
    frame->GotoPage(ClassRegistry::GetClass("TSlideShowPropertiesMusicEditorFrame"));
}

// ---- the song dialog --------------------------------------------------------------------------

TSongInfoForm::TSongInfoForm(QWidget* Owner) : QDialog(Owner) {
  setObjectName("TSongInfoForm");
  setWindowTitle(ToQString(LoadResString(SSongInfoCaption)));
  resize(559, 265);
  auto* restrictions = new QLabel(ToQString(LoadResString(SSongRestrictions)), this);
  restrictions->setGeometry(8, 8, 260, 18);
  NoteLabel(LoadResString(SSongRestrictionsNote), this, 8, 28, 260, 44);
  chk_NoThumbnail = CheckBox(LoadResString(SSongNoThumbnail), "chk_NoThumbnail", this, 8, 78, 260);
  chk_NoRip = CheckBox(LoadResString(SSongNoRip), "chk_NoRip", this, 8, 100, 260);
  chk_NoJump = CheckBox(LoadResString(SSongNoJump), "chk_NoJump", this, 8, 122, 260);
  chk_NoLength = CheckBox(LoadResString(SSongNoLength), "chk_NoLength", this, 8, 144, 260);
  auto* settings = new QLabel(ToQString(LoadResString(SSongInfoCaption)), this);
  settings->setGeometry(284, 8, 267, 18);
  NoteLabel(LoadResString(SSongSettingsNote), this, 284, 28, 267, 30);
  (new QLabel(ToQString(LoadResString(SSongFileName)), this))->setGeometry(284, 62, 267, 18);
  edt_FileName = new TFilenameEdit(this);
  edt_FileName->setObjectName("edt_FileName");
  edt_FileName->setGeometry(284, 82, 267, 23);
  // A new name therefore arrives through the control's OnChange, which leads to SetFileName.
  edt_FileName->Edit()->setReadOnly(true);  // no direct typing
  edt_FileName->Dialog()->Filter = SoundFileDialogFilter(LoadResString(SAllSupportedFormats), {});
  (new QLabel(ToQString(LoadResString(SSongManualLength)), this))->setGeometry(284, 112, 160, 21);
  edt_Length = new TKelvCxSpinEdit(this);
  edt_Length->setObjectName("edt_Length");
  edt_Length->setGeometry(450, 112, 100, 21);
  edt_Length->Properties().ValueType = vtFloat;
  edt_Length->Properties().Increment = 0.1;
  edt_Length->SetDisplayFormat("s", 1, 0, true, true);
  edt_Length->SetChangeModes({ocmStep, ocmReturn, ocmLooseFocus});
  edt_Length->PropertiesChanged();
  (new QLabel(ToQString(LoadResString(SSongPreview)), this))->setGeometry(284, 142, 267, 18);
  btn_Play = new QPushButton(ToQString(LoadResString(SSongPlay)), this);
  btn_Play->setObjectName("btn_Play");
  btn_Play->setGeometry(284, 162, 140, 25);
  btn_OK = new QPushButton(ToQString(LoadResString(SSongOK)), this);
  btn_OK->setObjectName("btn_OK");
  btn_OK->setDefault(true);
  btn_OK->setGeometry(268, 228, 89, 25);
  btn_Cancel = new QPushButton(ToQString(LoadResString(SSongCancel)), this);
  btn_Cancel->setObjectName("btn_Cancel");
  btn_Cancel->setGeometry(364, 228, 89, 25);
  btn_Help = new QPushButton(ToQString(LoadResString(SSongHelp)), this);
  btn_Help->setObjectName("btn_Help");
  btn_Help->setGeometry(460, 228, 89, 25);

  // The capability boxes only show: a click puts the box back without a second event.
  for (QCheckBox* box : {chk_NoThumbnail, chk_NoRip, chk_NoJump, chk_NoLength})
    QObject::connect(box, &QCheckBox::toggled, this, [box](bool On) { SetCheckBoxSilently(box, !On); });
  edt_Length->Properties().OnValueChanged = [this](TKelvCxSpinEdit*) { LengthChanged(); };
  // SetFileName ends in FillControls, which writes the name back silently; a normal write would
  // call this handler again.
  edt_FileName->OnChange = [this] { SetFileName(edt_FileName->FileName().toStdString()); };
  QObject::connect(btn_OK, &QPushButton::clicked, this, [this] { accept(); });
  QObject::connect(btn_Cancel, &QPushButton::clicked, this, [this] { reject(); });
  // The song's settings are explained on the background music's help page.
  QObject::connect(btn_Help, &QPushButton::clicked, this, [this] {
    if (!InterfaceFactoryAssigned()) return;
    if (Ref<IHelpFile> help = TryCreateInterfaceOf<IHelpFile>())
      help->ShowHelp(static_cast<uintptr_t>(winId()), std::to_string(HelpContext), {});
  });
  BindHelpKey(btn_Help);
  // The file name and part are read when the button is clicked, so a file chosen in the meantime
  // is the one played.
  QObject::connect(btn_Play, &QPushButton::clicked, this, [this] { PreviewSound(FFileName, FPart); });
}

TSongInfoForm::~TSongInfoForm() { FreeProbe(); }

// The sound object is released before the item that holds it. The pointer is then nil, so SetSong,
// SetFileName and the destructor can all call this whether or not a probe exists.
void TSongInfoForm::FreeProbe() {
  if (!FProbe) return;
  FProbe->FreeSoundObject();
  FreeAndNil(FProbe);
}

// Only the state changes here; the controls follow when Execute or FillControls runs. A null item
// drops the probe but leaves the earlier length, name, part and capabilities standing.
void TSongInfoForm::SetSong(TMusicPlayListItem* Item) {
  FreeProbe();
  if (!Item) return;
  FLength = Item->GetLength();
  FFileName = Item->Filename();
  FPart = SongPreviewPart(*Item);
  // Without a sound object the capabilities are 0, so all four restriction boxes will be ticked.
  FCapabilities = Item->SoundObject ? Item->SoundObject->Capabilities() : 0;
}

void TSongInfoForm::SetFileName(const std::string& FileName) {
  FreeProbe();
  FFileName = FileName;
  // The probe is a throwaway song owned by the dialog, so trying out a file does not touch the
  // play-list item given to SetSong.
  FProbe = New<TMusicPlayListItem>();
  FProbe->SetFilename(FileName);
  FProbe->SetTotalLength(-1);
  FLength = -1;
  // The sound object is created from the resolved path, while FFileName and the probe keep the
  // name as given, which is what FileName() returns.
  if (FProbe->CreateSoundObject(DocumentRelFilename(FileName), false)) {
    FCapabilities = FProbe->SoundObject->Capabilities();
    FLength = FProbe->SoundObject->GetLength();
  } else {
    // A file that cannot be opened ends with no capabilities and a length of -1, so OK stays
    // disabled until a length is entered by hand.
    FProbe->FreeSoundObject();
    FCapabilities = 0;
  }
  FillControls();
}

void TSongInfoForm::FillControls() {
  FFilling = true;
  // Each capability is one bit, numbered by its enum value: a value of 2 is tested with the mask
  // 4. The boxes state restrictions, so a box is ticked when its bit is clear.
  const auto missing = [this](TSoundCapability c) { return (FCapabilities & (1u << c)) == 0; };
  SetCheckBoxSilently(chk_NoThumbnail, missing(scCanCreateThumbnail));
  SetCheckBoxSilently(chk_NoRip, missing(scCanRip));
  SetCheckBoxSilently(chk_NoJump, missing(scCanJump));
  SetCheckBoxSilently(chk_NoLength, missing(scCanGetLength));
  SetFilenameEditSilently(edt_FileName, ToQString(FFileName), false);
  const double seconds = FLength > 0 ? FLength / 1000.0 : 0.0;
  edt_Length->SetMinValueSilently(0);
  // A known length is also the upper limit: at 2500 ms the box accepts 0 to 2.5 s, so the song can
  // be shortened but not extended. The limits are set before the value so that it meets this
  // song's range and not the previous one's.
  edt_Length->SetMaxValueSilently(seconds);  // 0 and 0: no bounds
  edt_Length->SetValueSilently(seconds);
  btn_OK->setEnabled(FLength > 0);
  FFilling = false;
}

void TSongInfoForm::LengthChanged() {
  // Keeps FillControls from feeding its own value back into FLength through the box's display
  // value.
  if (FFilling) return;
  // Rounds to the nearest millisecond, unlike the page's durations: 2.01 s multiplies to
  // 2009.999... and still gives 2010.
  FLength = static_cast<int32_t>(std::nearbyint(edt_Length->Value() * 1000.0));
  btn_OK->setEnabled(FLength > 0);
}

// The edits go into the dialog's state as they are made, and Cancel does not undo them. Callers
// should take Length() and FileName() only when this answers true.
bool TSongInfoForm::Execute() {
  FillControls();
  return GetPromptService().ExecDialog(this) == QDialog::Accepted;
}

// The first function enters the page class in the registry, and the second takes the same class
// out again; the two have to stay a pair.
Unit MusicPropertiesFrameUnit{
    "MusicPropertiesFrame",
    [] { ClassRegistry::RegisterClass(TSlideShowPropertiesMusicPropertiesFrame::StaticClass()); },
    [] { ClassRegistry::UnRegisterClass(TSlideShowPropertiesMusicPropertiesFrame::StaticClass()); }};

}  // namespace qb::controls
