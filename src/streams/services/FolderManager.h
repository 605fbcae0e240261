#pragma once
// The folders and files last chosen in every named file dialog of the program. A dialog is
// prepared with its remembered folder and files before it opens and reports the choice after it
// closed; the whole memory converts to and from one text, which the main window keeps in the
// registry.
//
// Text form: the items joined by U+0008; one item is the dialog name, U+0009, the folder list's
// text, U+0009, the file list's text; a list's text has CR LF after every line.
#include <cstdint>
#include <string>
#include <vector>

#include "core/CountedObjects.h"
#include "core/StringLists.h"

namespace qb {

struct IFolderManagerAdd : IInterface {
  QB_INTERFACE(IFolderManagerAdd, IInterface, "{907CA33C-7D4A-4374-A487-F65EDD9A40A3}")
  // Each argument is a list text of CR LF separated lines (one name is a one-line text).
  virtual void AddFolders(const std::string& Folders) = 0;
  virtual void AddFiles(const std::string& Files) = 0;
};

// A folder-remembering file dialog or directory picker of the user interface.
struct IFileDialog : IInterface {
  QB_INTERFACE(IFileDialog, IInterface, "{B390EDD3-B342-47DD-909D-0E6AF4AA6C76}")
  virtual std::string GetFileDialogName() = 0;
  // Puts the remembered file-list text into the dialog and sets the folder it opens in.
  virtual void SetLastFolderFiles(const std::string& Files, const std::string& Folder) = 0;
  // After the dialog closed: reports the chosen file's folder (with a trailing separator)
  // through AddFolders and the chosen files through AddFiles.
  virtual void UpdateFromFileDialog(IFolderManagerAdd* FolderManagerAdd, const std::string& Files) = 0;
};

struct IFolderManager : IInterface {
  QB_INTERFACE(IFolderManager, IInterface, "{9BC9E5D3-6A14-48B1-8991-3F8978A69D60}")
  virtual void InitFileDialog(IFileDialog* FileDialog, const std::string& DefaultFolder,
                              const std::string& DialogName) = 0;
  virtual void UpdateFromFileDialog(IFileDialog* FileDialog, const std::string& DialogName) = 0;
  virtual void RecentListFromString(const std::string& Value) = 0;
  virtual std::string RecentListToString() = 0;
};

// The folder manager of the interface factory; raises when none is registered.
Ref<IFolderManager> GetFolderManager();

// The memory of one dialog: folders and files, the most recent first, compared without regard
// to case.
class TRecentListItem : public TObject {
  QB_CLASS(TRecentListItem, TObject)
 public:
  TRecentListItem() = default;

  // Puts the lines of Files (first line on top) before the older entries, dropping their
  // earlier places, and keeps at most MaxFiles entries.
  void AddFiles(const std::string& Files, int32_t MaxFiles);
  void AddFolders(const std::string& Folders, int32_t MaxFolders);
  std::string GetLastFiles() const { return FFiles.GetText(); }
  // The most recent folder, or empty.
  std::string GetLastFolder() const { return FFolders.Count() > 0 ? FFolders.Get(0) : std::string(); }
  void FromString(const std::string& Value);
  std::string ToString() const;

  std::string FName;  // compared exactly
  TStringList FFolders;
  TStringList FFiles;

 private:
  static void AddRecentLines(TStringList& List, const std::string& Lines, int32_t Max);
  static void AddRecentLine(TStringList& List, const std::string& Line, int32_t Max);
};

class TFolderManager : public Implements<TInterfacedObject, IFolderManager, IFolderManagerAdd> {
  QB_CLASS(TFolderManager, TInterfacedObject)
 public:
  TFolderManager() = default;
  ~TFolderManager() override;

  void InitFileDialog(IFileDialog* FileDialog, const std::string& DefaultFolder,
                      const std::string& DialogName) override;
  void UpdateFromFileDialog(IFileDialog* FileDialog, const std::string& DialogName) override;
  virtual void RecentListFromString(const std::string& Value) override;
  virtual std::string RecentListToString() override;
  // Act on the dialog that UpdateFromFileDialog is handling; nothing outside it.
  void AddFolders(const std::string& Folders) override;
  void AddFiles(const std::string& Files) override;

  // The item of the dialog name (compared exactly), appended empty when there is none.
  virtual TRecentListItem* FindOrAddRecentItem(const std::string& DialogName);

  int32_t MaxFolders() const noexcept { return FMaxFolders; }
  void SetMaxFolders(int32_t Value) noexcept { FMaxFolders = Value; }
  int32_t MaxFiles() const noexcept { return FMaxFiles; }
  void SetMaxFiles(int32_t Value) noexcept { FMaxFiles = Value; }
  int32_t RecentCount() const noexcept { return static_cast<int32_t>(RecentList.size()); }
  TRecentListItem* RecentItem(int32_t Index) const { return RecentList.at(static_cast<std::size_t>(Index)).get(); }

 private:
  void ClearRecentList();

  int32_t FMaxFolders = 1;
  int32_t FMaxFiles = 25;
  TRecentListItem* FLastItem = nullptr;  // not owned
  std::vector<Owned<TRecentListItem>> RecentList;
};

}  // namespace qb
