#include "app/ui/main/Graphemes.h"

#include <QTextBoundaryFinder>

namespace Graphemes {

qsizetype count(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype characters = 0;
    while (finder.toNextBoundary() > 0) {
        ++characters;
    }
    return characters;
}

QString left(const QString& text, qsizetype limit) {
    if (limit <= 0) {
        return {};
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype taken = 0; taken < limit; ++taken) {
        const qsizetype boundary = finder.toNextBoundary();
        if (boundary < 0) {
            return text;
        }
        end = boundary;
    }
    return text.left(end);
}

qsizetype next(const QString& text, qsizetype position) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(position);
    const qsizetype boundary = finder.toNextBoundary();
    return boundary < 0 ? text.size() : boundary;
}

qsizetype previous(const QString& text, qsizetype position) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(position);
    const qsizetype boundary = finder.toPreviousBoundary();
    return boundary < 0 ? 0 : boundary;
}

} // namespace Graphemes
