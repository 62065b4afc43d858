#pragma once

#include "app/ui/kit/WindowController.h"

#include <QSize>

// The controller of the content-sharing window: a fixed-size window that its content view controller (a
// QVContentSharingViewController) fills. The opener runs it modally and closes it.
class QVContentSharingWindowController : public kit::WindowController {
    Q_OBJECT
public:
    static constexpr QSize kContentSize{584, 420};

    explicit QVContentSharingWindowController(QObject* parent = nullptr);

protected:
    std::unique_ptr<QWidget> loadWindow() override;
};
