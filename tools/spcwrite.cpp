// spcwrite: writes a spectrum file of either header generation from command-line options, for
// tests, benchmarks and the demo. Run without arguments for the list of options.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/lib/spc_writer.h"
#include "tools/lib/spectrum_shapes.h"

namespace {

// Printed after every error message by fail, so each rejected command line ends with the full
// option list.
constexpr const char* USAGE =
    "usage: spcwrite OUT.spc [options]\n"
    "  --format new|old        header generation (new)\n"
    "  --flags BYTE            flags byte, e.g. 0x01 (0x00)\n"
    "  --version BYTE          version byte (0x4B new, 0x4D old)\n"
    "  --exponent N            y exponent; y = raw * 2^(N-32) (32)\n"
    "  --xunits N              the x unit code, e.g. 1 for wavenumbers (0)\n"
    "  --points N              point count in the header (the number of values)\n"
    "  --first X, --last X     x of the first and of the last value (0 and 1)\n"
    "  --spare A,B,...         the header's first spare values\n"
    "  --y16                   16-bit values (sets flags bit 0)\n"
    "  --width 16|32|single    how values are stored (from flags bit 0)\n"
    "  --ys V,V,...            the raw values\n"
    "  --ramp START,STEP       values START, START+STEP, ... (--points of them)\n"
    "  --sine AMPLITUDE[,PERIODS]  whole-number sine wave (--points values)\n"
    "  --baseline FIRST,LAST   a spectrum (--points values): a straight baseline in y units from\n"
    "                          the first x to the last, under the bands and noise below\n"
    "  --band X,HEIGHT[:LAST],WIDTH[,gauss|lorentz]  a band at X of full width WIDTH at half\n"
    "                          height (Lorentzian unless gauss); with --traces its height goes\n"
    "                          from HEIGHT in the first trace to LAST in the last (repeatable)\n"
    "  --noise SIGMA[,SEED]    noise of deviation SIGMA on the spectrum, seeded (1)\n"
    "  --trailing N            N bytes of log text after the values\n"
    "  --truncate N            cut the file after N bytes\n"
    "  --traces K              K traces of these values, trace k at z = k (sets flags bit 2)\n"
    "  --z FIRST,STEP          with --traces: trace k at z = FIRST + k STEP\n"
    "  --zunits N              the z unit code, new format (0)\n"
    "  --xs X,X,...            stored x values shared by the traces (sets flags bit 7)\n"
    "  --own-x                 each trace holds its own copy of the x values (sets bit 6)\n"
    "  --directory             with --own-x: a directory of the traces after them\n"
    "  --log TEXT              new format: a log block holding TEXT after the data\n";

// Every parse error ends here with exit code 2, before any file is opened, so bad options never
// leave a half-written output.
[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "spcwrite: %s\n%s", message.c_str(), USAGE);
  std::exit(2);
}

// The whole text must be consumed by strtod, so "1.5x" and the empty string both stop the program
// rather than yielding a partial value.
double number(const std::string& text) {
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0') fail("not a number: " + text);
  return value;
}

// strtoul is called with base 0, so "0x4B" is read as hex and a leading 0 as octal; anything above
// `limit` is rejected, which keeps the later casts to one byte from wrapping.
unsigned long whole(const std::string& text, unsigned long limit) {
  char* end = nullptr;
  unsigned long value = std::strtoul(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0' || value > limit) fail("not a whole number in range: " + text);
  return value;
}

// Splits at commas and requires each piece to be a number, so an empty piece from "1,,2", a
// trailing comma or empty text fails. Tracing "3,4": start 0 finds comma 1 and reads "3"; start 2
// finds no comma, uses size 3 and reads "4"; start becomes 4 and the loop stops. The result is
// therefore never empty.
std::vector<double> numberList(const std::string& text) {
  std::vector<double> values;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    values.push_back(number(text.substr(start, comma - start)));
    start = comma + 1;
  }
  return values;
}

}  // namespace

