#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslError>
#include <QString>

// The service's TLS set-up never reads the system's CAs as a list: left with the default CA list,
// Qt's OpenSSL backend looks each issuer up in the system's certificate folder during the
// handshake. Adding the configured extra CAs ("tls.ca.file") to that list would turn the lookup
// off, so a peer whose chain the system cannot verify is checked against the extra CAs here.
//
// True when a handshake that failed with `errors` may go on: every error says only that the
// peer's issuer is not among the system's trusted CAs, and the chain the peer sent (leaf first)
// verifies, as a TLS server certificate for `host` (a name or an address), to one of `extraCas`:
// a trusted CA at its end, every date valid, the name or address the leaf's.
bool trustedByExtraCa(const QList<QSslCertificate>& extraCas, const QList<QSslCertificate>& chain, const QString& host,
                      const QList<QSslError>& errors);
