#include "platform/graphics/WindowWatch.h"

#include <algorithm>

#include "platform/graphics/XWait.h"

namespace platform {

namespace {

constexpr uint32_t kWindowEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
constexpr uint32_t kAncestorEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
constexpr uint32_t kRootEvents = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;

// The window a structure event was selected on: the window itself, or its parent for the parent's substructure
// events; XCB_NONE for other events.
xcb_window_t reportedTo(const xcb_generic_event_t& event) {
    switch (event.response_type & 0x7F) {
    case XCB_CONFIGURE_NOTIFY:
        return reinterpret_cast<const xcb_configure_notify_event_t&>(event).event;
    case XCB_GRAVITY_NOTIFY:
        return reinterpret_cast<const xcb_gravity_notify_event_t&>(event).event;
    case XCB_MAP_NOTIFY:
        return reinterpret_cast<const xcb_map_notify_event_t&>(event).event;
    case XCB_UNMAP_NOTIFY:
        return reinterpret_cast<const xcb_unmap_notify_event_t&>(event).event;
    case XCB_REPARENT_NOTIFY:
        return reinterpret_cast<const xcb_reparent_notify_event_t&>(event).event;
    case XCB_DESTROY_NOTIFY:
        return reinterpret_cast<const xcb_destroy_notify_event_t&>(event).event;
    case XCB_CIRCULATE_NOTIFY:
        return reinterpret_cast<const xcb_circulate_notify_event_t&>(event).event;
    case XCB_CREATE_NOTIFY:
        return reinterpret_cast<const xcb_create_notify_event_t&>(event).parent;
    default:
        return XCB_NONE;
    }
}
constexpr uint32_t kNoEvents = 0;

} // namespace

WindowWatch::WindowWatch(const XConnection& x, WindowQueries& queries, xcb_window_t window)
    : mX(x), mQueries(queries), mWindow(window) {}

bool WindowWatch::start() {
    xcb_connection_t* connection = mX.get();
    // Other clients' choices of events on the same windows are theirs; these masks are this connection's own.
    xcb_change_window_attributes(connection, mX.screen()->root, XCB_CW_EVENT_MASK, &kRootEvents);
    const xcb_void_cookie_t selected =
        xcb_change_window_attributes_checked(connection, mWindow, XCB_CW_EVENT_MASK, &kWindowEvents);
    if (!syncWithServer(connection)) {
        xcb_discard_reply(connection, selected.sequence);
        return false;
    }
    if (XReply<xcb_generic_error_t> error{xcb_request_check(connection, selected)}) {
        return false;
    }
    followAncestors();
    return true;
}

bool WindowWatch::read(unsigned int before) {
    bool changedBefore = false;
    while (XReply<xcb_generic_event_t> event{xcb_poll_for_event(mX.get())}) {
        changedBefore = handle(*event, before) || changedBefore;
    }
    if (mAncestorsOutdated) {
        followAncestors();
    }
    return changedBefore;
}

void WindowWatch::named(unsigned int sequence, int32_t width, int32_t height, int32_t border) {
    mNamedSequence = sequence;
    mNamed = true;
    mWidth = width;
    mHeight = height;
    mBorder = border;
    mChanges.picture = false;
}

bool WindowWatch::handle(const xcb_generic_event_t& event, unsigned int before) {
    const uint8_t type = event.response_type & 0x7F;
    const xcb_window_t to = reportedTo(event);
    if (to != XCB_NONE) {
        mChanges.stacking = true;
    }
    if (to == mX.screen()->root) {
        // A top-level window's change: what it means for the window itself (when it is, or lies in, that one)
        // comes in the window's own report as well.
        return false;
    }
    bool picture = false;
    switch (type) {
    case XCB_CONFIGURE_NOTIFY: {
        const auto& configure = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
        mChanges.description = true;
        // A move keeps the off-screen picture; a new size or border gets a new one.
        if (configure.window == mWindow &&
            (configure.width != mWidth || configure.height != mHeight || configure.border_width != mBorder)) {
            mWidth = configure.width;
            mHeight = configure.height;
            mBorder = configure.border_width;
            picture = true;
        }
        break;
    }
    case XCB_GRAVITY_NOTIFY:
        mChanges.description = true;
        break;
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY:
        mChanges.description = true;
        picture = true;
        break;
    case XCB_REPARENT_NOTIFY:
        mChanges.description = true;
        mAncestorsOutdated = true;
        picture = true;
        break;
    case XCB_DESTROY_NOTIFY: {
        const auto& destroyed = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
        mChanges.description = true;
        picture = true;
        if (destroyed.window == mWindow) {
            mChanges.gone = true;
        } else {
            mAncestorsOutdated = true;
        }
        break;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto& property = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        switch (mQueries.useOf(property.atom)) {
        case WindowQueries::PropertyUse::Description:
            mChanges.description = mChanges.description || property.window == mWindow;
            break;
        case WindowQueries::PropertyUse::WindowList:
            mChanges.description = true;
            break;
        case WindowQueries::PropertyUse::ActiveWindow:
            mChanges.active = true;
            break;
        case WindowQueries::PropertyUse::Other:
            break;
        }
        break;
    }
    default:
        // Errors of requests nobody checks (an ancestor that went before its events were asked for) and anything
        // else: nothing to learn.
        break;
    }
    if (!picture) {
        return false;
    }
    // A change the named picture was taken after is in it already.
    if (mNamed && generatedBefore(event.sequence, mNamedSequence)) {
        return false;
    }
    mChanges.picture = true;
    return before != 0 && generatedBefore(event.sequence, before);
}

void WindowWatch::followAncestors() {
    xcb_connection_t* connection = mX.get();
    mAncestorsOutdated = false;
    const std::vector<xcb_window_t> ancestors = mQueries.ancestorsOf(mWindow);
    for (const xcb_window_t old : mAncestors) {
        if (std::find(ancestors.begin(), ancestors.end(), old) == ancestors.end()) {
            xcb_change_window_attributes(connection, old, XCB_CW_EVENT_MASK, &kNoEvents);
        }
    }
    for (const xcb_window_t ancestor : ancestors) {
        if (!isAncestor(ancestor)) {
            xcb_change_window_attributes(connection, ancestor, XCB_CW_EVENT_MASK, &kAncestorEvents);
        }
    }
    mAncestors = ancestors;
    xcb_flush(connection);
    // What happened between the question and the events asked for is not reported: the picture and the
    // description are asked again.
    mChanges.picture = true;
    mChanges.description = true;
    mChanges.active = true;
    mChanges.stacking = true;
}

bool WindowWatch::isAncestor(xcb_window_t window) const {
    return std::find(mAncestors.begin(), mAncestors.end(), window) != mAncestors.end();
}

} // namespace platform
