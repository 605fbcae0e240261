#pragma once
// What the error summary shows of an error counter: three category nodes (critical errors,
// warnings, hints), each with its entries (code and message), and the style items of a message,
// whose simple "<style ...>" tag turns the rest of the text grey. Plain classes; the Qt tree and
// dialog (ErrorSummaryForm.h) show them.
#include <cstdint>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "core/Interfaces.h"
#include "streams/services/ErrorCounter.h"

namespace qb {

QB_RESOURCESTRING(SErrorCategoryCritical, "Kritische Fehler:")
QB_RESOURCESTRING(SErrorCategoryWarnings, "Warnungen:")
QB_RESOURCESTRING(SErrorCategoryHints, "Hinweise:")
QB_RESOURCESTRING(SErrorCodeHint, "Fehlercode:")

// Colours of style items: the system's window text, or grey.
enum class TStyleColor : uint8_t { WindowText, Grey };

struct TStyleItem {
  std::string Text;
  TStyleColor TextColor = TStyleColor::WindowText;
};

// The items of one message: the text is split at every tag "<style...>" (case ignored; the
// tag runs to the last ">" of its line); text after a tag with any content is grey.
class TStyleList {
 public:
  explicit TStyleList(const std::string& Message);
  const std::vector<TStyleItem>& Items() const noexcept { return FItems; }
  // The items' texts joined by CR LF.
  std::string GetUnstyledText() const;

 private:
  std::vector<TStyleItem> FItems;
};

// The data of one tree node.
struct TErrorNode {
  std::string Name;  // category caption, or the entry's code in decimal
  int32_t ImageIndex = -1;
  int32_t Level = 0;
  std::string Message;  // entries only
  std::string UniqueID;
  bool Visible = true;
  bool MultiLine = false;
  int32_t ErrorCode = -1;  // entries only
  std::vector<TErrorNode> Children;
};

// The three category nodes of the counter (a null counter counts nothing); empty categories
// are hidden unless ShowEmptyCategories.
std::vector<TErrorNode> BuildErrorTree(IErrorCounter* ErrorCounter, bool ShowEmptyCategories);
// The text of a column: 0 the name (empty for the code -1), 1 the message.
std::string ErrorNodeText(const TErrorNode& Node, int32_t Column);
// The hint over a column: "Fehlercode: <name>" over the message, and over the name of a node
// without children; empty otherwise.
std::string ErrorNodeHint(const TErrorNode& Node, int32_t Column);
// Plain text of nodes for the clipboard: one line per node, the columns separated by a tab,
// entries indented by one tab, messages without their style tags.
std::string ErrorNodesText(const std::vector<const TErrorNode*>& Nodes);

}  // namespace qb
