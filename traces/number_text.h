// Numbers as people and scripts read them back: the shortest decimal text of a double, or of a
// single, for traces.csv and spcinfo alike.
#pragma once

#include <string>

namespace traces {

/// The shortest decimal text that reads back as `value` (as a single when `single`): plain
/// digits while they stay short (4000, 0.25, 200000), the exponent form beyond.
std::string shortestNumber(double value, bool single);

}  // namespace traces
