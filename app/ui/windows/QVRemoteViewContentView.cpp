#include "app/ui/windows/QVRemoteViewContentView.h"

#include "app/ui/kit/Frames.h"
#include "app/ui/kit/Images.h"
#include "app/ui/windows/QVRemoteViewRenderView.h"

QVRemoteViewContentView::QVRemoteViewContentView(QWidget* parent)
    : QVView(parent), mLogo(new QLabel(this)), mRenderView(new QVRemoteViewRenderView(this)) {
    const QPixmap logo = kit::namedImage("RemoteViewLogo");
    mLogo->setPixmap(logo);
    mLogo->resize(logo.isNull() ? QSize(96, 96) : logo.size());
}

void QVRemoteViewContentView::setupLayer() {
    QVView::setupLayer();
    setBackgroundColor(kBackground);
    kit::Layer look = layer();
    look.backgroundColor = kBackground;
    setLayer(look);
    mRenderView->awakeFromNib();
    layoutRenderView();
}

QSizeF QVRemoteViewContentView::pictureSize(double width, double height) {
    if (width >= height * 16.0 / 9.0) {
        return {height * 16.0 / 9.0, height};
    }
    return {width, width * 9.0 / 16.0};
}

void QVRemoteViewContentView::layoutRenderView() {
    const double w = width();
    const double h = height();
    const QSizeF picture = pictureSize(w, h);
    kit::setFrame(*mRenderView, platform::Rect{{(w - picture.width()) / 2, (h - picture.height()) / 2},
                                               {picture.width(), picture.height()}});
    mRenderView->layoutDisplayLayer();
}

void QVRemoteViewContentView::centerLogo() {
    platform::Rect logo = kit::frame(*mLogo);
    logo.origin.x = (width() - logo.size.width) / 2;
    logo.origin.y = (height() - logo.size.height) / 2;
    kit::setFrame(*mLogo, logo);
}

void QVRemoteViewContentView::viewDidEndLiveResize() {
    layoutRenderView();
}
