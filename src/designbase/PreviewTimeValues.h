#pragma once
// Time values of the layout designer's preview view: date-time values (days as a double) built
// from and split into their parts, the texts of the current playback time and of marks, and the
// time field's seconds turned into whole milliseconds.
#include <cstdint>
#include <string>

namespace qb {

// Days + Hours / 24 + Minutes / 1440 + Seconds / 86400 + Milliseconds / 86400000.
double ComposeDateTime(double Milliseconds, double Seconds, double Minutes, double Hours, double Days);

// The parts of a date-time value's absolute value. The value is first rounded to whole
// milliseconds and then split with integers, so that a value built from whole milliseconds
// gives them back exactly (no part is one short from the binary fraction of a day).
struct TDecodedTime {
  int64_t Days = 0;
  int32_t Hours = 0;
  int32_t Minutes = 0;
  int32_t Seconds = 0;
  int32_t Milliseconds = 0;
};
TDecodedTime DecodeTimeValue(double Value);

// Layouts: 0 compact ("01:02:03.456", "03.456", "456"; empty for zero), 1 "hh:nn:ss:zzz",
// 2 total minutes "mm:ss.zzz", 3 total minutes "mm:ss.zz", 4 total hours "hh:mm:ss.zz".
// Any other layout gives the empty text.
void FormatTimeValue(int32_t Layout, std::string& Text, double Value);
std::string FormatTimeValue(int32_t Layout, double Value);

// The time field's value in seconds as whole milliseconds: rounded to hundredths (halves to
// even), then scaled and rounded again, so that 2.01 s is 2010 ms (not the 2009 ms a truncation
// of 2.01 * 1000 in binary floating point gives).
int32_t TimeFieldMilliseconds(double Seconds);

}  // namespace qb
