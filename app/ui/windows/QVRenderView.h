#pragma once

#include <QWidget>

// A plain view without behaviour of its own, for window layouts that want one.
class QVRenderView : public QWidget {
    Q_OBJECT
public:
    explicit QVRenderView(QWidget* parent = nullptr);
};
