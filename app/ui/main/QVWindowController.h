#pragma once

#include "app/ui/kit/WindowController.h"

#include <QSize>

// The controller of the main window: it makes a QVWindow of the main window's size and, once it has loaded, gives
// it the normal window level and its light grey background. Segues it is asked about are always allowed.
class QVWindowController : public kit::WindowController {
    Q_OBJECT
public:
    static constexpr QSize kMainWindowContentSize{400, 640};

    explicit QVWindowController(QObject* parent = nullptr);
    explicit QVWindowController(std::unique_ptr<QWidget> window, QObject* parent = nullptr);

    bool shouldPerformSegue(const QString& identifier, QObject* sender) override;

protected:
    std::unique_ptr<QWidget> loadWindow() override;
    void windowDidLoad() override;
};
