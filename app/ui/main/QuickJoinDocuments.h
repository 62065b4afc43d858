#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Opening quick-join documents: the files named on the command line (the desktop opens a document with the
// application), and those a second launch hands over. One instance listens on a socket in the user's private
// folder; a later launch with documents sends their bytes there and ends, so the running instance joins.
class QuickJoinDocuments {
public:
    static constexpr const char* kFolderName = "nimbra";
    static constexpr const char* kSocketName = "quick-join.socket";

    // The hook at the top of main: with a running instance to take them, sends the launch's documents there and
    // answers true (the launch then ends). Otherwise listens for later launches, queues the launch's own
    // documents for the main queue and answers false.
    static bool openOrForward(int argc, char** argv);

    // Opens the bytes of one document as a new QVDocument; on the main thread.
    static void openData(const std::vector<uint8_t>& data);

    // The socket of the running instance; none when the user has no private folder for it.
    static std::optional<std::string> socketPath();
    // Listens for later launches; false when another instance already does, or no socket can be made.
    static bool startListening();
    static void stopListening();

    // The documents named by the arguments, read up to one byte past the largest document (so that a larger one
    // is still refused with its error line); arguments that are options or no readable file are passed over.
    static std::vector<std::vector<uint8_t>> documentsIn(int argc, char** argv);
};
