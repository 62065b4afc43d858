#pragma once

#include <QWidget>

#include <functional>

// The settings window: titled, closable, of a fixed size. A close request (the window manager's close button, or
// close()) asks the delegate first and is refused when the delegate answers false.
class QVSettingsWindow : public QWidget {
    Q_OBJECT
public:
    explicit QVSettingsWindow(QWidget* parent = nullptr);

    using ShouldClose = std::function<bool()>;
    void setShouldClose(ShouldClose shouldClose) { mShouldClose = std::move(shouldClose); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    ShouldClose mShouldClose;
};
