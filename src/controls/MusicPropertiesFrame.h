#pragma once
// The editors of a slideshow's background music that live with the controls: the settings page
// "Musik-Einstellungen" (whether music plays, repeat, volume, fade-out at the end, synchronisation,
// lowering the music while sounds play) and the dialog "Einstellungen" of one song (what its
// sound format cannot do, a length given by hand). Also the sound-preview service both music
// pages use and the enumerator over a panel's children.
#include <cstdint>
#include <memory>
#include <string>

#include <QDialog>

#include "controls/PropertyFrameDialog.h"
#include "core/Units.h"
#include "media/sound/Sounds.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QWidget;

namespace qb {
class TMusicPlayListItem;
class TMusicProperties;
}  // namespace qb

namespace qb::controls {

class TFilenameEdit;
class THeadlineLabel;
class TKelvBitBtn;
class TKelvCxSpinEdit;

QB_RESOURCESTRING(SMusicPropertiesCaption, "Musik-Einstellungen")
QB_RESOURCESTRING(SSongInfoCaption, "Einstellungen")

// The part of a file a song plays, and how loud: a song of the background music is heard from its
// start position to its end position (0: to the end of the file) at its own volume (0..255).
struct TSoundPreviewPart {
  int32_t StartPos = 0;
  int32_t EndPos = 0;
  int32_t Volume = 255;
  bool operator==(const TSoundPreviewPart&) const = default;
};
// The part a play-list song plays.
TSoundPreviewPart SongPreviewPart(const TMusicPlayListItem& Item);

// The sound preview window: plays one file (the part of it given) modally. Registered by the
// preview's module; absent, listening does nothing.
struct IPreviewSoundForm : IInterface {
  QB_INTERFACE(IPreviewSoundForm, IInterface, "{C1D0E7A4-5B2F-4E61-9A3C-7F4B8D2E6A15}")
  virtual void Execute(const std::string& FileName, const TSoundPreviewPart& Part) = 0;
};
// Plays FileName (resolved against the open document) in the registered preview, if any.
void PreviewSound(const std::string& FileName, const TSoundPreviewPart& Part = {});
// A stored song name resolved against the open document's slideshow (unchanged without one).
std::string DocumentRelFilename(const std::string& FileName);

// The direct child widgets of a panel, in order.
class TControlEnumerator {
 public:
  explicit TControlEnumerator(QWidget* Control);
  bool MoveNext();
  QWidget* GetCurrent() const;

 private:
  QWidget* FControl;
  int FIndex = -1;
};
TControlEnumerator GetControlEnumerator(QWidget* Panel);

// Percent of a 0..255 volume shown on the pages (rounded) and back (halves to even).
int32_t VolumeToPercent(int32_t Volume);
int32_t PercentToVolume(double Percent);
// Milliseconds of a duration typed in seconds: truncated, with a small allowance so that a
// typed 2.01 s is not taken as the binary product 2009.999...
int32_t SecondsToTruncatedMs(double Seconds);

class TSlideShowPropertiesMusicPropertiesFrame : public TQtPropertyEditorFrame {
  QB_CLASS(TSlideShowPropertiesMusicPropertiesFrame, TQtPropertyEditorFrame)
 public:
  TSlideShowPropertiesMusicPropertiesFrame();
  static std::string Caption() { return LoadResString(SMusicPropertiesCaption); }
  static constexpr int32_t HelpContext = 12300;

  void UpdateGUI() override;
  TMusicProperties* Music() const;

  QCheckBox* chk_Enabled = nullptr;
  QCheckBox* chk_AutoRepeatList = nullptr;
  QCheckBox* chk_AutoFadeOut = nullptr;
  QCheckBox* chk_Synchronize = nullptr;
  QCheckBox* chk_FadeoutSounds = nullptr;
  TKelvBitBtn* btn_EditPlayList = nullptr;
  TKelvCxSpinEdit* edt_MasterVolume = nullptr;
  TKelvCxSpinEdit* edt_FadeOutDuration = nullptr;
  TKelvCxSpinEdit* edt_FadeVolume = nullptr;
  TKelvCxSpinEdit* edt_FadeDuration = nullptr;
  QLabel* lbl_FadeOutDuration = nullptr;
  QWidget* pnl_GeneralInner = nullptr;
  QWidget* pnl_Volume = nullptr;
  QWidget* pnl_Sync = nullptr;
  QWidget* pnl_Fade = nullptr;

  // Goes to the song-list page of the enclosing properties-list frame; nothing outside one.
  void EditPlayList();

 private:
  void UpdateEnabledStates();
};

class TSongInfoForm : public QDialog {
 public:
  // The help page of its "Hilfe" button (the background music's).
  static constexpr int32_t HelpContext = 12400;
  explicit TSongInfoForm(QWidget* Owner = nullptr);
  ~TSongInfoForm() override;

  // Takes the item's length, file name, the part it plays (start, end, volume: what "Sound
  // abspielen" plays) and (with a sound object) capabilities; the item itself is not kept.
  void SetSong(TMusicPlayListItem* Item);
  // Fills the controls and shows the dialog modally; true when closed with OK.
  bool Execute();
  // Fills the controls from the state.
  void FillControls();
  // Another file: a probe song tells its capabilities and length.
  void SetFileName(const std::string& FileName);

  int32_t Length() const noexcept { return FLength; }
  const std::string& FileName() const noexcept { return FFileName; }
  TSoundCapabilities Capabilities() const noexcept { return FCapabilities; }
  const TSoundPreviewPart& PreviewPart() const noexcept { return FPart; }

  QCheckBox* chk_NoThumbnail = nullptr;
  QCheckBox* chk_NoRip = nullptr;
  QCheckBox* chk_NoJump = nullptr;
  QCheckBox* chk_NoLength = nullptr;
  TFilenameEdit* edt_FileName = nullptr;
  TKelvCxSpinEdit* edt_Length = nullptr;
  QPushButton* btn_OK = nullptr;
  QPushButton* btn_Cancel = nullptr;
  QPushButton* btn_Help = nullptr;
  QPushButton* btn_Play = nullptr;

 private:
  void LengthChanged();
  void FreeProbe();

  TMusicPlayListItem* FProbe = nullptr;  // owned
  int32_t FLength = -1;
  std::string FFileName;
  TSoundPreviewPart FPart;
  TSoundCapabilities FCapabilities = 0;
  bool FFilling = false;
};

// Registers the music page in the class registry under its name.
extern Unit MusicPropertiesFrameUnit;

}  // namespace qb::controls
