#pragma once

#include <QColor>

#include <string>

// What the main window sets on the content-sharing chooser's content controller before it runs the chooser: the
// window's background, the fill of its box (the receiver panel's colour) and the receiver the choice is for.
class ContentSharingTarget {
public:
    virtual ~ContentSharingTarget() = default;
    virtual void setBackgroundColor(const QColor& color) = 0;
    virtual void setBoxBackground(const QColor& color) = 0;
    virtual void setUid(const std::string& uid) = 0;
};
