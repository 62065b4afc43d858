#pragma once

#include "app/ui/main/QVView.h"

// The remote-view window's bottom bar; buttonContentView holds the save and copy buttons.
class QVRemoteViewBottomView : public QVView {
    Q_OBJECT
public:
    static inline const QColor kBackground{32, 150, 213};

    explicit QVRemoteViewBottomView(QWidget* parent = nullptr);

    void setupLayer() override;

    QWidget* buttonContentView() const { return mButtonContentView; }

private:
    QWidget* mButtonContentView;
};
