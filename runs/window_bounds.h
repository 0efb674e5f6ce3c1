// The x window as a control file holds it: each bound a line the converter reads with its F10.4
// field. Shared by every program that writes control files for numbers a person typed.
#pragma once

#include <string>

namespace runs {

/// The text of an x line of the control file that its F10.4 field reads back as exactly `value`
/// (the converter rounds the bound to single precision, so an exact single is good enough when
/// the double does not fit in 10 columns); empty when there is none.
std::string boundField(double value);

}  // namespace runs
