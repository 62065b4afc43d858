#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Opening quick-join documents: the files named on the command line (the desktop opens a document with the
// application), and those a second launch hands over. One instance per display listens on a socket in the user's
// private folder; a later launch on the same display sends its documents' bytes there and ends, so the running
// instance joins. A later launch without a readable document asks the running instance to raise its main window
// and ends too: the user never gets a second program with its own discovery.
class QuickJoinDocuments {
public:
    static constexpr const char* kFolderName = "nimbra";
    static constexpr const char* kSocketName = "quick-join";
    static constexpr const char* kSocketSuffix = ".socket";

    // The hook at the top of main: with a running instance to take them, sends the launch's documents there and
    // answers true (the launch then ends). Otherwise listens for later launches, queues the launch's own
    // documents for the main queue and answers false.
    static bool openOrForward(int argc, char** argv);

    // Opens the bytes of one document as a new QVDocument; on the main thread.
    static void openData(const std::vector<uint8_t>& data);

    // The socket of the instance running on this display ($DISPLAY); none when the user has no private folder for
    // it.
    static std::optional<std::string> socketPath();
    // Listens for later launches; false when another instance already does, or no socket can be made.
    static bool startListening();
    static void stopListening();

    // The documents named by the arguments, read up to one byte past the largest document (so that a larger one
    // is still refused with its error line); arguments that are options or no readable file are passed over, the
    // latter with a line on standard error.
    static std::vector<std::vector<uint8_t>> documentsIn(int argc, char** argv);

    // Brings the main window back (from minimised), to the front and to the keyboard; what a launch without a
    // document asks of the running instance.
    static void raiseMainWindow();
    // Tests put their own step in place of raising the window; an empty one restores raiseMainWindow.
    static void setRaiserForTesting(std::function<void()> raiser);
};
