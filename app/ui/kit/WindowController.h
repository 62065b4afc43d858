#pragma once

#include "app/ui/kit/ViewController.h"

#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>

namespace kit {

// Owns one top-level window and, optionally, the view controller whose view fills it.
//
// The window is made on first use: loadWindow() makes it, then windowDidLoad() runs once. A controller made with a
// window adopts it without windowDidLoad. Segues are named transitions the controller knows (registered with
// addSegue); performSegue asks shouldPerformSegue, then runs prepareForSegue and the segue's step.
class WindowController : public QObject {
    Q_OBJECT
public:
    explicit WindowController(QObject* parent = nullptr);
    explicit WindowController(std::unique_ptr<QWidget> window, QObject* parent = nullptr);
    ~WindowController() override;

    QWidget* window();
    bool isWindowLoaded() const { return mWindow != nullptr; }

    // The controller of the window's content; setting it puts its view into the window.
    ViewController* contentViewController() const { return mContent.get(); }
    void setContentViewController(std::unique_ptr<ViewController> controller);

    // Shows the window, brings it to the front and makes it active.
    void showWindow();
    void close();

    using Segue = std::function<void(QObject* sender)>;
    void addSegue(const QString& identifier, Segue step);
    virtual void performSegue(const QString& identifier, QObject* sender);
    // true when a segue of that name is known.
    virtual bool shouldPerformSegue(const QString& identifier, QObject* sender);
    virtual void prepareForSegue(const QString& identifier, QObject* sender);

protected:
    // Makes the window; a plain one unless overridden.
    virtual std::unique_ptr<QWidget> loadWindow();
    virtual void windowDidLoad() {}

private:
    std::unique_ptr<QWidget> mWindow;
    std::unique_ptr<ViewController> mContent;
    std::map<QString, Segue> mSegues;
};

} // namespace kit
