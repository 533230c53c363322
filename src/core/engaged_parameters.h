#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// The key=value parameters of this start, with their defaults applied and handed on to the
// sister-service environment.
class EngagedParameters {
public:
    // Keys are case-sensitive; tenant, brand and role are always present after desktop().
    QMap<QString, QString> params;
    // "" when a usable "code" is present, else "PARAMS.CODE.MISSING" or "PARAMS.CODE.EMPTY".
    QString status;

    // Never fails. Sets TarvelinEnvironment's tenant, brand, ownTenant, role and code.
    void desktop(const QStringList& arguments);

    // A non-empty "state" was given: an OAuth2 authorization response awaits exchange. The owner of
    // the signer's OAuth2 state takes "state" and "code" from oauthState()/oauthCode().
    bool codeReceived() const { return codeReceived_; }
    QString oauthState() const { return params.value(QStringLiteral("state")); }
    QString oauthCode() const { return params.value(QStringLiteral("code")); }

private:
    bool codeReceived_ = false;
};
