#include "app/ui/main/QVView3.h"

QVView3::QVView3(QWidget* parent) : QWidget(parent) {
    kit::setMouseDownCanMoveWindow(*this, false);
}
