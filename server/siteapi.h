#pragma once

#include "server/httpexchange.h"
#include "server/serveroptions.h"

#include <QMap>

class SiteStore;

// The site: its key=value API under /index.php?m=api&f=... (login, picture
// registration, download numbers) and the spreadsheets the numbers point to.
class SiteApi
{
public:
    SiteApi(const ServerOptions &options, SiteStore &store);

    HttpAnswer handle(const IncomingRequest &request) const;

    // The path, relative to the site, of a number's spreadsheet.
    static QString spreadsheetUri(const QString &no);

private:
    HttpAnswer login(const IncomingRequest &request) const;
    HttpAnswer registerPicture(const IncomingRequest &request, const QString &username) const;
    HttpAnswer downloadNumber(const IncomingRequest &request) const;
    HttpAnswer spreadsheet(const QString &no) const;

    const ServerOptions &options;
    SiteStore &store;
};

// Decodes an application/x-www-form-urlencoded body as the URL standard does:
// split at "&", each part at its first "=" (a part without one is a name with
// an empty value), "+" read as a blank, %XX as its byte (a "%" without two hex
// digits stays as it is), then UTF-8. The last value of a name wins.
QMap<QString, QString> decodeForm(const QByteArray &body);
