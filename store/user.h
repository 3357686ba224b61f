#pragma once

#include <QString>

// A remembered account: the user name and the MD5 hex of its password, exactly as
// it was sent to the site.
struct User
{
    QString username;
    QString password;
};
