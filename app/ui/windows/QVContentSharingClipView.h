#pragma once

#include <QWidget>

// The clip view of the content-sharing window's list: the visible part of the list that the scroll view moves its
// document over. It neither resizes its subviews nor draws a background of its own.
class QVContentSharingClipView : public QWidget {
    Q_OBJECT
public:
    explicit QVContentSharingClipView(QWidget* parent = nullptr);

    void setupClipView();
    bool initialied() const { return mInitialied; }

private:
    bool mInitialied = false;
};
