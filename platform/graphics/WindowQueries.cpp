#include "platform/graphics/WindowQueries.h"

#include <xcb/composite.h>
#include <xcb/res.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/foundation/TextEncoding.h"
#include "platform/graphics/WindowPixmap.h"

namespace platform {

namespace {

constexpr uint32_t kCompositeMajor = 0;
constexpr uint32_t kCompositeMinor = 2;
// _NET_ACTIVE_WINDOW's source indication for a pager, which window managers honour without focus-stealing checks:
// the user chose the window in another program.
constexpr uint32_t kSourcePager = 2;
// At most this many types are read from _NET_WM_WINDOW_TYPE; the first one known wins.
constexpr size_t kMaxWindowTypes = 16;
// _NET_WM_ICON holds width, height and width × height pixels per icon; at most this many 32-bit items are read.
constexpr size_t kMaxIconItems = 2 + 2 * WindowQueries::kMaxIconSide * WindowQueries::kMaxIconSide;

constexpr std::array kAtomNames = {
    "_NET_SUPPORTING_WM_CHECK",
    "_NET_CLIENT_LIST_STACKING",
    "_NET_ACTIVE_WINDOW",
    "_NET_WM_NAME",
    "_NET_WM_PID",
    "_NET_WM_ICON",
    "_NET_WM_WINDOW_TYPE",
    "UTF8_STRING",
    "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_WINDOW_TYPE_DIALOG",
    "_NET_WM_WINDOW_TYPE_UTILITY",
    "_NET_WM_WINDOW_TYPE_TOOLBAR",
    "_NET_WM_WINDOW_TYPE_MENU",
    "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_NOTIFICATION",
    "_NET_WM_WINDOW_TYPE_TOOLTIP",
    "_NET_WM_WINDOW_TYPE_SPLASH",
    "_NET_WM_WINDOW_TYPE_COMBO",
    "_NET_WM_WINDOW_TYPE_DND",
};

enum AtomIndex : size_t {
    kSupportingWmCheck,
    kClientListStacking,
    kActiveWindow,
    kWmName,
    kWmPid,
    kWmIcon,
    kWmWindowType,
    kUtf8String,
    kFirstType,
};

// The type each _NET_WM_WINDOW_TYPE_* atom stands for, in the order of kAtomNames from kFirstType on.
constexpr std::array kTypes = {
    WindowType::Normal,  WindowType::Dialog, WindowType::Utility, WindowType::Toolbar, WindowType::Menu,
    WindowType::Menu,    WindowType::Menu,   WindowType::Dock,    WindowType::Desktop, WindowType::Notification,
    WindowType::Tooltip, WindowType::Splash, WindowType::Other,   WindowType::Other,
};
static_assert(kFirstType + kTypes.size() == kAtomNames.size());

// Cuts UTF-8 text to at most `limit` bytes without splitting a character.
std::string cutUtf8(std::string text, size_t limit) {
    if (text.size() <= limit) {
        return text;
    }
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    text.resize(end);
    return text;
}

std::string_view propertyBytes(const xcb_get_property_reply_t* reply) {
    if (reply == nullptr || reply->format != 8) {
        return {};
    }
    return {static_cast<const char*>(xcb_get_property_value(reply)),
            static_cast<size_t>(xcb_get_property_value_length(reply))};
}

// A title as UTF-8: _NET_WM_NAME when it is well-formed UTF-8, else WM_NAME, read as UTF-8 when it is well formed
// and of that type and as Latin-1 otherwise (the encoding of STRING, and of compound text without escapes).
std::string titleOf(const xcb_get_property_reply_t* netName, const xcb_get_property_reply_t* wmName,
                    xcb_atom_t utf8String) {
    const std::string_view utf8 = propertyBytes(netName);
    if (!utf8.empty() && netName->type == utf8String && TextEncoding::isValidUtf8(utf8)) {
        return std::string(utf8);
    }
    const std::string_view legacy = propertyBytes(wmName);
    if (wmName != nullptr && wmName->type == utf8String && TextEncoding::isValidUtf8(legacy)) {
        return std::string(legacy);
    }
    return TextEncoding::latin1ToUtf8(legacy);
}

// The class half of WM_CLASS ("instance\0Class\0"), or its instance half when the class is empty.
std::string ownerNameOf(const xcb_get_property_reply_t* wmClass) {
    const std::string_view bytes = propertyBytes(wmClass);
    const size_t split = bytes.find('\0');
    const std::string_view instance = bytes.substr(0, split);
    std::string_view className = split == std::string_view::npos ? std::string_view() : bytes.substr(split + 1);
    className = className.substr(0, className.find('\0'));
    const std::string_view chosen = className.empty() ? instance : className;
    return TextEncoding::isValidUtf8(chosen) ? std::string(chosen) : TextEncoding::latin1ToUtf8(chosen);
}

uint32_t firstCardinal(const xcb_get_property_reply_t* reply, xcb_atom_t type) {
    if (reply == nullptr || reply->format != 32 || reply->type != type || xcb_get_property_value_length(reply) < 4) {
        return 0;
    }
    return *static_cast<const uint32_t*>(xcb_get_property_value(reply));
}

// Asks the server which local process made the window (X-Resource 1.2): a toolkit need not name its process in
// _NET_WM_PID, and many older ones do not.
xcb_res_query_client_ids_cookie_t askClientPid(xcb_connection_t* connection, xcb_window_t window) {
    const xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    return xcb_res_query_client_ids(connection, 1, &spec);
}

// The process in that answer; 0 for none (a client on another machine, or a window gone).
uint32_t clientPidOf(const xcb_res_query_client_ids_reply_t* reply) {
    if (reply == nullptr) {
        return 0;
    }
    for (xcb_res_client_id_value_iterator_t it = xcb_res_query_client_ids_ids_iterator(reply); it.rem > 0;
         xcb_res_client_id_value_next(&it)) {
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) != 0 &&
            xcb_res_client_id_value_value_length(it.data) >= 1) {
            return *xcb_res_client_id_value_value(it.data);
        }
    }
    return 0;
}

