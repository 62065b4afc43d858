#pragma once

#include "app/ui/kit/PlainLabel.h"
#include "app/ui/main/AttributedLabel.h"
#include "app/ui/main/QVButton2.h"
#include "platform/foundation/Value.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

// One row of the device list: a receiver's name (the list's search text highlighted in it), its state, a bookmark
// button and a connect button, which become the core's commands. The row's object value is the receiver's device
// dictionary; the list writes the name, the state text, the bookmark flag and the search text.
//
// The name is restyled every time the row is drawn: its colour says whether the receiver is reachable, and with a
// search text the first match (ignoring letter case) stands out from the rest.
class QVDeviceCellView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kIdentifier = "QVDeviceCellView";
    static constexpr int kRowHeight = 44;

    // What the row asks of the application core. The application's rows ask the facade; tests give their own.
    class Core {
    public:
        virtual ~Core() = default;
        virtual void connect(const std::string& uid) = 0;
        virtual void disconnect(const std::string& uid) = 0;
        virtual void bookmark(const std::string& uid) = 0;
        virtual void unbookmark(const std::string& uid) = 0;
        // Asks the main window to tell the user that the screen may not be recorded.
        virtual void postNotificationNoRecordPermission() = 0;
        virtual bool canRecordScreen() = 0;
    };

    explicit QVDeviceCellView(std::shared_ptr<Core> core, QWidget* parent = nullptr);

    // The set-up a loaded row runs once: colours, the enabled name, the "HideDialog" observer.
    void awakeFromNib();

    const std::optional<platform::Dictionary>& objectValue() const { return mObjectValue; }
    void setObjectValue(std::optional<platform::Dictionary> value);

    QVButton2* bookmarkedButton() const { return mBookmarkedButton; }
    AttributedLabel* deviceNameLabel() const { return mDeviceNameLabel; }
    kit::PlainLabel* deviceStateLabel() const { return mDeviceStateLabel; }
    QVButton2* connectButton() const { return mConnectButton; }

    bool bookmarked() const { return mBookmarked; }
    void setBookmarked(bool bookmarked);
    const std::optional<QString>& searchToken() const { return mSearchToken; }
    // Takes effect at the next drawing.
    void setSearchToken(std::optional<QString> token) { mSearchToken = std::move(token); }
    bool enableDevice() const { return mEnableDevice; }
    void setEnableDevice(bool enabled);
    // False while the program is connected to as many receivers as it can be: the connect button of a row that
    // would connect (an offline or standby receiver) is disabled, and its tooltip says why, until it is allowed again
    // ("HideDialog" does not enable it meanwhile). A row that would disconnect keeps its button.
    bool connectAllowed() const { return mConnectAllowed; }
    void setConnectAllowed(bool allowed);

    QColor selectedTextColor() const { return mSelectedTextColor; }
    QColor selectedTextOfflineColor() const { return mSelectedTextOfflineColor; }
    QColor unselectedTextColor() const { return mUnselectedTextColor; }
    QColor unselectedTextOfflineColor() const { return mUnselectedTextOfflineColor; }
    QColor textColor() const { return mTextColor; }
    QColor textOfflineColor() const { return mTextOfflineColor; }

    void bookmarkedButtonAction();
    void connectButtonAction();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void styleName();
    void placeParts();
    // Whether the connect button would connect the row's receiver (it is offline or on standby).
    bool wouldConnect() const;
    // The connect button enabled, with its tooltip, as the limit and the row's state allow.
    void refreshConnectButton();

    std::shared_ptr<Core> mCore;
    std::optional<platform::Dictionary> mObjectValue;
    QVButton2* mBookmarkedButton;
    AttributedLabel* mDeviceNameLabel;
    kit::PlainLabel* mDeviceStateLabel;
    QVButton2* mConnectButton;
    bool mBookmarked = false;
    std::optional<QString> mSearchToken;
    bool mEnableDevice = false;
    bool mConnectAllowed = true;
    bool mInitialied = false;
    QColor mSelectedTextColor;
    QColor mSelectedTextOfflineColor;
    QColor mUnselectedTextColor;
    QColor mUnselectedTextOfflineColor;
    QColor mTextColor;
    QColor mTextOfflineColor;
};
