// End to end: the .prn files the program writes hold, byte for byte, the records that the layout
// walk and the general field renderers make of the same points, over y values of every binary
// exponent and x axes across the whole F10.4 field and past it.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "conversion/spectrum_run.h"
#include "support/e2e.h"
#include "support/fake_platform.h"
#include "textio/layouts/formatted_write.h"
#include "tools/lib/spc_writer.h"

namespace {

using spctools::SpcFileSpec;
using spctools::ValueWidth;

void collect(void* context, std::string_view text) {
  *static_cast<std::string*>(context) += std::string(text) + "\r\n";
}

/// The file the walk and the general renderers make of what READSC reads from `spec`.
std::string walkedFile(const SpcFileSpec& spec) {
  spectrumtest::SpectrumRun run = spectrumtest::runReadsc(spec, -99999.0, 999999.0);
  std::vector<textio::WriteValue> values;
  for (std::size_t j = 0; j < run.X.size(); ++j) {
    values.emplace_back(run.X[j]);
    values.emplace_back(run.Y[j]);
  }
  std::string bytes;
  textio::formattedWriteTo({collect, &bytes}, "(0P,F10.4,2X,1P,E15.7)", values.data(),
                           values.size());
  return bytes;
}

TEST(PrnBytes, SameAsTheLayoutWalkOverManyValues) {
  std::mt19937_64 random(0x0B17E5);
  std::vector<SpcFileSpec> specs;
  // Singles as stored: every binary exponent, subnormals, both zeros, infinities, a NaN.
  SpcFileSpec singles;
  singles.exponent = -128;
  singles.width = ValueWidth::SINGLE;
  for (std::uint32_t biased = 0; biased < 255; ++biased) {
    for (int j = 0; j < 40; ++j) {
      std::uint32_t bits = biased << 23 | static_cast<std::uint32_t>(random() & 0x7FFFFF);
      singles.values.push_back((j % 2 == 0 ? 1.0 : -1.0) * std::bit_cast<float>(bits));
    }
  }
  for (double special :
       {0.0, -0.0, std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    singles.values.push_back(special);
  }
  // An axis across the whole field and past both of its ends.
  singles.firstX = -10000.5;
  singles.lastX = 100000.5;
  specs.push_back(singles);
  // Scaled integers at the exponents of real files, on axes of real and tiny steps.
  for (int exponent : {-117, -60, -20, 0, 12, 31, 40, 80, 127}) {
    SpcFileSpec scaled;
    scaled.exponent = exponent;
    for (int j = 0; j < 3000; ++j) {
      auto raw = static_cast<std::int32_t>(random() >> static_cast<int>(32 + random() % 32));
      scaled.values.push_back(static_cast<double>(raw));
    }
    scaled.firstX = exponent % 2 == 0 ? 4000.0 : -0.0015;
    scaled.lastX = exponent % 2 == 0 ? 399.0 : 0.0015;
    specs.push_back(scaled);
  }

  testsupport::ProgramRun run;
  std::string control = std::to_string(specs.size()) + "\r\n";
  for (std::size_t j = 0; j < specs.size(); ++j) {
    run.files["s" + std::to_string(j) + ".spc"] = spctools::encodeSpcFile(specs[j]);
    control += "s" + std::to_string(j) + ".spc\r\n";
  }
  run.files["convert.dat"] = control + "out\r\n-99999.\r\n999999.\r\n";
  run.folders = {"out"};
  testsupport::ProgramResult result =
      testsupport::runProgram(testsupport::builtProgram("spc2prn"), run);
  ASSERT_EQ(result.exitCode, 0) << result.standardError;
  for (std::size_t j = 0; j < specs.size(); ++j) {
    const std::string& written = result.files["out/s" + std::to_string(j) + ".prn"];
    std::string expected = walkedFile(specs[j]);
    EXPECT_GT(expected.size(), 1000u);
    // Compared whole, then shown at the first difference only.
    if (written != expected) {
      std::size_t at = 0;
      while (at < written.size() && at < expected.size() && written[at] == expected[at]) ++at;
      std::size_t start = at - at % 29;
      ADD_FAILURE() << "file " << j << " differs at byte " << at << ": got ["
                    << testsupport::visible(written.substr(start, 29)) << "], expected ["
                    << testsupport::visible(expected.substr(start, 29)) << "]";
    }
  }
}

}  // namespace