// A process number as the window list keeps it: 0 for none or for one beyond a pid_t.
int32_t processNumber(uint32_t pid) {
    return pid <= 0x7FFFFFFFu ? static_cast<int32_t>(pid) : 0;
}

xcb_get_property_cookie_t askText(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property) {
    return xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                            WindowQueries::kMaxTextBytes / 4);
}

} // namespace

struct WindowQueries::Atoms {
    std::array<xcb_atom_t, kAtomNames.size()> atom{};
    // Whether the server tells the process behind a window (X-Resource 1.2 or later).
    bool clientPids = false;
    xcb_atom_t operator[](size_t index) const { return atom[index]; }
};

WindowQueries::WindowQueries(const XConnection& x) : mX(x) {
    auto atoms = std::make_shared<Atoms>();
    std::array<xcb_intern_atom_cookie_t, kAtomNames.size()> cookies{};
    for (size_t i = 0; i < kAtomNames.size(); ++i) {
        cookies[i] = xcb_intern_atom(x.get(), 0, static_cast<uint16_t>(std::strlen(kAtomNames[i])), kAtomNames[i]);
    }
    const xcb_query_extension_reply_t* resource = xcb_get_extension_data(x.get(), &xcb_res_id);
    const bool hasResource = resource != nullptr && resource->present != 0;
    xcb_res_query_version_cookie_t version{};
    if (hasResource) {
        version = xcb_res_query_version(x.get(), 1, 2);
    }
    for (size_t i = 0; i < kAtomNames.size(); ++i) {
        XReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(x.get(), cookies[i], nullptr));
        atoms->atom[i] = reply ? reply->atom : XCB_ATOM_NONE;
    }
    if (hasResource) {
        XReply<xcb_res_query_version_reply_t> reply(xcb_res_query_version_reply(x.get(), version, nullptr));
        atoms->clientPids =
            reply && (reply->server_major > 1 || (reply->server_major == 1 && reply->server_minor >= 2));
    }
    mAtoms = std::move(atoms);
}

std::vector<uint32_t> WindowQueries::listProperty(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                                                  size_t maximum) {
    XReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        mX.get(), xcb_get_property(mX.get(), 0, window, property, type, 0, static_cast<uint32_t>(maximum)), nullptr));
    if (!reply || reply->format != 32 || reply->type != type) {
        return {};
    }
    const auto* items = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    const size_t count = std::min(static_cast<size_t>(xcb_get_property_value_length(reply.get())) / 4, maximum);
    return std::vector<uint32_t>(items, items + count);
}

