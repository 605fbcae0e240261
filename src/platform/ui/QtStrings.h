#pragma once
// Conversions between the program's strings (UTF-8 in std::string) and Qt's, and a resource
// string's text for a Qt control: one place instead of a small copy in every form.
#include <QByteArray>
#include <QString>
#include <string>
#include <string_view>

#include "core/Exceptions.h"

namespace qb {

inline QString ToQString(std::string_view Text) {
  return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()));
}

inline std::string ToStdString(const QString& Text) {
  const QByteArray utf8 = Text.toUtf8();
  return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

// The resource string's text in the chosen language.
inline QString ResQString(const ResourceString& Res) { return ToQString(LoadResString(Res)); }

}  // namespace qb
