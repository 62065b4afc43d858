// The main window controller's search panel buttons (Connect, the search field's clear button and Settings), and
// the search field emptied once the receiver it named has connected.

#include "app/ui/main/QVViewController.h"
#include "source/Utils/Logger.h"

#include <utility>

void QVViewController::btnAction(QVButton2* sender) {
    if (sender == nullptr) {
        return;
    }
    // Connect does what Return in the search field does.
    QVSearchTextField::Core& search = *mCore;
    if (sender == mBtnConnect) {
        if (!search.canRecordScreen()) {
            search.postNotificationNoRecordPermission();
            return;
        }
        const std::string text = mTextFieldSearch->textField()->text().toStdString();
        search.logOp(PLX::Logger::eOpSearchEnter, text);
        search.postNotificationSearchEnter(text);
    } else if (sender == mBtnSearchCancel) {
        mBtnSearchCancel->hide();
        mTextFieldSearch->clearText();
        mBtnConnect->setEnabled(!mTextFieldSearch->textField()->text().isEmpty());
        mCore->logOp(PLX::Logger::eOpSearchCancel);
        search.postNotificationSearchToken(std::string());
    } else if (sender == mBtnSettings) {
        // Takes the field out of editing before the settings window comes.
        mTextFieldSearch->setIsEnabled(false);
        mTextFieldSearch->setIsEnabled(true);
        showSettingsWindow();
    }
}

void QVViewController::disableAll() {
    mTextFieldSearch->setIsEnabled(false);
    mBtnSearchCancel->setEnabled(false);
    mBtnConnect->setEnabled(false);
    mBtnSettings->setEnabled(false);
}

void QVViewController::enableAll() {
    mTextFieldSearch->setIsEnabled(true);
    mBtnSearchCancel->setEnabled(true);
    mBtnConnect->setEnabled(!mTextFieldSearch->textField()->text().isEmpty());
    mBtnSettings->setEnabled(true);
}

void QVViewController::clearSearchAfterJoin() {
    const std::optional<std::string> entered = std::exchange(mSearchJoinPending, std::nullopt);
    if (!entered || entered->empty() || mTextFieldSearch->textField()->text().toStdString() != *entered) {
        return;
    }
    mTextFieldSearch->clearText();
    mBtnSearchCancel->hide();
    mBtnConnect->setEnabled(false);
    QVSearchTextField::Core& search = *mCore;
    search.postNotificationSearchToken(std::string());
}