bool WindowQueries::hasWindowManager() {
    const xcb_window_t root = mX.screen()->root;
    const std::vector<uint32_t> check = listProperty(root, (*mAtoms)[kSupportingWmCheck], XCB_ATOM_WINDOW, 1);
    if (check.empty()) {
        return false;
    }
    // A window manager that has gone leaves the root's entry behind; its check window has gone with it.
    const std::vector<uint32_t> self = listProperty(check[0], (*mAtoms)[kSupportingWmCheck], XCB_ATOM_WINDOW, 1);
    return !self.empty() && self[0] == check[0];
}

std::vector<xcb_window_t> WindowQueries::clientWindows() {
    const xcb_window_t root = mX.screen()->root;
    if (hasWindowManager()) {
        std::vector<uint32_t> stacking =
            listProperty(root, (*mAtoms)[kClientListStacking], XCB_ATOM_WINDOW, kMaxWindows);
        // The list runs from the bottom of the stack to the top.
        std::reverse(stacking.begin(), stacking.end());
        return stacking;
    }
    XReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(mX.get(), xcb_query_tree(mX.get(), root), nullptr));
    if (!tree) {
        return {};
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const size_t count = static_cast<size_t>(std::max(0, xcb_query_tree_children_length(tree.get())));
    std::vector<xcb_get_window_attributes_cookie_t> cookies(count);
    for (size_t i = 0; i < count; ++i) {
        cookies[i] = xcb_get_window_attributes(mX.get(), children[i]);
    }
    std::vector<xcb_window_t> windows;
    // Children come bottom to top; every cookie is answered, so none is left waiting in the connection.
    for (size_t i = count; i-- > 0;) {
        XReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(mX.get(), cookies[i], nullptr));
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && attributes->override_redirect == 0 &&
            attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT && windows.size() < kMaxWindows) {
            windows.push_back(children[i]);
        }
    }
    return windows;
}

std::vector<WindowDescription> WindowQueries::describe(const std::vector<xcb_window_t>& windows) {
    xcb_connection_t* connection = mX.get();
    const xcb_window_t root = mX.screen()->root;
    struct Asked {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t origin;
        xcb_get_property_cookie_t pid, wmClass, netName, wmName, type;
        xcb_res_query_client_ids_cookie_t clientPid;
    };
    std::vector<Asked> asked(windows.size());
    for (size_t i = 0; i < windows.size(); ++i) {
        const xcb_window_t window = windows[i];
        asked[i] = {
            xcb_get_window_attributes(connection, window),
            xcb_get_geometry(connection, window),
            xcb_translate_coordinates(connection, window, root, 0, 0),
            xcb_get_property(connection, 0, window, (*mAtoms)[kWmPid], XCB_ATOM_CARDINAL, 0, 1),
            askText(connection, window, XCB_ATOM_WM_CLASS),
            askText(connection, window, (*mAtoms)[kWmName]),
            askText(connection, window, XCB_ATOM_WM_NAME),
            xcb_get_property(connection, 0, window, (*mAtoms)[kWmWindowType], XCB_ATOM_ATOM, 0, kMaxWindowTypes),
            mAtoms->clientPids ? askClientPid(connection, window) : xcb_res_query_client_ids_cookie_t{}};
    }
    std::vector<WindowDescription> descriptions;
    for (size_t i = 0; i < windows.size(); ++i) {
        const Asked& a = asked[i];
        XReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection, a.attributes, nullptr));
        XReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(connection, a.geometry, nullptr));
        XReply<xcb_translate_coordinates_reply_t> origin(
            xcb_translate_coordinates_reply(connection, a.origin, nullptr));
        XReply<xcb_get_property_reply_t> pid(xcb_get_property_reply(connection, a.pid, nullptr));
        XReply<xcb_get_property_reply_t> wmClass(xcb_get_property_reply(connection, a.wmClass, nullptr));
        XReply<xcb_get_property_reply_t> netName(xcb_get_property_reply(connection, a.netName, nullptr));
        XReply<xcb_get_property_reply_t> wmName(xcb_get_property_reply(connection, a.wmName, nullptr));
        XReply<xcb_get_property_reply_t> type(xcb_get_property_reply(connection, a.type, nullptr));
        XReply<xcb_res_query_client_ids_reply_t> clientPid(
            mAtoms->clientPids ? xcb_res_query_client_ids_reply(connection, a.clientPid, nullptr) : nullptr);
        if (!attributes || !geometry || !origin) {
            continue; // destroyed between the list and the questions
        }
        WindowDescription description;
        description.number = windows[i];
        // The process the window names, else the one the server knows made it.
        description.ownerPid = processNumber(firstCardinal(pid.get(), XCB_ATOM_CARDINAL));
        if (description.ownerPid == 0) {
            description.ownerPid = processNumber(clientPidOf(clientPid.get()));
        }
        description.ownerName = cutUtf8(ownerNameOf(wmClass.get()), kMaxTextBytes);
        description.name = cutUtf8(titleOf(netName.get(), wmName.get(), (*mAtoms)[kUtf8String]), kMaxTextBytes);
        description.bounds = Rect{{static_cast<double>(origin->dst_x), static_cast<double>(origin->dst_y)},
                                  {static_cast<double>(geometry->width), static_cast<double>(geometry->height)}};
        description.onScreen = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        if (type && type->format == 32 && type->type == XCB_ATOM_ATOM) {
            const auto* types = static_cast<const xcb_atom_t*>(xcb_get_property_value(type.get()));
            const size_t count =
                std::min(static_cast<size_t>(xcb_get_property_value_length(type.get())) / 4, kMaxWindowTypes);
            bool known = false;
            for (size_t t = 0; t < count && !known; ++t) {
                for (size_t k = 0; k < kTypes.size(); ++k) {
                    if (types[t] == (*mAtoms)[kFirstType + k]) {
                        description.type = kTypes[k];
                        known = true;
                        break;
                    }
                }
            }
        }
        descriptions.push_back(std::move(description));
    }
    return descriptions;
}

