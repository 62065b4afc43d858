#pragma once

class QKeyEvent;
class QLineEdit;

// The text fields' own left and right arrows: the caret moves one character (never into the middle of one) from
// the start of the selection, and ends with nothing selected; at the text's start or end it stays. Arrows with
// Shift, Control or Alt keep the toolkit's meaning (selecting, moving by word).
namespace CaretKeys {

// Whether the key is one of those arrows.
bool isCaretKey(const QKeyEvent& event);
// Moves the field's caret for such an arrow; other keys do nothing.
void apply(QLineEdit& field, const QKeyEvent& event);

} // namespace CaretKeys
