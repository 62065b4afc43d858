#pragma once

#include <QColor>

class QScrollBar;
class QStyleOptionSlider;

namespace kit {

// Draws an overlay scroller's knob alone, a rounded bar in the colour, over whatever lies beneath the scroller: no
// track, and nothing at all while there is nothing to scroll. The scroller paints nothing else, so the rows under it
// stay visible around the knob. `option` is the scroller's own (QScrollBar::initStyleOption).
void drawOverlayScrollerKnob(QScrollBar& scroller, const QStyleOptionSlider& option, const QColor& colour);

} // namespace kit
