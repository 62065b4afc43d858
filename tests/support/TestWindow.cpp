// test_window: one X window whose every property a test chooses, for the window service and window capture tests.
//
//   test_window [--class instance,Class] [--name TEXT] [--legacy-name BYTES] [--pid N|none]
//               [--icon WxH:AARRGGBB[,WxH:AARRGGBB...]]
//               [--geometry WxH+X+Y] [--fill RRGGBB|pattern] [--type normal|dialog|dock|desktop|menu|
//               popup_menu|notification|tooltip|splash|utility] [--override-redirect] [--unmapped]
//
// It prints the window's number in decimal on a line of its own once the window is mapped and painted (at once with
// --unmapped), then repaints on every exposure until it is ended by a signal or standard input closes. The pattern
// fill gives every pixel a colour that depends on its position in the window, so a picture that is shifted,
// cut or flipped differs from the original; --fill RRGGBB paints one colour.

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Options {
    std::string instance = "test_window";
    std::string className = "TestWindow";
    std::string name = "test window";
    // Set: the title goes only into WM_NAME, as these bytes (Latin-1, as older programs write it).
    bool legacyName = false;
    bool setPid = true;
    uint32_t pid = static_cast<uint32_t>(getpid());
    std::vector<uint32_t> icon; // _NET_WM_ICON cardinals: width, height, pixels, ...
    uint16_t width = 320;
    uint16_t height = 240;
    int16_t x = 0;
    int16_t y = 0;
    bool pattern = true;
    uint32_t colour = 0;
    std::string type = "normal";
    bool overrideRedirect = false;
    bool unmapped = false;
};

[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr, "test_window: %s\n", why);
    std::exit(2);
}

void parseIcon(const std::string& text, Options& options) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        unsigned width = 0, height = 0, argb = 0;
        if (std::sscanf(text.substr(start, end - start).c_str(), "%ux%u:%x", &width, &height, &argb) != 3 ||
            width == 0 || height == 0 || width > 1024 || height > 1024) {
            usage("--icon takes WxH:AARRGGBB entries of at most 1024 x 1024");
        }
        options.icon.push_back(width);
        options.icon.push_back(height);
        options.icon.insert(options.icon.end(), static_cast<size_t>(width) * height, argb);
        start = end + 1;
    }
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--override-redirect") {
            options.overrideRedirect = true;
            continue;
        }
        if (flag == "--unmapped") {
            options.unmapped = true;
            continue;
        }
        if (i + 1 >= argc) {
            usage("a flag without its value");
        }
        const std::string value = argv[++i];
        if (flag == "--class") {
            const size_t comma = value.find(',');
            if (comma == std::string::npos) {
                usage("--class takes instance,Class");
            }
            options.instance = value.substr(0, comma);
            options.className = value.substr(comma + 1);
        } else if (flag == "--name") {
            options.name = value;
        } else if (flag == "--legacy-name") {
            options.name = value;
            options.legacyName = true;
        } else if (flag == "--pid") {
            options.setPid = value != "none";
            options.pid = options.setPid ? static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10)) : 0;
        } else if (flag == "--icon") {
            parseIcon(value, options);
        } else if (flag == "--geometry") {
            unsigned width = 0, height = 0;
            int x = 0, y = 0;
            if (std::sscanf(value.c_str(), "%ux%u+%d+%d", &width, &height, &x, &y) != 4 || width == 0 || height == 0 ||
                width > 8192 || height > 8192) {
                usage("--geometry takes WxH+X+Y");
            }
            options.width = static_cast<uint16_t>(width);
            options.height = static_cast<uint16_t>(height);
            options.x = static_cast<int16_t>(x);
            options.y = static_cast<int16_t>(y);
        } else if (flag == "--fill") {
            options.pattern = value == "pattern";
            if (!options.pattern) {
                options.colour = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 16));
            }
        } else if (flag == "--type") {
            options.type = value;
        } else {
            usage("unknown flag");
        }
    }
    return options;
}

xcb_atom_t atom(xcb_connection_t* connection, const std::string& name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t result = reply != nullptr ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return result;
}

void setProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                 uint8_t format, size_t count, const void* data) {
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, type, format, static_cast<uint32_t>(count),
                        data);
}

// The pattern's colour of a pixel, from its place in the window.
uint32_t patternPixel(uint32_t x, uint32_t y) {
    const uint32_t red = (x * 7) & 0xFF;
    const uint32_t green = (y * 5) & 0xFF;
    const uint32_t blue = ((x ^ y) * 3) & 0xFF;
    return (red << 16) | (green << 8) | blue;
}

