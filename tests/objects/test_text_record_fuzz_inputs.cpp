// Replays the text-record reader's fuzz seeds and damaged variants of a record holding every
// part (effect set, transparency, moving path), so every test run checks that damaged records
// load cleanly or not at all.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "../fuzz/TextRecordHarness.h"
#include "common/DamagedInputs.h"
#include "core/Plugins.h"
#include "platform/Fonts.h"

namespace qb::test::test_text_record_fuzz_inputs {
namespace {

TEST(TextRecordFuzzInputs, DamagedRecordsLoadCleanlyOrNotAtAll) {
  UnitScope units{&PluginsUnit, &PathTextEffectsUnit, &VectorTextEffectsUnit};
  Owned<TTextSlideShowObject> o(New<TTextSlideShowObject>());
  o->SetText("Alles drin");
  o->CreateDefaultEffect();
  auto out = NewOwned<TRandomVectorTextEffect>();
  TComplexVectorTextEffect set;
  set.Assign(o->GetComplexVectorTextEffect());
  set.SetBlendOutTextEffect(std::move(out));
  o->SetComplexVectorTextEffect(&set);
  TTransparencyTrack* alpha = o->CreateTransparency();
  alpha->Add()->SetValues(0, 40);
  TTimeRect* k = o->MoveBounds()->Add();
  k->SetTime(3000);
  k->SetBounds(TDoubleRect{0, 0, 0.5, 0.5});
  o->SetTextPathRotation(tprCharTangential);
  TMemoryStream ms;
  {
    Owned<TKVFStreamWinTypes> w(New<TKVFStreamWinTypes>(&ms, ssSimpleStream));
    Owned<TPropertyHeader> h = NewOwned<TPropertyHeader>();
    ASSERT_TRUE(o->SaveToKVFStream(*w, *h));
  }
  const auto* p = static_cast<const uint8_t*>(ms.Memory());
  const Input all(p, p + ms.GetSize());
  if (std::getenv("QB_WRITE_TEXT_FUZZ_SEED")) {
    std::ofstream(std::string(QB_TEST_DATA_DIR) + "/fuzz/text_record/everything.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(all.data()), static_cast<std::streamsize>(all.size()));
  }
  std::vector<Input> inputs = FuzzInputs("text_record");
  ASSERT_FALSE(inputs.empty());
  inputs.push_back(all);
  ReplayDamaged(inputs, {.Seed = 31, .Rounds = 200, .MaxEdits = 3}, fuzz::RunTextRecordReader);
  // Every cut of the record as well.
  for (std::size_t n = 0; n < all.size(); ++n) fuzz::RunTextRecordReader(all.data(), n);
}

}  // namespace
}  // namespace qb::test::test_text_record_fuzz_inputs
