#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

// One window per member: the first holds a lock file and listens on a local
// socket, both named for the member; a second asks it to show its window and
// ends. A lock left by a crash is taken over.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Claim {
        First,      // this process holds the lock and listens
        Told,       // another holds it and was asked to show its window
        Unanswered, // another holds it and did not answer in time
    };

    // name: the lock's and the socket's name, the same for every start of
    // one member (memberName()).
    explicit SingleInstance(const QString &name, QObject *parent = nullptr);
    ~SingleInstance() override;

    // The name for the member running this program: from the folder the
    // member's settings live in and the account's user name, so that two
    // members of one computer, or one member under a test's HOME, never
    // share it.
    static QString memberName();

    // What a second start asks of the first.
    enum class Request {
        ShowWindow, // a start of the window by the member
        Nothing,    // a start at login: the program runs already, nothing to show
    };

    // Waits at most waitMs for an instance that holds the lock to answer.
    Claim claim(int waitMs, Request request = Request::ShowWindow);
    QString lockFilePath() const;
    QString serverName() const { return name; }

Q_SIGNALS:
    // A second start asks for the window.
    void showRequested();

private:
    bool takeOverOwnLeftover();
    bool listen();
    bool tellFirst(Request request);

    QString name;
    QLockFile lock;
    QLocalServer server;
};
