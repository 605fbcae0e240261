#pragma once
// Classes as values: TObject, meta-classes with class-level virtuals and virtual
// constructors, the case-insensitive class registry, New<> and Owned<>.
//
// Every class that is named, registered or created by class reference declares
//   class TFoo : public TBar { QB_CLASS(TFoo, TBar) ... };
// Class-level virtuals are static member functions (Caption(), Description(), ...): the
// meta-class calls T::Caption(), so a descendant's own static hides its ancestor's. A family of
// classes that needs class-level operations of its own defines
//   template <class T> using MetaOf = MyFamilyMeta<T>;
// in its root; descendants inherit the alias.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/Exceptions.h"
#include "core/Guid.h"
#include "core/Interfaces.h"
#include "core/Module.h"

namespace qb {

class TObject;

// Version texts of a plug-in class.
struct TPluginVersion {
  std::string MajorVersion;
  std::string MinorVersion;
  bool operator==(const TPluginVersion&) const = default;
};

// A class reference: the name as stored in files, the parent, and the class-level operations.
class MetaClass {
 public:
  MetaClass(std::string_view name, const MetaClass* parent) : FName(name), FParent(parent) {}
  MetaClass(const MetaClass&) = delete;
  MetaClass& operator=(const MetaClass&) = delete;
  virtual ~MetaClass() = default;

  const std::string& ClassName() const noexcept { return FName; }
  const MetaClass* ClassParent() const noexcept { return FParent; }
  bool InheritsFrom(const MetaClass& other) const noexcept;
  // Case-insensitive comparison with a class name (as Delphi's ClassNameIs).
  bool ClassNameIs(std::string_view name) const noexcept;

  // Virtual constructor: a new instance of this very class, construction complete.
  // Raises EAbstractError for classes that cannot be instantiated.
  virtual TObject* Create() const = 0;
  virtual bool IsAbstract() const noexcept = 0;
  // The class's own class GUID (ancestors' annotations do not count), or the null GUID.
  virtual Guid ClassGUID() const noexcept = 0;
  // Module the class was built into.
  TModuleHandle ModuleHandle() const noexcept { return HInstance(); }

  // Class-level operations of plug-in classes (empty for other classes).
  virtual std::string Caption() const = 0;
  virtual std::string Copyright() const = 0;
  virtual std::string Description() const = 0;
  virtual TPluginVersion Version() const = 0;
  virtual void CleanUp() const = 0;
  // Lifetime mode of counted objects made without an explicit mode.
  virtual bool DefaultActAsInterface() const = 0;
  // Whether instances of the class implement the interface (known at class level).
  virtual bool ImplementsInterface(const Guid& /*iid*/) const noexcept { return false; }

