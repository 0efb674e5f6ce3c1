// Tests of the .prn write statement: its records are the layout walk's under the layout it
// stands for, to a record sink, to a file across its block boundaries and to a device.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "numbers/prn_samples.h"
#include "support/fake_platform.h"
#include "textio/channels/channels.h"
#include "textio/layouts/formatted_write.h"
#include "textio/layouts/prn_write.h"

namespace {

using prnsamples::xSample;
using prnsamples::ySample;
using Records = std::vector<std::string>;

/// The layout whose walk the statement's records must equal.
constexpr std::string_view PRN_LAYOUT = "(0P,F10.4,2X,1P,E15.7)";

void collect(void* context, std::string_view text) {
  static_cast<Records*>(context)->emplace_back(text);
}

/// Runs `body` on a fresh in-memory machine where out.prn holds older bytes; returns the machine.
template <typename Body>
testsupport::FakeMachine onMachine(Body body) {
  testsupport::FakeMachine machine;
  machine.files["out.prn"] = {std::string(100, '#')};
  {
    testsupport::FakePlatform platform(machine);
    body();
  }
  return machine;
}

TEST(PrnWrite, StatementGivesTheLayoutWalksRecords) {
  std::mt19937_64 random(0x5EC0DE);
  std::vector<double> x = xSample(random);
  std::vector<double> y = ySample(random);
  x.resize(1000);
  y.resize(1000);
  std::vector<textio::WriteValue> values;
  for (std::size_t j = 0; j < x.size(); ++j) {
    values.emplace_back(x[j]);
    values.emplace_back(y[j]);
  }
  Records walked;
  textio::formattedWriteTo({collect, &walked}, PRN_LAYOUT, values.data(), values.size());
  Records fast;
  textio::writePrnRecordsTo({collect, &fast}, x.data(), y.data(),
                            static_cast<std::int32_t>(x.size()));
  EXPECT_EQ(fast, walked);
  // No pairs: the one empty record the walk ends with.
  Records none;
  textio::writePrnRecordsTo({collect, &none}, x.data(), y.data(), 0);
  EXPECT_EQ(none, Records{""});

  // Through channels: a file takes runs of records in one copy, across its block boundaries;
  // a device takes them one by one with its carriage control.
  std::string fileBytes;
  for (const std::string& record : walked) fileBytes += record + "\r\n";
  testsupport::FakeMachine file = onMachine([&] {
    textio::openChannel(20, "out.prn", "UNKNOWN");
    for (int pass = 0; pass < 4; ++pass) {
      textio::writePrnRecords(20, x.data(), y.data(), static_cast<std::int32_t>(x.size()));
    }
    textio::closeChannel(20);
  });
  EXPECT_EQ(file.files["out.prn"].bytes, fileBytes + fileBytes + fileBytes + fileBytes);

  testsupport::FakeMachine fastConsole = onMachine([&] {
    textio::openChannel(20, "CON", "UNKNOWN");
    textio::writePrnRecords(20, x.data(), y.data(), 3);
    textio::closeChannel(20);
  });
  testsupport::FakeMachine walkedConsole = onMachine([&] {
    textio::openChannel(20, "CON", "UNKNOWN");
    textio::formattedWrite(20, PRN_LAYOUT, {x[0], y[0], x[1], y[1], x[2], y[2]});
    textio::closeChannel(20);
  });
  EXPECT_EQ(testsupport::visible(fastConsole.standardOutput),
            testsupport::visible(walkedConsole.standardOutput));
}

}  // namespace
