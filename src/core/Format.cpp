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
  throw EConvertError(Format(LoadResString(SInvalidFormat), std::string(fmt)));
}

std::string GroupThousands(const std::string& digits, char sep) {
  std::string out;
  const std::size_t n = digits.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out += sep;
    out += digits[i];
  }
  return out;
}

// Fixed notation with the given decimals; optional thousands grouping.
std::string FixedText(double v, int prec, bool group, const TFormatSettings& fs) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", prec, std::fabs(v));
  std::string s = buf;
  std::string intPart = s, frac;
  if (auto dot = s.find('.'); dot != std::string::npos) {
    intPart = s.substr(0, dot);
    frac = s.substr(dot + 1);
  }
  if (group) intPart = GroupThousands(intPart, fs.ThousandSeparator);
  std::string out = intPart;
  if (!frac.empty()) out += fs.DecimalSeparator + frac;
  bool allZero = true;
  for (char c : s)
    if (c >= '1' && c <= '9') allZero = false;
  if (std::signbit(v) && !allZero) out.insert(out.begin(), '-');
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
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*E", prec - 1, v);
  std::string s = buf;
  const auto e = s.find('E');
  std::string mant = s.substr(0, e);
  int exp = std::atoi(s.c_str() + e + 1);
  if (auto dot = mant.find('.'); dot != std::string::npos) mant[dot] = fs.DecimalSeparator;
  char ebuf[16];
  std::snprintf(ebuf, sizeof ebuf, "E%c%03d", exp < 0 ? '-' : '+', std::abs(exp));
  return mant + ebuf;
}

// Shortest of fixed and scientific with prec significant digits, trailing zeros removed.
std::string GeneralText(double v, int prec, const TFormatSettings& fs) {
  if (prec < 1 || prec > 18) prec = 15;
  if (v == 0) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*E", prec - 1, v);
  std::string s = buf;
  const auto e = s.find('E');
  const int exp = std::atoi(s.c_str() + e + 1);
  auto trim = [&](std::string m) {
    if (auto dot = m.find('.'); dot != std::string::npos) {
      while (!m.empty() && m.back() == '0') m.pop_back();
      if (!m.empty() && m.back() == '.') m.pop_back();
      if (auto d = m.find('.'); d != std::string::npos) m[d] = fs.DecimalSeparator;
    }
    return m;
  };
  if (exp < prec && exp >= -5) {
    const int decimals = std::max(0, prec - 1 - exp);
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return trim(buf);
  }
  return trim(s.substr(0, e)) + "E" + (exp < 0 ? "-" : "") + std::to_string(std::abs(exp));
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
      readNumber(p);
      prec = p;
    }
    if (i >= fmt.size()) Invalid(fmt);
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
            mag = (v >= INT32_MIN) ? static_cast<uint32_t>(v) : static_cast<uint64_t>(v);
          } else {
            neg = v < 0;
            mag = neg ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
          }
        } else {
          mag = a.AsUInt();
        }
        std::string digits = std::to_string(mag);
        if (prec > 0 && static_cast<int>(digits.size()) < prec)
          digits.insert(0, static_cast<std::size_t>(prec) - digits.size(), '0');
        text = neg ? "-" + digits : digits;
        break;
      }
      case 'x': {
        uint64_t v;
        if (a.kind() == FormatArg::Kind::Int) {
          const int64_t s = a.AsInt();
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
    if (width > 0 && static_cast<int>(text.size()) < width) {
      const std::size_t pad = static_cast<std::size_t>(width) - text.size();
      if (left) text.append(pad, ' ');
      else text.insert(0, pad, ' ');
    }
    out += text;
  }
  return out;
}

}  // namespace qb
