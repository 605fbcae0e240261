/*
 * Turns a command line or a free text into words and searches them for switches and file names.
 * Process arguments come from SetProcessArguments or else from /proc/self/cmdline and stay
 * separate words; a free text is split by GetParameters, which has to run after SetText before
 * queries see the new words. One mutex guards the stored arguments and the making of the shared
 * parser, which the plain functions at the end consult.
 */
#include "core/ParameterParser.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>

namespace qb {

namespace {

std::string TrimBlanks(const std::string& S) {
  const auto first = S.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return S.substr(first, S.find_last_not_of(' ') - first + 1);
}

char UpperLetter(char C) noexcept { return C >= 'a' && C <= 'z' ? static_cast<char>(C - 'a' + 'A') : C; }

std::string JoinWithBlanks(const std::vector<std::string>& Words) {
  std::string s;
  for (size_t i = 0; i < Words.size(); ++i) {
    if (i) s += ' ';
    s += Words[i];
  }
  return s;
}

// A NUL byte ends each argument in this file, so an empty argument shows as two NULs in a row and
// is kept as an empty word. If the file cannot be opened, the list is empty.
std::vector<std::string> ReadProcCmdline() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  if (!in) return args;
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

struct ProcessState {
  std::mutex Lock;
  std::optional<std::vector<std::string>> Arguments;
  std::unique_ptr<TParameterParser> Parser;
};

ProcessState& Process() {
  static ProcessState state;
  return state;
}

}  // namespace

TParameterParser::TParameterParser(TParseKind Kind) : FParseKind(Kind) {
  if (Kind == pkParameter) {
    MyParams = ProcessArguments();
    FText = JoinWithBlanks(MyParams);
  }
}

// FText is declared before MyParams and therefore initialised first, so the join still reads
// Arguments before they are moved away.
TParameterParser::TParameterParser(std::vector<std::string> Arguments)
    : FParseKind(pkParameter), FText(JoinWithBlanks(Arguments)), MyParams(std::move(Arguments)) {}

bool TParameterParser::IsSwitchWord(const std::string& Word) noexcept { return Word.size() >= 2 && Word[0] == '-'; }

// For -a2 "my file" x the quoted phase cuts off "-a2" at the first blank, takes "my file" up to
// the matching quote and leaves x to the blank phase.
void TParameterParser::GetParameters() {
  // The process's arguments arrive as words already; splitting their joined text again would
  // break paths with blanks.
  if (FParseKind == pkParameter || FText.empty()) return;
  MyParams.clear();
  std::string s = FText;
  auto count = [&](char C) { return std::count(s.begin(), s.end(), C); };
  // Quoted phase: words in quotes keep their blanks.
  while (!s.empty() && (count('"') >= 2 || count('\'') >= 2)) {
    const size_t q = s.find_first_of("\"'");
    if (q > 0) {
      const size_t blank = s.find(' ');
      if (blank == std::string::npos) {
        MyParams.emplace_back();
        break;
      }
      MyParams.push_back(s.substr(0, blank));
      s.erase(0, blank + 1);
      continue;
    }
    const size_t close = s.find(s[0], 1);
    if (close == std::string::npos) {
      // The other kind of quote appears twice, this one only once: the rest is one word.
      MyParams.push_back(s.substr(1));
      s.clear();
      break;
    }
    MyParams.push_back(s.substr(1, close - 1));
    // Takes the closing quote and the one character after it, normally the separating blank.
    s.erase(0, std::min(s.size(), close + 2));
  }
  // Blank phase.
  for (size_t blank; !s.empty() && (blank = s.find(' ')) != std::string::npos;) {
    // Two blanks in a row give an empty word between them; the file name queries skip such words.
    MyParams.push_back(s.substr(0, blank));
    s.erase(0, blank + 1);
  }
  if (!s.empty()) MyParams.push_back(s);
  for (auto& w : MyParams) w = TrimBlanks(w);
}

std::string TParameterParser::PParamStr(int32_t Nr) const {
  return Nr >= 0 && Nr < Count() ? MyParams[static_cast<size_t>(Nr)] : std::string();
}

std::string TParameterParser::GetParam(char C) const {
  if (!Params()) return {};
  const char letter = UpperLetter(C);
  for (const auto& w : MyParams)
    if (IsSwitchWord(w) && UpperLetter(w[1]) == letter) return w;
  return {};
}

std::string TParameterParser::GetParamFileName(char C) const {
  const std::string w = GetParam(C);
  return w.size() > 2 ? w.substr(2) : std::string();
}

int32_t TParameterParser::FileNameCount() const {
  int32_t n = 0;
  // Word 0 of process arguments is the program path, so counting starts behind it. GetFileName
  // uses the same start and the same test, and must keep doing so for its numbers to match this
  // count.
  for (size_t i = FParseKind == pkParameter ? 1 : 0; i < MyParams.size(); ++i)
    if (!MyParams[i].empty() && !IsSwitchWord(MyParams[i])) ++n;
  return n;
}

std::string TParameterParser::GetFileName(int32_t Nr) const {
  int32_t n = 0;
  for (size_t i = FParseKind == pkParameter ? 1 : 0; i < MyParams.size(); ++i)
    if (!MyParams[i].empty() && !IsSwitchWord(MyParams[i]) && ++n == Nr) return MyParams[i];
  return {};
}

std::string TParameterParser::AllParameters() const {
  if (FParseKind == pkParameter) return FText;
  std::string s;
  for (size_t i = 1; i < MyParams.size(); ++i) s += MyParams[i] + "\r\n";
  return s;
}

void SetProcessArguments(std::vector<std::string> Arguments) {
  auto& p = Process();
  std::lock_guard g(p.Lock);
  p.Arguments = std::move(Arguments);
  // The next GetCommandLineParser builds from the new arguments. A reference obtained earlier ends
  // here, so set the arguments before handing one out.
  p.Parser.reset();
}

std::vector<std::string> ProcessArguments() {
  auto& p = Process();
  {
    std::lock_guard g(p.Lock);
    if (p.Arguments) return *p.Arguments;
  }
  return ReadProcCmdline();
}

TParameterParser& GetCommandLineParser() {
  auto& p = Process();
  std::unique_lock g(p.Lock);
  if (!p.Parser) {
    // Reads the arguments directly because ProcessArguments would lock the same non-recursive
    // mutex again. For the same reason the parser is made from a vector, not by kind: that
    // constructor calls ProcessArguments.
    std::vector<std::string> args = p.Arguments ? *p.Arguments : ReadProcCmdline();
    p.Parser = std::make_unique<TParameterParser>(std::move(args));
  }
  return *p.Parser;
}

std::string GetCommandLineParam(char C) { return GetCommandLineParser().GetParam(C); }
bool HasCommandLineParam(char C) { return GetCommandLineParser().Param(C); }
std::string GetCommandLineParamFileName(char C) { return GetCommandLineParser().GetParamFileName(C); }

}  // namespace qb
