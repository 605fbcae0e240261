/*
 * Converts between date-time values and their parts, display texts and whole milliseconds.
 * Formatting runs through DecodeTimeValue, which rounds once to milliseconds and hands over
 * integer parts, so the layouts only combine and pad them. The sign is dropped there, and a
 * negative time therefore reads like the positive one.
 */
#include "designbase/PreviewTimeValues.h"

#include <cmath>
#include <cstdio>

namespace qb {

namespace {
constexpr int64_t kMsPerDay = 86400000;

// Round half to even, as the program's rounding does everywhere.
double RoundHalfEvenTime(double Value) { return std::nearbyint(Value); }

// Digits is a minimum width: 100 hours with two digits still print as "100".
std::string PaddedTime(int64_t Value, int Digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*lld", Digits, static_cast<long long>(Value));
  return buf;
}
}  // namespace

double ComposeDateTime(double Milliseconds, double Seconds, double Minutes, double Hours, double Days) {
  return Days + Hours / 24.0 + Minutes / 1440.0 + Seconds / 86400.0 + Milliseconds / 86400000.0;
}

TDecodedTime DecodeTimeValue(double Value) {
  TDecodedTime r;
  const double ms = RoundHalfEvenTime(std::fabs(Value) * static_cast<double>(kMsPerDay));
  // NaN, infinity and values beyond int64_t end here with every part zero, because casting them to
  // an integer would be undefined.
  if (!std::isfinite(ms) || ms >= 9.0e18) return r;
  int64_t rest = static_cast<int64_t>(ms);
  r.Days = rest / kMsPerDay;
  rest %= kMsPerDay;
  r.Hours = static_cast<int32_t>(rest / 3600000);
  rest %= 3600000;
  r.Minutes = static_cast<int32_t>(rest / 60000);
  rest %= 60000;
  r.Seconds = static_cast<int32_t>(rest / 1000);
  r.Milliseconds = static_cast<int32_t>(rest % 1000);
  return r;
}

void FormatTimeValue(int32_t Layout, std::string& Text, double Value) {
  const TDecodedTime t = DecodeTimeValue(Value);
  const int64_t totalHours = t.Hours + 24 * t.Days;
  const int64_t totalMinutes = t.Minutes + 60 * static_cast<int64_t>(t.Hours) + 1440 * t.Days;
  Text.clear();
  switch (Layout) {
    case 0: {
      // A part appears when it or a larger one is not zero, so each flag builds on the one before:
      // exactly one hour gives "01:00:00.000", five seconds give "05.000".
      const bool hours = totalHours >= 1;
      const bool minutes = t.Minutes != 0 || hours;
      const bool seconds = t.Seconds != 0 || minutes;
      const bool millis = t.Milliseconds != 0 || seconds;
      if (hours) Text += PaddedTime(totalHours, 2);
      if (minutes) Text += (hours ? ":" : "") + PaddedTime(t.Minutes, 2);
      if (seconds) Text += (minutes ? ":" : "") + PaddedTime(t.Seconds, 2);
      if (millis) Text += (seconds ? "." : "") + PaddedTime(t.Milliseconds, 3);
      break;
    }
    case 1:
      // These are the hours within the day, so 25 hours read "01:00:00:000" here but start with
      // "25" in layout 4.
      Text = PaddedTime(t.Hours, 2) + ":" + PaddedTime(t.Minutes, 2) + ":" + PaddedTime(t.Seconds, 2) + ":" +
             PaddedTime(t.Milliseconds, 3);
      break;
    case 2:
      Text = PaddedTime(totalMinutes, 2) + ":" + PaddedTime(t.Seconds, 2) + "." + PaddedTime(t.Milliseconds, 3);
      break;
    case 3:
      // The integer division cuts the hundredths instead of rounding them: 1.999 s reads
      // "00:01.99", with no carry into the seconds.
      Text = PaddedTime(totalMinutes, 2) + ":" + PaddedTime(t.Seconds, 2) + "." + PaddedTime(t.Milliseconds / 10, 2);
      break;
    case 4:
      Text = PaddedTime(totalHours, 2) + ":" + PaddedTime(t.Minutes, 2) + ":" + PaddedTime(t.Seconds, 2) + "." +
             PaddedTime(t.Milliseconds / 10, 2);
      break;
    default:
      break;
  }
}

std::string FormatTimeValue(int32_t Layout, double Value) {
  std::string text;
  FormatTimeValue(Layout, text, Value);
  return text;
}

int32_t TimeFieldMilliseconds(double Seconds) {
  if (!std::isfinite(Seconds)) return 0;
  const double hundredths = RoundHalfEvenTime(Seconds * 100.0);
  const double ms = RoundHalfEvenTime(hundredths * 10.0);
  // The limits are tested while the value is still a double, since casting one outside the int32_t
  // range is undefined.
  if (ms >= 2147483647.0) return 2147483647;
  if (ms <= -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(ms);
}

}  // namespace qb
