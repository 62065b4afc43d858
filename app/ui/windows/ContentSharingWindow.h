#pragma once

// The identifier the main window asks kit::WindowFactory for to open the content-sharing window.
inline constexpr const char* kContentSharingWindowControllerIdentifier = "ContentSharingWindowController";

// Registers the maker of the content-sharing window with kit::WindowFactory: a QVContentSharingWindowController whose
// content is a QVContentSharingViewController on the application core. Start-up calls it once, on the GUI thread.
void registerContentSharingWindow();
