#pragma once

#include "app/ui/main/QVView.h"

// The settings window's background: dark blue, filling the window.
class QVSettingsView : public QVView {
    Q_OBJECT
public:
    explicit QVSettingsView(QWidget* parent = nullptr);
    QVSettingsView(const QRect& frame, QWidget* parent);

    void setupLayer() override;
};
