#pragma once
// The exception family and resource strings. Every message shown to a user is a German
// resource string passed through a translation hook when it is raised.
#include <exception>
#include <functional>
#include <string>

#include "core/Format.h"

namespace qb {

// A translatable text: a stable identifier and its German base text.
struct ResourceString {
  const char* Name;
  const char* Text;
};

#define QB_RESOURCESTRING(id, text) inline constexpr ::qb::ResourceString id{#id, text};

using ResStringTranslator = std::function<std::string(const ResourceString&)>;
// Installs the translation hook (an empty function restores the base texts).
void SetResStringTranslator(ResStringTranslator translator);
// The text of a resource string in the current language.
std::string LoadResString(const ResourceString& res);

template <class... A>
std::string ResFmt(const ResourceString& res, const A&... args) {
  return Format(LoadResString(res), args...);
}

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  explicit Exception(const ResourceString& res) : FMessage(LoadResString(res)) {}
  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const noexcept { return FMessage; }

 private:
  std::string FMessage;
};

#define QB_EXCEPTION(Name, Parent) \
  class Name : public Parent {     \
   public:                         \
    using Parent::Parent;          \
  };

QB_EXCEPTION(EConvertError, Exception)
QB_EXCEPTION(EListError, Exception)
QB_EXCEPTION(EArgumentOutOfRangeException, Exception)
QB_EXCEPTION(EInvalidCast, Exception)
QB_EXCEPTION(EInvalidOperation, Exception)
QB_EXCEPTION(EAbstractError, Exception)
QB_EXCEPTION(EClassNotFound, Exception)
QB_EXCEPTION(EStreamError, Exception)
QB_EXCEPTION(EFilerError, EStreamError)
QB_EXCEPTION(EReadError, EFilerError)
QB_EXCEPTION(EWriteError, EFilerError)
QB_EXCEPTION(EFileStreamError, EStreamError)
QB_EXCEPTION(EFOpenError, EFileStreamError)
QB_EXCEPTION(EFCreateError, EFileStreamError)
QB_EXCEPTION(EInOutError, Exception)
QB_EXCEPTION(EOSError, Exception)
QB_EXCEPTION(ENotSupportedException, Exception)

}  // namespace qb
