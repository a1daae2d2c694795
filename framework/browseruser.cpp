/*
 * Keeps each user's selection flag behind the one static recursive mutex shared by every user, and
 * emits selectedChanged only when setSelected really changes the flag.
 */
#include "framework/browseruser.h"

// Recursive, so a thread that already holds it may lock it again.
std::recursive_mutex BrowserUser::_dataLock;

BrowserUser::BrowserUser(const std::wstring &key, const QString &name, bool selected)
    : QObject(nullptr)
    , m_selected(selected)
    , m_key(key)
    , m_name(name)
{
}

BrowserUser::~BrowserUser() = default;

bool BrowserUser::selected() const
{
    std::lock_guard<std::recursive_mutex> lock(_dataLock);
    return m_selected;
}

void BrowserUser::setSelected(bool value)
{
    {
        std::lock_guard<std::recursive_mutex> lock(_dataLock);
        if (m_selected == value)
            return;
        m_selected = value;
    }
    // Emitted after unlocking, so receivers may call back into the user.
    emit selectedChanged(value);
}

void BrowserUser::init()
{
}