std::optional<WindowDescription> WindowQueries::find(xcb_window_t window) {
    const std::vector<xcb_window_t> windows = clientWindows();
    if (window == XCB_NONE || std::count(windows.begin(), windows.end(), window) != 1) {
        return std::nullopt;
    }
    std::vector<WindowDescription> described = describe({window});
    if (described.empty()) {
        return std::nullopt;
    }
    return std::move(described.front());
}

std::vector<xcb_window_t> WindowQueries::chainOf(xcb_window_t window) {
    const xcb_window_t root = mX.screen()->root;
    std::vector<xcb_window_t> chain;
    // A window tree is shallow; the bound only guards against a server that answers in circles.
    for (int depth = 0; depth < 64 && window != XCB_NONE && window != root; ++depth) {
        XReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(mX.get(), xcb_query_tree(mX.get(), window), nullptr));
        if (!tree) {
            return {};
        }
        chain.push_back(window);
        if (tree->parent == root) {
            return chain;
        }
        window = tree->parent;
    }
    return {};
}

xcb_window_t WindowQueries::topLevelOf(xcb_window_t window) {
    const std::vector<xcb_window_t> chain = chainOf(window);
    return chain.empty() ? XCB_NONE : chain.back();
}

std::vector<xcb_window_t> WindowQueries::ancestorsOf(xcb_window_t window) {
    std::vector<xcb_window_t> chain = chainOf(window);
    if (!chain.empty()) {
        chain.erase(chain.begin());
    }
    return chain;
}

xcb_window_t WindowQueries::activeWindow() {
    return hasWindowManager() ? managedActiveWindow() : topLevelOf(inputFocus());
}

xcb_window_t WindowQueries::managedActiveWindow() {
    const std::vector<uint32_t> active = listProperty(mX.screen()->root, (*mAtoms)[kActiveWindow], XCB_ATOM_WINDOW, 1);
    return active.empty() ? XCB_NONE : active[0];
}

xcb_window_t WindowQueries::inputFocus() {
    XReply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(mX.get(), xcb_get_input_focus(mX.get()), nullptr));
    if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT) {
        return XCB_NONE;
    }
    return focus->focus;
}

int32_t WindowQueries::processOf(xcb_window_t window) {
    const std::vector<uint32_t> pid = listProperty(window, (*mAtoms)[kWmPid], XCB_ATOM_CARDINAL, 1);
    int32_t process = pid.empty() ? 0 : processNumber(pid[0]);
    if (process == 0 && mAtoms->clientPids) {
        XReply<xcb_res_query_client_ids_reply_t> reply(
            xcb_res_query_client_ids_reply(mX.get(), askClientPid(mX.get(), window), nullptr));
        process = processNumber(clientPidOf(reply.get()));
    }
    return process;
}

bool WindowQueries::isApplicationActive(const WindowDescription& window) {
    const xcb_window_t active = activeWindow();
    // The process is asked for only when it decides.
    const bool processDecides = active != XCB_NONE && active != window.number && window.ownerPid != 0;
    return isApplicationActive(window, active, processDecides ? processOf(active) : 0);
}

