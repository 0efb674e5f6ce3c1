// The run-time error reports as the user sees them, with every description written out here
// rather than taken from the code under test, so a changed wording fails the tests that use it.
#pragma once

#include <map>
#include <string>

namespace testsupport {

/// The one-line description of each I/O error number.
inline const std::map<int, std::string> IO_DESCRIPTIONS = {
    {6100, "integer value out of range"},
    {6101, "invalid character in integer"},
    {6102, "real value out of range"},
    {6103, "invalid number in real field"},
    {6302, "more than one # in integer"},
    {6303, "radix base out of range"},
    {6412, "file name or access not valid"},
    {6414, "access denied to file"},
    {6415, "file already exists"},
    {6416, "file not found"},
    {6417, "too many open files"},
    {6421, "write refused: no access to file"},
    {6422, "write failed: disk full"},
    {6500, "file read error"},
    {6501, "end of file encountered"},
    {6502, "repeat count of zero"},
    {6503, "repeat count while another is pending"},
    {6504, "quoted or parenthesised value where an integer was expected"},
};

/// The whole report of I/O error `number` on standard error, e.g. ioReport(6416, "OPEN", "a.spc").
inline std::string ioReport(int number, const std::string& word, const std::string& fileName) {
  return "\r\nrun-time error F" + std::to_string(number) + ": " + word + "(" + fileName +
         ")\r\n- " + IO_DESCRIPTIONS.at(number) + "\r\n";
}

}  // namespace testsupport
