#pragma once

#include <QHostAddress>

#include <optional>
#include <vector>

// Who holds the other end of a TCP connection accepted on this machine, as the kernel's socket
// table says. The look-up asks for that one socket by its addresses and ports: another user
// opening thousands of sockets makes it no slower.
namespace TcpPeer {

// An accepted connection: the peer's end and ours.
struct Connection {
    QHostAddress peer;
    quint16 peerPort = 0;
    QHostAddress local;
    quint16 localPort = 0;
};

// The kernel's TCP states the owner check tells apart.
inline constexpr int kEstablished = 1;

// One socket as the kernel lists it: bound to local, connected to remote. A socket its program has
// closed is still listed for a while, with uid 0 and inode 0.
struct Row {
    QHostAddress local;
    quint16 localPort = 0;
    QHostAddress remote;
    quint16 remotePort = 0;
    int state = 0;
    uint uid = 0;
    quint64 inode = 0;
};

// The kernel's rows for the socket bound to the peer's end and connected to ours (an IPv6 socket
// connected to an IPv4-mapped address included); empty when there is none or the kernel does not
// answer. Blocks for a moment: called off the UI thread.
std::vector<Row> kernelRows(const Connection& connection);

// The uid holding the peer's end: its row, established and held by a program (an inode).
std::optional<uint> owner(const std::vector<Row>& rows, const Connection& connection);

// Whether the peer's end is held by this process's user. Where the kernel keeps no such table
// (not Linux) every peer passes, as the loopback then offers nothing to tell them apart.
bool isThisUser(Connection connection);

}  // namespace TcpPeer
