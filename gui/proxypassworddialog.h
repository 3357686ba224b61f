#pragma once

#include <QDialog>

class QLineEdit;
class QNetworkProxy;

// Asks for a proxy's user and password when the proxy demands them. The
// answer lives in NetworkSetup for the program's life, never on disk.
class ProxyPasswordDialog : public QDialog
{
    Q_OBJECT

public:
    ProxyPasswordDialog(const QNetworkProxy &proxy, const QString &user, bool refused, QWidget *parent = nullptr);

    QString user() const;
    QString password() const;

    // NetworkSetup's asker: the dialog, answered before the request goes on
    // (Qt waits for the credentials while it is open).
    static bool ask(const QNetworkProxy &proxy, QString &user, QString &password, bool refused);

private:
    QLineEdit *userEdit;
    QLineEdit *passwordEdit;
};
