#include "api/sitemessage.h"

QString siteMessageText(SiteMessage message)
{
    switch (message) {
    case SiteMessage::ServerError:
        return QStringLiteral("网络连接错误或服务器异常");
    case SiteMessage::VersionError:
        return QStringLiteral("系统已经升级，请下载最新版本");
    case SiteMessage::TokenError:
        return QStringLiteral("登陆超时");
    case SiteMessage::NoSuchAccount:
        return QStringLiteral("账号不存在");
    case SiteMessage::WrongPassword:
        return QStringLiteral("密码不正确");
    case SiteMessage::NoSuchNumber:
        return QStringLiteral("下载编号不存在");
    case SiteMessage::NumberExpired:
        return QStringLiteral("下载编号失效");
    }
    return {};
}
