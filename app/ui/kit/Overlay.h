#pragma once

#include "app/ui/kit/KeyMonitor.h"

#include <QColor>
#include <QWidget>

namespace kit {

// A box laid over a window's content that, while shown, takes the keyboard and swallows the mouse: the base of the
// loading overlay and the message dialog.
//
// Shown (setVisible(true), show(), setHidden(false)): it comes to the front, becomes its window's focus widget (so
// no control beneath gets a key), watches the pointer, and installs three application-local key monitors (key
// down, key up, flags changed) that pass each event to keyDown, keyUp and flagsChanged; the event then goes on as
// usual. Hidden: it gives up the focus (leaving its window without a focus widget), stops watching the pointer and
// removes its monitors. Showing twice installs nothing twice; hiding twice is harmless. Mouse and key events that
// reach the box itself do nothing. A new overlay is hidden.
class Overlay : public QWidget {
    Q_OBJECT
public:
    explicit Overlay(QWidget* parent = nullptr);
    ~Overlay() override;

    // The box's fill.
    QColor fillColor() const { return mFillColor; }
    void setFillColor(const QColor& color);

    void setVisible(bool visible) override;

    bool isKeyMonitored() const { return mKeyMonitored; }
    bool isTrackingPointer() const { return hasMouseTracking(); }

protected:
    // What the monitors hand over; nothing here.
    virtual void keyDown(const QKeyEvent& event);
    virtual void keyUp(const QKeyEvent& event);
    virtual void flagsChanged(const QKeyEvent& event);

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void addKeyMonitors();
    void removeKeyMonitors();

    QColor mFillColor = Qt::transparent;
    KeyMonitor::Token mKeyDownEventMonitor = 0;
    KeyMonitor::Token mKeyUpEventMonitor = 0;
    KeyMonitor::Token mFlagsChangedEventMonitor = 0;
    bool mKeyMonitored = false;
};

} // namespace kit
