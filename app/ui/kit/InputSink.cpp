#include "app/ui/kit/InputSink.h"

#include <QEvent>

namespace kit {

bool swallowInput(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ContextMenu:
        event->accept();
        return true;
    default:
        return false;
    }
}

} // namespace kit
