#pragma once
// Folder pickers and the dialog that adds the files of a folder: the directory frame (a folder
// edit with completion, a folder tree, a link that creates a folder, OK and Cancel), the box that
// shows the frame in a modal dialog, the folder edit whose button opens that box, and the
// add-files dialog that searches a folder (and its subfolders) on a worker thread.
#include <QDialog>
#include <QString>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "controls/FileDialogs.h"
#include "core/StringLists.h"

class QCheckBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;
class QToolButton;
class QTreeView;

namespace qb::controls {

enum TVETDirectoryDialogOption : uint8_t { doPathMustExist = 1, doPerformCreate = 2, doPromt = 4, doUNCFormat = 8 };
using TVETDirectoryDialogOptions = uint8_t;

class TVETDirectoryFrame : public QWidget {
 public:
  explicit TVETDirectoryFrame(QWidget* Parent = nullptr);

  TVETDirectoryDialogOptions DialogOptions() const noexcept { return FDialogOptions; }
  void SetDialogOptions(TVETDirectoryDialogOptions Value);
  QString Directory() const { return FDirectory; }
  // Moves the tree to Value, or to its deepest existing ancestor, and takes Value as the folder.
  void SetDirectory(const QString& Value);
  // The result of the last OK (false until then).
  bool OkFlag() const noexcept { return FOk; }
  // The folder the tree shows as current (empty without one).
  QString TreePath() const;

  void ClickOK();
  void ClickCancel();
  // "Verzeichnis anlegen": asks for a name and creates that folder below the tree's folder.
  void CreateDirClicked();

  std::function<void()> OnOK;
  std::function<void()> OnCancel;

  QLineEdit* DirectoryEdit;
  QLabel* lblCreateDir;
  QTreeView* VET;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QTimer* PollTimer;

 private:
  void AcceptFolder(const QString& Value);
  void BrowseTo(const QString& Folder);
  void TreeSelected();
  void PollEdit();
  bool CreateDirectoryChecked();

  QFileSystemModel* FModel;
  TVETDirectoryDialogOptions FDialogOptions = 0;
  QString FDirectory;
  bool FOk = false;
  bool FBrowsing = false;
};

// Shows a directory frame in a modal dialog (through the prompt service).
class TVETDirectoryBox : public QObject, public IFileDialogComponent {
 public:
  explicit TVETDirectoryBox(QObject* Owner = nullptr);
  TVETDirectoryDialogOptions DialogOptions = 0;
  QString Directory;
  QString Title;  // "Verzeichnis auswählen" unless set
  // True when the user confirmed with OK; Directory takes the frame's folder in either case.
  bool Execute();

  void SetLastFolderFiles(const std::string& Files, const std::string& Folder) override;
  void UpdateFromFileDialog(IFolderManagerAdd* FolderManagerAdd, const std::string& Files) override;
};

// A folder edit whose button opens a directory box.
class TVETDirectoryEdit : public QWidget, public IFileDialogComponent {
 public:
  explicit TVETDirectoryEdit(QWidget* Parent = nullptr);
  TVETDirectoryDialogOptions Options = 0;
  QString DialogText;  // the box's title; empty: "Verzeichnis auswählen ..."
  // The folder the box starts in while the edit is empty.
  QString DialogDirectory;
  QString Directory() const;
  void SetDirectory(const QString& Value);  // calls OnChange when the text changes
  QLineEdit* Edit() const noexcept { return FEdit; }
  QToolButton* Button() const noexcept { return FButton; }
  bool Browse();
  std::function<void()> OnChange;

  void SetLastFolderFiles(const std::string& Files, const std::string& Folder) override;
  void UpdateFromFileDialog(IFolderManagerAdd* FolderManagerAdd, const std::string& Files) override;
  // The folder model of the edit's completion (made on the edit's first focus).
  void EnsureCompletionModel();

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  QLineEdit* FEdit;
  QToolButton* FButton;
};

// Fills the edit without calling OnChange: its text, or with UseDialogText the folder its box
// starts in.
void SetDirectoryEditSilently(TVETDirectoryEdit* Edit, const QString& Value, bool UseDialogText);

// The search of the add-files dialog, without a user interface. Masks are wildcard masks
// ("*.jpg"), compared without regard to ASCII case. Only regular files are found; a folder is
// never found as a file, whatever its name. Links to folders are folders: followed only with
// Recursive, and a folder (device and inode) already searched is not entered again, so a link
// loop ends and no file is found twice. Nothing found is opened.
class TFolderSearch {
 public:
  enum TCancelAnswer { caContinue, caStopKeep, caCancel };
  enum TResult { srCompleted, srStopped, srCancelled };

  std::vector<std::string> Masks;
  bool Recursive = true;
  // Worker thread, after every entry: answers how to go on.
  std::function<TCancelAnswer()> OnEntry;
  // Worker thread: a folder is being searched; a file was found.
  std::function<void(const std::string& Folder)> OnFolder;
  std::function<void(const std::string& File)> OnFound;

