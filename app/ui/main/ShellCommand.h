#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Runs an outside program (the update's unzip and open tools) the safe way: started directly from its path with an
// argument list, never through a shell or any other command interpreter, so no argument is ever read as a command.
// The program's standard input is /dev/null, its standard output a pipe that is read to its end, its standard error
// this process's; it inherits no other descriptor of this process.

struct ShellCommandResult {
    // Whether the program could be started; when not, startError holds the system's error number and nothing else
    // is set.
    bool started = false;
    int startError = 0;
    // The exit code when the program exited, or the signal that ended it.
    std::optional<int> exitCode;
    int signal = 0;
    // What it wrote to its standard output, as UTF-8: every byte that is not UTF-8 becomes U+FFFD.
    std::string output;
    // The output went past kMaxShellCommandOutput; what follows was read and dropped.
    bool outputCut = false;
    // launchShellCommand only: the program had not ended when the wait did (no exit code then).
    bool running = false;

    bool succeeded() const { return exitCode == 0; }
};

// Output beyond this is not kept (the tools' listings are far smaller).
constexpr size_t kMaxShellCommandOutput = 16 * 1024 * 1024;

// Starts the program (a path; a relative one counts from the working folder when one is given) with the arguments,
// in the working folder when one is given (else in this process's), reads its standard output until the program
// closes it and then waits for the program to end, so it never stays behind as a zombie. Blocks the caller all
// that time: never call it on the GUI thread.
ShellCommandResult runShellCommand(const std::string& program, const std::vector<std::string>& arguments,
                                   const std::string& workingFolder = {});

// Starts the program as runShellCommand does, but waits at most `settle` for it to end: an opener may run what it
// opens in the foreground for as long as that runs. Its standard output goes to an anonymous in-memory file instead
// of a pipe, so that a program that outlives the wait, or this process, still writes without harm; the result
// holds what it wrote until the wait ended (at most kMaxShellCommandOutput). A program still running then is left
// to run and reaped on a global queue when it ends. Blocks the caller up to `settle`: never call it on the GUI
// thread.
ShellCommandResult launchShellCommand(const std::string& program, const std::vector<std::string>& arguments,
                                      std::chrono::milliseconds settle);

// The same, run on a global queue; the completion gets the result on the main queue.
void runShellCommandAsync(std::string program, std::vector<std::string> arguments, std::string workingFolder,
                          std::function<void(ShellCommandResult)> completion);
