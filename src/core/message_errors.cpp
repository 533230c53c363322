/*
 * Maps error codes to localisation keys through two fixed tables, one for authentication and one
 * for signing, and has LocaleService translate the key found. Both tables go through the same
 * linear search, which ends in a fallback key, so an unknown or empty code still yields a key. A
 * code can mean different things in the two tables ("027" does), so a caller must pick the
 * function for the operation that failed.
 */
#include "core/message_errors.h"

#include "core/locale_service.h"

#include <initializer_list>

namespace {

// Holds views, not copies: the lists live only as long as the lookUp call they are written in, so
// a Row must not be stored.
struct Row {
    std::initializer_list<const char*> codes;
    const char* key;
};

// Rows are tried from top to bottom and the first match wins, so a code listed twice would take
// the earlier row's key. "028A" does not match "028", which is why such variants are listed
// separately.
QString lookUp(const QString& code, std::initializer_list<Row> rows, const char* fallback) {
    for (const Row& row : rows) {
        for (const char* c : row.codes) {
            if (code == QLatin1String(c))
                return QString::fromLatin1(row.key);
        }
    }
    return QString::fromLatin1(fallback);
}

}  // namespace

QString MessageErrors::authenticationKey(const QString& code) {
    return lookUp(code,
                  {
                      {{"009", "010", "030"}, l10nKey("code.error.auth.failed")},
                      {{"028", "028A"}, l10nKey("code.error.auth.user.disabled")},
                      {{"027", "127"}, l10nKey("code.error.auth.failed.ext")},
                      {{"140"}, l10nKey("code.error.session.expired")},
                      {{"C001", "C002", "C003", "A.CALL"}, l10nKey("code.error.auth.call.error")},
                  },
                  l10nKey("code.error.auth.failed"));
}

// The client codes that share one key in the authentication table, such as "C001" and "C002", each
// have their own here. "028A" has no row in this table, so it ends in the generic signing key.
QString MessageErrors::signingKey(const QString& code) {
    return lookUp(code,
                  {
                      {{"009"}, l10nKey("code.error.sign.param")},
                      {{"010A", "010", "030"}, l10nKey("code.error.sign.auth")},
                      {{"019"}, l10nKey("code.error.sign.otp")},
                      {{"027"}, l10nKey("code.error.sign.blocked")},
                      {{"028"}, l10nKey("code.error.sign.disabled")},
                      {{"127"}, l10nKey("code.error.sign.expired")},
                      {{"C001"}, l10nKey("v3.error.client.timeout")},
                      {{"C002"}, l10nKey("v3.error.client.call.error")},
                      {{"C003"}, l10nKey("v3.error.client.status.code")},
                      {{"C010"}, l10nKey("v3.error.client.login")},
                      {{"C004"}, l10nKey("v3.error.client.get.signer")},
                      {{"C050"}, l10nKey("v3.error.client.parser.json")},
                      {{"C060"}, l10nKey("v3.error.client.cades.error")},
                      {{"C.STORE"}, l10nKey("code.error.sign.store")},
                      {{"A.TENANT"}, l10nKey("v3.error.tvl.tenant.wrong")},
                      {{"A.GENERIC"}, l10nKey("v3.error.tvl.generic.error")},
                      {{"A.TIMEOUT"}, l10nKey("v3.error.tvl.client.timeout")},
                      {{"A.CALL"}, l10nKey("v3.error.tvl.client.error")},
                      {{"A.RESPEMPTY"}, l10nKey("v3.error.tvl.response.error")},
                      {{"A.PUTDOC"}, l10nKey("v3.error.tvl.put.docs.error")},
                      {{"A.PUTPROC"}, l10nKey("v3.error.tvl.put.proces.error")},
                      {{"A.SEAL"}, l10nKey("v3.error.tvl.seal.notfound")},
                  },
                  l10nKey("code.error.sign.generic"));
}

QString MessageErrors::authentication(const QString& code) {
    return LocaleService::instance().translate(authenticationKey(code));
}

QString MessageErrors::signing(const QString& code) { return LocaleService::instance().translate(signingKey(code)); }
