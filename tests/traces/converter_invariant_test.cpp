// spc2prn-traces against spc2prn on the files spc2prn converts: the same .prn bytes, on the
// converter's own end-to-end spectra and on a thousand random ones, in batches of a hundred.
#include <gtest/gtest.h>

#include <random>

#include "support/e2e.h"
#include "support/fake_platform.h"
#include "tools/lib/spc_writer.h"
#include "traces_support.h"

namespace {

using spctools::SpcFileSpec;
using spctools::SpcFormat;
using spctools::ValueWidth;

struct Batch {
  std::vector<std::string> names;
  std::map<std::string, std::string> files;
  std::string low, high;  // the window as both programs read it
};

/// The widest window in the form of each program: convert.dat's fields imply four decimals.
const std::map<std::string, std::string> ARGUMENT_FORM = {{"-340282E37", "-3.40282e38"},
                                                          {"3402823E36", "3.402823e38"}};

std::string argumentForm(const std::string& bound) {
  auto found = ARGUMENT_FORM.find(bound);
  return found != ARGUMENT_FORM.end() ? found->second : bound;
}

/// Converts the batch with both programs and compares every output byte for byte.
void expectSameBytes(const Batch& batch) {
  std::string control = std::to_string(batch.names.size()) + "\r\n";
  for (const std::string& name : batch.names) control += name + "\r\n";
  control += "out\r\n" + batch.low + "\r\n" + batch.high + "\r\n";
  testsupport::ProgramRun converter;
  converter.files = batch.files;
  converter.files["convert.dat"] = control;
  converter.folders = {"out"};
  const testsupport::ProgramResult expected =
      testsupport::runProgram(testsupport::builtProgram("spc2prn"), converter);
  ASSERT_EQ(expected.exitCode, 0) << expected.standardOutput << expected.standardError;

  std::vector<std::string> arguments = {"--output", "out", "--window", argumentForm(batch.low),
                                        argumentForm(batch.high)};
  arguments.insert(arguments.end(), batch.names.begin(), batch.names.end());
  const testsupport::ProgramResult traces = tracetest::runTraces(batch.files, arguments);
  ASSERT_EQ(traces.exitCode, 0) << traces.standardError;
  for (const std::string& name : batch.names) {
    const std::string prn = "out/" + name.substr(0, name.rfind('.')) + ".prn";
    ASSERT_EQ(expected.files.count(prn), 1u) << prn;
    EXPECT_EQ(testsupport::visible(traces.files.at(prn)),
              testsupport::visible(expected.files.at(prn)))
        << name << " in the window " << batch.low << " " << batch.high;
  }
}

SpcFileSpec evenSpectrum(SpcFormat format, double first, double last, std::vector<double> values) {
  SpcFileSpec spec;
  spec.format = format;
  spec.exponent = 16;
  spec.firstX = first;
  spec.lastX = last;
  spec.values = std::move(values);
  return spec;
}

TEST(ConverterInvariant, TheConvertersOwnSpectra) {
  std::vector<double> eleven;
  for (int k = 0; k <= 10; ++k) eleven.push_back(k * 16384.0 - 40000);
  std::vector<SpcFileSpec> specs = {
      evenSpectrum(SpcFormat::NEW, 0, 10, eleven),
      evenSpectrum(SpcFormat::OLD, 0, 10, eleven),
      evenSpectrum(SpcFormat::NEW, 10, 0, eleven),  // a descending axis
      evenSpectrum(SpcFormat::OLD, 0.1, 0.7, eleven),
  };
  SpcFileSpec single = evenSpectrum(SpcFormat::NEW, 1, 3, {1.5, -2.25, 3e30});
  single.exponent = -128;
  single.width = ValueWidth::SINGLE;
  specs.push_back(single);
  SpcFileSpec logged = evenSpectrum(SpcFormat::NEW, 0, 10, eleven);
  logged.trailingBytes = 300;  // read by the converter as values past the last x
  specs.push_back(logged);
  SpcFileSpec cut = evenSpectrum(SpcFormat::OLD, 0, 10, eleven);
  cut.truncateAt = 256 + 4 * 5 + 3;  // a partial last value is ignored
  specs.push_back(cut);
  SpcFileSpec sixteen = evenSpectrum(SpcFormat::NEW, -5, 5, eleven);
  sixteen.flags = 0x01 | 0x08 | 0x10 | 0x20 | 0x40;  // the bits the converter ignores
  specs.push_back(sixteen);
  SpcFileSpec wide = evenSpectrum(SpcFormat::NEW, 400, 4000, spctools::sineValues(100000, 3e4, 7));
  specs.push_back(wide);  // the converter's full capacity

  for (const auto& [low, high] :
       std::vector<std::pair<std::string, std::string>>{{"-340282E37", "3402823E36"},
                                                        {"2.", "4."},
                                                        {"4.", "2."},
                                                        {"-5.", "15."},
                                                        {"20.", "30."},
                                                        {"2.5", "2.7"}}) {
    Batch batch{{}, {}, low, high};
    for (std::size_t k = 0; k < specs.size(); ++k) {
      const std::string name = "s" + std::to_string(k) + ".spc";
      batch.names.push_back(name);
      batch.files[name] = spctools::encodeSpcFile(specs[k]);
    }
    expectSameBytes(batch);
  }
}

/// A random spectrum that the converter converts: at least two points, distinct ends, an
/// exponent whose scale stays in range, at most a few thousand points.
SpcFileSpec randomSpectrum(std::mt19937& random) {
  auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  SpcFileSpec spec;
  spec.format = pick(0, 2) == 0 ? SpcFormat::OLD : SpcFormat::NEW;
  spec.flags = static_cast<std::uint8_t>(pick(0, 1) | (pick(0, 15) << 3));
  if (spec.format == SpcFormat::NEW) {
    const int version = pick(0, 3);
    spec.version = version == 0 ? 0x00 : version == 1 ? 0xFF : 0x4B;
    spec.exponent = pick(-20, 60);
    if (pick(0, 5) == 0 && !(spec.flags & 0x01)) {
      spec.exponent = -128;
      spec.width = ValueWidth::SINGLE;
    }
  } else {
    spec.exponent = pick(-40, 100);
  }
  const int points = pick(2, pick(0, 3) == 0 ? 3000 : 60);
  spec.firstX = std::uniform_real_distribution<double>(-5000, 5000)(random);
  double span = std::uniform_real_distribution<double>(0.001, 20000)(random);
  if (pick(0, 1) == 0) span = -span;
  spec.lastX = spec.firstX + span;
  if (pick(0, 4) == 0) spec.pointCount = points + pick(-1, 3);  // a count the values disagree with
  if (spec.pointCount && *spec.pointCount < 2) spec.pointCount = 2;
  std::uniform_real_distribution<double> value(-2147483648.0, 2147483647.0);
  std::uniform_real_distribution<double> real(-1e6, 1e6);
  for (int k = 0; k < points; ++k)
    spec.values.push_back(spec.width == ValueWidth::SINGLE ? real(random)
                                                           : std::floor(value(random)));
  if (pick(0, 5) == 0) spec.trailingBytes = static_cast<std::size_t>(pick(1, 500));
  if (pick(0, 7) == 0) {
    const std::size_t data = spctools::dataOffset(spec.format);
    spec.truncateAt = data + static_cast<std::size_t>(pick(0, 4 * points));
  }
  return spec;
}

TEST(ConverterInvariant, AThousandRandomFiles) {
  std::mt19937 random(20261213);
  for (int batchIndex = 0; batchIndex < 10; ++batchIndex) {
    Batch batch;
    // Windows of whole and half numbers, written with a point so both read them alike.
    std::uniform_int_distribution<int> bound(-12000, 12000);
    const int a = bound(random), b = bound(random);
    batch.low = batchIndex == 0 ? "-340282E37" : std::to_string(a / 2) + (a % 2 ? ".5" : ".");
    batch.high = batchIndex == 0 ? "3402823E36" : std::to_string(b / 2) + (b % 2 ? ".5" : ".");
    for (int k = 0; k < 100; ++k) {
      const std::string name = "r" + std::to_string(k) + ".spc";
      batch.names.push_back(name);
      batch.files[name] = spctools::encodeSpcFile(randomSpectrum(random));
    }
    SCOPED_TRACE("batch " + std::to_string(batchIndex));
    expectSameBytes(batch);
  }
}

}  // namespace
