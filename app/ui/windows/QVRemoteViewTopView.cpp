#include "app/ui/windows/QVRemoteViewTopView.h"

#include "app/ui/kit/Frames.h"
#include "app/ui/kit/PlainLabel.h"

QVRemoteViewTopView::QVRemoteViewTopView(QWidget* parent)
    : QVView(parent), mTitleContentView(new QWidget(this)), mTitle(new kit::PlainLabel(mTitleContentView)) {
    mTitleContentView->setGeometry(0, 0, 100, 20);
    mTitle->setGeometry(0, 0, 100, 20);
    mTitle->setStyleSheet("color: white; font-weight: bold;");
}

void QVRemoteViewTopView::setupLayer() {
    QVView::setupLayer();
    setBackgroundColor(kBackground);
    kit::Layer look = layer();
    look.backgroundColor = kBackground;
    setLayer(look);
}

void QVRemoteViewTopView::layoutTitle() {
    mTitle->adjustSize();
    platform::Rect holder = kit::frame(*mTitleContentView);
    const platform::Rect title = kit::frame(*mTitle);
    holder.size.width = title.origin.x + title.size.width;
    holder.origin.x = (width() - holder.size.width) / 2;
    holder.origin.y = (height() - holder.size.height) / 2;
    kit::setFrame(*mTitleContentView, holder);
}
