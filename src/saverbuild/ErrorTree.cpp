#include "saverbuild/ErrorTree.h"

#include <regex>

namespace qb {

TStyleList::TStyleList(const std::string& Message) {
  // "<style" and everything up to the last ">" of the line (greedy), case ignored.
  static const std::regex tag("(<style(.*)>)", std::regex::icase);
  std::string style;
  std::size_t pos = 0;
  auto colour = [&] { return style.empty() ? TStyleColor::WindowText : TStyleColor::Grey; };
  for (auto it = std::sregex_iterator(Message.begin(), Message.end(), tag); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    const auto start = static_cast<std::size_t>(m.position(0));
    FItems.push_back({Message.substr(pos, start - pos), colour()});
    style = m[2].str();
    pos = start + static_cast<std::size_t>(m.length(0));
  }
  if (pos < Message.size()) FItems.push_back({Message.substr(pos), colour()});
}

std::string TStyleList::GetUnstyledText() const {
  std::string r;
  for (std::size_t i = 0; i < FItems.size(); ++i) {
    if (i) r += "\r\n";
    r += FItems[i].Text;
  }
  return r;
}

std::vector<TErrorNode> BuildErrorTree(IErrorCounter* ErrorCounter, bool ShowEmptyCategories) {
  static const ResourceString* captions[3] = {&SErrorCategoryCritical, &SErrorCategoryWarnings,
                                              &SErrorCategoryHints};
  std::vector<TErrorNode> roots(3);
  for (int32_t i = 0; i < 3; ++i) {
    TErrorNode& root = roots[static_cast<std::size_t>(i)];
    const auto kind = static_cast<TErrorType>(i + 1);
    const int32_t count = ErrorCounter ? ErrorCounter->ErrorCount(kind) : 0;
    root.Name = LoadResString(*captions[i]) + " " + std::to_string(count);
    root.UniqueID = std::to_string(i);
    root.Level = 0;
    if (count < 1) {
      root.ImageIndex = 2 * i + 1;
      root.Visible = ShowEmptyCategories;
      continue;
    }
    root.ImageIndex = 2 * i;
    for (int32_t j = 0; j < count; ++j) {
      TErrorNode child;
      std::string message;
      int32_t code = -1;
      TObject* data = nullptr;
      ErrorCounter->GetError(j, kind, message, code, data);
      child.Name = std::to_string(code);
      child.ErrorCode = code;
      child.UniqueID = root.UniqueID + "." + std::to_string(j);
      child.ImageIndex = 2 * i;
      child.Message = message;
      child.Level = 1;
      child.MultiLine = true;
      root.Children.push_back(std::move(child));
    }
  }
  return roots;
}

std::string ErrorNodeText(const TErrorNode& Node, int32_t Column) {
  if (Column == 0) return Node.Level == 1 && Node.ErrorCode == -1 ? std::string() : Node.Name;
  if (Column == 1) return Node.Message;
  return {};
}

std::string ErrorNodeHint(const TErrorNode& Node, int32_t Column) {
  if (Column == 1 || (Column == 0 && Node.Children.empty()))
    return LoadResString(SErrorCodeHint) + " " + Node.Name;
  return {};
}

std::string ErrorNodesText(const std::vector<const TErrorNode*>& Nodes) {
  std::string r;
  for (const TErrorNode* n : Nodes) {
    std::string message = TStyleList(n->Message).GetUnstyledText();
    for (std::size_t at; (at = message.find("\r\n")) != std::string::npos;) message.replace(at, 2, " ");
    r += std::string(static_cast<std::size_t>(n->Level), '\t') + ErrorNodeText(*n, 0);
    if (!message.empty()) r += "\t" + message;
    r += "\n";
  }
  return r;
}

}  // namespace qb
