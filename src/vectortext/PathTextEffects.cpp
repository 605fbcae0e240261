/*
 * Turns fixed lists of points, given as fractions of the destination's width and height, into
 * key-frame tracks. Most generators hand their points to Sequence, which numbers them and appends
 * the end point; Build then spaces the frames in time and makes them relative to that end point.
 * The spiral numbers its own points and calls Build directly. GeneratePath is the way in for
 * callers that hold only a class, and the unit at the end registers the generators.
 */
#include "vectortext/PathTextEffects.h"

#include <cmath>
#include <vector>

#include "core/Exceptions.h"
#include "core/Plugins.h"

namespace qb {

QB_RESOURCESTRING(SPathX, "X")
QB_RESOURCESTRING(SPathTriangle, "Dreieck")
QB_RESOURCESTRING(SPathLoop, "Schleife")
QB_RESOURCESTRING(SPathFrame, "Rahmen")
QB_RESOURCESTRING(SPathWave, "Welle")
QB_RESOURCESTRING(SPathSpiral, "Spirale")
QB_RESOURCESTRING(SPathLittleSpiral, "Kleine Spirale")
QB_RESOURCESTRING(SPathWildLoopLeft, "Wilde Schleife (rechts)")
QB_RESOURCESTRING(SPathWildLoopRight, "Wilde Schleife (links)")

namespace {

// Index sets the point's time, not its place in the vector, so a skipped number makes a longer
// leg. The zeros in the lists below are placeholders that Sequence overwrites.
struct TKeyPoint {
  int32_t Index;  // 1-based; the time is 1000 / (Count - 1) x (Index - 1)
  int32_t X, Y;
};

// Key frames at their times, then every frame moved by (-X, -Y).
Owned<TVector2DTrack> Build(int32_t Count, const std::vector<TKeyPoint>& Points, int32_t X, int32_t Y) {
  Owned<TVector2DTrack> track = NewOwned<TVector2DTrack>();
  for (const TKeyPoint& p : Points) {
    TTimeVector2Df* k = track->Add();
    // Index 1 falls at 0 and index Count at 1000. With Count 7 the step is 166.67, giving 0, 167,
    // 333, 500, 667, 833 and 1000. Count must be at least 2, or the division by zero makes the
    // time useless.
    k->SetTime(std::nearbyint(1000.0 / (Count - 1) * (p.Index - 1)));
    k->SetValueType(tvtHermite);
    // Widened to double before subtracting, so the difference cannot overflow int32_t.
    k->SetX(static_cast<double>(p.X) - X);
    k->SetY(static_cast<double>(p.Y) - Y);
  }
  return track;
}

// Points numbered 1..n in order, the last one (X, Y) with index Count.
Owned<TVector2DTrack> Sequence(int32_t Count, std::vector<TKeyPoint> Points, int32_t X, int32_t Y) {
  // Count has to be the number of points plus one. If a point is added without raising it, the
  // last listed point gets index Count too and shares time 1000 with the end point.
  for (size_t i = 0; i < Points.size(); ++i) Points[i].Index = static_cast<int32_t>(i) + 1;
  Points.push_back({Count, X, Y});
  return Build(Count, Points, X, Y);
}

}  // namespace

Owned<TVector2DTrack> GeneratePath(const MetaClass& PathClass, int32_t W, int32_t H, int32_t X, int32_t Y) {
  // The base class inherits from itself but has a pure virtual method, so the abstract test is
  // needed before Create. Callers must be ready for an empty result.
  if (!PathClass.InheritsFrom(TPathTextEffectPlugin::StaticClass()) || PathClass.IsAbstract()) return {};
  Owned<TObject> generator(PathClass.Create());
  // The cast relies on the InheritsFrom test above. The generator dies on return, while the track
  // has its own owner.
  return static_cast<TPathTextEffectPlugin*>(generator.get())->GetTimeToVector2DValue(W, H, X, Y);
}

std::string TXPathTextEffectPlugin::Caption() { return LoadResString(SPathX); }
Owned<TVector2DTrack> TXPathTextEffectPlugin::GetTimeToVector2DValue(int32_t W, int32_t H, int32_t X, int32_t Y) const {
  const int32_t f = W / 6, g = H / 6;
  // For 640 x 480, f is 106 and g is 80: the path enters from (-106, -80), runs through (106, 80)
  // to (534, 400), up to (534, 80), across to (106, 400) and back up to (106, 80). With the end
  // point (300, 200) the first frame is stored as (-406, -280).
  return Sequence(7, {{0, -f, -g}, {0, f, g}, {0, W - f, H - g}, {0, W - f, g}, {0, f, H - g}, {0, f, g}}, X, Y);
}

std::string TTrianglePathTextEffectPlugin::Caption() { return LoadResString(SPathTriangle); }
Owned<TVector2DTrack> TTrianglePathTextEffectPlugin::GetTimeToVector2DValue(int32_t W, int32_t H, int32_t X,
                                                                           int32_t Y) const {
  const int32_t f = W / 6, g = H / 6;
  // Starts half a height above the destination and comes back to the apex (W / 2, g), which closes
  // the triangle before the last leg.
  return Sequence(6, {{0, W / 2, -(H / 2)}, {0, W / 2, g}, {0, W - f, H - g}, {0, f, H - g}, {0, W / 2, g}}, X, Y);
}

std::string TSchleifePathTextEffectPlugin::Caption() { return LoadResString(SPathLoop); }
Owned<TVector2DTrack> TSchleifePathTextEffectPlugin::GetTimeToVector2DValue(int32_t W, int32_t H, int32_t X,
                                                                           int32_t Y) const {
  const int32_t f = W / 6, g = H / 6, q = H / 4;
  // The right-hand pair (W - f, q) and (W - f, H - q) is passed twice, before and after the
  // left-hand pair.
  return Sequence(10,
                  {{0, -f, -g}, {0, f, g}, {0, W / 2, H / 2}, {0, W - f, q}, {0, W - f, H - q}, {0, f, q},
                   {0, f, H - q}, {0, W - f, q}, {0, W - f, H - q}},
                  X, Y);
}

std::string TBorderPathTextEffectPlugin::Caption() { return LoadResString(SPathFrame); }
Owned<TVector2DTrack> TBorderPathTextEffectPlugin::GetTimeToVector2DValue(int32_t W, int32_t H, int32_t X,
                                                                         int32_t Y) const {
  const int32_t f = W / 6, g = H / 6;
  // Drops in from above, and repeats the corner (f, g) to close the frame.
  return Sequence(7, {{0, f, -g}, {0, f, g}, {0, f, H - g}, {0, W - f, H - g}, {0, W - f, g}, {0, f, g}}, X, Y);
}

std::string TWavePathTextEffectPlugin::Caption() { return LoadResString(SPathWave); }
Owned<TVector2DTrack> TWavePathTextEffectPlugin::GetTimeToVector2DValue(int32_t W, int32_t H, int32_t X,
                                                                       int32_t Y) const {
  // Starts a full width to the left. H - H / 4 is not the same as 3 * H / 4 in integers: for H =
  // 10 it gives 8, not 7.
  return Sequence(7,
                  {{0, -W, H / 8}, {0, 0, H / 8}, {0, W / 4, H - H / 4}, {0, W / 2, H / 2}, {0, W - W / 4, H - H / 4},
                   {0, W, H / 4}},
                  X, Y);
}

std::string TSpiralPathTextEffectPlugin::Caption() { return LoadResString(SPathSpiral); }
Owned<TVector2DTrack> TSpiralPathTextEffectPlugin::GetTimeToVector2DValue(int32_t W, int32_t H, int32_t X,
                                                                         int32_t Y) const {
  std::vector<TKeyPoint> points;
  int32_t index = 1;
  // Each round adds the left, top, right and bottom points. As r falls, the margin grows and the
  // path winds inwards: for W = 640 the left point moves from 64 to 160. Seven rounds make 28
  // points.
  for (int32_t r = 10; r >= 4; --r) {
    points.push_back({index++, W / r, H / 2});
    points.push_back({index++, W / 2, H / r});
    points.push_back({index++, W - W / r, H / 2});
    points.push_back({index++, W / 2, H - H / r});
  }
  // The step is 1000 / 29, so point 28 lies at 931 and the final leg lasts 69, about twice the
  // others.
  points.push_back({30, X, Y});  // index 29 is not used
  return Build(30, points, X, Y);
}

std::string TLittleSpiralPathTextEffectPlugin::Caption() { return LoadResString(SPathLittleSpiral); }
Owned<TVector2DTrack> TLittleSpiralPathTextEffectPlugin::GetTimeToVector2DValue(int32_t W, int32_t H, int32_t X,
                                                                               int32_t Y) const {
  const int32_t f = W / 6, g = H / 6;
  // One turn from the lower left corner through the left, top, right and bottom points.
  return Sequence(6, {{0, 0, H}, {0, f, H / 2}, {0, W / 2, g}, {0, W - f, H / 2}, {0, W / 2, H - g}}, X, Y);
}

std::string TWildSchleifeLeftPathTextEffectPlugin::Caption() { return LoadResString(SPathWildLoopLeft); }
Owned<TVector2DTrack> TWildSchleifeLeftPathTextEffectPlugin::GetTimeToVector2DValue(int32_t W, int32_t H, int32_t X,
                                                                                   int32_t Y) const {
  const int32_t f = W / 6, g = H / 6;
  // The fifth point's horizontal offset is a sixth of the height, as the stored paths have it.
  return Sequence(9,
                  {{0, 2 * W, 2 * H}, {0, W, H}, {0, W / 2 - f, 2 * g}, {0, W / 2, g}, {0, W / 2 + g, 2 * g},
                   {0, 2 * f, H - g}, {0, f, H - 2 * g}, {0, W - f, H / 2}},
                  X, Y);
}

std::string TWildSchleifeRightPathTextEffectPlugin::Caption() { return LoadResString(SPathWildLoopRight); }
Owned<TVector2DTrack> TWildSchleifeRightPathTextEffectPlugin::GetTimeToVector2DValue(int32_t W, int32_t H, int32_t X,
                                                                                    int32_t Y) const {
  const int32_t f = W / 6, g = H / 6;
  // Not an exact mirror of the other wild loop, so neither can be derived from the other. Mirrored
  // at 640 x 480, the start would be x = -640 and the fifth point x = 240; here they are -1280 and
  // 214.
  return Sequence(9,
                  {{0, -2 * W, 2 * H}, {0, 0, H}, {0, f + W / 2, 2 * g}, {0, W / 2, g}, {0, W / 2 - f, 2 * g},
                   {0, W - 2 * f, H - g}, {0, W - f, H - 2 * g}, {0, f, H / 2}},
                  X, Y);
}

namespace {

// Shared by both functions below, so a generator added here is registered and unregistered alike;
// its position sets the registration order.
std::vector<const MetaClass*> Generators() {
  return {
    &TXPathTextEffectPlugin::StaticClass(),        &TTrianglePathTextEffectPlugin::StaticClass(),
    &TSchleifePathTextEffectPlugin::StaticClass(), &TBorderPathTextEffectPlugin::StaticClass(),
    &TWavePathTextEffectPlugin::StaticClass(),     &TSpiralPathTextEffectPlugin::StaticClass(),
    &TLittleSpiralPathTextEffectPlugin::StaticClass(), &TWildSchleifeLeftPathTextEffectPlugin::StaticClass(),
    &TWildSchleifeRightPathTextEffectPlugin::StaticClass()};
}

void InitPathTextEffects() {
  // The plug-in registry must exist before this runs, and still exist when the finaliser does.
  for (const MetaClass* m : Generators()) Plugins()->RegisterPluginAndClass(*m);
}

void FinalPathTextEffects() {
  for (const MetaClass* m : Generators()) Plugins()->UnregisterPlugin(*m);
}

}  // namespace

Unit PathTextEffectsUnit{"PathTextEffects", &InitPathTextEffects, &FinalPathTextEffects};

}  // namespace qb
