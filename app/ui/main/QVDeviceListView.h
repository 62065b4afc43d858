#pragma once

#include "app/ui/kit/WindowMoveRule.h"
#include "app/ui/main/QVDeviceTableScrollView.h"
#include "app/ui/main/QVDeviceTableView.h"

#include <QWidget>

// The view that holds the device list: a scroll view over the device table. A press on it never moves the window.
class QVDeviceListView : public QWidget {
    Q_OBJECT
public:
    explicit QVDeviceListView(QWidget* parent = nullptr);

    QVDeviceTableScrollView* scrollView() const { return mScrollView; }
    QVDeviceTableView* tableView() const { return mTableView; }

    bool mouseDownCanMoveWindow() const { return kit::mouseDownCanMoveWindow(*this).value_or(true); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QVDeviceTableScrollView* mScrollView;
    QVDeviceTableView* mTableView;
};
