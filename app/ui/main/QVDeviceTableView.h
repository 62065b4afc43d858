#pragma once

#include "platform/foundation/Value.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QVDeviceCellView;

// The device list's one-column table: rows stacked top to bottom, each as high as its data source says, each shown
// by the row view the data source gives (or left empty when it gives none). Row views are made by identifier and
// reused across reloads: a row view handed out again keeps what it showed until its new owner sets it.
class QVDeviceTableView : public QWidget {
    Q_OBJECT
public:
    // The column that shows the rows.
    static constexpr const char* kColumnIdentifier = "DEVICE";

    class DataSource {
    public:
        virtual ~DataSource() = default;
        virtual int numberOfRowsInTableView(QVDeviceTableView& table) = 0;
        virtual double heightOfRow(QVDeviceTableView& table, int row) = 0;
        // The row's record for the column; the table hands it to the row view.
        virtual std::optional<platform::Dictionary> objectValue(QVDeviceTableView& table, const QString* column,
                                                                int row) = 0;
        // The row view for the column, or none.
        virtual QVDeviceCellView* viewForRow(QVDeviceTableView& table, const QString* column, int row) = 0;
    };
    using Maker = std::function<QVDeviceCellView*(QWidget* parent)>;

    explicit QVDeviceTableView(QWidget* parent = nullptr);

    // The table's columns by identifier; one by default.
    const std::vector<QString>& columns() const { return mColumns; }
    void setColumns(std::vector<QString> columns) { mColumns = std::move(columns); }

    DataSource* dataSource() const { return mDataSource; }
    void setDataSource(DataSource* source) { mDataSource = source; }
    // How row views with the identifier are made.
    void registerMaker(const QString& identifier, Maker maker);
    // A row view not showing a row now (made when none is free), or none for an identifier without a maker.
    QVDeviceCellView* makeView(const QString& identifier);

    // Asks the data source for every row again.
    void reloadData();
    int numberOfRows() const { return static_cast<int>(mRows.size()); }
    // The view showing the row, or none.
    QVDeviceCellView* viewAtRow(int row) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Pooled {
        QString identifier;
        QVDeviceCellView* view;
        bool inUse;
    };

    std::vector<QString> mColumns{kColumnIdentifier};
    DataSource* mDataSource = nullptr;
    std::vector<std::pair<QString, Maker>> mMakers;
    std::vector<Pooled> mPool;
    std::vector<QVDeviceCellView*> mRows;
};
