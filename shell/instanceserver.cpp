/*
 * Takes each forwarded line through two stages on the Qt event loop. A connection is first checked
 * for its user and read in FConnections until its frame is whole; then its descriptor and text
 * move to FPending, from which runPending calls the handler, sends the reply and closes the
 * descriptor. A connection that fails while being read is closed without a reply. As the load
 * changes, updateListening switches the listening notifier off or on, which leaves further senders
 * in the socket's backlog.
 */
#include "instanceserver.h"

#include "forwardedframe.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool sameUser(int fd)
{
    // The kernel supplies these credentials, not the sender. A failed query counts as another
    // user.
    ucred peer {};
    socklen_t length = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0
        && peer.uid == ::geteuid();
}

// The notifier or timer may be the one whose signal is being handled: delete it later, or with
// the server, whichever comes first.
template <typename T> void retire(std::unique_ptr<T> &object, QObject *server)
{
    if (!object)
        return;
    // A retired timer could otherwise still fire with a descriptor number that a newer connection
    // has been given since.
    object->disconnect();
    T *retired = object.release();
    retired->setParent(server);
    retired->deleteLater();
}

} // namespace

InstanceServer::InstanceServer(
    int listenSocket, LineHandler handler, int readDeadlineMs, QObject *parent)
    : InstanceServer(
        listenSocket,
        [handler = std::move(handler)](const QString &line, const std::string &) {
            if (handler)
                handler(line);
            return ForwardedReply { true, std::nullopt };
        },
        readDeadlineMs, parent)
{ }

InstanceServer::InstanceServer(
    int listenSocket, CommandHandler handler, int readDeadlineMs, QObject *parent)
    : QObject(parent)
    , FListenSocket(listenSocket)
    , FReadDeadlineMs(readDeadlineMs)
    , FHandler(std::move(handler))
{
    FListenNotifier = std::make_unique<QSocketNotifier>(FListenSocket, QSocketNotifier::Read);
    connect(
        FListenNotifier.get(), &QSocketNotifier::activated, this, &InstanceServer::acceptPending);
    FForeignWindow = std::make_unique<QTimer>();
    FForeignWindow->setSingleShot(true);
    connect(FForeignWindow.get(), &QTimer::timeout, this, [this] {
        FForeignInWindow = 0;
        updateListening();
    });
}

InstanceServer::~InstanceServer()
{
    // Each notifier goes before its descriptor is closed, as it must not watch a closed one.
    // Senders still waiting see the connection end without a reply.
    FListenNotifier.reset();
    for (auto &entry : FConnections) {
        entry.second.notifier.reset();
        ::close(entry.first);
    }
    for (const Pending &pending : FPending)
        ::close(pending.fd);
    ::close(FListenSocket);
}

void InstanceServer::acceptPending()
{
    // The limits are tested before each accept, because reading below can queue or run a line and
    // change the counts. Whatever stays in the backlog makes the notifier fire again.
    for (int taken = 0; taken < AcceptsPerTurn && linesInHand() < MaxConnections
         && FForeignInWindow < ForeignPerWindow;
         ++taken) {
        const int fd = ::accept4(FListenSocket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // These errors concern one call or one peer, so the next is tried, still counting
            // towards the turn. Others, such as EAGAIN on an empty backlog, end it.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            break;
        }
        if (!sameUser(fd)) {
            refuse(fd);
            continue;
        }
        Connection &connection = FConnections[fd];
        connection.fd = fd;
        connection.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        // Captures the number and not the Connection, whose map entry may be gone by then;
        // readFrom looks it up again.
        connect(connection.notifier.get(), &QSocketNotifier::activated, this,
            [this, fd] { readFrom(fd); });
        connection.deadline = std::make_unique<QTimer>();
        connection.deadline->setSingleShot(true);
        connect(connection.deadline.get(), &QTimer::timeout, this, [this, fd] { expire(fd); });
        connection.deadline->start(FReadDeadlineMs);
        // A sender writes its message right after connecting: most often it is already here.
        readFrom(fd);
    }
    updateListening();
}

void InstanceServer::readFrom(int fd)
{
    auto found = FConnections.find(fd);
    if (found == FConnections.end())
        return;
    Connection &connection = found->second;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // All that was sent so far has been read; the connection stays until the notifier or the
        // deadline calls.
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (got <= 0) {
            drop(fd);
            return;
        }
        connection.received.append(buffer, static_cast<std::size_t>(got));
        const DecodedFrame frame = DecodeForwardedFrame(connection.received);
        if (frame.status == DecodedFrame::Status::Invalid) {
            drop(fd);
            return;
        }
        if (frame.status == DecodedFrame::Status::Complete) {
            // The line is taken whole; anything sent after the frame is ignored.
            FPending.push_back({ fd, std::string(frame.line), frame.folder });
            // Reading ends here, but the descriptor stays open in FPending for the reply. After
            // the erase, connection must not be used.
            connection.notifier->setEnabled(false);
            retire(connection.notifier, this);
            retire(connection.deadline, this);
            FConnections.erase(found);
            updateListening();
            runPending();
            return;
        }
    }
}

void InstanceServer::expire(int fd)
{
    // After this process was stopped, the deadline may come before the notifier: what the
    // sender has written by now counts.
    readFrom(fd);
    drop(fd);
}

void InstanceServer::drop(int fd)
{
    auto found = FConnections.find(fd);
    if (found == FConnections.end())
        return;
    found->second.notifier->setEnabled(false);
    retire(found->second.notifier, this);
    retire(found->second.deadline, this);
    FConnections.erase(found);
    ::close(fd);
    updateListening();
}

void InstanceServer::runPending()
{
    // A handler that turns the event loop must not start the next line inside this one.
    if (FRunning)
        return;
    FRunning = true;
    // Lines that complete while a handler turns the event loop join the queue and are taken by
    // this same loop.
    while (!FPending.empty()) {
        const Pending pending = std::move(FPending.front());
        FPending.pop_front();
        const ForwardedReply reply
            = FHandler ? FHandler(QString::fromUtf8(pending.line), pending.folder) : ForwardedReply { true, {} };
        // The reply is sent once without waiting, and a sender that has gone raises no SIGPIPE, so
        // it cannot hold up the lines behind it.
        const std::string bytes = EncodeForwardedReply(reply);
        ::send(pending.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(pending.fd);
    }
    FRunning = false;
    updateListening();
}

void InstanceServer::refuse(int fd)
{
    ::close(fd);
    // The first refusal opens the window; later ones are just counted and do not prolong it.
    if (FForeignInWindow++ == 0)
        FForeignWindow->start(ForeignWindowMs);
}

void InstanceServer::updateListening()
{
    FListenNotifier->setEnabled(
        linesInHand() < MaxConnections && FForeignInWindow < ForeignPerWindow);
}
