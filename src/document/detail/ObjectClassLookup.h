#pragma once
// Reading many objects in a row (a document, a pasted or undone list) asks for the class of every
// stored name. While a TObjectClassLookupScope lives on the calling thread, FindObjectClass keeps
// what the registries answered per name, so each name is looked up once per read; a class
// registered meanwhile is seen by the next read. Scopes nest: an inner one uses the outer store.
namespace qb {

struct TObjectClassLookupStore;

class TObjectClassLookupScope {
 public:
  TObjectClassLookupScope();
  ~TObjectClassLookupScope();
  TObjectClassLookupScope(const TObjectClassLookupScope&) = delete;
  TObjectClassLookupScope& operator=(const TObjectClassLookupScope&) = delete;

 private:
  TObjectClassLookupStore* FOwnStore = nullptr;  // nil when an outer scope's store is used
};

}  // namespace qb
