#pragma once
// The kinds, buttons and modal results of the class library's message dialogs, as code below
// the user interface passes them to the dialog services the user interface registers.
#include <cstdint>
#include <initializer_list>

namespace qb {

enum TMsgDlgType : uint8_t { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum TMsgDlgBtn : uint8_t {
  mbYes,
  mbNo,
  mbOK,
  mbCancel,
  mbAbort,
  mbRetry,
  mbIgnore,
  mbAll,
  mbNoToAll,
  mbYesToAll,
  mbHelp,
  mbClose
};

// A set of buttons, one bit per TMsgDlgBtn.
class TMsgDlgButtons {
 public:
  constexpr TMsgDlgButtons() noexcept = default;
  constexpr TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> Buttons) noexcept {
    for (TMsgDlgBtn b : Buttons) FBits |= Bit(b);
  }
  constexpr bool Contains(TMsgDlgBtn Button) const noexcept { return (FBits & Bit(Button)) != 0; }
  constexpr bool Empty() const noexcept { return FBits == 0; }
  constexpr uint32_t Bits() const noexcept { return FBits; }
  constexpr bool operator==(const TMsgDlgButtons&) const = default;

 private:
  static constexpr uint32_t Bit(TMsgDlgBtn b) noexcept { return uint32_t{1} << b; }
  uint32_t FBits = 0;
};

// How a modal dialog was closed.
using TModalResult = int32_t;
inline constexpr TModalResult mrNone = 0;
inline constexpr TModalResult mrOk = 1;
inline constexpr TModalResult mrCancel = 2;
inline constexpr TModalResult mrAbort = 3;
inline constexpr TModalResult mrRetry = 4;
inline constexpr TModalResult mrIgnore = 5;
inline constexpr TModalResult mrYes = 6;
inline constexpr TModalResult mrNo = 7;
inline constexpr TModalResult mrClose = 8;
inline constexpr TModalResult mrHelp = 9;
inline constexpr TModalResult mrTryAgain = 10;
inline constexpr TModalResult mrContinue = 11;
inline constexpr TModalResult mrAll = 12;
inline constexpr TModalResult mrNoToAll = 13;
inline constexpr TModalResult mrYesToAll = 14;

}  // namespace qb
