#include "app/ui/main/QVDeviceTableView.h"

#include "app/ui/main/QVDeviceCellView.h"

#include <cmath>

QVDeviceTableView::QVDeviceTableView(QWidget* parent) : QWidget(parent) {}

void QVDeviceTableView::registerMaker(const QString& identifier, Maker maker) {
    mMakers.emplace_back(identifier, std::move(maker));
}

QVDeviceCellView* QVDeviceTableView::makeView(const QString& identifier) {
    for (Pooled& pooled : mPool) {
        if (!pooled.inUse && pooled.identifier == identifier) {
            pooled.inUse = true;
            return pooled.view;
        }
    }
    for (const auto& [name, maker] : mMakers) {
        if (name == identifier) {
            QVDeviceCellView* view = maker(this);
            if (view != nullptr) {
                mPool.push_back({identifier, view, true});
            }
            return view;
        }
    }
    return nullptr;
}

QVDeviceCellView* QVDeviceTableView::viewAtRow(int row) const {
    return row >= 0 && row < numberOfRows() ? mRows[static_cast<size_t>(row)] : nullptr;
}

void QVDeviceTableView::reloadData() {
    for (Pooled& pooled : mPool) {
        pooled.inUse = false;
    }
    mRows.clear();
    const int count = mDataSource != nullptr ? mDataSource->numberOfRowsInTableView(*this) : 0;
    double y = 0;
    for (int row = 0; row < count; ++row) {
        const double rowHeight = mDataSource->heightOfRow(*this, row);
        QVDeviceCellView* cell = nullptr;
        for (const QString& column : mColumns) {
            QVDeviceCellView* view = mDataSource->viewForRow(*this, &column, row);
            if (view != nullptr) {
                view->setObjectValue(mDataSource->objectValue(*this, &column, row));
                view->setGeometry(0, static_cast<int>(std::lround(y)), width(), static_cast<int>(rowHeight));
                view->show();
                view->update();
                cell = view;
            }
        }
        mRows.push_back(cell);
        y += rowHeight;
    }
    for (const Pooled& pooled : mPool) {
        if (!pooled.inUse) {
            pooled.view->hide();
        }
    }
    resize(width(), static_cast<int>(std::lround(y)));
}

void QVDeviceTableView::resizeEvent(QResizeEvent*) {
    for (const Pooled& pooled : mPool) {
        pooled.view->resize(width(), pooled.view->height());
    }
}
