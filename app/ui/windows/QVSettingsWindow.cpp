#include "app/ui/windows/QVSettingsWindow.h"

#include "app/ui/kit/Texts.h"
#include "app/ui/windows/QVSettingsViewController.h"

#include <QCloseEvent>

QVSettingsWindow::QVSettingsWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(kit::text("SETTINGS_WINDOW_TITLE"));
    setFixedSize(QVSettingsViewController::kContentSize);
    setWindowFlag(Qt::WindowMinimizeButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
}

void QVSettingsWindow::closeEvent(QCloseEvent* event) {
    if (mShouldClose && !mShouldClose()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}
