#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace kit {

// Controls one view (a QWidget and its children), made on first use.
//
// Life cycle, each step a virtual the subclass may override (all do nothing here):
// - viewDidLoad: once, right after loadView made the view;
// - viewWillAppear / viewDidAppear: when the view is shown (will at once, did on the next turn of the loop, once it
//   is on screen), again after every hide;
// - viewWillDisappear / viewDidDisappear: when the view is hidden or its window closes (both after Qt has hidden
//   it: Qt tells a widget of its hiding only afterwards).
//
// The controller owns the view until the view is given a parent (a window or another view), which then owns it;
// the controller never outlives the need for its view.
class ViewController : public QObject {
    Q_OBJECT
public:
    explicit ViewController(QObject* parent = nullptr);
    ~ViewController() override;

    // The view, loaded on first call.
    QWidget* view();
    bool isViewLoaded() const { return mView != nullptr; }
    bool isAppeared() const { return mAppeared; }

protected:
    // Makes the view; a plain widget unless overridden.
    virtual QWidget* loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear() {}
    virtual void viewDidAppear() {}
    virtual void viewWillDisappear() {}
    virtual void viewDidDisappear() {}

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> mView;
    // The view while no parent owns it.
    std::unique_ptr<QWidget> mOwnedView;
    bool mAppeared = false;
};

} // namespace kit
