#pragma once

class QEvent;

namespace kit {

// For views that swallow input: accepts a mouse, wheel, key or context-menu event so that it stops at the view
// (reaching neither the view's parents nor the toolkit's key handling such as Tab focus moves) and answers true;
// answers false for any other event.
bool swallowInput(QEvent* event);

} // namespace kit
