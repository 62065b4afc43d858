#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

// Recognises clicks of the left button on one view, as the content-sharing window's thumbnails need them: a
// recogniser for one click reports every click that is not the second of a double click, one for two clicks
// reports the second click of a double click; each reports at the release. It watches the view's events without
// taking them from it, so the view's own handling goes on. Owned by the view.
class QVContentSharingClickRecognizer : public QObject {
    Q_OBJECT
public:
    QVContentSharingClickRecognizer(QWidget* view, int numberOfClicksRequired);

    int numberOfClicksRequired() const { return mClicks; }
    QWidget* view() const { return mView; }

signals:
    void recognized(QVContentSharingClickRecognizer* recognizer);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> mView;
    int mClicks;
    bool mSecondPress = false;
};
