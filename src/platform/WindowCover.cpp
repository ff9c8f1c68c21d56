#include "platform/WindowCover.h"

#include <QX11Info>

#include <cstdlib>
#include <vector>

#include <xcb/xcb.h>

namespace {

xcb_connection_t* coverConnection()
{
    return QX11Info::isPlatformX11() ? QX11Info::connection() : nullptr;
}

template<typename Reply>
struct FreedReply
{
    Reply* reply;
    explicit FreedReply(Reply* r)
        : reply(r)
    {
    }
    ~FreedReply() { std::free(reply); }
    FreedReply(const FreedReply&) = delete;
    FreedReply& operator=(const FreedReply&) = delete;
};

// The window's ancestor that is a child of the root (the window manager's frame, or the window
// itself without one), and the root; none when the window is gone.
bool topLevelOf(xcb_connection_t* conn, xcb_window_t window, xcb_window_t& topLevel, xcb_window_t& root)
{
    topLevel = window;
    for (int depth = 0; depth < 16; ++depth) {
        FreedReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(conn, xcb_query_tree(conn, topLevel), nullptr));
        if (!tree.reply)
            return false;
        root = tree.reply->root;
        if (tree.reply->parent == root || tree.reply->parent == XCB_WINDOW_NONE)
            return true;
        topLevel = tree.reply->parent;
    }
    return false;
}

bool viewable(xcb_connection_t* conn, xcb_window_t window)
{
    FreedReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, window), nullptr));
    return attributes.reply && attributes.reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

QRect outerRect(const xcb_get_geometry_reply_t* geometry)
{
    const int border = geometry->border_width;
    return QRect(geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border);
}

} // namespace

namespace WindowCover {

bool onScreen(WId window)
{
    xcb_connection_t* conn = coverConnection();
    if (!conn || !window)
        return false;
    xcb_window_t topLevel = XCB_WINDOW_NONE;
    xcb_window_t root = XCB_WINDOW_NONE;
    if (!topLevelOf(conn, xcb_window_t(window), topLevel, root))
        return false;
    return viewable(conn, xcb_window_t(window)) || viewable(conn, topLevel);
}

QRegion uncovered(WId window)
{
    xcb_connection_t* conn = coverConnection();
    if (!conn || !window)
        return QRegion();
    xcb_window_t topLevel = XCB_WINDOW_NONE;
    xcb_window_t root = XCB_WINDOW_NONE;
    if (!topLevelOf(conn, xcb_window_t(window), topLevel, root) || !viewable(conn, topLevel))
        return QRegion();
    FreedReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(conn, xcb_query_tree(conn, root), nullptr));
    if (!tree.reply)
        return QRegion();
    // Bottom to top: the windows after ours lie over it.
    const xcb_window_t* children = xcb_query_tree_children(tree.reply);
    const int count = xcb_query_tree_children_length(tree.reply);
    int ours = 0;
    while (ours < count && children[ours] != topLevel)
        ++ours;
    if (ours == count)
        return QRegion();
    // All questions first, then the answers: one wait on the server, not one per window.
    std::vector<xcb_get_geometry_cookie_t> geometries;
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    for (int i = ours; i < count; ++i) {
        geometries.push_back(xcb_get_geometry(conn, children[i]));
        attributes.push_back(xcb_get_window_attributes(conn, children[i]));
    }
    QRegion shown;
    for (size_t i = 0; i < geometries.size(); ++i) {
        FreedReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(conn, geometries[i], nullptr));
        FreedReply<xcb_get_window_attributes_reply_t> state(xcb_get_window_attributes_reply(conn, attributes[i], nullptr));
        // An input-only window draws nothing.
        const bool drawn = state.reply && state.reply->map_state == XCB_MAP_STATE_VIEWABLE
            && state.reply->_class != XCB_WINDOW_CLASS_INPUT_ONLY;
        if (!geometry.reply || !drawn)
            continue;
        if (i == 0)
            shown = outerRect(geometry.reply);
        else
            shown -= outerRect(geometry.reply);
    }
    return shown;
}

} // namespace WindowCover
