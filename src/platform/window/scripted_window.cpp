/*
 * Stands in for a desktop window with plain fields: the requests below append a line to the log,
 * and several also change the field that a matching query returns later. State changes do not
 * produce events by themselves; only PostKeyEvent queues one, so a test that wants a resize or
 * focus event delivered must queue it. PollEvent then hands events out in the order they were
 * queued.
 */
#include "platform/window/scripted_window.h"

#include <algorithm>

bool ScriptedWindow::Logged(const std::string& line) const {
    return std::find(log.begin(), log.end(), line) != log.end();
}

int ScriptedWindow::CountOf(const std::string& line) const {
    return static_cast<int>(std::count(log.begin(), log.end(), line));
}

bool ScriptedWindow::Create(const WindowCreateParams& params) {
    created = params;
    // The caller's title pointer may not outlive this call, so the stored parameters drop it; on
    // success the text is copied into title below.
    created.title = nullptr;
    log.push_back("Create " + std::to_string(params.x) + " " + std::to_string(params.y) + " " +
                  std::to_string(params.width) + " " + std::to_string(params.height));
    // A refused creation is still logged with its parameters, but exists, the geometry and the
    // title keep their earlier values.
    if (createFails) return false;
    exists = true;
    clientX = params.x;
    clientY = params.y;
    clientWidth = params.width;
    clientHeight = params.height;
    title = params.title != nullptr ? params.title : "";
    return true;
}

// Only logged: focused stays as the test set it.
void ScriptedWindow::Focus() {
    log.push_back("Focus");
}

// Clears exists alone, which makes the size and position queries fail; title, visible and the
// stored geometry keep their last values.
void ScriptedWindow::Destroy() {
    log.push_back("Destroy");
    exists = false;
}

bool ScriptedWindow::GetClientSize(int& width, int& height) const {
    // On failure width and height are left untouched.
    if (!exists || !clientSizeReadable) return false;
    width = clientWidth;
    height = clientHeight;
    return true;
}

bool ScriptedWindow::GetClientPosition(int& x, int& y) const {
    if (!exists) return false;
    x = clientX;
    y = clientY;
    return true;
}

void ScriptedWindow::GetBorders(int& left, int& top) const {
    left = borderLeft;
    top = borderTop;
}

void ScriptedWindow::SetClientPosition(int x, int y) {
    log.push_back("SetClientPosition " + std::to_string(x) + " " + std::to_string(y));
    clientX = x;
    clientY = y;
}

void ScriptedWindow::SetClientSize(int width, int height) {
    log.push_back("SetClientSize " + std::to_string(width) + " " + std::to_string(height));
    clientWidth = width;
    clientHeight = height;
}

void ScriptedWindow::SetTitle(const char* utf8) {
    title = utf8 != nullptr ? utf8 : "";
    // Logged from the stored copy, so a null title gives "SetTitle " with nothing after the space.
    log.push_back("SetTitle " + title);
}

void ScriptedWindow::SetSizeLimits(int minWidth, int minHeight, int maxWidth, int maxHeight) {
    log.push_back("SetSizeLimits " + std::to_string(minWidth) + " " + std::to_string(minHeight) + " " +
                  std::to_string(maxWidth) + " " + std::to_string(maxHeight));
}

void ScriptedWindow::SetBordered(bool bordered) {
    log.push_back(bordered ? "SetBordered 1" : "SetBordered 0");
}

void ScriptedWindow::Show() {
    visible = true;
    log.push_back("Show");
}

void ScriptedWindow::Minimize() {
    log.push_back("Minimize");
    minimized = true;
}

void ScriptedWindow::Restore() {
    log.push_back("Restore");
    minimized = false;
}

void ScriptedWindow::Raise() {
    log.push_back("Raise");
}

bool ScriptedWindow::SetFullscreen(bool on) {
    log.push_back(on ? "SetFullscreen 1" : "SetFullscreen 0");
    fullscreen = on;
    return true;
}

void ScriptedWindow::SetCursor(int index) {
    log.push_back("SetCursor " + std::to_string(index));
    cursor = index;
}

// The reported pointer position does not follow the warp; cursorScreenX and cursorScreenY change
// only when a test sets them.
void ScriptedWindow::WarpMouse(int x, int y) {
    log.push_back("WarpMouse " + std::to_string(x) + " " + std::to_string(y));
}

bool ScriptedWindow::GetCursorScreenPosition(int& x, int& y) const {
    if (!cursorReadable) return false;
    x = cursorScreenX;
    y = cursorScreenY;
    return true;
}

void ScriptedWindow::CaptureMouse(bool capture) {
    log.push_back(capture ? "CaptureMouse 1" : "CaptureMouse 0");
    captured = capture;
}

bool ScriptedWindow::IsKeyDown(int vk) const {
    return std::find(keysDown.begin(), keysDown.end(), vk) != keysDown.end();
}

// PostKeyEvent(13, true) logs "PostKey 13 1" and queues a KeyDown. keysDown is not changed, so
// IsKeyDown does not see the posted key.
void ScriptedWindow::PostKeyEvent(int vk, bool down) {
    log.push_back("PostKey " + std::to_string(vk) + (down ? " 1" : " 0"));
    WindowEvent event;
    event.kind = down ? WindowEventKind::KeyDown : WindowEventKind::KeyUp;
    event.vk = vk;
    Queue(event);
}

bool ScriptedWindow::DisplayBounds(int index, PlatformRect& bounds) const {
    // With the default single display only index 0 passes.
    if (index < 0 || index >= DisplayCount()) return false;
    bounds = displays[static_cast<size_t>(index)];
    return true;
}

bool ScriptedWindow::PollEvent(WindowEvent& event) {
    if (events.empty()) return false;
    event = events.front();
    events.pop_front();
    return true;
}
