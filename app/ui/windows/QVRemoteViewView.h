#pragma once

#include "app/ui/main/QVView.h"

// The remote-view window's background view: a panel in the window's dark blue.
class QVRemoteViewView : public QVView {
    Q_OBJECT
public:
    static inline const QColor kBackground{2, 41, 62};

    explicit QVRemoteViewView(QWidget* parent = nullptr);

    void setupLayer() override;
};
