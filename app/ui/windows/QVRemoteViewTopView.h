#pragma once

#include "app/ui/main/QVView.h"

#include <QLabel>

// The remote-view window's top bar: the title ("Remote View: " and the receiver's name) centred in the bar.
class QVRemoteViewTopView : public QVView {
    Q_OBJECT
public:
    static inline const QColor kBackground{32, 150, 213};

    explicit QVRemoteViewTopView(QWidget* parent = nullptr);

    void setupLayer() override;

    QWidget* titleContentView() const { return mTitleContentView; }
    QLabel* title() const { return mTitle; }

    // Sizes the title to its text, makes its holder as wide as the title's right edge and centres the holder.
    void layoutTitle();

private:
    QWidget* mTitleContentView;
    QLabel* mTitle;
};
