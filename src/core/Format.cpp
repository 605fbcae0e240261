/*
 * Turns numbers, strings and pointers into text, either from percent formats (FormatList) or from
 * digit pictures (FormatFloat). Finite floating values first become decimal digits in ToDecimal,
 * are cut to length in place by RoundDecimal and are then laid out as fixed, scientific or general
 * text, so the final rounding works on decimal digits. These layouts expect finite values; both
 * entry points send NaN and infinities to SpecialText beforehand. In FormatList an unknown
 * conversion, an argument of the wrong kind or a missing argument raises EConvertError.
 */
#include "core/Format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/Exceptions.h"

namespace qb {

QB_RESOURCESTRING(SInvalidFormat, "Format '%s' invalid or incompatible with argument")
QB_RESOURCESTRING(SArgumentMissing, "No argument for format '%s'")

const TFormatSettings& DefaultFormatSettings() {
  static const TFormatSettings settings;
  return settings;
}

namespace {

[[noreturn]] void Invalid(std::string_view fmt) {
  // The rejected format travels as an argument, not as a format, so its percent signs are not
  // parsed again while the message is built.
  throw EConvertError(Format(LoadResString(SInvalidFormat), std::string(fmt)));
}

std::string GroupThousands(const std::string& digits, char sep) {
  std::string out;
  const std::size_t n = digits.size();
  for (std::size_t i = 0; i < n; ++i) {
    // A separator goes in wherever a multiple of three digits remains: for "1234567" before index
    // 1 (six left) and index 4 (three left). Expects bare digits without a sign.
    if (i > 0 && (n - i) % 3 == 0) out += sep;
    out += digits[i];
  }
  return out;
}

// A non-negative value as decimal digits: Digits[0] is the digit of 10^Exp, the next ones follow.
// Taken with 18 significant digits (the precision of the 80-bit Extended type the texts were
// written for) and rounded half away from zero in decimal, so 0.25 with one decimal is "0.3".
struct Decimal {
  std::string Digits;
  int Exp = 0;
};

Decimal ToDecimal(double v) {
  char buf[64];
  // One digit before the point and 17 after it make the 18 digits. The loop below keeps only
  // digits, so the point is dropped: 1234.5 gives "12345" followed by zeros, with Exp 3. The sign
  // is lost here and callers take it from the original value.
  std::snprintf(buf, sizeof buf, "%.17E", std::fabs(v));
  Decimal d;
  const char* p = buf;
  for (; *p && *p != 'E'; ++p)
    if (*p >= '0' && *p <= '9') d.Digits += *p;
  d.Exp = *p ? std::atoi(p + 1) : 0;
  return d;
}

// Keeps the first keep digits, rounding half away from zero on the digit after them.
void RoundDecimal(Decimal& d, int keep) {
  // The value is below a tenth of the last kept place, so it cannot round up: 0.04 without
  // decimals has Exp -2 and keep -1. A keep of 0 can still round up, as 0.5 becomes 1.
  if (keep < 0) {
    d.Digits = "0";
    return;
  }
  if (keep >= static_cast<int>(d.Digits.size())) return;
  const bool up = d.Digits[static_cast<std::size_t>(keep)] >= '5';
  d.Digits.resize(static_cast<std::size_t>(keep));
  if (up) {
    int i = keep - 1;
    while (i >= 0 && d.Digits[static_cast<std::size_t>(i)] == '9') d.Digits[static_cast<std::size_t>(i--)] = '0';
    if (i >= 0) {
      ++d.Digits[static_cast<std::size_t>(i)];
    } else {
      // All kept digits were nines, or none were kept, so the carry becomes a new leading digit.
      // 9.99 with keep 2 turns "99" into "100" and Exp 0 into 1, which leaves one digit more than
      // keep.
      d.Digits.insert(d.Digits.begin(), '1');
      ++d.Exp;
    }
  }
  if (d.Digits.empty()) d.Digits = "0";
}

bool IsZero(const Decimal& d) { return d.Digits.find_first_not_of('0') == std::string::npos; }

// The digit of 10^power.
char DigitAt(const Decimal& d, int power) {
  // Positions before the first or after the last stored digit read as '0', which lets callers pad
  // on both sides without a length check.
  const int i = d.Exp - power;
  return i >= 0 && i < static_cast<int>(d.Digits.size()) ? d.Digits[static_cast<std::size_t>(i)] : '0';
}

// Fixed notation with the given decimals; optional thousands grouping.
std::string FixedText(double v, int prec, bool group, const TFormatSettings& fs) {
  Decimal d = ToDecimal(v);
  // Exp + 1 digits stand before the point, so 1234.567 with two decimals keeps 3 + 1 + 2 = 6
  // digits and ends as 1234.57.
  RoundDecimal(d, d.Exp + 1 + prec);
  std::string intPart;
  for (int p = std::max(d.Exp, 0); p >= 0; --p) intPart += DigitAt(d, p);
  const std::size_t nz = intPart.find_first_not_of('0');
  intPart = nz == std::string::npos ? "0" : intPart.substr(nz);
  std::string frac;
  for (int p = -1; p >= -prec; --p) frac += DigitAt(d, p);
  if (group) intPart = GroupThousands(intPart, fs.ThousandSeparator);
  std::string out = intPart;
  if (!frac.empty()) out += fs.DecimalSeparator + frac;
  // Tested after rounding, so -0.001 with two decimals gives "0.00" and not "-0.00".
  if (std::signbit(v) && !IsZero(d)) out.insert(out.begin(), '-');
  return out;
}

std::string SpecialText(double v) {
  if (std::isnan(v)) return "NAN";
  return v < 0 ? "-INF" : "INF";
}

// "-d.dddE+ddd": prec significant digits, exponent sign and at least three digits.
std::string ScientificText(double v, int prec, const TFormatSettings& fs) {
  if (prec < 1) prec = 1;
  if (prec > 18) prec = 18;
  Decimal d = ToDecimal(v);
  RoundDecimal(d, prec);
  if (IsZero(d)) d.Exp = 0;
  // Cuts the extra digit a carry may have added: 9.99 with two digits arrives as "100", is cut to
  // "10" and ends as 1.0E+001.
  d.Digits.resize(static_cast<std::size_t>(prec), '0');
  std::string out = std::signbit(v) && !IsZero(d) ? "-" : "";
  out += d.Digits[0];
  if (prec > 1) out += fs.DecimalSeparator + d.Digits.substr(1);
  char ebuf[16];
  std::snprintf(ebuf, sizeof ebuf, "E%c%03d", d.Exp < 0 ? '-' : '+', std::abs(d.Exp));
  return out + ebuf;
}

// Shortest of fixed and scientific with prec significant digits, trailing zeros removed.
std::string GeneralText(double v, int prec, const TFormatSettings& fs) {
  // A precision out of range falls back to 15 here, whereas ScientificText clamps it to the
  // nearest limit.
  if (prec < 1 || prec > 18) prec = 15;
  if (v == 0) return "0";
  Decimal d = ToDecimal(v);
  RoundDecimal(d, prec);
  while (d.Digits.size() > 1 && d.Digits.back() == '0') d.Digits.pop_back();
  const std::string sign = std::signbit(v) ? "-" : "";
  const int n = static_cast<int>(d.Digits.size());
  // Uses the exponent after rounding. With precision 15, 0.00001 (Exp -5) stays fixed, while
  // 0.000001 becomes "1E-6" and 1E15 becomes "1E15".
  if (d.Exp < prec && d.Exp >= -5) {
    std::string intPart, frac;
    for (int p = std::max(d.Exp, 0); p >= 0; --p) intPart += DigitAt(d, p);
    const std::size_t nz = intPart.find_first_not_of('0');
    intPart = nz == std::string::npos ? "0" : intPart.substr(nz);
    // The last stored digit belongs to 10^(Exp - n + 1). For 12.5 that is 1 - 3 + 1 = -1, so one
    // decimal is written.
    for (int p = -1; p >= d.Exp - n + 1; --p) frac += DigitAt(d, p);
    return sign + intPart + (frac.empty() ? "" : std::string(1, fs.DecimalSeparator) + frac);
  }
  std::string mant(1, d.Digits[0]);
  if (n > 1) mant += fs.DecimalSeparator + d.Digits.substr(1);
  return sign + mant + "E" + (d.Exp < 0 ? "-" : "") + std::to_string(std::abs(d.Exp));
}

}  // namespace

std::string FormatList(std::string_view fmt, std::span<const FormatArg> args) {
  const TFormatSettings& fs = DefaultFormatSettings();
  std::string out;
  std::size_t argIndex = 0;
  std::size_t i = 0;
  auto nextArg = [&]() -> const FormatArg& {
    if (argIndex >= args.size()) throw EConvertError(Format(LoadResString(SArgumentMissing), std::string(fmt)));
    return args[argIndex++];
  };
  auto readNumber = [&](int& value) -> bool {
    // A '*' consumes an argument before the value itself does: "%*.*f" takes width, precision and
    // value in that order.
    if (i < fmt.size() && fmt[i] == '*') {
      const FormatArg& a = nextArg();
      if (a.kind() == FormatArg::Kind::Int) value = static_cast<int>(a.AsInt());
      else if (a.kind() == FormatArg::Kind::UInt) value = static_cast<int>(a.AsUInt());
      else Invalid(fmt);
      ++i;
      return true;
    }
    bool any = false;
    value = 0;
    while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
      value = value * 10 + (fmt[i] - '0');
      // Checked after each digit, which keeps the next multiplication by ten far from int
      // overflow.
      if (value > 100000) Invalid(fmt);
      ++i;
      any = true;
    }
    return any;
  };

