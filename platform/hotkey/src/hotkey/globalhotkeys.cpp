#include "globalhotkeys.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <memory>

Q_LOGGING_CATEGORY(globalHotKeysLogging, "ch.orlaxe.vumo.platform.hotkey")

namespace hotkey {

namespace {

const quint32 numLockKeysym = 0xff7f;
const quint16 lockMask = XCB_MOD_MASK_LOCK;
// A key of the X protocol: keycodes are 8 to 255, 0 ends the lists of the
// keysyms library.
const xcb_keycode_t noKeycode = 0;

struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};
template <typename T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

} // namespace

GlobalHotKeys::GlobalHotKeys(const QByteArray &displayName, QObject *parent)
    : QObject(parent)
{
    int screenNumber = 0;
    m_connection = xcb_connect(displayName.isEmpty() ? nullptr : displayName.constData(), &screenNumber);
    if (xcb_connection_has_error(m_connection)) {
        qCWarning(globalHotKeysLogging) << "No X server to grab keys on"
                                        << (displayName.isEmpty() ? qgetenv("DISPLAY") : displayName);
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        return;
    }

    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    m_root = screens.data->root;
    m_keySymbols = xcb_key_symbols_alloc(m_connection);
    m_numLockMask = findNumLockMask();

    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &GlobalHotKeys::readEvents);
}

GlobalHotKeys::~GlobalHotKeys()
{
    if (!m_connection)
        return;
    delete m_notifier;
    xcb_key_symbols_free(m_keySymbols);
    xcb_disconnect(m_connection);
}

bool GlobalHotKeys::isConnected() const
{
    return m_connection && !xcb_connection_has_error(m_connection);
}

bool GlobalHotKeys::isGrabbed(quint32 keysym) const
{
    return m_grabs.contains(keysym);
}

quint16 GlobalHotKeys::findNumLockMask()
{
    std::unique_ptr<xcb_keycode_t, FreeDeleter> numLockKeys(xcb_key_symbols_get_keycode(m_keySymbols, numLockKeysym));
    XcbReply<xcb_get_modifier_mapping_reply_t> mapping(
        xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr));
    if (!numLockKeys || !mapping)
        return 0;
    const xcb_keycode_t *modifierKeys = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int perModifier = mapping->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t key = modifierKeys[modifier * perModifier + i];
            for (const xcb_keycode_t *k = numLockKeys.get(); key != noKeycode && *k != noKeycode; ++k) {
                if (*k == key)
                    return quint16(1u << modifier);
            }
        }
    }
    return 0;
}

QVector<quint16> GlobalHotKeys::lockVariants(quint16 modifiers) const
{
    QVector<quint16> variants{modifiers, quint16(modifiers | lockMask)};
    if (m_numLockMask) {
        variants << quint16(modifiers | m_numLockMask) << quint16(modifiers | lockMask | m_numLockMask);
    }
    return variants;
}

