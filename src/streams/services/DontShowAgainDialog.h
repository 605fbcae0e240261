#pragma once
// Dialogs that can be told not to show again: per dialog identifier the program remembers
// whether the user ticked "do not show again", which button closed the dialog the last time and
// a description of the dialog. A suppressed dialog is not shown; its call answers the
// remembered button at once.
//
// The store is one settings object kept in the program's settings (so the choices persist in
// the registry with all other settings and can be reset from the options dialog). The dialog
// window itself belongs to the user interface, which registers IDontShowAgainMessageDialog.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/Units.h"
#include "platform/MessageDialogs.h"
#include "streams/settings/Properties.h"

namespace qb {

QB_RESOURCESTRING(SDontShowAgainCheckBox, "&Diesen Dialog nicht mehr anzeigen")

// The remembered state of one dialog.
class TDontShowAgainDialogStatus : public TProperties {
  QB_CLASS(TDontShowAgainDialogStatus, TProperties)
 public:
  TDontShowAgainDialogStatus() = default;
  TDontShowAgainDialogStatus(std::string LastDialogMessage, int32_t LastDialogResult, bool DontShowAgain)
      : FDontShowAgain(DontShowAgain), FLastDialogResult(LastDialogResult),
        FLastDialogMessage(std::move(LastDialogMessage)) {}

  // One sub-chunk of version 0: DontShowAgain (1 byte), LastDialogResult (4 bytes), the
  // message (String).
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF) override;
  bool LoadFromKVFStream(TKVFStreamWinTypes& KVF) override;

  bool FDontShowAgain = false;
  // The modal result of the last showing.
  int32_t FLastDialogResult = 0;
  // What the dialog is about, for the options page.
  std::string FLastDialogMessage;
};

struct IDontShowAgainDialog : IInterface {
  QB_INTERFACE(IDontShowAgainDialog, IInterface, "{BF7536F7-83C7-41E9-B1DE-BE135F5CC5A8}")
  // Whether the dialog is suppressed; an unknown identifier is registered with the defaults.
  virtual bool DontShowAgain(const std::string& DialogID, const std::string& DefaultLastDialogMessage,
                             bool DefaultDontShowAgain, int32_t DefaultLastDialogResult) = 0;
  virtual void SetDontShowAgain(const std::string& vDialogID, bool vDontShowAgain,
                                const std::string& DefaultLastDialogMessage, int32_t DefaultLastDialogResult) = 0;
  // Shows the message with a "do not show again" check box, unless the dialog is suppressed
  // (ForceShow shows it anyway); answers the modal result, for a suppressed dialog the one of
  // its last showing. An empty DontShowAgainText gives the usual check box caption.
  virtual TModalResult ShowDontShowAgainDialog(const std::string& DialogID, const std::string& Msg,
                                               TMsgDlgType DlgType, TMsgDlgButtons Buttons, int32_t HelpCtx,
                                               const std::string& DontShowAgainText, bool ForceShow,
                                               const std::string& DialogDescription) = 0;
};

// The message dialog with the check box, which the user interface registers in the interface
// factory. It shows Msg as the class library's message dialog of DlgType with Buttons and the
// help context, made taller by the height of "A" in its font plus 4 pixels and centred on the
// screen, with a transparent check box named "DontShowAgainCheckbox" aligned to the bottom
// (left margin 8) captioned CheckBoxCaption, unchecked at first. It answers the modal result and
// the check box state when the dialog closed.
struct IDontShowAgainMessageDialog : IInterface {
  QB_INTERFACE(IDontShowAgainMessageDialog, IInterface, "{D88D5640-986B-4219-9E85-682A860B7977}")
  virtual TModalResult Execute(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int32_t HelpCtx,
                               const std::string& CheckBoxCaption, bool& DontShowAgain) = 0;
};

// The store: one status per dialog identifier (identifiers compare without regard to case).
// The look-ups of the interface operations work on the program-wide store whichever object
// they are called on; loading and saving work on the object's own entries.
class TDontShowAgainDialogProperties : public Implements<TProperties, IDontShowAgainDialog> {
  QB_CLASS(TDontShowAgainDialogProperties, TProperties)
 public:
  TDontShowAgainDialogProperties() = default;
  ~TDontShowAgainDialogProperties() override;

  std::string PropertyEditorClassName() override;
  // After the inherited part, one sub-chunk of version 0: the number of entries, then per entry
  // its identifier (String) and one sub-chunk of version 0 holding the status's own form.
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF) override;
  // Discards the entries, then reads them back; entries read before an error stay.
  bool LoadFromKVFStream(TKVFStreamWinTypes& KVF) override;

  bool DontShowAgain(const std::string& DialogID, const std::string& DefaultLastDialogMessage,
                     bool DefaultDontShowAgain, int32_t DefaultLastDialogResult) override;
  void SetDontShowAgain(const std::string& vDialogID, bool vDontShowAgain, const std::string& DefaultLastDialogMessage,
                        int32_t DefaultLastDialogResult) override;
  // Without a dialog service nothing is shown or stored, and the answer is mrNone.
  TModalResult ShowDontShowAgainDialog(const std::string& DialogID, const std::string& Msg, TMsgDlgType DlgType,
                                       TMsgDlgButtons Buttons, int32_t HelpCtx, const std::string& DontShowAgainText,
                                       bool ForceShow, const std::string& DialogDescription) override;

  // The identifier's status. An unknown identifier is registered with a new status of the
  // defaults; for a known one a non-empty DefaultLastDialogMessage replaces the stored message.
  TDontShowAgainDialogStatus* FindOrAddDialogStatus(const std::string& DialogID,
                                                    const std::string& DefaultLastDialogMessage,
                                                    int32_t DefaultLastDialogResult, bool DefaultDontShowAgain);
  // Registers the identifier with a default status when it is missing; a given status (taken
  // over) then becomes its status. Passing the identifier's own status changes nothing.
  void SetDialogStatus(const std::string& DialogID, TDontShowAgainDialogStatus* Status);
  void ClearRegisteredDialogs();

  // The object's own entries in order, for the options page.
  int32_t DialogCount() const noexcept { return static_cast<int32_t>(FRegisteredDialogs.size()); }
  // Raise EListError for an index outside the list.
  const std::string& DialogID(int32_t Index) const;
  TDontShowAgainDialogStatus* DialogStatus(int32_t Index) const;

 private:
  // The program-wide store, or this object when there is none.
  TDontShowAgainDialogProperties* Table() noexcept;
  // The index of the identifier among the own entries, or -1.
  int32_t IndexOf(const std::string& DialogID) const;
  void CheckIndex(int32_t Index) const;

  std::vector<std::pair<std::string, Owned<TDontShowAgainDialogStatus>>> FRegisteredDialogs;
};

// The program-wide store (nil before DontShowAgainDialogUnit has run or after it ended); the
// base-service registration registers it as the singleton of IDontShowAgainDialog.
TDontShowAgainDialogProperties* GetDontShowAgainDialogProperties();

// Makes the program-wide store (interface mode, held here) and, from the after-initialization
// queue, adds it to the program's settings (category "Grundeinstellungen", not owned);
// finalization takes it out of the settings again and releases it. Needs
// AfterInitializationUnit; the settings are taken when ProgramPropertiesUnit has run.
extern Unit DontShowAgainDialogUnit;

}  // namespace qb
