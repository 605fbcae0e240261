#pragma once
// Every message box and dialog run of the user interface goes through the prompt service:
// message boxes with the kinds and buttons of the class library's message dialogs, an input
// box, file and folder dialogs and modal program dialogs. The Qt service shows the real
// windows; tests install a scripted service that answers from a queue and records each request,
// so no test ever waits for a window.
#include <QDialog>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/MessageDialogs.h"

class QWidget;

namespace qb::controls {

struct TFileDialogOptions {
  std::string Title;
  std::string InitialDir;
  std::string FileName;
  std::string Filter;  // Qt's form: "Bilder (*.jpg *.png);;Alle Dateien (*)"
  bool MultiSelect = false;
  // 1-based index of the filter shown first; the service writes back the filter the user left
  // selected (the options stay a const argument so that callers may pass a temporary).
  mutable int FilterIndex = 1;
  // Added (without its dot) to a saved name that has no extension; empty: nothing is added.
  std::string DefaultExt{};
  // Save dialogs: ask before an existing file is chosen.
  bool OverwritePrompt = true;
};

class IPromptService {
 public:
  virtual ~IPromptService() = default;
  // An empty title takes the kind's title; no buttons means OK. Closing without a button
  // answers mrCancel.
  virtual TModalResult MessageBox(QWidget* Parent, const std::string& Title, const std::string& Text,
                                  TMsgDlgType DlgType, TMsgDlgButtons Buttons) = 0;
  // False when cancelled (Value then unchanged).
  virtual bool InputBox(QWidget* Parent, const std::string& Caption, const std::string& Prompt,
                        std::string& Value) = 0;
  virtual bool OpenFiles(QWidget* Parent, const TFileDialogOptions& Options, std::vector<std::string>& Files) = 0;
  virtual bool SaveFile(QWidget* Parent, const TFileDialogOptions& Options, std::string& File) = 0;
  virtual bool SelectFolder(QWidget* Parent, const std::string& Title, std::string& Folder) = 0;
  // Runs a program dialog modally and answers its result.
  virtual int ExecDialog(QDialog* Dialog) = 0;
};

// The installed service (the Qt one unless another was installed).
IPromptService& GetPromptService();

// The application's title (company and title), the title of message boxes that have none of
// their own. It is not Qt's application display name: on X11 Qt appends that to every window
// title, which would repeat the program's name after the main window's own caption.
void SetApplicationTitle(const std::string& Title);
std::string ApplicationTitle();

// The program's main window, over which dialogs without an owner of their own open (nil: none;
// they then open where the system puts them). Set by the main window while it exists.
void SetDialogOwnerWindow(QWidget* Window);
QWidget* DialogOwnerWindow();
// Centres a top-level window without a parent over the main window (clamped to the screen that
// shows the main window); a window with a parent, or no visible main window, stays as it is.
void PlaceOverDialogOwner(QWidget* Window);
// The parent a message box opens over: Parent, else the modal dialog open now, else the visible
// main window (nil without one), so that a question asked without a window of its own (the save
// question) opens over the program's window rather than in the middle of the screen.
QWidget* DialogParent(QWidget* Parent);
// Installs a service (null: the Qt one again); answers the previous one.
IPromptService* SetPromptService(IPromptService* Service);

// Installs a service for the lifetime of a scope.
class TPromptServiceScope {
 public:
  explicit TPromptServiceScope(IPromptService& Service) : FPrevious(SetPromptService(&Service)) {}
  ~TPromptServiceScope() { SetPromptService(FPrevious); }
  TPromptServiceScope(const TPromptServiceScope&) = delete;
  TPromptServiceScope& operator=(const TPromptServiceScope&) = delete;

 private:
  IPromptService* FPrevious;
};

// The text as a message shows it: with places where a line may break (zero-width spaces) in runs
// of characters without a space (a long path, a damaged name), so that a message wraps it instead
// of growing past its screen, and with none at a hyphen (each is the non-breaking hyphen), so that
// a path or a name is never split after one of its hyphens. Every wrapped text that may hold a
// path (message boxes, the error summary) is shown through it.
QString WithLineBreakPlaces(const QString& Text);

class TQtPromptService : public IPromptService {
 public:
  TModalResult MessageBox(QWidget* Parent, const std::string& Title, const std::string& Text, TMsgDlgType DlgType,
                          TMsgDlgButtons Buttons) override;
  bool InputBox(QWidget* Parent, const std::string& Caption, const std::string& Prompt, std::string& Value) override;
  bool OpenFiles(QWidget* Parent, const TFileDialogOptions& Options, std::vector<std::string>& Files) override;
  bool SaveFile(QWidget* Parent, const TFileDialogOptions& Options, std::string& File) override;
  bool SelectFolder(QWidget* Parent, const std::string& Title, std::string& Folder) override;
  int ExecDialog(QDialog* Dialog) override;
};

// Answers from queues and records every request. An empty queue answers as the user closing
// the window would (mrCancel, false).
class TScriptedPromptService : public IPromptService {
 public:
  struct Request {
    std::string Kind;  // "message", "input", "open", "save", "folder", "dialog"
    std::string Title;
    std::string Text;
    TMsgDlgType DlgType = mtCustom;
    TMsgDlgButtons Buttons;
    QDialog* Dialog = nullptr;
    TFileDialogOptions FileOptions{};  // "open" and "save": the options as given
  };
  std::vector<Request> Requests;
  std::deque<TModalResult> MessageAnswers;
  std::deque<std::optional<std::string>> InputAnswers;
  std::deque<std::optional<std::vector<std::string>>> FileAnswers;  // open and save
  std::deque<std::optional<std::string>> FolderAnswers;
  // The filter index the user leaves selected in the next open or save dialog (none queued:
  // the index given stays).
  std::deque<int> FilterIndexAnswers;
  // Runs in place of a modal dialog (the dialog is shown, not modal, meanwhile); answers its
  // result. Without it the dialog is rejected at once.
  std::function<int(QDialog*)> OnDialog;

  TModalResult MessageBox(QWidget* Parent, const std::string& Title, const std::string& Text, TMsgDlgType DlgType,
                          TMsgDlgButtons Buttons) override;
  bool InputBox(QWidget* Parent, const std::string& Caption, const std::string& Prompt, std::string& Value) override;
  bool OpenFiles(QWidget* Parent, const TFileDialogOptions& Options, std::vector<std::string>& Files) override;
  bool SaveFile(QWidget* Parent, const TFileDialogOptions& Options, std::string& File) override;
  bool SelectFolder(QWidget* Parent, const std::string& Title, std::string& Folder) override;
  int ExecDialog(QDialog* Dialog) override;

 private:
  void TakeFilterIndex(const TFileDialogOptions& Options);
};

}  // namespace qb::controls
