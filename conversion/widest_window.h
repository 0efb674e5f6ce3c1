// The widest x window a control file can ask for: ten characters a bound, and each bound finite
// when rounded to single precision (a larger one would end the run with an overflow report).
#pragma once

namespace conversion {

/// The x lines as written in convert.dat. With no decimal point the field implies four decimals:
/// "-340282E37" reads as -3.40282e38 and "3402823E36" as 3.402823e38.
inline constexpr char WIDEST_LOW_TEXT[] = "-340282E37";
inline constexpr char WIDEST_HIGH_TEXT[] = "3402823E36";

/// The values those lines read as.
inline constexpr double WIDEST_LOW = -3.40282e38;
inline constexpr double WIDEST_HIGH = 3.402823e38;

}  // namespace conversion