 private:
  std::string FName;
  const MetaClass* FParent;
};

namespace detail {
// Runs the completion steps of construction that constructors cannot (virtual calls on the
// finished object): the class's default mode and AfterConstruction.
template <class T>
T* FinishConstruction(T* p) {
  if constexpr (requires { p->InitDefaultMode(T::DefaultActAsInterface()); }) {
    p->InitDefaultMode(T::DefaultActAsInterface());
  }
  p->AfterConstruction();
  return p;
}
}  // namespace detail

// Makes a T (never use plain new for classes of the object model). The raw pointer is either
// put into a Ref<> at once (interface mode) or into an Owned<> (object mode).
template <class T, class... A>
[[nodiscard]] T* New(A&&... args) {
  T* p = new T(std::forward<A>(args)...);
  try {
    return detail::FinishConstruction(p);
  } catch (...) {
    // A completion step that fails (the memory running out while a list makes its comparer)
    // leaves an object nobody holds yet: it goes again.
    delete p;
    throw;
  }
}

template <class T>
class TypedMeta : public MetaClass {
 public:
  using MetaClass::MetaClass;
  TObject* Create() const override;
  bool IsAbstract() const noexcept override {
    return std::is_abstract_v<T> || !std::is_default_constructible_v<T>;
  }
  Guid ClassGUID() const noexcept override {
    if constexpr (requires { typename T::ClassGUIDOwner_; }) {
      if constexpr (std::is_same_v<typename T::ClassGUIDOwner_, T>) return T::ClassGUIDValue_;
    }
    return GUID_NULL;
  }
  std::string Caption() const override {
    if constexpr (requires { T::Caption(); }) return T::Caption();
    else return {};
  }
  std::string Copyright() const override {
    if constexpr (requires { T::Copyright(); }) return T::Copyright();
    else return {};
  }
  std::string Description() const override {
    if constexpr (requires { T::Description(); }) return T::Description();
    else return {};
  }
  TPluginVersion Version() const override {
    if constexpr (requires { T::Version(); }) return T::Version();
    else return {};
  }
  void CleanUp() const override {
    if constexpr (requires { T::CleanUp(); }) T::CleanUp();
  }
  bool DefaultActAsInterface() const override {
    if constexpr (requires { T::DefaultActAsInterface(); }) return T::DefaultActAsInterface();
    else return false;
  }
  bool ImplementsInterface(const Guid& iid) const noexcept override {
    if constexpr (requires { T::ClassImplements(iid); }) return T::ClassImplements(iid);
    else return false;
  }
};

#define QB_CLASS(Self, ParentClass)                                                         \
 public:                                                                                    \
  using inherited = ParentClass;                                                            \
  static const ::qb::MetaClass& StaticClass() {                                             \
    static const typename Self::template MetaOf<Self> meta(#Self, &ParentClass::StaticClass()); \
    return meta;                                                                            \
  }                                                                                         \
  const ::qb::MetaClass& ClassType() const override { return Self::StaticClass(); }         \
                                                                                            \
 private:

// Gives a class its own class GUID (looked up by GetClassGUID; not inherited).
#define QB_CLASS_GUID(Self, guidText)                         \
 public:                                                      \
  using ClassGUIDOwner_ = Self;                               \
  static constexpr ::qb::Guid ClassGUIDValue_ = guidText##_guid; \
                                                              \
 private:

// Root of every class of the object model.
class TObject {
 public:
  template <class T>
  using MetaOf = TypedMeta<T>;

  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;

  static const MetaClass& StaticClass();
  virtual const MetaClass& ClassType() const { return StaticClass(); }
  const std::string& ClassName() const { return ClassType().ClassName(); }
  bool InheritsFrom(const MetaClass& m) const { return ClassType().InheritsFrom(m); }
  bool ClassNameIs(std::string_view name) const { return ClassType().ClassNameIs(name); }

  // Runs after the last constructor (New<> calls it).
  virtual void AfterConstruction() {}
  // Runs before destruction; may refuse it by raising (the object then stays alive).
  virtual void BeforeDestruction() {}
  // The object's IInterface identity when it is counted, else null.
  virtual IInterface* ObjectIdentity() noexcept { return nullptr; }

  // Destroys the object after BeforeDestruction. When BeforeDestruction raises, the exception
  // propagates and the object is not destroyed.
  void Free();
};

// Frees p (null does nothing) and clears the variable, like Delphi's FreeAndNil.
template <class T>
void FreeAndNil(T*& p) {
  if (T* q = p) {
    p = nullptr;
    q->Free();
  }
}

// Sole owner of an object in object mode: frees it on destruction. A refused free (references
// still out) is reported by Free(); the destructor swallows it and leaves the object alive.
template <class T>
class Owned {
 public:
  Owned() noexcept = default;
  explicit Owned(T* p) noexcept : p_(p) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U>
    requires std::is_convertible_v<U*, T*>
  Owned(Owned<U>&& o) noexcept : p_(o.Release()) {}
  Owned& operator=(Owned&& o) noexcept {
    if (this != &o) {
      Destroy();
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  ~Owned() { Destroy(); }

  // Frees now; raises what BeforeDestruction raises and then keeps the object.
  void Free() {
    if (p_) {
      p_->Free();
      p_ = nullptr;
    }
  }
  void Reset(T* p = nullptr) {
    Destroy();
    p_ = p;
  }
  [[nodiscard]] T* Release() noexcept { return std::exchange(p_, nullptr); }
  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  void Destroy() noexcept {
    if (T* p = std::exchange(p_, nullptr)) {
      try {
        p->Free();
      } catch (...) {
        // The object refused destruction (references still out); it stays alive.
      }
    }
  }
  T* p_ = nullptr;
};

template <class T, class... A>
[[nodiscard]] Owned<T> NewOwned(A&&... args) {
  return Owned<T>(New<T>(std::forward<A>(args)...));
}

QB_RESOURCESTRING(SAbstractError, "Abstract Error")

template <class T>
TObject* TypedMeta<T>::Create() const {
  if constexpr (std::is_abstract_v<T> || !std::is_default_constructible_v<T>) {
    throw EAbstractError(LoadResString(SAbstractError));
  } else {
    return New<T>();
  }
}

// Classes creatable by name (case-insensitive), as the class library's registry of
// persistent classes. Thread-safe.
class ClassRegistry {
 public:
  static void RegisterClass(const MetaClass& meta);
  static void UnRegisterClass(const MetaClass& meta);
  // Null when no class of that name is registered.
  static const MetaClass* GetClass(std::string_view name);
  // Raises EClassNotFound when no class of that name is registered.
  static const MetaClass& FindClass(std::string_view name);
};

// Case-insensitive (ASCII) comparison of class and key names.
bool SameText(std::string_view a, std::string_view b) noexcept;

}  // namespace qb
