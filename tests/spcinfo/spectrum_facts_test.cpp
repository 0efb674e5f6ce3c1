// Reading a file's facts on the in-memory machine: the size comes from the system and only the
// header is read, so a large file is read once (by READSC), not twice.
#include "spcinfo/spectrum_facts.h"

#include <gtest/gtest.h>

#include "support/fake_platform.h"
#include "tools/lib/spc_writer.h"

namespace {

TEST(SpectrumFacts, TheSizeIsAskedAndOnlyTheHeaderRead) {
  spctools::SpcFileSpec spec;
  spec.values = std::vector<double>(100000, 7);
  testsupport::FakeMachine machine;
  machine.files["big.spc"].bytes = spctools::encodeSpcFile(spec);
  testsupport::FakePlatform fake(machine);

  spcinfo::SpectrumFacts facts = spcinfo::readSpectrumFacts("big.spc");
  EXPECT_EQ(facts.failure, "");
  EXPECT_EQ(facts.size, machine.files["big.spc"].bytes.size());
  EXPECT_EQ(facts.valuesStored, 100000u);
  EXPECT_EQ(machine.readCalls, 1);  // the header, in one read

  // A size the system refuses is a failure to read, and nothing is read.
  machine.readCalls = 0;
  machine.failWith = [](const std::string& call, const std::string&) {
    return call == "fileSize" ? platform::Failure::ACCESS_DENIED : platform::Failure::NONE;
  };
  facts = spcinfo::readSpectrumFacts("big.spc");
  EXPECT_EQ(facts.failure, "cannot read: permission denied");
  EXPECT_FALSE(facts.sizeless);
  EXPECT_EQ(machine.readCalls, 0);
}

}  // namespace