void paint(xcb_connection_t* connection, xcb_window_t window, xcb_gcontext_t gc, const Options& options, uint16_t width,
           uint16_t height) {
    if (!options.pattern) {
        const xcb_rectangle_t all{0, 0, width, height};
        xcb_poly_fill_rectangle(connection, window, gc, 1, &all);
        xcb_flush(connection);
        return;
    }
    // Rows go in slices that stay well inside the largest request the server takes.
    const size_t maxBytes = static_cast<size_t>(xcb_get_maximum_request_length(connection)) * 4 - 64;
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    const uint16_t rowsPerSlice =
        static_cast<uint16_t>(std::max<size_t>(1, std::min<size_t>(maxBytes / rowBytes, 256)));
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * rowsPerSlice);
    for (uint16_t top = 0; top < height; top = static_cast<uint16_t>(top + rowsPerSlice)) {
        const uint16_t rows = static_cast<uint16_t>(std::min<int>(rowsPerSlice, height - top));
        for (uint16_t row = 0; row < rows; ++row) {
            for (uint16_t column = 0; column < width; ++column) {
                pixels[static_cast<size_t>(row) * width + column] = patternPixel(column, top + row);
            }
        }
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, width, rows, 0, static_cast<int16_t>(top), 0,
                      24, static_cast<uint32_t>(rowBytes * rows), reinterpret_cast<const uint8_t*>(pixels.data()));
    }
    xcb_flush(connection);
}

} // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        usage("no X server at $DISPLAY");
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (screen->root_depth != 24) {
        usage("the screen must have depth 24");
    }

    const xcb_window_t window = xcb_generate_id(connection);
    const uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK;
    const uint32_t values[] = {options.pattern ? 0u : options.colour, options.overrideRedirect ? 1u : 0u,
                               XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, options.x, options.y, options.width,
                      options.height, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, mask, values);

    const std::string wmClass = options.instance + '\0' + options.className + '\0';
    setProperty(connection, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, wmClass.size(), wmClass.data());
    setProperty(connection, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, options.name.size(), options.name.data());
    if (!options.legacyName) {
        setProperty(connection, window, atom(connection, "_NET_WM_NAME"), atom(connection, "UTF8_STRING"), 8,
                    options.name.size(), options.name.data());
    }
    if (options.setPid) {
        setProperty(connection, window, atom(connection, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &options.pid);
    }
    if (!options.icon.empty()) {
        setProperty(connection, window, atom(connection, "_NET_WM_ICON"), XCB_ATOM_CARDINAL, 32, options.icon.size(),
                    options.icon.data());
    }
    const xcb_atom_t type = atom(
        connection, "_NET_WM_WINDOW_TYPE_" + [&] {
            std::string upper = options.type;
            for (char& c : upper) {
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            return upper;
        }());
    setProperty(connection, window, atom(connection, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &type);
    // Position and size as the user asked, so a window manager places the window where the test says.
    uint32_t hints[18] = {};
    hints[0] = 1 | 2; // USPosition, USSize
    hints[1] = static_cast<uint32_t>(options.x);
    hints[2] = static_cast<uint32_t>(options.y);
    hints[3] = options.width;
    hints[4] = options.height;
    setProperty(connection, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);

    const xcb_gcontext_t gc = xcb_generate_id(connection);
    const uint32_t gcValues[] = {options.colour, 0};
    xcb_create_gc(connection, gc, window, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, gcValues);

    uint16_t width = options.width;
    uint16_t height = options.height;
    if (options.unmapped) {
        xcb_flush(connection);
        std::printf("%u\n", window);
        std::fflush(stdout);
    } else {
        xcb_map_window(connection, window);
        xcb_flush(connection);
    }

    bool announced = options.unmapped;
    pollfd waits[2] = {{xcb_get_file_descriptor(connection), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            switch (event->response_type & 0x7F) {
            case XCB_EXPOSE: {
                const auto* expose = reinterpret_cast<xcb_expose_event_t*>(event);
                if (expose->count == 0) {
                    paint(connection, window, gc, options, width, height);
                    if (!announced) {
                        // The painting has reached the server before anybody is told the window is there.
                        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
                        std::printf("%u\n", window);
                        std::fflush(stdout);
                        announced = true;
                    }
                }
                break;
            }
            case XCB_CONFIGURE_NOTIFY: {
                const auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
                if (configure->window == window && (configure->width != width || configure->height != height)) {
                    width = configure->width;
                    height = configure->height;
                    paint(connection, window, gc, options, width, height);
                }
                break;
            }
            default:
                break;
            }
            std::free(event);
        }
        if (xcb_connection_has_error(connection) != 0) {
            return 1;
        }
        // A window manager that is still starting may drop a map request; until the window shows, it is asked for
        // again every second.
        const int ready = poll(waits, 2, announced ? -1 : 1000);
        if (ready == 0 && !announced) {
            xcb_map_window(connection, window);
            xcb_flush(connection);
            continue;
        }
        if (ready < 0) {
            continue;
        }
        if ((waits[1].revents & (POLLIN | POLLHUP)) != 0) {
            char buffer[64];
            if (read(STDIN_FILENO, buffer, sizeof(buffer)) <= 0) {
                break;
            }
        }
    }
    xcb_disconnect(connection);
    return 0;
}
