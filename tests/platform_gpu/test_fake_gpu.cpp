// The scripted fake GPU: answers in script order, refuses what the script refuses, records the
// calls, and keeps real pixels through fills, presents and read-back.
#include <gtest/gtest.h>

#include "platform/gpu/FakeGpu.h"
#include "platform/gpu/OffscreenWindow.h"

using namespace qb;
using namespace qb::gpu;

namespace {

TEST(FakeGpu, ScriptedAnswersAndRecordedCalls) {
  Ref<TFakeGpuSystem> sys = NewFakeGpuSystem();
  auto& s = *sys->Script;
  // Each list is used up from the front, one answer per call, and a call whose list is empty
  // succeeds. So the two cooperative levels are followed by D3D_OK on the third call.
  s.CreateResults = {D3DERR_NOTAVAILABLE};
  s.CooperativeLevel = {D3DERR_DEVICELOST, D3DERR_DEVICENOTRESET};
  s.ResetResults = {E_FAIL};
  s.PresentResults = {D3DERR_DEVICELOST};
  TOffscreenGpuWindow win(8, 4);
  D3DPRESENT_PARAMETERS pp;
  pp.BackBufferWidth = 8;
  pp.BackBufferHeight = 4;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  Ref<IGpuDevice> dev;
  EXPECT_EQ(sys->CreateDevice(0, D3DDEVTYPE_HAL, &win, 0, pp, dev), D3DERR_NOTAVAILABLE);
  EXPECT_FALSE(dev);
  pp.MultiSampleType = 16;  // not offered by the adapter
  // The scripted refusal is already spent, so this answer comes from checking the parameters, as
  // does the one for the REF device.
  EXPECT_EQ(sys->CreateDevice(0, D3DDEVTYPE_HAL, &win, 0, pp, dev), D3DERR_INVALIDCALL);
  pp.MultiSampleType = 0;
  EXPECT_EQ(sys->CreateDevice(0, D3DDEVTYPE_REF, &win, 0, pp, dev), D3DERR_NOTAVAILABLE);
  ASSERT_EQ(sys->CreateDevice(0, D3DDEVTYPE_HAL, &win, 0, pp, dev), D3D_OK);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(dev->Reset(pp), E_FAIL);
  EXPECT_EQ(dev->Reset(pp), D3D_OK);

  Ref<IGpuSurface> back, sys4;
  ASSERT_EQ(dev->GetBackBuffer(0, back), D3D_OK);
  dev->ColorFill(back.get(), nullptr, 0xFF112233);
  ASSERT_EQ(dev->CreateOffscreenPlainSurface(8, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, sys4), D3D_OK);
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, 0), D3DERR_DEVICELOST);  // nothing presented
  dev->GetFrontBufferData(sys4.get());
  D3DLOCKED_RECT lr;
  ASSERT_EQ(sys4->LockRect(lr), D3D_OK);
  // The failed Present did not copy the filled back buffer, so the front buffer still reads as
  // zero.
  EXPECT_EQ(static_cast<uint32_t*>(lr.pBits)[0], 0u);
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, 0), D3D_OK);
  dev->GetFrontBufferData(sys4.get());
  // Index 31 is the last of the 8 x 4 = 32 pixels, counting on rows without padding. The pointer
  // is still the one from the first lock.
  EXPECT_EQ(static_cast<uint32_t*>(lr.pBits)[31], 0xFF112233u);
  EXPECT_NE(back->LockRect(lr), D3D_OK);  // only system-memory surfaces lock

  s.ResourceResults = {D3DERR_OUTOFVIDEOMEMORY};
  Ref<IGpuTexture> tex;
  EXPECT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, tex), D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(s.Count("TestCooperativeLevel"), 3);
  EXPECT_EQ(s.Count("Reset"), 2);
  // Refused calls count too: three failures and one success.
  EXPECT_EQ(s.Count("CreateDevice"), 4);
  // The log entry holds the call's size and its result in hexadecimal, here
  // D3DERR_OUTOFVIDEOMEMORY.
  EXPECT_EQ(s.Calls.back(), "CreateTexture 4x4 8876017C");
}

}  // namespace
