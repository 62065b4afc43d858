#pragma once

#include "app/ui/main/QVView.h"

// The settings window's container of the tab views: clear, with rounded corners.
class QVSettingsTabContentView : public QVView {
    Q_OBJECT
public:
    explicit QVSettingsTabContentView(QWidget* parent = nullptr);
    QVSettingsTabContentView(const QRect& frame, QWidget* parent);

    void setupLayer() override;
};
