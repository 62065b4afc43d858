#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "tests/support/XServer.h"

// The private Xvfb the grab roads measure on: width x height, made the default display, its root painted with a
// fine two-colour pattern so that every picture has detail, then `andThen` run when given (a shell command). Null
// once the reason is printed.
inline std::unique_ptr<testsupport::XServer> startGrabScreen(int width, int height, const std::string& andThen = "") {
    std::string error;
    auto server = testsupport::XServer::start({.width = width, .height = height}, error);
    if (!server) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return nullptr;
    }
    server->makeDefault();
    server->run("xsetroot -mod 16 9 -fg '#ff8000' -bg '#0040c0'" + (andThen.empty() ? "" : " && " + andThen));
    return server;
}
