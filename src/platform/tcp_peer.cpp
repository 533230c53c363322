#include "platform/tcp_peer.h"

#include <QtEndian>

#include <cstring>

#ifdef Q_OS_LINUX
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

namespace {

bool sameEnd(const QHostAddress& listed, quint16 listedPort, const QHostAddress& address, quint16 port) {
    // A dual-stack socket lists an IPv4 peer as ::ffff:a.b.c.d.
    return listedPort == port && listed.isEqual(address, QHostAddress::ConvertV4MappedToIPv4);
}

#ifdef Q_OS_LINUX

// A socket-diagnostics address: IPv4 in the first word, IPv6 in all four, network order.
bool putAddress(__be32 (&out)[4], const QHostAddress& address, bool v4) {
    if (v4) {
        bool ok = false;
        const quint32 value = address.toIPv4Address(&ok);
        out[0] = qToBigEndian(value);
        return ok;
    }
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    std::memcpy(out, bytes.c, sizeof bytes.c);
    return true;
}

QHostAddress takeAddress(const __be32 (&in)[4], quint8 family) {
    if (family == AF_INET)
        return QHostAddress(qFromBigEndian(in[0]));
    quint8 bytes[16];
    std::memcpy(bytes, in, sizeof bytes);
    return QHostAddress(bytes);
}

// Closes the descriptor however the look-up ends.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

#endif

}  // namespace

std::vector<TcpPeer::Row> TcpPeer::kernelRows(const Connection& connection) {
    std::vector<Row> rows;
#ifdef Q_OS_LINUX
    struct {
        nlmsghdr header;
        inet_diag_req_v2 diag;
    } request{};
    bool v4 = false;
    connection.peer.toIPv4Address(&v4);
    // Without NLM_F_DUMP the kernel finds the one socket by its addresses and ports, as it finds
    // the socket of an arriving packet; the IPv4 look-up also finds an IPv6 socket connected to
    // the IPv4-mapped address.
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = 1;
    request.diag.sdiag_family = v4 ? AF_INET : AF_INET6;
    request.diag.sdiag_protocol = IPPROTO_TCP;
    request.diag.idiag_states = 1U << kEstablished;
    request.diag.id.idiag_sport = qToBigEndian(connection.peerPort);
    request.diag.id.idiag_dport = qToBigEndian(connection.localPort);
    request.diag.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.diag.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    if (!putAddress(request.diag.id.idiag_src, connection.peer, v4) ||
        !putAddress(request.diag.id.idiag_dst, connection.local, v4))
        return rows;

    const Descriptor netlink{::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
    if (netlink.fd < 0)
        return rows;
    // The kernel answers at once; a second is only a guard against waiting for ever.
    const timeval limit{1, 0};
    ::setsockopt(netlink.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(netlink.fd, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) !=
        static_cast<ssize_t>(sizeof request))
        return rows;
    alignas(nlmsghdr) char buffer[8192];
    const ssize_t got = ::recv(netlink.fd, buffer, sizeof buffer, 0);
    if (got <= 0)
        return rows;
    int left = static_cast<int>(got);
    // One message for the socket found, or an error (ENOENT: none).
    for (auto* message = reinterpret_cast<const nlmsghdr*>(buffer); NLMSG_OK(message, left);
         message = NLMSG_NEXT(message, left)) {
        if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY || message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            break;
        const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
        if (found->idiag_family != AF_INET && found->idiag_family != AF_INET6)
            continue;
        rows.push_back({takeAddress(found->id.idiag_src, found->idiag_family), qFromBigEndian(found->id.idiag_sport),
                        takeAddress(found->id.idiag_dst, found->idiag_family), qFromBigEndian(found->id.idiag_dport),
                        found->idiag_state, found->idiag_uid, found->idiag_inode});
    }
#else
    Q_UNUSED(connection);
#endif
    return rows;
}

std::optional<uint> TcpPeer::owner(const std::vector<Row>& rows, const Connection& connection) {
    for (const Row& row : rows) {
        // Only a socket a program still holds has an owner: once closed (and in TIME_WAIT) the
        // kernel lists it as root's, with no inode.
        if (row.state != kEstablished || row.inode == 0)
            continue;
        if (sameEnd(row.local, row.localPort, connection.peer, connection.peerPort) &&
            sameEnd(row.remote, row.remotePort, connection.local, connection.localPort))
            return row.uid;
    }
    return std::nullopt;
}

bool TcpPeer::isThisUser(Connection connection) {
#ifdef Q_OS_LINUX
    return owner(kernelRows(connection), connection) == ::geteuid();
#else
    Q_UNUSED(connection);
    return true;
#endif
}
