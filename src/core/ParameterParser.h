#pragma once
// The command-line parser: splits a text (or takes the process's arguments) into words and
// answers questions about switches. A switch word starts with "-" and has at least two
// characters; its letter is the second character (letters compared without regard to case),
// its value the word without its first two characters. "/" starts no switch: on this system it
// begins every absolute path.
//
// One process-wide parser over the process's arguments serves the whole program through the
// four plain functions at the end.
#include <cstdint>
#include <string>
#include <vector>

namespace qb {

// pkParameter: the process's arguments, word 0 the program path; pkString: an arbitrary text
// without program path.
enum TParseKind : uint8_t { pkParameter = 0, pkString = 1 };

class TParameterParser {
 public:
  // pkParameter takes the process's arguments (see SetProcessArguments); pkString starts empty
  // (set Text, then GetParameters).
  explicit TParameterParser(TParseKind Kind);
  // A parser of kind pkParameter over the given arguments (word 0 the program path).
  explicit TParameterParser(std::vector<std::string> Arguments);

  // Splits Text into words: quoted words keep their blanks and lose their quotes, other words
  // end at a blank, every word is trimmed of blanks. An empty Text changes nothing. A parser
  // over process arguments takes its words as they are and does not split again.
  void GetParameters();
  int32_t Count() const noexcept { return static_cast<int32_t>(MyParams.size()); }
  // More than one word (for process arguments: at least one besides the program path).
  bool Params() const noexcept { return MyParams.size() > 1; }
  // The word at Nr (0-based); empty outside the list.
  std::string PParamStr(int32_t Nr) const;
  // The whole switch word (prefix and letter) of the first switch with letter C; empty when
  // Params is false or none matches.
  std::string GetParam(char C) const;
  bool Param(char C) const { return !GetParam(C).empty(); }
  // The switch's value: GetParam without its first two characters.
  std::string GetParamFileName(char C) const;
  // Non-empty words that are no switch words (the program path not counted).
  int32_t FileNameCount() const;
  // The Nr-th (1-based) such word; empty when there are fewer.
  std::string GetFileName(int32_t Nr) const;
  void FreeParameters() { MyParams.clear(); }
  // Process arguments: Text unchanged; a split text: the words but the first, one per line.
  std::string AllParameters() const;

  TParseKind ParseKind() const noexcept { return FParseKind; }
  const std::string& Text() const noexcept { return FText; }
  void SetText(const std::string& Value) { FText = Value; }
  const std::vector<std::string>& Words() const noexcept { return MyParams; }

  static bool IsSwitchWord(const std::string& Word) noexcept;

 private:
  TParseKind FParseKind;
  std::string FText;
  std::vector<std::string> MyParams;
};

// The process's arguments as the process-wide parser sees them: by default those of
// /proc/self/cmdline; the program entry (and tests) may set them, which also drops the
// process-wide parser so that the next request builds it anew.
void SetProcessArguments(std::vector<std::string> Arguments);
std::vector<std::string> ProcessArguments();

// The process-wide parser (kind pkParameter), made on first use.
TParameterParser& GetCommandLineParser();
// The whole switch word of letter C ("-a2" for C = 'a'), or empty.
std::string GetCommandLineParam(char C);
bool HasCommandLineParam(char C);
// The value of switch C ("2" of "-a2"), or empty.
std::string GetCommandLineParamFileName(char C);

}  // namespace qb
