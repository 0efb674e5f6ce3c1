// Deriving each output file's name from its input path and the output folder.
// The base name lies strictly between the last "\" and the last "." of the 50-character path.
#include "conversion/output_name.h"

#include <cstring>

namespace conversion {

namespace {
bool isEmpty(char c) {
  return c == ' ' || c == '\0';
}
}  // namespace

void SQUEEZE(char* TEXT, int L) {
  if (L <= 0) return;
  int LAST = L;
  while (LAST >= 1 && isEmpty(TEXT[LAST - 1])) --LAST;
  if (LAST == 0) return;
  // Keep the non-empty characters of 1..LAST in order, then blanks up to LAST.
  int kept = 0;
  for (int P = 1; P <= LAST; ++P)
    if (!isEmpty(TEXT[P - 1])) TEXT[kept++] = TEXT[P - 1];
  std::memset(TEXT + kept, ' ', static_cast<std::size_t>(LAST - kept));
}

Path OUTPUT_NAME(const Path& INFILE, const Path& OUTDIR) {
  constexpr std::size_t L = Path::LENGTH;
  constexpr std::string_view EXTENSION = ".prn";
  int IDOT = 0, ISLASH = 0;
  for (int position = static_cast<int>(L); position >= 1; --position) {
    char c = INFILE.at(position);
    if (c == '.' && IDOT == 0) IDOT = position;
    if (c == '\\' && ISLASH == 0) ISLASH = position;
  }
  Path BASE;
  if (IDOT - 1 >= ISLASH + 1) BASE.assign(INFILE.substring(ISLASH + 1, IDOT - 1));

  // The folder, the separator, the base name and the extension, each in its full length.
  textio::FixedText<L + 1 + L + EXTENSION.size()> FULLNAME;
  std::memcpy(FULLNAME.chars, OUTDIR.chars, L);
  FULLNAME.chars[L] = '\\';
  std::memcpy(FULLNAME.chars + L + 1, BASE.chars, L);
  std::memcpy(FULLNAME.chars + 2 * L + 1, EXTENSION.data(), EXTENSION.size());
  SQUEEZE(FULLNAME.chars, static_cast<int>(FULLNAME.LENGTH));

  Path OUTNAME;
  OUTNAME.assign(FULLNAME.substring(1, L));
  return OUTNAME;
}

}  // namespace conversion
