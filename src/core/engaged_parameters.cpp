/*
 * Turns the start's arguments into a key=value map, fills in defaults, and hands tenant, brand,
 * role and a usable code to the shared TarvelinEnvironment. Results of an earlier call are cleared
 * first, so params, status and codeReceived() describe the latest call.
 */
#include "core/engaged_parameters.h"

#include "core/client_environment.h"

void EngagedParameters::desktop(const QStringList& arguments) {
    status.clear();
    params.clear();
    codeReceived_ = false;
    for (const QString& argument : arguments) {
        // An argument that does not split into exactly two parts is skipped, so "a=b=c" and a bare
        // word leave no entry. A repeated key keeps its last value.
        const QStringList parts = argument.split(QLatin1Char('='));
        if (parts.size() == 2)
            params.insert(parts[0], parts[1]);
    }

    const QString defaultValue = QStringLiteral("default");
    for (const QString& key : {QStringLiteral("tenant"), QStringLiteral("brand")}) {
        // A blank value counts as absent: "tenant=" ends up as "default".
        if (params.value(key).trimmed().isEmpty())
            params.insert(key, defaultValue);
    }
    TarvelinEnvironment& tarv = ClientEnvironment::tarvEnv();
    tarv.setTenantParam(params.value(QStringLiteral("tenant")), params.value(QStringLiteral("brand")));
    params.insert(QStringLiteral("role"), QStringLiteral("SIGNER"));
    tarv.role = QStringLiteral("SIGNER");

    if (!params.value(QStringLiteral("state")).isEmpty())
        codeReceived_ = true;

    const auto code = params.constFind(QStringLiteral("code"));
    if (code == params.constEnd())
        status = QStringLiteral("PARAMS.CODE.MISSING");
    else if (code->trimmed().isEmpty())
        status = QStringLiteral("PARAMS.CODE.EMPTY");
    else
        tarv.code = code->trimmed();
}