  while (i < fmt.size()) {
    const char c = fmt[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    ++i;
    if (i >= fmt.size()) Invalid(fmt);
    if (fmt[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // [index:] (digits only)
    {
      // Scans ahead with j because the digits may be a width instead; i moves only once a ':'
      // follows. The index also sets where later arguments continue: after "%1:s" a plain "%s"
      // takes argument 2.
      std::size_t j = i;
      int idx = 0;
      while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9' && idx <= 100000)
        idx = idx * 10 + (fmt[j++] - '0');
      if (j > i && j < fmt.size() && fmt[j] == ':') {
        argIndex = static_cast<std::size_t>(idx);
        i = j + 1;
      }
    }
    bool left = false;
    if (i < fmt.size() && fmt[i] == '-') {
      left = true;
      ++i;
    }
    int width = 0, prec = -1;
    {
      int w = 0;
      if (readNumber(w)) width = w;
    }
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      int p = 0;
      // A point without digits leaves p at 0, so "%.f" shows no decimals. A negative precision
      // from '*' acts as if none were given.
      readNumber(p);
      prec = p;
    }
    if (i >= fmt.size()) Invalid(fmt);
    // Setting this bit lowers ASCII letters, so "%D" and "%d" are the same conversion.
    const char type = static_cast<char>(fmt[i] | 0x20);
    ++i;
    const FormatArg& a = nextArg();
    std::string text;
    auto isFloat = a.kind() == FormatArg::Kind::Float;
    switch (type) {
      case 'd':
      case 'u': {
        if (a.kind() != FormatArg::Kind::Int && a.kind() != FormatArg::Kind::UInt) Invalid(fmt);
        bool neg = false;
        uint64_t mag;
        if (a.kind() == FormatArg::Kind::Int) {
          const int64_t v = a.AsInt();
          if (type == 'u' && v < 0) {
            // A negative value that fits 32 bits wraps at 32 bits, so -1 prints as 4294967295; a
            // smaller one wraps at 64.
            mag = (v >= INT32_MIN) ? static_cast<uint32_t>(v) : static_cast<uint64_t>(v);
          } else {
            neg = v < 0;
            // Negating in unsigned arithmetic also handles the lowest int64_t, whose magnitude has
            // no signed counterpart.
            mag = neg ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
          }
        } else {
          mag = a.AsUInt();
        }
        std::string digits = std::to_string(mag);
        // Precision is a minimum digit count that leaves out the sign: -5 with "%.3d" gives
        // "-005".
        if (prec > 0 && static_cast<int>(digits.size()) < prec)
          digits.insert(0, static_cast<std::size_t>(prec) - digits.size(), '0');
        text = neg ? "-" + digits : digits;
        break;
      }
      case 'x': {
        uint64_t v;
        if (a.kind() == FormatArg::Kind::Int) {
          const int64_t s = a.AsInt();
          // Same 32-bit rule as for 'u': -1 gives FFFFFFFF, not sixteen digits.
          v = (s < 0 && s >= INT32_MIN) ? static_cast<uint32_t>(s) : static_cast<uint64_t>(s);
        } else if (a.kind() == FormatArg::Kind::UInt) {
          v = a.AsUInt();
        } else {
          Invalid(fmt);
        }
        char buf[32];
        std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
        text = buf;
        if (prec > 0 && static_cast<int>(text.size()) < prec)
          text.insert(0, static_cast<std::size_t>(prec) - text.size(), '0');
        break;
      }
      case 'e':
      case 'f':
      case 'g':
      case 'n':
      case 'm': {
        double v;
        if (isFloat) v = a.AsFloat();
        else Invalid(fmt);
        if (!std::isfinite(v)) {
          text = SpecialText(v);
          break;
        }
        if (type == 'e') text = ScientificText(v, prec < 0 ? 15 : prec, fs);
        else if (type == 'f') text = FixedText(v, prec < 0 ? 2 : std::min(prec, 18), false, fs);
        else if (type == 'n') text = FixedText(v, prec < 0 ? 2 : std::min(prec, 18), true, fs);
        else if (type == 'g') text = GeneralText(v, prec < 0 ? 15 : prec, fs);
        else {
          const int d = prec < 0 ? fs.CurrencyDecimals : std::min(prec, 18);
          // Formats the magnitude so that the minus can go in front of the finished text, and only
          // if a nonzero digit survived rounding.
          text = FixedText(std::fabs(v), d, true, fs) + " " + fs.CurrencyString;
          if (v < 0 && text.find_first_of("123456789") != std::string::npos) text.insert(0, "-");
        }
        break;
      }
      case 'p': {
        if (a.kind() != FormatArg::Kind::Ptr) Invalid(fmt);
        char buf[32];
        std::snprintf(buf, sizeof buf, "%0*llX", static_cast<int>(sizeof(void*) * 2),
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(a.AsPtr())));
        text = buf;
        break;
      }
      case 's': {
        if (a.kind() != FormatArg::Kind::Str) Invalid(fmt);
        text = a.AsStr();
        if (prec >= 0 && static_cast<std::size_t>(prec) < text.size())
          text.resize(static_cast<std::size_t>(prec));
        break;
      }
      default:
        Invalid(fmt);
    }
    // Width is a minimum: longer text is left whole, and a zero or negative width pads nothing.
    if (width > 0 && static_cast<int>(text.size()) < width) {
      const std::size_t pad = static_cast<std::size_t>(width) - text.size();
      if (left) text.append(pad, ' ');
      else text.insert(0, pad, ' ');
    }
    out += text;
  }
  return out;
}

std::string FormatFloat(std::string_view Fmt, double Value, const TFormatSettings& Settings) {
  if (std::isnan(Value) || std::isinf(Value)) return SpecialText(Value);
  if (Fmt.empty()) return GeneralText(Value, 15, Settings);
  const std::size_t first = Fmt.find_first_of("0#.,");
  if (first == std::string_view::npos) return std::string(Fmt);
  const std::size_t last = Fmt.find_last_of("0#.,");
  bool group = false, point = false;
  int minInt = 0, minDec = 0, maxDec = 0;
  for (std::size_t i = first; i <= last; ++i) {
    switch (Fmt[i]) {
      case ',': group = true; break;
      case '.': point = true; break;
      case '0':
        // A '0' also makes the '#' places before it mandatory: "0.#0" needs two decimals.
        if (point) minDec = ++maxDec;
        else ++minInt;
        break;
      case '#':
        if (point) ++maxDec;
        break;
      default: break;  // other characters inside the number are not shown
    }
  }
  // Formatted without grouping, so the search for the decimal separator below cannot hit a
  // thousands separator; grouping follows once the integer part is padded.
  std::string num = FixedText(Value, maxDec, false, Settings);
  const bool negative = !num.empty() && num[0] == '-';
  if (negative) num.erase(0, 1);
  const std::size_t dot = num.find(Settings.DecimalSeparator);
  std::string intPart = num.substr(0, dot);
  std::string frac = dot == std::string::npos ? std::string() : num.substr(dot + 1);
  while (static_cast<int>(frac.size()) > minDec && frac.back() == '0') frac.pop_back();
  // Without a '0' before the point a lone zero disappears: "#.##" shows 0.5 without its leading
  // zero, and 0 as an empty number.
  if (intPart == "0" && minInt == 0) intPart.clear();
  if (static_cast<int>(intPart.size()) < minInt)
    intPart.insert(0, static_cast<std::size_t>(minInt) - intPart.size(), '0');
  if (group) intPart = GroupThousands(intPart, Settings.ThousandSeparator);
  std::string out = negative ? "-" : "";
  // Text around the picture is copied as it stands, and the minus comes before the leading text.
  out += Fmt.substr(0, first);
  out += intPart;
  if (!frac.empty()) out += Settings.DecimalSeparator + frac;
  out += Fmt.substr(last + 1);
  return out;
}

}  // namespace qb
