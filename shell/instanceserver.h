// The running shell's end of the single-instance channel: accepts forwarded command lines on the
// listening socket, from the same user only, and hands each whole line, once, to the handler,
// one at a time in the order they complete, with the folder the sender named. The sender gets
// the handler's reply after the handler has returned. Reading never blocks: a sender that stalls
// while writing its message, or dies, is dropped after a deadline. A sender that has written its
// message waits for its answer as long as its line waits to be run.
#pragma once

#include "forwardedframe.h"

#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QSocketNotifier;
class QTimer;

class InstanceServer : public QObject
{
    Q_OBJECT
public:
    using LineHandler = std::function<void(const QString &line)>;
    // folder: the sender's, whose relative file names the line means; empty when it named none.
    using CommandHandler
        = std::function<ForwardedReply(const QString &line, const std::string &folder)>;

    // Connections read or waiting for their line to run at the same time; further senders wait
    // in the socket's backlog. With messages of at most 1 MiB and 4 KiB (a line and its folder)
    // this bounds what is held to about 64 MiB.
    static constexpr int MaxConnections = 64;
    // Time a sender has to deliver its whole message.
    static constexpr int ReadDeadlineMs = 5000;
    // Connections taken in one turn of the event loop: a burst of them does not keep the window
    // and the overlay from painting.
    static constexpr int AcceptsPerTurn = 32;
    // Another user's connections are closed unread. At most this many are taken in a window of
    // ForeignWindowMs; beyond it the socket is not listened to until the window ends, so that
    // another user connecting in a loop costs the shell a small share of a core (the socket's
    // short backlog, InstanceBacklog, keeps this user's senders close to the front meanwhile).
    static constexpr int ForeignPerWindow = 32;
    static constexpr int ForeignWindowMs = 50;

    // Takes over the listening socket (closes it when destroyed).
    InstanceServer(int listenSocket, CommandHandler handler, int readDeadlineMs = ReadDeadlineMs,
        QObject *parent = nullptr);
    // Every line counts as run, without an answer.
    InstanceServer(int listenSocket, LineHandler handler, int readDeadlineMs = ReadDeadlineMs,
        QObject *parent = nullptr);
    ~InstanceServer() override;

    int openConnections() const { return static_cast<int>(FConnections.size()); }
    // Connections being read plus lines waiting to run.
    int linesInHand() const { return openConnections() + static_cast<int>(FPending.size()); }

private:
    struct Connection
    {
        int fd = -1;
        std::string received;
        std::unique_ptr<QSocketNotifier> notifier;
        std::unique_ptr<QTimer> deadline;
    };
    struct Pending
    {
        int fd;
        std::string line; // as received, UTF-8: half what it takes as a QString
        std::string folder;
    };

    void acceptPending();
    void readFrom(int fd);
    void expire(int fd);
    void drop(int fd);
    void runPending();
    void updateListening();
    void refuse(int fd);

    int FListenSocket;
    int FReadDeadlineMs;
    CommandHandler FHandler;
    std::unique_ptr<QSocketNotifier> FListenNotifier;
    std::map<int, Connection> FConnections;
    std::deque<Pending> FPending;
    bool FRunning = false;
    std::unique_ptr<QTimer> FForeignWindow;
    int FForeignInWindow = 0;
};
