/*
 * Maps each SiteMessage to its translated text in the SiteMessage context.
 */
#include "api/sitemessage.h"

#include <QCoreApplication>

QString siteMessageText(SiteMessage message)
{
    switch (message) {
    case SiteMessage::ServerError:
        return QCoreApplication::translate("SiteMessage", "网络连接错误或服务器异常");
    case SiteMessage::VersionError:
        return QCoreApplication::translate("SiteMessage", "系统已经升级，请下载最新版本");
    case SiteMessage::TokenError:
        return QCoreApplication::translate("SiteMessage", "登陆超时");
    case SiteMessage::NoSuchAccount:
        return QCoreApplication::translate("SiteMessage", "账号不存在");
    case SiteMessage::WrongPassword:
        return QCoreApplication::translate("SiteMessage", "密码不正确");
    case SiteMessage::NoSuchNumber:
        return QCoreApplication::translate("SiteMessage", "下载编号不存在");
    case SiteMessage::NumberExpired:
        return QCoreApplication::translate("SiteMessage", "下载编号失效");
    }
    // Reached only for a value outside the enum, which gives an empty text.
    return {};
}
