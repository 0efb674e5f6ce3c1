// Output names, claims on them and paths read back: the rules every program takes from one place.
#include <gtest/gtest.h>

#include "naming/output_claims.h"
#include "naming/output_names.h"
#include "naming/relative_paths.h"

namespace {

TEST(OutputNames, StemsAndTraceNumbers) {
  struct Case {
    const char* path;
    std::int64_t count;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"x.spc", 1, {"x.prn"}},
      {"a/b c.SPC", 1, {"a/b c.prn"}},  // blanks and folders kept
      {"m.spc", 2, {"m.001.prn", "m.002.prn"}},
      {".spc", 2, {".spc.001.prn", ".spc.002.prn"}},  // a leading dot is no extension
      {"dir.v2/noext", 1, {"dir.v2/noext.prn"}},      // a dot in a folder is no extension
      {"C:\\data\\x.y.spc", 1, {"C:\\data\\x.y.prn"}},
      {"m.spc", 1000, {}},  // checked below: four digits
  };
  for (const Case& c : cases) {
    if (!c.names.empty()) {
      EXPECT_EQ(naming::outputNamesOf(c.path, c.count), c.names) << c.path;
    }
  }
  std::vector<std::string> many = naming::outputNamesOf("m.spc", 1000);
  EXPECT_EQ(many.front(), "m.0001.prn");
  EXPECT_EQ(many.back(), "m.1000.prn");
  EXPECT_EQ(naming::outputNamesOf("m.spc", 0), std::vector<std::string>{"m.prn"});
}

TEST(OutputNames, TheConverterSqueezesBlanks) {
  EXPECT_EQ(naming::converterOutputName("runs/ir sample.spc", true), "runs/irsample.prn");
  EXPECT_EQ(naming::converterOutputName("C:\\runs\\ir sample.spc", false), "irsample.prn");
}

TEST(OutputClaims, TheFirstOwnerKeepsANameAndCaseCountsWhereTheFolderSaysSo) {
  naming::OutputClaims exact(false), folded(true);
  for (naming::OutputClaims* claims : {&exact, &folded}) {
    EXPECT_FALSE(claims->claim("m.001.prn", 0));
    EXPECT_FALSE(claims->claim("m.001.prn", 0));  // its own name again
    EXPECT_EQ(claims->claim("m.001.prn", 1), std::optional<std::size_t>(0));
  }
  EXPECT_FALSE(exact.claim("M.001.PRN", 2));
  EXPECT_EQ(folded.claim("M.001.PRN", 2), std::optional<std::size_t>(0));
  // Letters beyond ASCII fold as a folder that ignores case folds them; other bytes stay.
  EXPECT_EQ(naming::foldedCase("ÄÖÜ-Éé-ΣΩ-ЖЁ-x.PRN"), "äöü-éé-σω-жё-x.prn");
  EXPECT_EQ(naming::foldedCase("\xff\xfe"), "\xff\xfe");
  EXPECT_EQ(naming::collisionMessage("x.prn", "a/x.spc"), "same output name x.prn as a/x.spc");
}

TEST(RelativePaths, OnlyPathsThatStayInsideTheirFolderPass) {
  for (const char* good : {"x.spc", "a/b c/x.spc", "..x.spc", "a/.hidden.spc", "ab:c.spc"})
    EXPECT_EQ(naming::relativePathProblem(good), "") << good;
  const std::string withNul("a\0b.spc", 7);
  for (const std::string& bad :
       {std::string("../victim.spc"), std::string("/etc/x.spc"), std::string("a/../../x.spc"),
        std::string("a//x.spc"), std::string("./x.spc"), std::string("C:x.spc"),
        std::string("a:b.spc"), std::string("\\\\server\\x.spc"), std::string("a\\..\\x.spc"),
        std::string(""), withNul})
    EXPECT_NE(naming::relativePathProblem(bad), "") << bad;
}

}  // namespace
