#pragma once
// The pictures of slideshow objects in the editor's trees: the icon of every slideshow object
// class, kept once in the program-wide named image list, and the row of small feature icons that
// shows what an object carries (transition, text, sound, effects, path, camera pan ...).
#include <cstdint>
#include <string>
#include <vector>

#include <QRect>

#include "core/Interfaces.h"
#include "streams/pictures/Bitmap32Intf.h"

class QPainter;

namespace qb {

namespace controls {
class TSubImageList;
}

// Adds the icon name of every registered slideshow object class, in registry order.
void AddSlideShowObjectIcons(controls::TSubImageList& List);
// Loads every registered slideshow object class's icon ("PNG" resource named like the icon) into
// the program-wide named image list, with the Lanczos filter; classes without one add nothing.
// Each comes with the same drawn twice as fine for scaled screens (name + FinePictureSuffix).
void CreateSlideShowObjectIconList();
// Loads the feature icons and the search results' tool-bar pictures into the named image list,
// each with the same drawn twice as fine.
void AddCatalogNamedPictures();
// The check image of the trees' feature columns and the search results.
inline constexpr char CheckImageName[] = "VT_CHECKIMAGE";
// Loads the check image into the named image list (once), the colour of its bottom-left pixel
// made transparent, and the same drawn twice as fine under its name + FinePictureSuffix.
void RegisterCheckImage();
// Makes the icon list and the pictures above the builder that the start-up's queued step runs.
void InstallSlideShowObjectIconListBuilder();

// The icon name of feature kind Kind (bit 7 of the kind ignored); empty for kind 0 and unknown
// kinds.
std::string GetFeatureIconName(int32_t Kind);
// The kind's icon at Width x Height (centred, aspect kept) with the blending draw mode; nil when
// the name is unknown or the list lacks it.
Ref<IBitmap32> LoadFeatureIcon(int32_t Kind, int32_t Width, int32_t Height);
// Draws the kind's icon blended at (X, Y); true when something was drawn. On a device with more
// than one pixel per unit the icon drawn twice as fine takes the same place at the device's pixels.
bool DrawFeatureIcon(int32_t Kind, int32_t X, int32_t Y, QPainter& Canvas, int32_t Width, int32_t Height);

// One icon of a feature row: its kind and left edge.
struct TFeatureIconPlace {
  int32_t Kind;
  int32_t X;
  bool operator==(const TFeatureIconPlace&) const = default;
};
// The icons a feature set shows in a row from Left to Right: text with text effects shows only the
// text-effect icon, a text-effect flag without text nothing; kind 0 is never drawn; the row stops
// where no 16-pixel icon fits any more.
std::vector<TFeatureIconPlace> FeatureIconRow(uint16_t FeatureSet, int32_t Left, int32_t Right);
// The feature set an object reports (0 without the information query).
uint16_t ObjectFeatureSet(IInterface* Object);
// Draws the feature row of Object into the row rectangle.
void DrawObjectFeatureIcons(IInterface* Object, const QRect& Rect, QPainter& Canvas);

class TSlideShowObject;

// A copy of the icon of the object's class, or of its nearest ancestor class that has one. A
// class that is no registered plug-in (the plain picture object, for one) is not in the list the
// start-up makes: its icon is loaded into the named image list on first use. Nil when no class
// up to TSlideShowObject has an icon. With Fine: a copy of that icon drawn twice as fine, for
// scaled screens (nil when it has no such version).
Ref<IBitmap32> SlideShowObjectClassGlyph(TSlideShowObject* Object, bool Fine = false);

}  // namespace qb
