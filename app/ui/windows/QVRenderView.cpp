#include "app/ui/windows/QVRenderView.h"

QVRenderView::QVRenderView(QWidget* parent) : QWidget(parent) {}