bool WindowQueries::isApplicationActive(const WindowDescription& window, xcb_window_t active, int32_t activePid) {
    if (active == XCB_NONE) {
        return false;
    }
    if (active == window.number) {
        return true;
    }
    return window.ownerPid != 0 && activePid == window.ownerPid;
}

WindowQueries::PropertyUse WindowQueries::useOf(xcb_atom_t property) const {
    if (property == XCB_ATOM_NONE) {
        return PropertyUse::Other;
    }
    if (property == XCB_ATOM_WM_NAME || property == XCB_ATOM_WM_CLASS || property == (*mAtoms)[kWmName] ||
        property == (*mAtoms)[kWmPid] || property == (*mAtoms)[kWmWindowType]) {
        return PropertyUse::Description;
    }
    if (property == (*mAtoms)[kClientListStacking] || property == (*mAtoms)[kSupportingWmCheck]) {
        return PropertyUse::WindowList;
    }
    if (property == (*mAtoms)[kActiveWindow]) {
        return PropertyUse::ActiveWindow;
    }
    return PropertyUse::Other;
}

std::shared_ptr<codec::PixelBuffer> WindowQueries::icon(xcb_window_t window) {
    const std::vector<uint32_t> items = listProperty(window, (*mAtoms)[kWmIcon], XCB_ATOM_CARDINAL, kMaxIconItems);
    size_t best = 0;
    uint64_t bestArea = 0;
    // Entries follow each other: width, height, then width × height pixels; a malformed entry ends the walk.
    for (size_t at = 0; at + 2 <= items.size();) {
        const uint32_t width = items[at];
        const uint32_t height = items[at + 1];
        if (width == 0 || height == 0 || width > kMaxIconSide || height > kMaxIconSide) {
            break;
        }
        const uint64_t area = static_cast<uint64_t>(width) * height;
        if (area > items.size() - at - 2) {
            break;
        }
        if (area > bestArea) {
            bestArea = area;
            best = at;
        }
        at += 2 + static_cast<size_t>(area);
    }
    if (bestArea == 0) {
        return nullptr;
    }
    const auto width = static_cast<int32_t>(items[best]);
    const auto height = static_cast<int32_t>(items[best + 1]);
    std::shared_ptr<codec::PixelBuffer> picture = codec::PixelBuffer::create(codec::PixelFormat::BGRA32, width, height);
    if (!picture) {
        return nullptr;
    }
    // Each item is 0xAARRGGBB; written out as little-endian words they are the bytes blue, green, red, alpha.
    for (int32_t row = 0; row < height; ++row) {
        uint8_t* out = picture->baseAddress(0) + static_cast<size_t>(row) * picture->bytesPerRow(0);
        const uint32_t* in = items.data() + best + 2 + static_cast<size_t>(row) * static_cast<size_t>(width);
        for (int32_t column = 0; column < width; ++column) {
            const uint32_t argb = in[column];
            out[column * 4 + 0] = static_cast<uint8_t>(argb);
            out[column * 4 + 1] = static_cast<uint8_t>(argb >> 8);
            out[column * 4 + 2] = static_cast<uint8_t>(argb >> 16);
            out[column * 4 + 3] = static_cast<uint8_t>(argb >> 24);
        }
    }
    return picture;
}

bool WindowQueries::compositeAvailable() {
    // Asking for the version is also what makes the extension usable on this connection.
    XReply<xcb_composite_query_version_reply_t> version(xcb_composite_query_version_reply(
        mX.get(), xcb_composite_query_version(mX.get(), kCompositeMajor, kCompositeMinor), nullptr));
    return version && (version->major_version > 0 || version->minor_version >= kCompositeMinor);
}