bool GlobalHotKeys::grab(quint32 keysym, quint16 modifiers)
{
    if (!isConnected() || m_grabs.contains(keysym))
        return false;

    Grab grab;
    grab.modifiers = modifiers;
    std::unique_ptr<xcb_keycode_t, FreeDeleter> keycodes(xcb_key_symbols_get_keycode(m_keySymbols, keysym));
    for (const xcb_keycode_t *k = keycodes.get(); k && *k != noKeycode; ++k) {
        if (!grab.keycodes.contains(*k))
            grab.keycodes << *k;
    }
    if (grab.keycodes.isEmpty()) {
        qCWarning(globalHotKeysLogging) << "No key carries the keysym" << Qt::hex << keysym;
        return false;
    }

    QVector<xcb_void_cookie_t> cookies;
    for (quint8 keycode : qAsConst(grab.keycodes)) {
        for (quint16 variant : lockVariants(modifiers)) {
            // Events of the grab go to the root window, also when one of our
            // own windows has the focus.
            cookies << xcb_grab_key_checked(m_connection, 0, m_root, variant, keycode,
                                            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        }
    }
    bool granted = true;
    for (const xcb_void_cookie_t &cookie : qAsConst(cookies)) {
        XcbReply<xcb_generic_error_t> error(xcb_request_check(m_connection, cookie));
        if (error) {
            qCDebug(globalHotKeysLogging) << "Grab of keysym" << Qt::hex << keysym << "with modifiers" << modifiers
                                          << "refused, X error" << Qt::dec << error->error_code;
            granted = false;
        }
    }
    // Checking the grabs may have read events that the notifier will not see.
    QMetaObject::invokeMethod(this, &GlobalHotKeys::readEvents, Qt::QueuedConnection);
    if (!granted) {
        // Releases only what this connection holds: another client's grab stays.
        ungrabKeycodes(grab.keycodes, modifiers);
        return false;
    }
    m_grabs.insert(keysym, grab);
    return true;
}

void GlobalHotKeys::release(quint32 keysym)
{
    const auto it = m_grabs.constFind(keysym);
    if (it == m_grabs.constEnd())
        return;
    ungrabKeycodes(it->keycodes, it->modifiers);
    for (quint8 keycode : it->keycodes)
        m_held.removeAll(keycode);
    m_grabs.erase(it);
}

void GlobalHotKeys::ungrabKeycodes(const QVector<quint8> &keycodes, quint16 modifiers)
{
    for (quint8 keycode : keycodes) {
        for (quint16 variant : lockVariants(modifiers))
            xcb_ungrab_key(m_connection, keycode, m_root, variant);
    }
    xcb_flush(m_connection);
}

void GlobalHotKeys::readEvents()
{
    if (!isConnected())
        return;
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        XcbReply<xcb_generic_event_t> owned(event);
        switch (event->response_type & ~0x80) {
        case 0: {
            const auto *error = reinterpret_cast<xcb_generic_error_t *>(event);
            qCDebug(globalHotKeysLogging) << "X error" << error->error_code << "for request" << error->major_code;
            break;
        }
        case XCB_KEY_PRESS: {
            const auto *press = reinterpret_cast<xcb_key_press_event_t *>(event);
            keyPressed(press->detail, press->time);
            break;
        }
        case XCB_KEY_RELEASE: {
            const auto *release = reinterpret_cast<xcb_key_release_event_t *>(event);
            keyReleased(release->detail, release->time);
            break;
        }
        case XCB_MAPPING_NOTIFY:
            xcb_refresh_keyboard_mapping(m_keySymbols, reinterpret_cast<xcb_mapping_notify_event_t *>(event));
            break;
        default:
            break;
        }
    }
    if (xcb_connection_has_error(m_connection)) {
        qCWarning(globalHotKeysLogging) << "Lost the connection to the X server; no more hot keys";
        m_notifier->setEnabled(false);
    }
}

void GlobalHotKeys::keyPressed(quint8 keycode, quint32 time)
{
    const bool repeated = m_held.contains(keycode)
                          || (keycode == m_lastReleasedKeycode && time == m_lastReleaseTime);
    m_lastReleasedKeycode = 0;
    for (auto it = m_grabs.constBegin(); it != m_grabs.constEnd(); ++it) {
        if (!it->keycodes.contains(keycode))
            continue;
        if (!m_held.contains(keycode))
            m_held << keycode;
        if (repeated)
            return;
        qCDebug(globalHotKeysLogging) << "Hot key pressed: keysym" << Qt::hex << it.key();
        emit pressed(it.key(), it->modifiers);
        return;
    }
}

void GlobalHotKeys::keyReleased(quint8 keycode, quint32 time)
{
    if (!m_held.removeAll(keycode))
        return;
    m_lastReleasedKeycode = keycode;
    m_lastReleaseTime = time;
}

} // namespace hotkey
