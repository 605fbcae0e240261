#pragma once
// The file cloner copies the program's own files into another folder, keeping their layout
// below the program folder; files from elsewhere land directly in the destination. The updater
// copies the running program, its language files and the clone files of the application
// information this way before it starts the copy.
#include <functional>
#include <string>
#include <vector>

#include "core/CountedObjects.h"
#include "core/StringLists.h"
#include "core/Units.h"

namespace qb {

struct IFileCloner : IInterface {
  QB_INTERFACE(IFileCloner, IInterface, "{C2540DF8-F8E0-494B-9BCA-FED83D8F4CEE}")
  // Appends the name when such a file exists (duplicates are kept); false otherwise.
  virtual bool Add(const std::string& FileName) = 0;
  // The program file, the language files and the application's clone files.
  virtual void AddBasicFiles() = 0;
  virtual void Clear() = 0;
  // Copies every file, stopping at the first failure; true when all were copied.
  virtual bool Execute() = 0;
  virtual std::string GetDestination() = 0;
  virtual Ref<IStringList> GetSourceFiles() = 0;
  // Stored with a trailing "/".
  virtual void SetDestination(const std::string& Value) = 0;
};

struct IFileClonerCreator : IInterface {
  QB_INTERFACE(IFileClonerCreator, IInterface, "{3B45355C-D56B-45EA-BF49-A62B236C47C1}")
  virtual Ref<IFileCloner> CreateFileCloner() = 0;
};

// The language files that the user interface's localisation knows, full names in its order.
// Until the localisation installs one, there are none.
using TLanguageFileList = std::function<std::vector<std::string>()>;
void SetLanguageFileList(TLanguageFileList List);

class TFileCloner : public Implements<TInterfacedObject, IFileCloner> {
  QB_CLASS(TFileCloner, TInterfacedObject)
 public:
  // Destination: the temp base + "kv_Updater/" + the internal name; the program file listed.
  TFileCloner();

  bool Add(const std::string& FileName) override;
  void AddBasicFiles() override;
  void Clear() override;
  bool Execute() override;
  std::string GetDestination() override { return FDestination; }
  Ref<IStringList> GetSourceFiles() override { return FSourceFiles; }
  void SetDestination(const std::string& Value) override;

 private:
  std::string FDestination;
  std::string FModuleFileName;
  Ref<IStringList> FSourceFiles;
};

class TFileClonerCreator : public Implements<TInterfacedObject, IFileClonerCreator> {
  QB_CLASS(TFileClonerCreator, TInterfacedObject)
 public:
  Ref<IFileCloner> CreateFileCloner() override;
};

// Registers one TFileCloner as the singleton of IFileCloner and a TFileClonerCreator as the
// singleton of IFileClonerCreator (after the application information).
extern Unit FileClonerUnit;

}  // namespace qb
