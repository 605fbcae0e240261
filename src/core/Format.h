#pragma once
// Delphi-compatible Format: translated texts keep the "%s %d %.2f %0:s %-10s %*d" syntax.
// Specifiers: d u x e f g n m p s, each with optional index ("%1:s"), left alignment ("-"),
// width and precision (either may be "*", taken from the next argument). "%%" is a percent sign.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace qb {

class FormatArg {
 public:
  enum class Kind { Int, UInt, Float, Str, Ptr };

  template <class T>
    requires(std::is_integral_v<T> && std::is_signed_v<T> && !std::is_same_v<T, char>)
  FormatArg(T v) : kind_(Kind::Int), i_(v) {}
  template <class T>
    requires(std::is_integral_v<T> && std::is_unsigned_v<T> && !std::is_same_v<T, bool>)
  FormatArg(T v) : kind_(Kind::UInt), u_(v) {}
  FormatArg(char c) : kind_(Kind::Str), s_(1, c) {}
  FormatArg(double v) : kind_(Kind::Float), f_(v) {}
  FormatArg(float v) : kind_(Kind::Float), f_(v) {}
  FormatArg(long double v) : kind_(Kind::Float), f_(static_cast<double>(v)) {}
  FormatArg(const char* s) : kind_(Kind::Str), s_(s ? s : "") {}
  FormatArg(std::string_view s) : kind_(Kind::Str), s_(s) {}
  FormatArg(const std::string& s) : kind_(Kind::Str), s_(s) {}
  FormatArg(const void* p) : kind_(Kind::Ptr), p_(p) {}
  FormatArg(bool) = delete;

  Kind kind() const { return kind_; }
  int64_t AsInt() const { return i_; }
  uint64_t AsUInt() const { return u_; }
  double AsFloat() const { return f_; }
  const std::string& AsStr() const { return s_; }
  const void* AsPtr() const { return p_; }

 private:
  Kind kind_;
  int64_t i_ = 0;
  uint64_t u_ = 0;
  double f_ = 0;
  std::string s_;
  const void* p_ = nullptr;
};

// Number formatting conventions used by %n, %m, %f and friends.
struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  std::string CurrencyString = "\xE2\x82\xAC";  // euro sign, UTF-8
  int CurrencyDecimals = 2;
};
const TFormatSettings& DefaultFormatSettings();

std::string FormatList(std::string_view fmt, std::span<const FormatArg> args);

// A number in the class library's number-format syntax: "0" is a digit always shown, "#" a digit
// shown when significant, "." the decimal point and "," (anywhere in the number) groups the
// thousands; the characters before the first and after the last of these are copied as they
// stand. Rounds half away from zero on the last shown decimal. An empty format gives the general
// form with 15 significant digits. Separators come from Settings.
std::string FormatFloat(std::string_view Fmt, double Value,
                        const TFormatSettings& Settings = DefaultFormatSettings());

template <class... A>
std::string Format(std::string_view fmt, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return FormatList(fmt, {});
  } else {
    const FormatArg list[] = {FormatArg(args)...};
    return FormatList(fmt, list);
  }
}

}  // namespace qb
