#pragma once

#include <QString>

// Text lengths as the user sees them: in user-perceived characters (grapheme clusters), so a letter with combining
// marks, a flag or a family emoji joined with zero-width joiners each count once and are never cut apart.
namespace Graphemes {

qsizetype count(const QString& text);
// The first `limit` characters (all of the text when it has no more).
QString left(const QString& text, qsizetype limit);
// The caret position one character after or before `position` (a UTF-16 index), the text's end or start when none.
qsizetype next(const QString& text, qsizetype position);
qsizetype previous(const QString& text, qsizetype position);

} // namespace Graphemes
