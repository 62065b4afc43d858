#pragma once

#include "app/ui/main/QVView.h"

#include <QLabel>
#include <QSizeF>

class QVRemoteViewRenderView;

// The remote-view window's picture area, between its bars: the logo centred behind the picture view, which keeps
// a 16:9 size, as large as fits, centred. The picture is refitted when a live resize ends, not during one.
class QVRemoteViewContentView : public QVView {
    Q_OBJECT
public:
    static inline const QColor kBackground{2, 41, 62};

    explicit QVRemoteViewContentView(QWidget* parent = nullptr);

    void setupLayer() override;

    QLabel* logo() const { return mLogo; }
    QVRemoteViewRenderView* renderView() const { return mRenderView; }

    // Gives the picture view the largest 16:9 size that fits, centred; then lays out its display layer.
    void layoutRenderView();
    void centerLogo();
    void viewWillStartLiveResize() {}
    void viewDidEndLiveResize();

    // The largest 16:9 size within the area's width and height.
    static QSizeF pictureSize(double width, double height);

private:
    QLabel* mLogo;
    QVRemoteViewRenderView* mRenderView;
};