bool WindowQueries::redirect(xcb_window_t window) {
    // Automatic: the server still draws the window on screen itself. Another client's redirection (a compositing
    // manager's) does not stand in the way of this one.
    XReply<xcb_generic_error_t> error(xcb_request_check(
        mX.get(), xcb_composite_redirect_window_checked(mX.get(), window, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
    return !error;
}

void WindowQueries::unredirect(xcb_window_t window) {
    // The window may have gone already; the error that brings is of no interest.
    XReply<xcb_generic_error_t> error(xcb_request_check(
        mX.get(), xcb_composite_unredirect_window_checked(mX.get(), window, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
}

bool WindowQueries::uncovered(xcb_window_t window) {
    xcb_connection_t* connection = mX.get();
    const xcb_window_t root = mX.screen()->root;
    const xcb_window_t topLevel = topLevelOf(window);
    if (topLevel == XCB_NONE) {
        return false;
    }
    // The window's inside in root coordinates, its children and the root's children, bottom to top, in one round trip.
    const auto placeCookie = xcb_translate_coordinates(connection, window, root, 0, 0);
    const auto geometryCookie = xcb_get_geometry(connection, window);
    const auto childrenCookie = xcb_query_tree(connection, window);
    const auto siblingsCookie = xcb_query_tree(connection, root);
    XReply<xcb_translate_coordinates_reply_t> place(xcb_translate_coordinates_reply(connection, placeCookie, nullptr));
    XReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(connection, geometryCookie, nullptr));
    XReply<xcb_query_tree_reply_t> children(xcb_query_tree_reply(connection, childrenCookie, nullptr));
    XReply<xcb_query_tree_reply_t> siblings(xcb_query_tree_reply(connection, siblingsCookie, nullptr));
    if (!place || !geometry || !children || !siblings) {
        return false;
    }
    const int32_t left = place->dst_x;
    const int32_t top = place->dst_y;
    const int32_t right = left + geometry->width;
    const int32_t bottom = top + geometry->height;
    if (left < 0 || top < 0 || right > mX.screen()->width_in_pixels || bottom > mX.screen()->height_in_pixels) {
        return false;
    }
    // The windows that may hide part of it: the root's children above its top-level window, and its own children.
    std::vector<xcb_window_t> others;
    const xcb_window_t* stacked = xcb_query_tree_children(siblings.get());
    const int stackedCount = xcb_query_tree_children_length(siblings.get());
    const auto above = std::find(stacked, stacked + stackedCount, topLevel);
    if (above == stacked + stackedCount) {
        return false;
    }
    others.assign(above + 1, stacked + stackedCount);
    const size_t firstChild = others.size();
    const xcb_window_t* inner = xcb_query_tree_children(children.get());
    others.insert(others.end(), inner, inner + xcb_query_tree_children_length(children.get()));
    if (others.size() > kMaxWindows) {
        return false;
    }
    std::vector<xcb_get_window_attributes_cookie_t> attributeCookies;
    std::vector<xcb_get_geometry_cookie_t> geometryCookies;
    for (const xcb_window_t other : others) {
        attributeCookies.push_back(xcb_get_window_attributes(connection, other));
        geometryCookies.push_back(xcb_get_geometry(connection, other));
    }
    bool clear = true;
    for (size_t i = 0; i < others.size(); ++i) {
        // Every reply is taken, so that none is left waiting on the connection.
        XReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection, attributeCookies[i], nullptr));
        XReply<xcb_get_geometry_reply_t> shape(xcb_get_geometry_reply(connection, geometryCookies[i], nullptr));
        if (!clear || !attributes || !shape || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
            attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) {
            continue; // gone, hidden or drawing nothing
        }
        if (i >= firstChild) {
            clear = shape->depth == geometry->depth;
            continue;
        }
        const int32_t border = shape->border_width;
        const int32_t otherLeft = shape->x;
        const int32_t otherTop = shape->y;
        const int32_t otherRight = otherLeft + shape->width + 2 * border;
        const int32_t otherBottom = otherTop + shape->height + 2 * border;
        clear = otherRight <= left || right <= otherLeft || otherBottom <= top || bottom <= otherTop;
    }
    return clear;
}

std::unique_ptr<WindowImage> WindowQueries::image(xcb_window_t window) {
    WindowPixmap pixmap(mX, WindowPixmap::Transfer::Socket);
    return pixmap.name(window) ? pixmap.grab().image : nullptr;
}

void WindowQueries::activate(xcb_window_t window) {
    xcb_connection_t* connection = mX.get();
    const xcb_window_t root = mX.screen()->root;
    if (hasWindowManager()) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = (*mAtoms)[kActiveWindow];
        message.data.data32[0] = kSourcePager;
        message.data.data32[1] = XCB_CURRENT_TIME;
        message.data.data32[2] = activeWindow();
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    } else {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_map_window(connection, window);
        xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    }
    sync();
}

void WindowQueries::sync() {
    XReply<xcb_get_input_focus_reply_t> done(
        xcb_get_input_focus_reply(mX.get(), xcb_get_input_focus(mX.get()), nullptr));
}

} // namespace platform
