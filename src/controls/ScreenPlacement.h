#pragma once
// Windows and floating panes wholly on a screen of the display: a place restored from an earlier
// session, or remembered from a larger or differently arranged display, is moved (and shrunk where
// it is larger) onto the screen it overlaps most.
#include <vector>

#include <QRect>

class QWidget;

namespace qb::controls {

// Frame moved onto the area of Areas it overlaps most (the nearest one when it overlaps none) and
// shrunk to that area where it is larger; Frame itself without areas.
QRect WhollyWithin(const QRect& Frame, const std::vector<QRect>& Areas);

// The available areas of the display's screens (without panels and docks).
std::vector<QRect> ScreenAreas();

// Keeps the top-level Window wholly on a screen: moves (and shrinks, its minimum size too where
// that is larger than the screen's area) it now by what is known of its frame, and once more when
// the window manager has framed it, since only then is the frame's size known. A window without a
// frame of the window manager (a floating pane) is placed exactly at once.
void KeepOnScreen(QWidget* Window);

// Frame's place in the middle of Area: its size bounded to the area, centred.
QRect CentredWithin(const QRect& Frame, const QRect& Area);

// Places the top-level Window in the middle of the available area of its screen (the primary
// screen before it has one), its frame included and wholly on the screen, shrunk where the area
// is smaller (its minimum size too); once more when the window manager has framed it, since
// only then is the frame's size known.
void CentreOnScreen(QWidget* Window);

}  // namespace qb::controls
