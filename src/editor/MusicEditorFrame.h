#pragma once
// The settings page "Hintergrundmusik": the slideshow's background-music play list as a list of
// songs that the user fills from files (with a length check and waveform thumbnails), reorders
// by buttons or by dragging, listens to, tunes song by song, and imports from or saves to song
// lists (".ksl") and M3U play lists.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QIcon>

#include "controls/PropertyFrameDialog.h"
#include "core/Units.h"
#include "media/sound/Sounds.h"

class QAction;
class QLabel;
class QToolBar;
class QTreeWidget;
class QWidget;

namespace qb {
class TMusicPlayList;
class TMusicPlayListItem;
class TMusicProperties;
namespace controls {
class TKelvBitBtn;
class TKelvCxSpinEdit;
}  // namespace controls

QB_RESOURCESTRING(SMusicEditorCaption, "Hintergrundmusik")
QB_RESOURCESTRING(SLoadingMusic, "lade Musik... (%d%%)")
QB_RESOURCESTRING(SMusicNotAdded, "Diese Dateien wurden nicht hinzugefügt:")
QB_RESOURCESTRING(SMusicNotASound, "Die Datei ist keine Musik, die dieses Programm abspielen kann.")
QB_RESOURCESTRING(SCannotSaveFile, "Die Datei \"%s\" kann nicht gespeichert werden.")
QB_RESOURCESTRING(SReplacePlayListQuestion,
                  "Die Titelliste aus \"%s\" ersetzt alle Lieder der bisherigen Titelliste. Möchten Sie fortfahren?")
QB_RESOURCESTRING(SCannotLoadPlayList, "Die Datei \"%s\" kann nicht als Titelliste gelesen werden. Die bisherige Titelliste bleibt erhalten.")
QB_RESOURCESTRING(SPlayListFileFilter, "Fennick Songliste (*.ksl)|*.ksl|Winamp M3U-Playlist (*.m3u)|*.m3u|")

class TSlideShowPropertiesMusicEditorFrame : public controls::TQtPropertyEditorFrame {
  QB_CLASS(TSlideShowPropertiesMusicEditorFrame, controls::TQtPropertyEditorFrame)
 public:
  static constexpr int32_t HelpContext = 12400;
  TSlideShowPropertiesMusicEditorFrame();
  ~TSlideShowPropertiesMusicEditorFrame() override;
  static std::string Caption() { return LoadResString(SMusicEditorCaption); }

  void UpdateGUI() override;
  TMusicProperties* Music() const;
  TMusicPlayList* PlayList() const;

  // Adds the files as songs (the action's work after its dialog).
  void AddFiles(const std::vector<std::string>& Files);
  void RemoveSelected();
  void MoveSelected(int Delta);
  // Imports the last of the files that load; FilterIndex is the open dialog's 1-based entry. A
  // list that has songs is replaced only when the user agrees.
  void ImportPlayLists(const std::vector<std::string>& Files, int FilterIndex);
  // Saves under FileName (extension added by FilterIndex when it has none); false on failure,
  // which the user is told.
  bool SavePlayList(std::string FileName, int FilterIndex);
  void NewPlayList();
  // The rows are in a new order (after a drag): the play list follows them.
  void ApplyRowOrder();
  // Runs the song dialog for the item; true on OK (the item then has the dialog's file and length).
  bool RunSongDialog(TMusicPlayListItem* Item);
  // Fills the song settings and updates the actions now (what a queued refresh request does).
  void Refresh();
  // Row texts: "1." and "1:23" or "?".
  static std::string RowNumberText(int Row);
  static std::string LengthText(int32_t PlayLength);

  // Opens a song's sound; answers whether it could, and its capabilities. Replaceable for tests.
  std::function<bool(TMusicPlayListItem* Item, TSoundCapabilities& Capabilities)> ProbeSound;

  QToolBar* ToolBar = nullptr;
  QTreeWidget* lst_Songs = nullptr;
  controls::TKelvBitBtn* btn_Up = nullptr;
  controls::TKelvBitBtn* btn_Down = nullptr;
  QWidget* pnl_SongSettings = nullptr;
  controls::TKelvCxSpinEdit* edt_Volume = nullptr;
  controls::TKelvCxSpinEdit* edt_StartPos = nullptr;
  controls::TKelvCxSpinEdit* edt_EndPos = nullptr;
  controls::TKelvCxSpinEdit* edt_FadeIn = nullptr;
  controls::TKelvCxSpinEdit* edt_FadeOut = nullptr;
  controls::TKelvCxSpinEdit* edt_WaitToStart = nullptr;
  controls::TKelvCxSpinEdit* edt_WaitForNext = nullptr;
  QLabel* lbl_StartPos = nullptr;
  QLabel* lbl_FadeOut = nullptr;
  QWidget* lbl_Headline = nullptr;  // "Hintergrundlieder" over the list
  QAction* act_Add = nullptr;
  QAction* act_Remove = nullptr;
  QAction* act_Listen = nullptr;
  QAction* act_MusicSettings = nullptr;
  QAction* act_SongSettings = nullptr;
  QAction* act_PlayList = nullptr;
  QAction* act_New = nullptr;
  QAction* act_Import = nullptr;
  QAction* act_Save = nullptr;
  QAction* act_Download = nullptr;  // the link to music to download (none without an address)

 private:
  // Places the controls for the page's size: the list grows with it, the song settings stay
  // at the bottom, the move buttons at the right.
  void Arrange();
  void RebuildList();
  void RequestRefresh();
  void UpdateActions();
  void FillSongSettings();
  std::vector<int> SelectedRows() const;
  TMusicPlayListItem* FirstSelectedItem() const;
  void SongFieldChanged(controls::TKelvCxSpinEdit* Edit);
  void AddSongsAction();
  void ImportAction();
  void SaveAction();
  void SongSettingsAction();
  void Listen();
  void BuildMissingThumbnails();
  void SetMusicFolder(const std::string& Folder);
  std::string MusicFolder() const;

  QIcon FMusicIcon;
  bool FFirstRefresh = true;
  bool FFilling = false;
  bool FRefreshPending = false;
  // Sets the busy text and runs the main thread's pending work (posted calls and paints, no user
  // input), when Force or at least BusyStepInterval ms after the last step: a long song keeps
  // the window and the program's queued calls alive without paying for an update per block.
  void BusyStep(const std::string& Caption, bool Force);
  static constexpr int64_t BusyStepInterval = 10;
  float FFileProgress = 0, FAddProgress = 0;
  int64_t FLastBusyStep = 0;
  std::shared_ptr<TSlideShowPropertiesMusicEditorFrame*> FAlive =
      std::make_shared<TSlideShowPropertiesMusicEditorFrame*>(this);
};

// Registers the song-list page in the class registry under its name.
extern Unit MusicEditorFrameUnit;

}  // namespace qb
