#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP (a session's log-out, a service manager, ctrl+c or a closed terminal) end the program as
// ctrl+q does: the quit menu item is performed on the main thread, so the main window closes, the receivers are
// logged out, the user's sound devices come back and the settings are written, and the program ends with status 0.
// The signal handler only writes the signal's number into a pipe, which the Qt loop watches. A further signal, should
// the first one's quit not have ended the loop, ends it at once, still through the program's own end.
//
// One per process, made once the QApplication exists and before anything slow starts, so that a signal that comes
// early waits in the pipe until the loop runs. While it lives the three signals no longer end the process by
// themselves; when it goes they do again.
class EndingSignals : public QObject {
public:
    EndingSignals();
    ~EndingSignals() override;
    EndingSignals(const EndingSignals&) = delete;
    EndingSignals& operator=(const EndingSignals&) = delete;

    // Whether the handlers are in place; false (with a line on the standard error) when the pipe or a handler could
    // not be set up, and the signals then end the process as before.
    bool installed() const { return mNotifier != nullptr; }

private:
    void onSignal();

    QSocketNotifier* mNotifier = nullptr;
    int mReceived = 0;
};
