#pragma once

#include <QMetaType>
#include <QString>

// The site's failures that are told to the member in words of their own: the
// result codes of its replies, and a site that cannot be reached at all.
enum class SiteMessage {
    ServerError,   // no answer, an empty answer, or code 9001
    VersionError,  // 8001: the site wants a newer tool
    TokenError,    // 8002: the login has expired
    NoSuchAccount, // 1001
    WrongPassword, // 1002
    NoSuchNumber,  // 1003
    NumberExpired, // 1004
};

Q_DECLARE_METATYPE(SiteMessage)

// The words the window's boxes and the command line use for it, in the
// interface's language: the site sends codes, never words of its own.
QString siteMessageText(SiteMessage message);