// Options are read in one pass, then the values are generated, then the trace layout is built, and
// the file is written last. The exit code is 0 on success, 1 if writing fails and 2 for a bad
// command line.
int main(int argc, char** argv) {
  // The first argument must be the output path; one starting with '-' is taken as a forgotten path
  // rather than a file name.
  if (argc < 2 || argv[1][0] == '-') fail("no output file");
  std::string output = argv[1];
  spctools::SpcFileSpec spec;
  std::vector<double> ramp, sine, xs, zAxis = {0, 1};
  spctools::SpectrumShape shape;
  bool shaped = false;
  unsigned long traceCount = 0;
  bool ownX = false;

  // The three switches take no value; every other option consumes the following argument.
  for (int k = 2; k < argc; ++k) {
    std::string option = argv[k];
    if (option == "--y16") {
      spec.flags |= 0x01;
      continue;
    }
    if (option == "--own-x") {
      ownX = true;
      continue;
    }
    if (option == "--directory") {
      spec.directory = true;
      continue;
    }
    if (k + 1 >= argc) fail("missing value after " + option);
    std::string value = argv[++k];
    if (option == "--format") {
      if (value == "new")
        spec.format = spctools::SpcFormat::NEW;
      else if (value == "old")
        spec.format = spctools::SpcFormat::OLD;
      else
        fail("unknown format: " + value);
    } else if (option == "--flags") {
      // Keeps a --y16 given before it.
      spec.flags = static_cast<std::uint8_t>(spec.flags | whole(value, 0xFF));
    } else if (option == "--version") {
      spec.version = static_cast<std::uint8_t>(whole(value, 0xFF));
    } else if (option == "--xunits") {
      spec.xUnits = static_cast<std::uint8_t>(number(value));
    } else if (option == "--zunits") {
      spec.zUnits = static_cast<std::uint8_t>(whole(value, 0xFF));
    } else if (option == "--exponent") {
      spec.exponent = static_cast<std::int32_t>(number(value));
    } else if (option == "--points") {
      // Stored as given; it is range-checked only when values are generated from it after the
      // loop.
      spec.pointCount = number(value);
    } else if (option == "--first") {
      spec.firstX = number(value);
    } else if (option == "--last") {
      spec.lastX = number(value);
    } else if (option == "--spare") {
      // Each --spare appends, so repeating the option extends the list.
      for (double v : numberList(value)) spec.spare.push_back(static_cast<float>(v));
    } else if (option == "--width") {
      if (value == "16")
        spec.width = spctools::ValueWidth::INT16;
      else if (value == "32")
        spec.width = spctools::ValueWidth::INT32;
      else if (value == "single")
        spec.width = spctools::ValueWidth::SINGLE;
      else
        fail("unknown width: " + value);
    } else if (option == "--ys") {
      // Replaced after the loop if --ramp, --sine or any spectrum option is also given.
      spec.values = numberList(value);
    } else if (option == "--ramp") {
      ramp = numberList(value);
      if (ramp.size() != 2) fail("--ramp takes START,STEP");
    } else if (option == "--sine") {
      // Since numberList never returns an empty list, sine[0] always exists.
      sine = numberList(value);
      if (sine.size() > 2) fail("--sine takes AMPLITUDE[,PERIODS]");
    } else if (option == "--baseline") {
      std::vector<double> ends = numberList(value);
      if (ends.size() != 2) fail("--baseline takes FIRST,LAST");
      shape.baselineFirst = ends[0];
      shape.baselineLast = ends[1];
      shaped = true;
    } else if (option == "--band") {
      spctools::Band band;
      // On failure the band is left unchanged, but fail exits anyway, so no default band is ever
      // pushed.
      if (!spctools::parseBand(value, band)) fail("not a band: " + value);
      shape.bands.push_back(band);
      shaped = true;
    } else if (option == "--noise") {
      std::vector<double> noise = numberList(value);
      if (noise.size() > 2 || noise[0] < 0) fail("--noise takes SIGMA[,SEED]");
      shape.noise = noise[0];
      if (noise.size() == 2) {
        // The seed must fit in 32 bits; the cast drops any fractional part, so 3.7 seeds as 3.
        if (noise[1] < 0 || noise[1] > 0xFFFFFFFF) fail("--noise takes SIGMA[,SEED]");
        shape.seed = static_cast<std::uint32_t>(noise[1]);
      }
      shaped = true;
    } else if (option == "--z") {
      zAxis = numberList(value);
      if (zAxis.size() != 2) fail("--z takes FIRST,STEP");
    } else if (option == "--trailing") {
      spec.trailingBytes = whole(value, 1UL << 30);
    } else if (option == "--truncate") {
      spec.truncateAt = whole(value, 1UL << 30);
    } else if (option == "--traces") {
      traceCount = whole(value, 1UL << 20);
    } else if (option == "--xs") {
      xs = numberList(value);
    } else if (option == "--log") {
      spec.logText = value;
    } else {
      fail("unknown option: " + option);
    }
  }

  // Generated values take precedence over --ys, with a ramp chosen before a sine; a spectrum built
  // from --baseline, --band or --noise replaces either one just below.
  if (!ramp.empty() || !sine.empty() || shaped) {
    if (!spec.pointCount || *spec.pointCount < 0 || *spec.pointCount > 1e8)
      fail("--ramp, --sine and a spectrum need --points between 0 and 100000000");
    auto count = static_cast<std::size_t>(*spec.pointCount);
    if (!ramp.empty())
      spec.values = spctools::rampValues(count, ramp[0], ramp[1]);
    else if (!sine.empty())
      spec.values = spctools::sineValues(count, sine[0], sine.size() > 1 ? sine[1] : 1.0);
  }
  // A spectrum's values, in the width the file stores them; each trace of a series its own.
  auto spectrum = [&](std::size_t trace, std::size_t traceCount) {
    // Safe to dereference because the lambda is only called when shaped is set, which required a
    // point count at the check above.
    auto count = static_cast<std::size_t>(*spec.pointCount);
    std::vector<double> ys =
        spctools::shapeValues(shape, count, spec.firstX, spec.lastX, trace, traceCount);
    // Single-precision storage keeps the y values unscaled.
    if (spec.width == spctools::ValueWidth::SINGLE) return ys;
    // 16-bit storage is used when asked for explicitly or when the width follows the flags and bit
    // 0 is set by --y16 or --flags.
    const bool narrow = spec.width == spctools::ValueWidth::INT16 ||
                        (spec.width == spctools::ValueWidth::FROM_FLAGS && (spec.flags & 0x01));
    // Values are scaled by 2^(32 - exponent), rounded and clamped. With exponent 32 the scale is
    // 1, so y 1.6 becomes 2; with exponent 16 in 16 bits the scale is 65536, so y 0.5 gives 32768,
    // which is clamped to 32767.
    return spctools::storedValues(ys, spec.exponent, narrow ? 16 : 32);
  };
  if (shaped) spec.values = spectrum(0, 1);
  // A log, shared x values or traces all switch to the multi-trace layout; without --traces this
  // still makes one trace.
  if (traceCount > 0 || !xs.empty() || !spec.logText.empty()) {
    if (traceCount > 0) spec.flags |= 0x04;
    if (!xs.empty()) spec.flags |= 0x80;
    if (ownX) spec.flags |= 0x40;
    std::vector<float> x(xs.begin(), xs.end());
    // At least one trace is built. A shaped trace k gets its own noise seed and its own band
    // heights along the series; otherwise every trace repeats the same values.
    for (unsigned long k = 0; k < std::max(traceCount, 1UL); ++k) {
      spctools::SpcTraceSpec trace;
      trace.values = shaped ? spectrum(k, std::max(traceCount, 1UL)) : spec.values;
      // With --z 10,0.5, trace 2 has z 11 and zNext 11.5, which is the z of the following trace.
      trace.z = static_cast<float>(zAxis[0] + zAxis[1] * static_cast<double>(k));
      trace.zNext = static_cast<float>(zAxis[0] + zAxis[1] * static_cast<double>(k + 1));
      // With --own-x each trace carries its own copy of the x values; otherwise they are stored
      // once in xValues below.
      if (ownX) trace.x = x;
      spec.traces.push_back(std::move(trace));
    }
    if (!ownX) spec.xValues = x;
  }
  if (!spctools::writeSpcFile(output, spec)) {
    std::fprintf(stderr, "spcwrite: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