  // Searches Root; Files gets the full paths found, in order (names of a folder sorted).
  // srCancelled leaves Files empty.
  TResult Run(const std::string& Root, std::vector<std::string>& Files);
  // What the last run passed over, each with the reason for the user: entries the masks match
  // that are no regular file (a FIFO, socket or device, also behind a link, and a link that
  // leads nowhere), and folders that could not be listed.
  struct TSkipped {
    std::string Path, Reason;
    bool operator==(const TSkipped&) const = default;
  };
  std::vector<TSkipped> Skipped;
  bool Matches(const std::string& Name) const;
  int64_t Entries() const noexcept { return FEntries; }

 private:
  bool SearchFolder(const std::string& Folder, std::vector<std::string>& Files);

  struct FolderId {
    uint64_t Device, Inode;
    bool operator<(const FolderId& o) const { return Device != o.Device ? Device < o.Device : Inode < o.Inode; }
  };
  std::set<FolderId> FVisited;
  int64_t FEntries = 0;
  TResult FResult = srCompleted;
};

enum TAddFilesFileType : uint8_t { ftPicture = 1, ftSound = 2, ftMovie = 4, ftUserMask = 8 };
using TAddFilesFileTypes = uint8_t;
enum TAddFilesInsertPosition : uint8_t { ipAfterSelectedObject, ipAtSlideShowEnd };

// "Dateien aus einem Verzeichnis hinzufügen".
class TAddDirectoryForm : public QDialog {
 public:
  explicit TAddDirectoryForm(QWidget* Parent = nullptr);
  ~TAddDirectoryForm() override;

  QString SearchDir() const;
  void SetSearchDir(const QString& Value);
  bool RecursiveAdd() const;
  void SetRecursiveAdd(bool Value);
  QString UserMask() const { return FUserMask; }
  void SetUserMask(const QString& Value);
  TAddFilesFileTypes FileTypes() const;
  void SetFileTypes(TAddFilesFileTypes Value);
  TAddFilesInsertPosition InsertPosition() const;
  void SetInsertPosition(TAddFilesInsertPosition Value);

  TStringList PictureFileExtensions;
  TStringList SoundFileExtensions;
  TStringList MovieFileExtensions;
  Ref<IStringList> FileList;
  // What the last search passed over, with the reasons (TFolderSearch::Skipped).
  std::vector<TFolderSearch::TSkipped> Skipped;

  // Shows the options and runs the dialog modally; true when it closed with files found.
  bool Execute();

  // The masks of the chosen kinds ("jpg" becomes "*.jpg") and the kinds' names.
  std::vector<std::string> BuildMasks(std::string* KindsText = nullptr) const;
  // The OK button of the options: the checks, then the search.
  void ClickOK();
  // The search panel's "Abbrechen": asks a running search to stop, else back to the options.
  void ClickSearchCancel();
  bool Searching() const noexcept { return FSearching; }
  bool SearchPanelVisible() const;
  QString CountText() const;
  QString HeadlineText() const;
  // Worker thread, after every entry (tests stop a search at a chosen point with it).
  std::function<void(int64_t Entries)> OnSearchEntry;

  TVETDirectoryEdit* DirectoryEdit;
  QCheckBox* cbPictures;
  QCheckBox* cbSounds;
  QCheckBox* cbMovies;
  QCheckBox* cbUser;
  QLineEdit* edUserMask;
  QCheckBox* cbRecursive;
  QRadioButton* rbAfterSelected;
  QRadioButton* rbAtEnd;

 private:
  void RunSearch();
  void ShowOptions();
  void UpdateMaskEdit();
  void Error(const std::string& Text, QWidget* Focus);
  void PostLabels();
  void UpdateLabels();
  TFolderSearch::TCancelAnswer AskCancelQuestion();

  QWidget* FOptionsPanel;
  QWidget* FSearchPanel;
  QLabel* FSearchHeadline;
  QLabel* FCountLabel;
  QLabel* FFolderLabel;
  QLabel* FKindsLabel;
  QString FUserMask;
  bool FSearching = false;
  std::atomic<bool> FCancelRequested{false};
  std::atomic<int64_t> FFound{0};
  std::atomic<bool> FLabelsPosted{false};
  std::string FCurrentFolder;  // guarded by FFolderLock
  std::mutex FFolderLock;
  // The worker's question and end, shared with the main thread.
  std::mutex FSearchLock;
  std::condition_variable FAnswered;
  bool FQuestionPending = false;
  bool FAnswerReady = false;
  bool FWorkerDone = false;
  std::vector<std::string> FPendingFound;  // found by the worker, not yet in FileList
  TFolderSearch::TCancelAnswer FAnswer = TFolderSearch::caContinue;
};

}  // namespace qb::controls
