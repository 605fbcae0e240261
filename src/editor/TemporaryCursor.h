#pragma once
// Shows the hourglass for the lifetime of a scope (nothing without a running Qt application).
namespace qb {

class TTemporaryCursor {
 public:
  TTemporaryCursor();
  ~TTemporaryCursor();
  TTemporaryCursor(const TTemporaryCursor&) = delete;
  TTemporaryCursor& operator=(const TTemporaryCursor&) = delete;

 private:
  bool FSet = false;
};

}  // namespace qb
